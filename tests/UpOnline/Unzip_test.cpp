// Unpacking an update package into the program's folder: GBK names, folders, replaced files, empty files, kept
// executable bits, the program to start, and the packages that are refused before anything is written.
#include "UpOnline/Unzip.h"

#include "support/Printers.h"
#include "support/UpdatePackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using test_support::make_package;
using test_support::PackageEntry;
using test_support::with_name_bytes;
using test_support::with_stated_size;

namespace {

// Every path below folder, relative, sorted.
QStringList contents_of(const QString& folder) {
    QStringList found;
    // Hidden and System also list dot files and broken links, so a forgotten temporary file shows
    // up. Links are listed but not entered, because FollowSymlinks is not set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order, and the tests compare whole lists.
    found.sort();
    return found;
}

// Creates missing parent folders and cuts an existing file to the new length. The plant functions
// of the refusal cases use it too.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets its own empty temporary folder. unpack() builds a package in memory and unzips it
// there, and read() and contents() look at what arrived on disk.
class UnzipTest : public testing::Test {
protected:
    Result<QString> unpack(const QList<PackageEntry>& entries, const UnpackLimits& limits = {}) {
        return unzip(make_package(entries), work_.path(), limits);
    }
    QByteArray read(const QString& relative) const {
        QFile file(work_.filePath(relative));
        // The marker keeps a file that is not there apart from an empty one, which reads as no
        // bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList contents() const { return contents_of(work_.path()); }

    QTemporaryDir work_;
};

TEST_F(UnzipTest, WritesFoldersAndFilesAndNamesTheLastFileAsTheProgram) {
    const Result<QString> program = unpack({{QStringLiteral("a/")},
                                            {QStringLiteral("a/x.dll"), QByteArray("dll bytes")},
                                            {QStringLiteral("a/新程序"), QByteArray("program bytes")}});
    ASSERT_TRUE(program) << program.error().toStdString();
    EXPECT_EQ(*program, work_.filePath(QStringLiteral("a/新程序")));
    EXPECT_EQ(read(QStringLiteral("a/x.dll")), QByteArray("dll bytes"));
    EXPECT_EQ(read(QStringLiteral("a/新程序")), QByteArray("program bytes"));
    // The list is exact and counts the folder "a" as a path of its own, so a stray temporary file
    // would make a fourth entry and fail.
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("a"), QStringLiteral("a/x.dll"), QStringLiteral("a/新程序")}))
        << "nothing else is left behind";
}

TEST_F(UnzipTest, KeepsAnExistingFolderAndReplacesExistingFiles) {
    // The old content has 27 bytes and the new one 3. Writing over it without cutting the file
    // would leave 24 old bytes after "new".
    write_file(work_.filePath(QStringLiteral("a/x.dll")), "an older and longer library");
    // This file is not in the package, so it survives only if the existing folder is kept and not
    // made anew.
    write_file(work_.filePath(QStringLiteral("a/kept.txt")), "");
    ASSERT_TRUE(unpack({{QStringLiteral("a/")},
                        {QStringLiteral("a/x.dll"), QByteArray("new")},
                        {QStringLiteral("a/新程序"), QByteArray("program")}}));
    EXPECT_EQ(read(QStringLiteral("a/x.dll")), QByteArray("new"));
    EXPECT_TRUE(QFile::exists(work_.filePath(QStringLiteral("a/kept.txt"))));
}

// An entry of size 0 whose name does not end in "/" is an empty file; the program stays the last file with content.
TEST_F(UnzipTest, AnEmptyFileEntryIsAFile) {
    // The empty entry comes after the program on purpose, so taking simply the last entry would
    // return the wrong path. No entry names logs/ as a folder, so unzip has to create it for the
    // file.
    const Result<QString> program =
        unpack({{QStringLiteral("新程序"), QByteArray("program")}, {QStringLiteral("logs/empty.txt"), QByteArray()}});
    ASSERT_TRUE(program) << program.error().toStdString();
    const QFileInfo empty(work_.filePath(QStringLiteral("logs/empty.txt")));
    EXPECT_TRUE(empty.isFile());
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(*program, work_.filePath(QStringLiteral("新程序")));
}

TEST_F(UnzipTest, KeepsTheExecutableBitsStoredInThePackage) {
    // The modes are octal Unix permissions: 0755 has the executable bits and 0644 has none.
    // Testing both shows that the bit is taken from the entry and not given to all files or to
    // none.
    ASSERT_TRUE(unpack({{QStringLiteral("tool"), QByteArray("#!/bin/sh\n"), false, {}, 0755},
                        {QStringLiteral("data.txt"), QByteArray("data"), false, {}, 0644},
                        {QStringLiteral("新程序"), QByteArray("program")}}));
    EXPECT_TRUE(QFileInfo(work_.filePath(QStringLiteral("tool"))).isExecutable());
    EXPECT_FALSE(QFileInfo(work_.filePath(QStringLiteral("data.txt"))).isExecutable());
}

// A link already at a file's place is replaced by the file; what it pointed at stays as it was.
TEST_F(UnzipTest, ReplacesALinkAtAFilesPlaceWithoutWritingThroughIt) {
    QTemporaryDir outside;
    write_file(outside.filePath(QStringLiteral("victim")), "victim");
    // The first argument is the target and the second the link, so x.dll in the work folder points
    // at the victim outside.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("victim")), work_.filePath(QStringLiteral("x.dll"))));
    ASSERT_TRUE(unpack({{QStringLiteral("x.dll"), QByteArray("dll")}, {QStringLiteral("新程序"), QByteArray("p")}}));
    // Checked on its own because read() follows links: writing through the link would give the
    // same "dll" bytes in the next check.
    EXPECT_FALSE(QFileInfo(work_.filePath(QStringLiteral("x.dll"))).isSymLink());
    EXPECT_EQ(read(QStringLiteral("x.dll")), QByteArray("dll"));
    // The outside folder must hold the victim and nothing more, so a temporary file made beside
    // the link's target would be noticed as well.
    EXPECT_EQ(contents_of(outside.path()), QStringList{QStringLiteral("victim")});
    QFile victim(outside.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("victim"));
}

struct RefusedCase {
    // Becomes the end of the test's name, so it must be unique and made of characters gtest
    // accepts there.
    const char* name;
    // Compared with the message, so a package refused for some other reason does not pass the
    // case.
    const char* why;                                                        // part of the refusal
    QList<PackageEntry> entries;                                            // between good entries and the program
    // Works on the finished package, for states the entries alone do not express. In
    // InflatesBeyondItsSize 4 MiB of zeros are stated as 1024 bytes; in InflatesShortOfItsSize
    // 4096 bytes are stated as 8192.
    std::function<QByteArray(const QByteArray&)> patch;                     // changes the package's bytes when set
    // Runs before the folder is listed, so what it plants counts as already there and must still
    // be there after the refusal.
    std::function<void(const QString& work, const QString& outside)> plant; // prepares the folder when set
    // Bytes come first, then entries. TooManyEntries has 3 + 20 + 1 = 24 entries against 10, with
    // few bytes. TooManyBytes has 1200 bytes in its two big files against 1000, while 6 entries
    // stay under 100 and either big file alone would fit.
    UnpackLimits limits;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one UnzipTest already has.
class UnzipRefusal : public UnzipTest, public testing::WithParamInterface<RefusedCase> {};

// Each package holds good entries before the bad one and the program after it: nothing at all is written (not even
// a folder), nothing lands outside, and the message names no local path.
TEST_P(UnzipRefusal, WritesNothing) {
    const RefusedCase& c = GetParam();
    QTemporaryDir outside;
    if (c.plant)
        c.plant(work_.path(), outside.path());
    // Taken after plant and before unzip, so the later comparison shows exactly what unzip
    // changed.
    const QStringList before = contents();
    QList<PackageEntry> entries = {{QStringLiteral("ok.txt"), QByteArray("ok")},
                                   {QStringLiteral("a/")},
                                   {QStringLiteral("a/x.dll"), QByteArray("dll")}};
    entries += c.entries;
    // With a proper program at the end, the refusal cannot come from a package that has nothing to
    // start.
    entries.append({QStringLiteral("quillora"), QByteArray("program")});
    QByteArray package = make_package(entries);
    if (c.patch)
        package = c.patch(package);

    const Result<QString> program = unzip(package, work_.path(), c.limits);
    ASSERT_FALSE(program);
    EXPECT_TRUE(program.error().contains(QString::fromUtf8(c.why))) << program.error().toStdString();
    // A version that writes while it reads would leave ok.txt and a/x.dll here, since they stand
    // before the refused entry.
    EXPECT_EQ(contents(), before);
    // The planted links point at this folder, so a file written through plug/ would turn up here.
    EXPECT_EQ(contents_of(outside.path()), QStringList());
    // This is where "../x" and "a/../../x" lead: beside the work folder, which neither of the two
    // listings covers.
    EXPECT_FALSE(QFile::exists(work_.filePath(QStringLiteral("../x"))));
    EXPECT_FALSE(program.error().contains(work_.path())) << program.error().toStdString();
    EXPECT_FALSE(program.error().contains(outside.path())) << program.error().toStdString();
}

// Gives distinct names and one byte per file, so a package made from them breaks the entry limit
// and not the byte limit or the rule against two entries at one place.
QList<PackageEntry> many_entries(int count) {
    QList<PackageEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("many/%1.txt").arg(i), QByteArray("x")});
    return entries;
}

// Returns a plant function that puts a link called name into the work folder, pointing at the
// outside folder. Capturing the bare pointer is enough, as the callers pass string literals, which
// live as long as the program.
const auto link_to_outside = [](const char* name) {
    return [name](const QString& work, const QString& outside) {
        QFile::link(outside, QDir(work).filePath(QString::fromLatin1(name)));
    };
};

// The cases go from names that lead outside or cannot be used, over entries that clash with each
// other or with the updater's own files, to wrong sizes, limits and obstacles already on disk.
// Members left out of a case stay empty or at their defaults, so no patch or plant runs. NulInName
// states the length 8 because the name would otherwise end at its zero byte; it equals the length
// of "nulX.txt", which it replaces.
INSTANTIATE_TEST_SUITE_P(
    Entries, UnzipRefusal,
    testing::Values(
        RefusedCase{"ParentFolder", "不在程序文件夹内", {{QStringLiteral("../x"), QByteArray("out")}}},
        RefusedCase{"ParentInside", "不在程序文件夹内", {{QStringLiteral("a/../../x"), QByteArray("out")}}},
        RefusedCase{"Backslashes", "不在程序文件夹内", {{QStringLiteral("a\\..\\..\\x"), QByteArray("out")}}},
        RefusedCase{"Absolute", "不在程序文件夹内", {{QStringLiteral("/tmp/quillora-x"), QByteArray("out")}}},
        RefusedCase{"DriveLetter", "不在程序文件夹内", {{QStringLiteral("C:/x"), QByteArray("out")}}},
        RefusedCase{"Link", "是链接", {{QStringLiteral("a/link"), QByteArray("/etc/passwd"), true}}},
        RefusedCase{"NoGbkName", "无法读出", {{QString(), QByteArray("out"), false, QByteArray("a/\xff\xff")}}},
        RefusedCase{"NulInName",
                    "空字符",
                    {{QStringLiteral("nulX.txt"), QByteArray("nul")}},
                    [](const QByteArray& p) { return with_name_bytes(p, "nulX.txt", QByteArray("nul\0.txt", 8)); }},
        RefusedCase{"SameAfterCleaning",
                    "同一个位置",
                    {{QStringLiteral("dup.txt"), QByteArray("one")}, {QStringLiteral("./dup.txt"), QByteArray("two")}}},
        RefusedCase{"SameThroughParts",
                    "同一个位置",
                    {{QStringLiteral("a/b.txt"), QByteArray("one")}, {QStringLiteral("a//b.txt"), QByteArray("two")}}},
        RefusedCase{"FileUnderAFile",
                    "位于一个文件之下",
                    {{QStringLiteral("f"), QByteArray("file")}, {QStringLiteral("f/x"), "x"}}},
        RefusedCase{"ThePackageName", "自己的文件名", {{QStringLiteral("32bit.zip"), QByteArray("program")}}},
        RefusedCase{"TheVersionFileName", "自己的文件名", {{QStringLiteral("novel_version.txt"), QByteArray("v9")}}},
        RefusedCase{"FolderWithContent", "带内容的文件夹", {{QStringLiteral("d/"), QByteArray("data")}}},
        RefusedCase{"InflatesBeyondItsSize",
                    "比标明的大小更大",
                    {{QStringLiteral("bomb.bin"), QByteArray(4 * 1048576, '\0')}},
                    [](const QByteArray& p) { return with_stated_size(p, "bomb.bin", 1024); }},
        RefusedCase{"InflatesShortOfItsSize",
                    "已损坏",
                    {{QStringLiteral("short.bin"), QByteArray(4096, 'a')}},
                    [](const QByteArray& p) { return with_stated_size(p, "short.bin", 8192); }},
        RefusedCase{"TooManyEntries", "超过 10 个", many_entries(20), {}, {}, UnpackLimits{1 << 20, 10}},
        RefusedCase{"TooManyBytes",
                    "总大小超过",
                    {{QStringLiteral("big1"), QByteArray(600, 'x')}, {QStringLiteral("big2"), QByteArray(600, 'x')}},
                    {},
                    {},
                    UnpackLimits{1000, 100}},
        // work/plug is a link to a folder outside: plug/ and plug/evil would land there.
        RefusedCase{"FolderLinkOnDisk",
                    "经过一个链接",
                    {{QStringLiteral("plug/")}, {QStringLiteral("plug/evil"), QByteArray("evil")}},
                    {},
                    link_to_outside("plug")},
        RefusedCase{"FileLinkOnDiskWithoutFolderEntry",
                    "经过一个链接",
                    {{QStringLiteral("plug/evil"), QByteArray("evil")}},
                    {},
                    link_to_outside("plug")},
        RefusedCase{"AFileWhereAFolderGoes",
                    "经过一个文件",
                    {{QStringLiteral("taken/x"), QByteArray("x")}},
                    {},
                    [](const QString& work, const QString&) { write_file(QDir(work).filePath("taken"), "file"); }},
        RefusedCase{"AFolderWhereAFileGoes",
                    "已有同名文件夹",
                    {{QStringLiteral("taken"), QByteArray("x")}},
                    {},
                    [](const QString& work, const QString&) { QDir(work).mkpath(QStringLiteral("taken/inner")); }}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A refused name that is long or holds control characters is named by its number, never quoted raw.
TEST_F(UnzipTest, ARefusalNamesAStrangeEntryByItsNumber) {
    // The name is 303 characters long and leads outside the folder, so it is refused and is also
    // too long to quote.
    const QString long_name = QStringLiteral("../") + QString(300, QLatin1Char('x'));
    const Result<QString> refused =
        unpack({{QStringLiteral("ok.txt"), QByteArray("ok")}, {long_name, QByteArray("out")}});
    ASSERT_FALSE(refused);
    // Entries are counted from 1: ok.txt is the first and the long name the second.
    EXPECT_TRUE(refused.error().contains(QStringLiteral("第 2 个条目"))) << refused.error().toStdString();
    // Ten are looked for and not all 300, so that a shortened quote of the name fails too.
    EXPECT_FALSE(refused.error().contains(QStringLiteral("xxxxxxxxxx")));
    // The name holds an escape sequence that a terminal would act on if the message were printed
    // there.
    const Result<QString> control =
        unpack({{QStringLiteral("../\x1b[2Jx"), QByteArray("out")}, {QStringLiteral("p"), QByteArray("p")}});
    ASSERT_FALSE(control);
    EXPECT_FALSE(control.error().contains(QLatin1Char('\x1b')));
    // Covers both refusals: not even ok.txt, which stands before the long name, was written.
    EXPECT_EQ(contents(), QStringList());
}

TEST_F(UnzipTest, AStopEndsItBeforeAnythingIsReplaced) {
    write_file(work_.filePath(QStringLiteral("x.dll")), "old");
    // Set before the call, so the result does not depend on timing between threads.
    std::atomic<bool> stop{true};
    const Result<QString> program = unzip(
        make_package({{QStringLiteral("x.dll"), QByteArray("new")}, {QStringLiteral("n/p"), QByteArray("program")}}),
        work_.path(), {}, &stop);
    ASSERT_FALSE(program);
    // The stop has a message of its own, so it can be told apart from a damaged or refused
    // package.
    EXPECT_EQ(program.error(), QStringLiteral("已停止在线更新"));
    EXPECT_EQ(read(QStringLiteral("x.dll")), QByteArray("old"));
    // The new folder n must not appear either, so the stop takes effect before folders are made as
    // well as before x.dll is replaced.
    EXPECT_EQ(contents(), QStringList{QStringLiteral("x.dll")});
}

TEST_F(UnzipTest, APackageWithoutFilesOrNoZipIsAFailure) {
    // A package with just a folder has no file with content, so there is no program path to
    // return.
    EXPECT_FALSE(unpack({{QStringLiteral("a/")}}));
    // Bytes that are no zip must come back as a failed result like any other refusal, with the
    // folder left empty.
    EXPECT_FALSE(unzip(QByteArray("no zip at all"), work_.path()));
    EXPECT_EQ(contents(), QStringList());
}

} // namespace
