// Unpacking an update package into the program's folder: GBK names, folders, replaced files, the program to start,
// and the entries that are refused before anything is written.
#include "UpOnline/Unzip.h"

#include "support/Printers.h"
#include "support/UpdatePackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using test_support::make_package;
using test_support::PackageEntry;

namespace {

class UnzipTest : public testing::Test {
protected:
    QString write_package(const QList<PackageEntry>& entries) {
        const QString path = work_.filePath(QStringLiteral("32bit.zip"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(make_package(entries));
        return path;
    }
    QByteArray read(const QString& relative) const {
        QFile file(work_.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Every path below the working folder, relative, sorted.
    QStringList contents() const {
        QStringList found;
        QDirIterator it(work_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(work_.path()).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    QTemporaryDir work_;
};

TEST_F(UnzipTest, WritesFoldersAndFilesAndNamesTheLastFileAsTheProgram) {
    const QString package = write_package({{QStringLiteral("a/")},
                                           {QStringLiteral("a/x.dll"), QByteArray("dll bytes")},
                                           {QStringLiteral("a/新程序"), QByteArray("program bytes")}});
    const Result<QString> program = unzip(package, work_.path());
    ASSERT_TRUE(program) << program.error().toStdString();
    EXPECT_EQ(*program, work_.filePath(QStringLiteral("a/新程序")));
    EXPECT_EQ(read(QStringLiteral("a/x.dll")), QByteArray("dll bytes"));
    EXPECT_EQ(read(QStringLiteral("a/新程序")), QByteArray("program bytes"));
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("a"), QStringLiteral("a/x.dll"), QStringLiteral("a/新程序")}))
        << "the package is removed";
}

TEST_F(UnzipTest, KeepsAnExistingFolderAndReplacesExistingFiles) {
    QDir(work_.path()).mkpath(QStringLiteral("a"));
    QFile old_file(work_.filePath(QStringLiteral("a/x.dll")));
    ASSERT_TRUE(old_file.open(QIODevice::WriteOnly));
    old_file.write("an older and longer library");
    old_file.close();
    QFile kept(work_.filePath(QStringLiteral("a/kept.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();

    const QString package = write_package({{QStringLiteral("a/")},
                                           {QStringLiteral("a/x.dll"), QByteArray("new")},
                                           {QStringLiteral("a/新程序"), QByteArray("program")}});
    ASSERT_TRUE(unzip(package, work_.path()));
    EXPECT_EQ(read(QStringLiteral("a/x.dll")), QByteArray("new"));
    EXPECT_TRUE(QFile::exists(work_.filePath(QStringLiteral("a/kept.txt"))));
}

struct RefusedCase {
    const char* name;
    QList<PackageEntry> entries;
};

class UnzipRefusal : public UnzipTest, public testing::WithParamInterface<RefusedCase> {};

// Each package holds good entries before the bad one: nothing at all is written, and the package is gone.
TEST_P(UnzipRefusal, WritesNothingAndRemovesThePackage) {
    QList<PackageEntry> entries = {{QStringLiteral("a/")}, {QStringLiteral("a/x.dll"), QByteArray("dll")}};
    entries += GetParam().entries;
    entries.append({QStringLiteral("a/新程序"), QByteArray("program")});
    const QString package = write_package(entries);

    const Result<QString> program = unzip(package, work_.path());
    EXPECT_FALSE(program);
    EXPECT_EQ(contents(), QStringList());
    EXPECT_FALSE(QFile::exists(work_.filePath(QStringLiteral("../x"))));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnzipRefusal,
    testing::Values(RefusedCase{"ParentFolder", {{QStringLiteral("../x"), QByteArray("out")}}},
                    RefusedCase{"ParentInside", {{QStringLiteral("a/../../x"), QByteArray("out")}}},
                    RefusedCase{"Backslashes", {{QStringLiteral("a\\..\\..\\x"), QByteArray("out")}}},
                    RefusedCase{"Absolute", {{QStringLiteral("/tmp/quillora-x"), QByteArray("out")}}},
                    RefusedCase{"DriveLetter", {{QStringLiteral("C:/x"), QByteArray("out")}}},
                    RefusedCase{"Link", {{QStringLiteral("a/link"), QByteArray("/etc/passwd"), true}}},
                    RefusedCase{"NoGbkName", {{QString(), QByteArray("out"), false, QByteArray("a/\xff\xff")}}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(UnzipTest, RefusesAFolderThatLeadsOutThroughALinkOnDisk) {
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), work_.filePath(QStringLiteral("a"))));
    const QString package = write_package({{QStringLiteral("a/x.dll"), QByteArray("dll")}});
    EXPECT_FALSE(unzip(package, work_.path()));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(UnzipTest, APackageWithoutFilesOrNoZipIsAFailure) {
    EXPECT_FALSE(unzip(write_package({{QStringLiteral("a/")}}), work_.path()));
    QFile broken(work_.filePath(QStringLiteral("32bit.zip")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no zip at all");
    broken.close();
    EXPECT_FALSE(unzip(broken.fileName(), work_.path()));
    EXPECT_FALSE(broken.exists());
}

} // namespace
