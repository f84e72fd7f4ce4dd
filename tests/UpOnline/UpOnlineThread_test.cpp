// The update task against a real FTP server on loopback: the package in blocks with progress, the signature check,
// the version inside the package, the caps, unpacking the checked bytes, links planted at the fixed names, a stop by
// the window in every phase, a stalled server, and a login that never reaches the log.
#include "UpOnline/UpOnlineThread.h"

#include "UpOnline/MyFtp.h"
#include "UpOnline/PackageSignature.h"
#include "support/FtpTestServer.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"
#include "support/UpdatePackage.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace test_support;

namespace {

// Drives the update task from the outside: a test puts a package on server_, takes a set-up from
// setup(), lets run_task() run the task to its end, and then judges the signals it emitted and
// what is left in the working folder. The package must be on the server before run_task() starts.
// Server, key pair and working folder belong to the fixture, so a test starts with an empty folder
// and new keys. A few tests leave the task out and call MyFtp or verify_package directly.
const QList<PackageEntry> GOOD_ENTRIES = {{QStringLiteral("a/")},
                                          {QStringLiteral("a/x.dll"), QByteArray("dll bytes")},
                                          {QStringLiteral("a/新程序"), QByteArray("#!/bin/sh\nexit 0\n")}};

// What one run of the task emitted, in order, collected on the task's own thread.
struct Emitted {
    // Size of the whole package in bytes; a good run sends it once.
    QList<double> counts;
    // Megabytes received so far, rounded to two decimals, one value per block.
    QList<double> numbers;
    // Percent of the package received, ending at 100 in a good run.
    QList<double> rates;
    // Full path of the unpacked program to start; it stays empty when the update is refused or
    // stopped.
    QStringList flags;
    QStringList errors;
};

// Shared state for the task tests. GoogleTest builds a new fixture for each test, so no file, key
// or recorded hand-over passes from one test to the next.
class UpOnlineThreadTest : public testing::Test {
protected:
    // TEST_F builds the fixture without arguments, so the default gives a normal server;
    // StalledServer passes its own mode through here.
    explicit UpOnlineThreadTest(FtpTestServer::Mode mode = FtpTestServer::Mode::Normal) : server_(mode) {}

    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing server is
    // reported once with its reason instead of as a row of failed transfers.
    void SetUp() override { ASSERT_TRUE(server_.started()) << "python3-pyftpdlib is needed (scripts/install-deps.sh)"; }

    // Puts the package and, when asked, its signature on the server.
    void serve(const QByteArray& package, const QByteArray& signature) {
        server_.put(QStringLiteral("up_online_novel/32bit.zip"), package);
        // Null, not empty, means "no signature": QByteArray() leaves the .sig file off the server,
        // while an empty but non-null array would still be put there as an empty file.
        if (!signature.isNull())
            server_.put(QStringLiteral("up_online_novel/32bit.zip.sig"), signature);
    }
    // The signature covers the finished archive, byte for byte, so the same array has to be signed
    // and served; building the package a second time could give other bytes.
    void serve_signed(const QList<PackageEntry>& entries) {
        const QByteArray package = make_package(entries);
        serve(package, keys_.sign(package));
    }

    // Returned by value, so a test can change its own copy, such as the size cap or the login
    // file, before passing it to run_task().
    UpdateSetup setup(int timeout_seconds = 10) {
        return loopback_setup(server_.port(), server_.netrc_file(), keys_, work_.path(), &record_, timeout_seconds);
    }

    // Runs the task to its end; a stop is requested when the given number of blocks has arrived, or after
    // stop_after_ms milliseconds.
    Emitted run_task(const UpdateSetup& setup, int stop_after_blocks = -1, int stop_after_ms = -1) {
        Emitted emitted;
        std::mutex lock; // the lists are filled on the task's thread (direct connections) and read here
        // Created after the lists and the lock that the handlers refer to, so it is destroyed
        // before them.
        UpOnlineThread task(QStringLiteral("32bit.zip"), QStringLiteral("/up_online_novel/32bit.zip"), setup);
        const auto add = [&](auto& list, const auto& value) {
            std::lock_guard<std::mutex> held(lock);
            list.append(value);
        };
        // Connected without a receiver object, so the lambda runs at once on the emitting thread.
        // No event loop is needed here, which matters because this thread sits in wait() during
        // the run.
        QObject::connect(&task, &UpOnlineThread::count_signal, [&](double c) { add(emitted.counts, c); });
        QObject::connect(&task, &UpOnlineThread::number_signal, [&](double n) {
            add(emitted.numbers, n);
            // add() has already released the lock at this point. A std::mutex can't be locked
            // twice by one thread, so the append and this check must stay two separate steps.
            std::lock_guard<std::mutex> held(lock);
            // The list grows by one for each signal, so equality is met once. The default of -1
            // never equals a size and therefore never stops the task.
            if (emitted.numbers.size() == stop_after_blocks)
                task.request_stop();
        });
        QObject::connect(&task, &UpOnlineThread::rate_signal, [&](double r) { add(emitted.rates, r); });
        QObject::connect(&task, &UpOnlineThread::flag_signal, [&](const QString& p) { add(emitted.flags, p); });
        QObject::connect(&task, &UpOnlineThread::error_signal, [&](const QString& e) { add(emitted.errors, e); });
        task.start();
        // A negative value means no timed stop; 0 would ask for the stop right after the start.
        // The sleep holds up the test's thread and not the task.
        if (stop_after_ms >= 0) {
            QThread::msleep(static_cast<unsigned long>(stop_after_ms));
            task.request_stop();
        }
        // True means the thread ended within 60 seconds, after which no handler can change the
        // lists any more.
        EXPECT_TRUE(task.wait(60000));
        std::lock_guard<std::mutex> held(lock);
        return emitted;
    }

    // Names directly in the working folder, hidden ones included. An empty list after a failed run
    // shows that neither the package nor an unpacked file stayed behind.
    QStringList work_contents() const {
        return QDir(work_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Every path below the working folder, relative, sorted.
    QStringList all_contents() const {
        QStringList found;
        // System also brings in broken links and special files. Links are not followed, so a
        // planted folder link shows up as one entry and what lies behind it is not listed.
        QDirIterator it(work_.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(work_.path()).relativeFilePath(it.next()));
        // The iterator promises no order; without sorting, two listings of an unchanged folder
        // could compare as different.
        found.sort();
        return found;
    }

    FtpTestServer server_;
    // Signs the served packages, and its public key goes into the set-up as the one the program
    // holds.
    TestKeys keys_ = TestKeys::make();
    // Everything the task writes belongs in here; the folder is deleted together with the fixture.
    QTemporaryDir work_;
    // Passed to the set-ups by address, so it has to outlive the tasks that run with them.
    HandOverRecord record_;
};

TEST_F(UpOnlineThreadTest, DownloadsChecksAndUnpacksASignedPackage) {
    serve_signed(GOOD_ENTRIES);
    // Read from the server's own copy after serving, so the expected count is the exact archive
    // size and not the sum of the entries.
    const qint64 size = QFileInfo(QDir(server_.root()).filePath(QStringLiteral("up_online_novel/32bit.zip"))).size();
    LogCapture log;
    const Emitted emitted = run_task(setup());

    EXPECT_EQ(emitted.errors, QStringList());
    EXPECT_EQ(emitted.counts, QList<double>{double(size)});
    // The program is the last entry of GOOD_ENTRIES. This has to be an ASSERT because the next
    // line calls first(), which an empty list does not allow.
    ASSERT_EQ(emitted.flags, QStringList{QDir(work_.path()).filePath(QStringLiteral("a/新程序"))});
    EXPECT_TRUE(QFileInfo(emitted.flags.first()).isExecutable()) << "the program to start may run";
    EXPECT_EQ(work_contents(), QStringList{QStringLiteral("a")}) << "package gone, no signature file left";
    EXPECT_EQ(QDir(work_.filePath(QStringLiteral("a"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("x.dll"), QStringLiteral("新程序")}));
    ASSERT_FALSE(emitted.rates.isEmpty());
    EXPECT_DOUBLE_EQ(emitted.rates.last(), 100.0);
    EXPECT_TRUE(log.contains(QStringLiteral("<---开始解压文件")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---解压文件完成")));
    EXPECT_TRUE(log.contains(QStringLiteral("--->异步下载线程结束")));
}

// Progress comes in blocks of 8192 bytes: four blocks are 0.03 MB; a package of ten megabytes counts 10485760.
TEST_F(UpOnlineThreadTest, ReportsProgressPerBlock) {
    // Random-like content keeps the archive about as large as its input. The program has 10485560
    // bytes, and the 200 left out make room for the archive's own headers.
    const QByteArray program = incompressible(10 * 1048576 - 200);
    serve_signed({{QStringLiteral("新程序"), program}});
    const Emitted emitted = run_task(setup());
    ASSERT_GE(emitted.numbers.size(), 4);
    // Four blocks are 32768 bytes, and 32768 / 1048576 = 0.03125, which is rounded to 0.03.
    EXPECT_DOUBLE_EQ(emitted.numbers[3], 0.03);
    // One block as a percentage of the whole, about 0.078 for ten megabytes, so the rate is not
    // rounded. value(0) gives 0 instead of reading past the end when no count arrived.
    EXPECT_DOUBLE_EQ(emitted.rates[0], 8192 * 100.0 / emitted.counts.value(0));
    EXPECT_GT(emitted.counts.value(0), 10 * 1048576 - 100);
    EXPECT_EQ(emitted.errors, QStringList());
}

TEST_F(UpOnlineThreadTest, AStopAfterSomeBlocksRemovesThePartialPackage) {
    // Two megabytes are at least 256 blocks, so a stop after the third comes long before the
    // transfer could finish by itself.
    serve_signed({{QStringLiteral("新程序"), incompressible(2 * 1048576)}});
    LogCapture log;
    const Emitted emitted = run_task(setup(), 3);
    EXPECT_EQ(emitted.errors, QStringList{QStringLiteral("已停止在线更新")});
    EXPECT_EQ(emitted.numbers.size(), 3) << "the stop takes effect at the next block";
    EXPECT_EQ(emitted.flags, QStringList());
    EXPECT_EQ(work_contents(), QStringList());
    EXPECT_TRUE(log.contains(QStringLiteral("<---暂停下载")));
    EXPECT_TRUE(log.contains(QStringLiteral("--->异步下载线程结束")));
}

// One way in which package and signature fail to match. The three cases must all end with the same
// kind of message and the same empty folder.
struct UnverifiedCase {
    const char* name;
    bool tamper; // a byte of the package changed after signing
    // False leaves the .sig file off the server altogether.
    bool with_signature;
    bool other_key; // signed by a key the program does not hold
};

class UnverifiedPackage : public UpOnlineThreadTest, public testing::WithParamInterface<UnverifiedCase> {};

TEST_P(UnverifiedPackage, IsRemovedAndNothingIsUnpackedOrStarted) {
    const UnverifiedCase& c = GetParam();
    QByteArray package = make_package(GOOD_ENTRIES);
    // Signed before the tampering below. In the other order the signature would fit the changed
    // bytes and the package would be accepted.
    const QByteArray signature = (c.other_key ? TestKeys::make() : keys_).sign(package);
    // XOR with 0x01 flips the lowest bit, for example 0x41 to 0x40, so the byte is sure to change
    // while the package keeps its length.
    if (c.tamper)
        package[package.size() / 2] = char(package[package.size() / 2] ^ 0x01);
    serve(package, c.with_signature ? signature : QByteArray());

    const Emitted emitted = run_task(setup());
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().startsWith(QStringLiteral("无法验证更新包")))
        << emitted.errors.first().toStdString();
    EXPECT_EQ(emitted.flags, QStringList());
    EXPECT_EQ(work_contents(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Checks, UnverifiedPackage,
                         testing::Values(UnverifiedCase{"Tampered", true, true, false},
                                         UnverifiedCase{"NoSignature", false, false, false},
                                         UnverifiedCase{"OtherMaker", false, true, true}),
                         [](const testing::TestParamInfo<UnverifiedCase>& info) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // just letters and digits and needs each one to be unique.
                             return std::string(info.param.name);
                         });

TEST_F(UpOnlineThreadTest, ASignedPackageWithAnEntryOutsideIsRefused) {
    // The first entry is harmless. An empty working folder at the end therefore shows that one bad
    // entry refuses the whole package.
    serve_signed({{QStringLiteral("a/x.dll"), QByteArray("dll")}, {QStringLiteral("../x"), QByteArray("out")}});
    const Emitted emitted = run_task(setup());
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().contains(QStringLiteral("../x"))) << emitted.errors.first().toStdString();
    EXPECT_EQ(emitted.flags, QStringList());
    EXPECT_EQ(work_contents(), QStringList());
    EXPECT_FALSE(QFile::exists(QDir(work_.path()).filePath(QStringLiteral("../x"))));
}

// Validly signed packages that are still refused, each through the whole task: the error path runs, nothing is
// written (not even the entries before the bad one), nothing lands outside, the package is gone and no message
// shows a local path.
struct HostileCase {
    const char* name;
    // In archive order; the last one is taken as the program to start.
    QList<PackageEntry> entries;
    QString version;                                    // inside the signed bytes
    // An empty function leaves the package as it was built.
    std::function<QByteArray(const QByteArray&)> patch; // applied before signing
    bool plant_link = false;                            // work/plug leads outside
    QString expected;                                   // part of the error
};

// Runs the cases below through the fixture; their signatures are valid, so the refusal has to come
// from a later check than the signature.
class SignedButRefused : public UpOnlineThreadTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(SignedButRefused, WritesNothingAndRemovesThePackage) {
    const HostileCase& c = GetParam();
    QTemporaryDir outside;
    if (c.plant_link) {
        ASSERT_TRUE(QFile::link(outside.path(), work_.filePath(QStringLiteral("plug"))));
    }
    // Taken after the link is planted, so the link counts as part of the folder and must still be
    // there after the refusal.
    const QStringList before = all_contents();
    QByteArray package = make_package(c.entries, c.version);
    // Patching comes before signing, so the signature fits the altered bytes. Signed first, the
    // package would fail as unverified and the check under test would not be reached.
    if (c.patch)
        package = c.patch(package);
    serve(package, keys_.sign(package));

    const Emitted emitted = run_task(setup());
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().contains(c.expected)) << emitted.errors.first().toStdString();
    EXPECT_FALSE(emitted.errors.first().contains(work_.path())) << emitted.errors.first().toStdString();
    EXPECT_EQ(emitted.flags, QStringList());
    EXPECT_EQ(all_contents(), before);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Surrounds the bad entries with good ones: ok.txt in front would be left on disk if entries were
// written before the whole list is checked, and the program at the end keeps the last entry valid,
// so that it is not the cause of the refusal.
const QList<PackageEntry> with_program(QList<PackageEntry> entries) {
    entries.prepend({QStringLiteral("ok.txt"), QByteArray("ok")});
    entries.append({QStringLiteral("quillora"), QByteArray("program")});
    return entries;
}

// The name patch swaps 8 bytes for 8, so the lengths and offsets in the archive still hold; the
// explicit 8 is needed because the literal contains a NUL. The bomb states 1024 bytes but unpacks
// to 8388608. The case ending in 32bit.zip skips with_program() because its bad entry has to be
// the last. An equal version expects the same message as an older one.
INSTANTIATE_TEST_SUITE_P(
    Packages, SignedButRefused,
    testing::Values(
        HostileCase{"FolderLinkOnDisk",
                    with_program({{QStringLiteral("plug/")}, {QStringLiteral("plug/evil"), QByteArray("evil")}}),
                    NEWER_VERSION,
                    {},
                    true,
                    QStringLiteral("链接")},
        HostileCase{"SameAfterCleaning",
                    with_program({{QStringLiteral("dup.txt"), "one"}, {QStringLiteral("./dup.txt"), "two"}}),
                    NEWER_VERSION,
                    {},
                    false,
                    QStringLiteral("同一个位置")},
        HostileCase{"NulInName", with_program({{QStringLiteral("nulX.txt"), QByteArray("nul")}}), NEWER_VERSION,
                    [](const QByteArray& p) { return with_name_bytes(p, "nulX.txt", QByteArray("nul\0.txt", 8)); },
                    false, QStringLiteral("空字符")},
        HostileCase{"ZipBomb", with_program({{QStringLiteral("bomb.bin"), QByteArray(8 * 1048576, '\0')}}),
                    NEWER_VERSION, [](const QByteArray& p) { return with_stated_size(p, "bomb.bin", 1024); }, false,
                    QStringLiteral("bomb.bin")},
        HostileCase{"LastEntryIsThePackageName",
                    {{QStringLiteral("ok.txt"), QByteArray("ok")}, {QStringLiteral("32bit.zip"), QByteArray("p")}},
                    NEWER_VERSION,
                    {},
                    false,
                    QStringLiteral("32bit.zip")},
        HostileCase{
            "OlderVersion", with_program({}), QStringLiteral("v1.0.0"), {}, false, QStringLiteral("不比当前版本")},
        HostileCase{
            "SameVersion", with_program({}), QStringLiteral("v1.5.1"), {}, false, QStringLiteral("不比当前版本")},
        HostileCase{"NoVersion", with_program({}), QString(), {}, false, QStringLiteral("没有版本号")}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A link planted at the package's fixed name is replaced, never written through.
TEST_F(UpOnlineThreadTest, ALinkPlantedAtThePackageNameIsNotFollowed) {
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("victim");
    file.close();
    // The link has the name under which the task stores the package, so writing to that name
    // without replacing the link would overwrite the victim file.
    ASSERT_TRUE(QFile::link(victim, work_.filePath(QStringLiteral("32bit.zip"))));
    serve_signed(GOOD_ENTRIES);
    const Emitted emitted = run_task(setup());
    EXPECT_EQ(emitted.errors, QStringList());
    EXPECT_EQ(emitted.flags.size(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("victim"));
    EXPECT_EQ(work_contents(), QStringList{QStringLiteral("a")}) << "the link went with the package";
}

TEST_F(UpOnlineThreadTest, ALinkPlantedAtTheVersionFileNameIsNotFollowed) {
    server_.put(QStringLiteral("up_online_novel/novel_version.txt"), "v9.9.9\n");
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("victim");
    file.close();
    const QString local = work_.filePath(QStringLiteral("novel_version.txt"));
    ASSERT_TRUE(QFile::link(victim, local));
    // Uses MyFtp directly, since the update task doesn't fetch the version file. The 256 is the
    // largest size accepted, in bytes.
    MyFtp ftp(setup().server);
    const Result<QByteArray> fetched = ftp.download(QStringLiteral("/up_online_novel/novel_version.txt"), local, 256);
    ASSERT_TRUE(fetched) << fetched.error().toStdString();
    EXPECT_EQ(*fetched, QByteArray("v9.9.9\n"));
    // The download must have put a regular file where the link was, besides leaving its target
    // alone.
    EXPECT_FALSE(QFileInfo(local).isSymLink());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("victim"));
}

// The bytes unpacked are the bytes checked: a package file changed on disk after the check changes nothing.
TEST_F(UpOnlineThreadTest, APackageSwappedAfterTheCheckIsNotUnpacked) {
    serve_signed(GOOD_ENTRIES);
    UpdateSetup swapping = setup();
    // Runs between the signature check and the unpacking. Had the task read the file again, it
    // would meet an entry leading outside and a file called evil instead of the checked entries.
    swapping.after_check = [](const QString& package_path) {
        QFile package(package_path);
        if (package.open(QIODevice::WriteOnly | QIODevice::Truncate))
            package.write(make_package(
                {{QStringLiteral("../escaped"), QByteArray("evil")}, {QStringLiteral("evil"), QByteArray("evil")}}));
    };
    const Emitted emitted = run_task(swapping);
    EXPECT_EQ(emitted.errors, QStringList());
    ASSERT_EQ(emitted.flags.size(), 1);
    EXPECT_TRUE(emitted.flags.first().endsWith(QStringLiteral("a/新程序")));
    EXPECT_EQ(work_contents(), QStringList{QStringLiteral("a")}) << "the package file is removed";
    EXPECT_FALSE(QFile::exists(work_.filePath(QStringLiteral("../escaped"))));
}

// A package larger than the cap is refused from its size alone: nothing is fetched.
TEST_F(UpOnlineThreadTest, APackageOverTheCapIsRefusedBeforeItIsFetched) {
    // 65536 bytes against a cap of 16384. The signature is useless on purpose: the expected
    // message is about the size, so the size must be judged before the signature.
    serve(incompressible(64 * 1024), QByteArray("no signature"));
    UpdateSetup capped = setup();
    capped.max_package_bytes = 16 * 1024;
    const Emitted emitted = run_task(capped);
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().startsWith(QStringLiteral("更新包超过允许的")))
        << emitted.errors.first().toStdString();
    EXPECT_EQ(emitted.numbers, QList<double>()) << "no block was fetched";
    EXPECT_EQ(work_contents(), QStringList());
}

TEST_F(UpOnlineThreadTest, AWrongLoginEndsWithoutShowingIt) {
    serve_signed(GOOD_ENTRIES);
    QTemporaryDir other;
    QFile netrc(other.filePath(QStringLiteral(".netrc")));
    ASSERT_TRUE(netrc.open(QIODevice::WriteOnly));
    netrc.write("machine 127.0.0.1 login updater-user password wrong-Pass-1234\n");
    netrc.close();
    UpdateSetup wrong = setup();
    // Replaces the server's own login file with one holding a wrong password for the same machine.
    wrong.server.netrc_file = netrc.fileName();
    LogCapture log;
    const Emitted emitted = run_task(wrong);
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().contains(QStringLiteral("~/.netrc"))) << emitted.errors.first().toStdString();
    // Log and error texts are searched as one string, so a login in either place fails the test.
    const QString all = log.lines().join(QLatin1Char('\n')) + emitted.errors.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("wrong-Pass-1234")));
    EXPECT_FALSE(all.contains(FtpTestServer::user()));
}

TEST_F(UpOnlineThreadTest, ANewConnectionAfterQuitStillWorks) {
    server_.put(QStringLiteral("up_online_novel/novel_version.txt"), "v1.5.2\n");
    MyFtp ftp(setup().server);
    ASSERT_TRUE(ftp.open());
    // Closes the connection opened above, so the following download has to connect again by
    // itself.
    ftp.quit();
    const QString local = work_.filePath(QStringLiteral("novel_version.txt"));
    const Result<QByteArray> fetched = ftp.download(QStringLiteral("/up_online_novel/novel_version.txt"), local, 256);
    ASSERT_TRUE(fetched) << fetched.error().toStdString();
    EXPECT_EQ(*fetched, QByteArray("v1.5.2\n"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("v1.5.2\n"));
    file.close();
    // Clears away the good copy, so that the last check can tell whether the two failing downloads
    // left a file.
    QFile::remove(local);
    EXPECT_FALSE(ftp.download(QStringLiteral("/up_online_novel/missing.txt"), local, 256));
    // The file has 7 bytes, counting the line end, against a cap of 4.
    EXPECT_FALSE(ftp.download(QStringLiteral("/up_online_novel/novel_version.txt"), local, 4)) << "larger than the cap";
    EXPECT_EQ(work_contents(), QStringList()) << "a failed download leaves no file";
}

class StalledServer : public UpOnlineThreadTest {
protected:
    StalledServer() : UpOnlineThreadTest(FtpTestServer::Mode::Stall) {}
};

// The server answers the package's RETR and then sends nothing: the time-out ends the transfer.
TEST_F(StalledServer, TheTimeOutEndsTheTransfer) {
    // The package and its signature are valid, so the silence of the server is the one reason left
    // for the failure.
    serve_signed(GOOD_ENTRIES);
    QElapsedTimer clock;
    clock.start();
    const Emitted emitted = run_task(setup(2));
    ASSERT_EQ(emitted.errors.size(), 1);
    EXPECT_TRUE(emitted.errors.first().contains(QStringLiteral("2 秒"))) << emitted.errors.first().toStdString();
    // About the time-out itself, not libcurl's averaged speed window (which made 2 s into 8 to 9 s).
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(work_contents(), QStringList());
}

// A stop while the server sends nothing ends the task long before the time-out.
TEST_F(StalledServer, AStopDuringTheStallEndsTheTask) {
    serve_signed(GOOD_ENTRIES);
    QElapsedTimer clock;
    clock.start();
    // The -1 turns off the stop by blocks, as no block arrives here; the stop comes after 500 ms
    // instead, well within the 30-second time-out.
    const Emitted emitted = run_task(setup(30), -1, 500);
    EXPECT_EQ(emitted.errors, QStringList{QStringLiteral("已停止在线更新")});
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(work_contents(), QStringList());
}

TEST(PackageSignature, VerifiesTheBytesAgainstTheKey) {
    const TestKeys keys = TestKeys::make();
    const QByteArray package("package bytes");
    const QByteArray signature = keys.sign(package);
    EXPECT_TRUE(verify_package(package, signature, keys.public_key));
    // Cut to 63 bytes, the signature must be turned down as a plain false and not cause an error.
    EXPECT_FALSE(verify_package(package, signature.left(63), keys.public_key));
    // A genuine signature by the right key, but for a text that differs in its last letter.
    EXPECT_FALSE(verify_package(package, keys.sign("package byteS"), keys.public_key));
    EXPECT_FALSE(verify_package(package, signature, TestKeys::make().public_key));
    EXPECT_FALSE(verify_package(package, signature, QByteArray()));
    EXPECT_EQ(signature_name(QStringLiteral("/up_online_novel/32bit.zip")),
              QStringLiteral("/up_online_novel/32bit.zip.sig"));
}

} // namespace
