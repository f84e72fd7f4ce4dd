// The maker's script and tool make what the updater accepts: a key pair, a package with GBK names and folders, the
// program last, executable bits kept and its version inside, its signature and the version file.
#include "UpOnline/PackageSignature.h"
#include "UpOnline/Unzip.h"
#include "UpOnline/UpdateVersion.h"

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ToolRun {
    // Stays -1 when the process timed out or did not exit normally, so such a run never looks like
    // the success code 0.
    int code = -1;
    QByteArray out;
};

ToolRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child finds the built tool through this variable. It is added to the inherited
    // environment, not put in its place, so that programs are still found through PATH.
    environment.insert(QStringLiteral("UPDATE_MAKER"), QStringLiteral(QUILLORA_UPDATE_MAKER));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False after 60 seconds and also when the program could not be started; the caller then gets
    // code -1 and no output.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// Makes the parent folders first, since opening a file for writing does not create them. It
// returns void because a fatal gtest assertion needs that.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so a comparison with expected content fails
// instead of crashing.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the whole chain on real files: keygen, the script, then the updater's own verify_package,
// package_version and unzip on what the script put out.
TEST(MakeUpdate, MakesASignedPackageTheUpdaterAccepts) {
    QTemporaryDir keys, folder, out, work;
    const QString secret = keys.filePath(QStringLiteral("maker.key"));
    const ToolRun made_key = run(QStringLiteral(QUILLORA_UPDATE_MAKER), {QStringLiteral("keygen"), secret});
    ASSERT_EQ(made_key.code, 0);
    // keygen prints the public key as hex text with a line end; trimmed, 64 digits decode to the
    // 32 bytes checked next.
    const QByteArray public_key = QByteArray::fromHex(made_key.out.trimmed());
    ASSERT_EQ(public_key.size(), 32);
    // The mask leaves the read bits of group and others, and an empty result means neither may
    // read the secret key.
    EXPECT_EQ(QFile::permissions(secret) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // The secret must also stay the one that belongs to public_key, because it signs the package
    // below.
    EXPECT_NE(run(QStringLiteral(QUILLORA_UPDATE_MAKER), {QStringLiteral("keygen"), secret}).code, 0)
        << "an existing key is never overwritten";

    write(folder.filePath(QStringLiteral("a/x.dll")), "dll");
    // By name the program would not come last: tool.sh and 说明/读我.txt sort after it. The check on
    // the path unzip returns therefore shows that it was moved to the end on purpose.
    write(folder.filePath(QStringLiteral("a/新程序")), "program");
    write(folder.filePath(QStringLiteral("说明/读我.txt")), "readme");
    write(folder.filePath(QStringLiteral("tool.sh")), "#!/bin/sh\n");
    // One file gets the owner's executable bit and a/x.dll does not, so the last two checks see
    // both a kept bit and one that was not added.
    QFile::setPermissions(folder.filePath(QStringLiteral("tool.sh")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ToolRun made =
        run(QStringLiteral("bash"), {QStringLiteral(QUILLORA_SOURCE_DIR "/scripts/make-update.sh"), secret,
                                     folder.path(), QStringLiteral("a/新程序"), QStringLiteral("v1.5.2"), out.path()});
    ASSERT_EQ(made.code, 0);
    EXPECT_TRUE(made.out.contains("public key: " + public_key.toHex())) << made.out.toStdString();

    const QString served = out.filePath(QStringLiteral("up_online_novel"));
    EXPECT_EQ(read(served + QStringLiteral("/novel_version.txt")), QByteArray("v1.5.2\n"));
    const QString package_path = served + QStringLiteral("/32bit.zip");
    const QByteArray package = read(package_path);
    // The same byte array is verified, asked for its version and unpacked, so all three results
    // speak about identical bytes.
    const Status verified = verify_package(package, read(package_path + QStringLiteral(".sig")), public_key);
    ASSERT_TRUE(verified) << verified.error().toStdString();
    const Result<QString> version = package_version(package);
    ASSERT_TRUE(version) << version.error().toStdString();
    EXPECT_EQ(*version, QStringLiteral("v1.5.2")) << "the version travels inside the signed bytes";

    const Result<QString> program = unzip(package, work.path());
    ASSERT_TRUE(program) << program.error().toStdString();
    EXPECT_EQ(*program, work.filePath(QStringLiteral("a/新程序"))) << "the program is the last file";
    EXPECT_EQ(read(work.filePath(QStringLiteral("说明/读我.txt"))), QByteArray("readme"));
    EXPECT_EQ(read(work.filePath(QStringLiteral("a/x.dll"))), QByteArray("dll"));
    EXPECT_TRUE(QFileInfo(work.filePath(QStringLiteral("tool.sh"))).isExecutable());
    EXPECT_FALSE(QFileInfo(work.filePath(QStringLiteral("a/x.dll"))).isExecutable());
}

// The setup follows the test above, but the version lacks the leading "v": "v1.5.2" is accepted
// there and "1.5.2" must fail here.
TEST(MakeUpdate, RefusesAVersionOfAnotherForm) {
    QTemporaryDir keys, folder, out;
    const QString secret = keys.filePath(QStringLiteral("maker.key"));
    ASSERT_EQ(run(QStringLiteral(QUILLORA_UPDATE_MAKER), {QStringLiteral("keygen"), secret}).code, 0);
    write(folder.filePath(QStringLiteral("p")), "program");
    EXPECT_NE(run(QStringLiteral("bash"), {QStringLiteral(QUILLORA_SOURCE_DIR "/scripts/make-update.sh"), secret,
                                           folder.path(), QStringLiteral("p"), QStringLiteral("1.5.2"), out.path()})
                  .code,
              0);
    // A failing exit code is not enough: no package may be left in the output folder where it
    // could be served.
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("up_online_novel/32bit.zip"))));
}

} // namespace
