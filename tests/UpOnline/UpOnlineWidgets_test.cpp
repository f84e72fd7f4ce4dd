// The check window and the download window of the updater, offscreen, against a real FTP server on loopback. The
// start of the new program and the quit are recorded instead of done. The check runs on a task: a test presses the
// button and then lets the window hear the task's answer.
#include "UpOnline/OnlineCheckWidget.h"
#include "UpOnline/UpOnlineWidget.h"

#include "NorvaneGui/MainWindow.h"
#include "NorvaneGui/MessageBox.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "com/Settings.h"
#include "support/FtpTestServer.h"
#include "support/LoopbackPorts.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"
#include "support/UpdatePackage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// Operates the two updater windows as a user would and judges them by their labels, the message
// boxes, the files left in the working folder and the recorded hand-over. A hook set in SetUp()
// stores each box as a ShownBox and answers the update question with answer_, so a test has to set
// its answer before it calls check_now(). open_check() creates the check window, whose
// download_started signal fills download_ once the update goes ahead. Tasks can outlive their
// windows, so TearDown() waits for them before the fixture's members go away.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Shared state for the window tests. The windows are reached through guarded pointers, because
// they may be deleted during a test.
class UpdateWindowsTest : public testing::Test {
protected:
    explicit UpdateWindowsTest(FtpTestServer::Mode mode = FtpTestServer::Mode::Normal) : server_(mode) {}

    void SetUp() override {
        ASSERT_TRUE(server_.started()) << "python3-pyftpdlib is needed (scripts/install-deps.sh)";
        // The hook is global and captures this fixture, so TearDown() has to take it out again.
        set_message_box_hook([this](QMessageBox& box) {
            boxes_.append({box.icon(), box.windowTitle(), box.text()});
            // Only the update question is answered, as if the button in answer_ had been pressed;
            // other boxes are just recorded.
            if (box.windowTitle() == QStringLiteral("确认信息"))
                box.done(answer_);
        });
    }
    void TearDown() override {
        // The guarded pointer is null when the window is already gone, which prevents a second
        // delete.
        if (check_)
            delete check_.data();
        if (download_)
            delete download_.data();
        // The order matters: the windows go first, then the tasks they left running must end,
        // since those still use the server, the folder and the record owned by this fixture.
        EXPECT_TRUE(wait_for_kept_tasks(30000));
        // Carries out pending deleteLater() calls now, so that no object from this test is
        // destroyed during the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Comes last, so boxes raised during the clean-up still reach the hook.
        set_message_box_hook({});
    }

    // Takes the raw file content, so a test chooses the line ending itself.
    void serve_version(const QByteArray& line) {
        server_.put(QStringLiteral("up_online_novel/novel_version.txt"), line);
    }
    void serve_signed_package(const QList<PackageEntry>& entries) {
        const QByteArray package = make_package(entries);
        server_.put(QStringLiteral("up_online_novel/32bit.zip"), package);
        server_.put(QStringLiteral("up_online_novel/32bit.zip.sig"), keys_.sign(package));
    }
    UpdateSetup setup() { return loopback_setup(server_.port(), server_.netrc_file(), keys_, work_.path(), &record_); }

    // Makes the check window with that set-up and follows it to the download window it hands over to.
    OnlineCheckWidget* open_check(const UpdateSetup& with) {
        // Followed by a guarded pointer and not owned by a parent; TearDown() or the test deletes
        // it.
        check_ = new OnlineCheckWidget(with);
        QObject::connect(check_, &OnlineCheckWidget::download_started, [this](UpOnlineWidget* w) { download_ = w; });
        check_->show();
        return check_;
    }
    QPushButton* button() const { return check_->findChild<QPushButton*>(QStringLiteral("check_button")); }
    // Presses the check button and waits, with the window's events running, until the check has answered.
    void check_now() {
        // click() runs the button's handler before it returns, so the check has been started by
        // the time the wait begins.
        button()->click();
        // A fatal failure here leaves this helper but not the calling test, which goes on to its
        // own checks.
        ASSERT_TRUE(spin_until([this] { return !check_->checking(); }, 30000));
    }
    // The label is found by its object name, not by its text; the name must exist, since the
    // result is used without a null check.
    QString label(QWidget* window, const char* name) const {
        return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QStringList work_contents() const {
        return QDir(work_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // One string per box in the form title|text, so a whole sequence of boxes can be compared in
    // one go.
    QStringList box_texts() const {
        QStringList texts;
        for (const ShownBox& box : boxes_)
            texts.append(box.title + QLatin1Char('|') + box.text);
        return texts;
    }

    FtpTestServer server_;
    TestKeys keys_ = TestKeys::make();
    QTemporaryDir work_;
    HandOverRecord record_;
    QList<ShownBox> boxes_;
    // No by default, so a download starts only in a test that asks for one.
    QMessageBox::StandardButton answer_ = QMessageBox::No;
    QPointer<OnlineCheckWidget> check_;
    // Stays null until the check window hands over, which is how a test sees that no download was
    // started.
    QPointer<UpOnlineWidget> download_;
};

TEST_F(UpdateWindowsTest, TheCheckWindowIsLaidOutAsDescribed) {
    open_check(setup());
    EXPECT_EQ(check_->windowTitle(), QStringLiteral("在线更新"));
    EXPECT_EQ(check_->size(), QSize(300, 150));
    EXPECT_EQ(check_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(label(check_, "current_label"), QStringLiteral("当前版本号：%1").arg(VERSION));
    // Nothing follows the colon until a check has succeeded.
    EXPECT_EQ(label(check_, "future_label"), QStringLiteral("最新版本号："));
    EXPECT_EQ(button()->text(), QStringLiteral("检查更新"));
}

TEST_F(UpdateWindowsTest, TheSameVersionDisablesTheButtonWithoutAQuestion) {
    // Served with a Windows line end, while the label below must show the bare version: the line
    // end has to be removed before versions are compared or shown.
    serve_version(VERSION.toUtf8() + "\r\n");
    LogCapture log;
    open_check(setup());
    check_now();
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("已是最新版本"));
    EXPECT_EQ(label(check_, "future_label"), QStringLiteral("最新版本号：%1").arg(VERSION));
    EXPECT_EQ(check_->future_version(), VERSION);
    EXPECT_EQ(box_texts(), QStringList());
    EXPECT_EQ(work_contents(), QStringList()) << "the version file is removed";
    EXPECT_TRUE(log.contains(QStringLiteral("<---版本文件下载完成")));
}

TEST_F(UpdateWindowsTest, ANewerVersionAndNoDownloadsNothing) {
    serve_version("v9.9.9\n");
    // A valid package is ready on the server, so the empty working folder at the end is due to the
    // answer No and not to a missing file.
    serve_signed_package({{QStringLiteral("新程序"), QByteArray("program")}});
    answer_ = QMessageBox::No;
    open_check(setup());
    check_now();
    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("确认信息|有新版本，确认是否更新")});
    EXPECT_TRUE(check_->isVisible());
    // After a No the button stays usable, and the user can check again.
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(label(check_, "future_label"), QStringLiteral("最新版本号：v9.9.9"));
    EXPECT_TRUE(download_.isNull());
    EXPECT_EQ(work_contents(), QStringList());
}

// Yes: the download window takes over, the package is fetched, verified and unpacked, the program is started and
// the application quits. The server and port come from the settings, the login from ~/.netrc of HOME, and the login
// appears neither in the log nor in the configuration file.
TEST_F(UpdateWindowsTest, ANewerVersionAndYesUpdatesEndToEnd) {
    serve_version("v9.9.9\n");
    serve_signed_package({{QStringLiteral("a/")},
                          {QStringLiteral("a/x.dll"), QByteArray("dll")},
                          {QStringLiteral("a/新程序"), QByteArray("program")}});
    const QByteArray saved_home = qgetenv("HOME");
    // Points HOME at the folder with the test server's .netrc. It has to stay that way until the
    // transfers are over, so it is restored after the quit was recorded.
    qputenv("HOME", QFile::encodeName(server_.home()));
    settings().set_value(QStringLiteral("up_online/host"), QStringLiteral("127.0.0.1"));
    settings().set_value(QStringLiteral("up_online/port"), QString::number(server_.port()));
    // Built after the settings are written, since host and port are read from them.
    UpdateSetup shipped = shipped_update_setup();
    // The lines from here on swap out what a test can't use as shipped: the key, the working
    // folder, and the real start and quit. Server address and login stay as the program itself
    // finds them.
    shipped.public_key = keys_.public_key;
    shipped.work_dir = work_.path();
    // Needed just for its start and quit functions, which write to record_ instead of acting.
    const UpdateSetup recorded = setup();
    shipped.start_program = recorded.start_program;
    shipped.quit_application = recorded.quit_application;

    LogCapture log;
    answer_ = QMessageBox::Yes;
    open_check(shipped);
    check_now();
    ASSERT_FALSE(download_.isNull());
    EXPECT_FALSE(check_->isVisible());
    EXPECT_EQ(download_->windowTitle(), QStringLiteral("在线下载"));
    EXPECT_EQ(download_->size(), QSize(450, 110));
    // The quit is the last step of the update, so once it is recorded the download, the unpacking
    // and the start are done as well.
    EXPECT_TRUE(spin_until([&] { return record_.quits == 1; }, 30000));
    qputenv("HOME", saved_home);

    const QString program = QDir(work_.path()).filePath(QStringLiteral("a/新程序"));
    EXPECT_EQ(record_.started, QStringList{program});
    EXPECT_EQ(record_.folders, QStringList{work_.path()});
    EXPECT_EQ(work_contents(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("确认信息|有新版本，确认是否更新")});
    EXPECT_EQ(download_->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 100);
    EXPECT_TRUE(log.contains(QStringLiteral("<---开始启动")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---退出应用")));

    // Writes the settings to disk first; otherwise the file read below might lack the latest
    // values.
    ASSERT_TRUE(settings().sync());
    QFile config(settings().file_name());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(config.readAll());
    // Proves that this is the file the settings went to. Without it, the search for the login
    // below could pass on an unrelated or empty file.
    EXPECT_TRUE(stored.contains(QStringLiteral("host=127.0.0.1")));
    const QString logged = log.lines().join(QLatin1Char('\n'));
    for (const QString& secret : {FtpTestServer::user(), FtpTestServer::password()}) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(stored.contains(secret)) << secret.toStdString();
    }
    // Settings are shared by the whole test program, so leftovers would change the server that
    // later tests see.
    settings().remove(QStringLiteral("up_online/host"));
    settings().remove(QStringLiteral("up_online/port"));
}

TEST_F(UpdateWindowsTest, AFailedStartKeepsTheProgramRunning) {
    serve_version("v9.9.9\n");
    serve_signed_package({{QStringLiteral("新程序"), QByteArray("program")}});
    UpdateSetup failing = setup();
    // Reports that the program could not be started, without trying.
    failing.start_program = [](const QString&, const QString&) { return false; };
    answer_ = QMessageBox::Yes;
    open_check(failing);
    check_now();
    // The first box is the update question and the second the failure, so index 1 is the one to
    // look at.
    EXPECT_TRUE(spin_until([&] { return boxes_.size() == 2; }, 30000));
    EXPECT_EQ(record_.quits, 0);
    EXPECT_TRUE(box_texts().value(1).startsWith(QStringLiteral("提示|无法启动新程序")))
        << box_texts().value(1).toStdString();
}

// Each failure of the check window's own steps is a critical "提示" box; the window stays for another try.
TEST_F(UpdateWindowsTest, FailuresOfTheCheckAreShownAndTheWindowStays) {
    // Found once, before the table is built, and captured by the NoServer case.
    const int nothing_there = refused_port();
    struct Case {
        const char* name;
        // Changes a fresh set-up for this one case; an empty body means the fault lies in the
        // version file.
        std::function<void(UpdateSetup&)> change;
        QByteArray version; // served when not null
        QString expected;   // the start of the box text
    };
    // A null version leaves the file off the server, whereas a lone line end serves a file without
    // a version in it. The markup case begins with a valid version, so the whole line must be a
    // version and not just its start. The huge case has 3 + 2000 + 1 = 2004 bytes and is refused
    // for its size before its content matters.
    const QList<Case> cases = {
        {"NoHost", [](UpdateSetup& s) { s.server.host.clear(); }, "v9.9.9\n",
         QStringLiteral("没有设置更新服务器的地址")},
        {"NoServer", [&](UpdateSetup& s) { s.server.port = nothing_there; }, "v9.9.9\n",
         QStringLiteral("无法连接更新服务器")},
        {"WrongLogin", [](UpdateSetup& s) { s.server.netrc_file = QStringLiteral("/nonexistent/.netrc"); }, "v9.9.9\n",
         QStringLiteral("无法连接更新服务器")},
        {"NoVersionFile", [](UpdateSetup&) {}, QByteArray(),
         QStringLiteral("下载 /up_online_novel/novel_version.txt 失败")},
        {"EmptyVersionFile", [](UpdateSetup&) {}, "\n", QStringLiteral("版本文件是空的或无法读取")},
        {"UnreadableVersion", [](UpdateSetup&) {}, "version two\n", QStringLiteral("版本文件中不是版本号")},
        {"MarkupAfterTheVersion", [](UpdateSetup&) {}, "v9.9.9<b>new</b>\n", QStringLiteral("版本文件中不是版本号")},
        {"HugeVersionFile", [](UpdateSetup&) {}, "v1." + QByteArray(2000, '9') + "\n",
         QStringLiteral("/up_online_novel/novel_version.txt 过大")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case. Without this, NoVersionFile would find the v9.9.9
        // that WrongLogin had served.
        QFile::remove(QDir(server_.root()).filePath(QStringLiteral("up_online_novel/novel_version.txt")));
        if (!c.version.isNull())
            serve_version(c.version);
        // The boxes add up over the whole test, so they are cleared to let each case expect
        // exactly one.
        boxes_.clear();
        UpdateSetup with = setup();
        c.change(with);
        open_check(with);
        check_now();
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes_[0].title, QStringLiteral("提示"));
        EXPECT_TRUE(boxes_[0].text.startsWith(c.expected)) << boxes_[0].text.toStdString();
        EXPECT_LE(boxes_[0].text.size(), 200) << "the box never quotes what the server sent at length";
        EXPECT_EQ(label(check_, "future_label"), QStringLiteral("最新版本号："));
        EXPECT_TRUE(check_->isVisible());
        EXPECT_TRUE(button()->isEnabled());
        EXPECT_EQ(work_contents(), QStringList());
        // Deletes this case's window before open_check() points check_ at a new one; otherwise
        // TearDown() would reach only the last window.
        delete check_.data();
    }
}

TEST_F(UpdateWindowsTest, TheDownloadWindowShowsSizesAsDescribed) {
    // No download is started; the slots that normally receive the task's signals are called by
    // hand.
    UpOnlineWidget window(setup());
    EXPECT_EQ(label(&window, "number_label"), QStringLiteral("0.00MB"));
    EXPECT_EQ(label(&window, "count_label"), QStringLiteral("0.00MB"));
    // The same rounding as for the fourth block of a transfer: 32768 / 1048576 * 100 = 3.125,
    // rounded to 3, divided by 100 gives 0.03.
    window.number_back(qRound(4 * 8192 / 1048576.0 * 100) / 100.0);
    EXPECT_EQ(label(&window, "number_label"), QStringLiteral("0.03MB"));
    window.number_back(1.5);
    // The received amount is shown as it arrives, without padding to two decimals, unlike the
    // total, where 10485760 bytes become 10.00MB.
    EXPECT_EQ(label(&window, "number_label"), QStringLiteral("1.5MB"));
    window.count_back(10 * 1048576);
    EXPECT_EQ(label(&window, "count_label"), QStringLiteral("10.00MB"));
    // The bar takes whole percents and cuts the fraction off, so 42.9 shows as 42 and 100 is not
    // reached early.
    window.rate_back(42.9);
    EXPECT_EQ(window.findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 42);
}

class ThrottledServer : public UpdateWindowsTest {
protected:
    ThrottledServer() : UpdateWindowsTest(FtpTestServer::Mode::Throttle) {}
};

// The server sends about 64 KiB a second: closing the window after the first blocks stops the transfer.
TEST_F(ThrottledServer, ClosingTheDownloadWindowStopsTheUpdate) {
    serve_version("v9.9.9\n");
    // One megabyte takes about 16 seconds at this speed, which leaves ample time to close the
    // window in the middle of the transfer.
    serve_signed_package({{QStringLiteral("新程序"), incompressible(1048576)}});
    answer_ = QMessageBox::Yes;
    LogCapture log;
    open_check(setup());
    check_now();
    ASSERT_FALSE(download_.isNull());
    // A single block is enough for this: 8192 / 1048576 = 0.0078, shown as 0.01. From then on a
    // partial package exists that the stop has to remove.
    ASSERT_TRUE(spin_until([&] { return label(download_, "number_label") != QStringLiteral("0.00MB"); }, 30000));
    EXPECT_EQ(label(download_, "count_label"), QStringLiteral("1.00MB"));
    download_->close();
    EXPECT_TRUE(spin_until([&] { return boxes_.size() == 2; }, 30000));
    EXPECT_EQ(box_texts().value(1), QStringLiteral("提示|已停止在线更新"));
    // The box alone doesn't prove that the task is over; the folder is looked at after it has
    // ended.
    EXPECT_TRUE(wait_for_kept_tasks(30000));
    EXPECT_EQ(work_contents(), QStringList()) << "the partial package is removed";
    EXPECT_EQ(record_.started, QStringList());
    EXPECT_EQ(record_.quits, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("<---暂停下载")));
}

// A link planted at the version file's name: the check replaces it and removes the file, and what it pointed at
// stays as it was.
TEST_F(UpdateWindowsTest, ALinkAtTheVersionFileNameIsNotFollowed) {
    // Older than the running version. The window treats this like an equal version: no question,
    // and the button says that the program is up to date.
    serve_version("v1.0.0\n");
    QTemporaryDir outside;
    QFile victim(outside.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("victim");
    victim.close();
    // Planted before the window opens, under the name the check uses for its local copy.
    ASSERT_TRUE(QFile::link(victim.fileName(), QDir(work_.path()).filePath(QStringLiteral("novel_version.txt"))));
    open_check(setup());
    check_now();
    EXPECT_EQ(box_texts(), QStringList());
    EXPECT_EQ(button()->text(), QStringLiteral("已是最新版本"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("victim"));
    // Empty means that the link itself is gone too, not just the downloaded text.
    EXPECT_EQ(work_contents(), QStringList());
}

class StalledServerWindows : public UpdateWindowsTest {
protected:
    StalledServerWindows() : UpdateWindowsTest(FtpTestServer::Mode::Stall) {}
};

// The server answers the version file's request and sends nothing: the window is not held up, and closing it ends
// the check at once, long before the 30-second time-out, with no box.
TEST_F(StalledServerWindows, ClosingTheCheckWindowDuringAStallEndsTheCheck) {
    serve_version("v9.9.9\n");
    // A long time-out on purpose: an end within 3 seconds can then only come from closing the
    // window.
    UpdateSetup slow = loopback_setup(server_.port(), server_.netrc_file(), keys_, work_.path(), &record_, 30);
    open_check(slow);
    button()->click();
    EXPECT_TRUE(check_->checking()) << "the click returns while the server is silent";
    EXPECT_FALSE(button()->isEnabled());
    // Keeps events running for half a second, so that the task gets as far as the silent transfer
    // before the window is closed.
    QTest::qWait(500);
    check_->close();
    // Started after close(), so it measures how long the stop takes and not the waiting before it.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(wait_for_kept_tasks(3000));
    EXPECT_LT(clock.elapsed(), 3000);
    // Delivers whatever the ended task has still queued; a box caused by it would be missed if the
    // list were read straight away.
    QCoreApplication::processEvents();
    // Closing the window during a check is the user's own wish and is not reported, while a
    // stopped download is.
    EXPECT_EQ(box_texts(), QStringList());
    EXPECT_EQ(work_contents(), QStringList());
}

// The same for the download window while the package's transfer is stalled.
TEST_F(StalledServerWindows, ClosingTheDownloadWindowDuringAStallEndsTheUpdate) {
    serve_signed_package({{QStringLiteral("新程序"), QByteArray("program")}});
    // Opened directly, without a check window before it, so no update question appears and the
    // stop message is the first box.
    download_ =
        new UpOnlineWidget(loopback_setup(server_.port(), server_.netrc_file(), keys_, work_.path(), &record_, 30));
    download_->show();
    // The local file name comes first, then the full path on the server.
    download_->download(FTP_EXE, FTP_PREFIX + FTP_EXE);
    QTest::qWait(800);
    download_->close();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(wait_for_kept_tasks(3000));
    EXPECT_LT(clock.elapsed(), 3000);
    // The box comes from the window's side of the task's answer, so events must run for it to
    // appear even though the task has already ended.
    EXPECT_TRUE(spin_until([&] { return boxes_.size() == 1; }, 5000));
    EXPECT_EQ(box_texts(), QStringList{QStringLiteral("提示|已停止在线更新")});
    EXPECT_EQ(work_contents(), QStringList());
    EXPECT_EQ(record_.started, QStringList());
}

TEST(MainWindowUpdate, TheMenuEntryOpensTheCheckWindow) {
    MainWindow window;
    QAction* entry = nullptr;
    // The entry is looked up by its visible text, so a changed menu text makes this test fail at
    // the ASSERT below.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("在线更新"))
            entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    OnlineCheckWidget* check = nullptr;
    // The check window is searched for among the top-level widgets, as the menu action gives no
    // pointer to it.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<OnlineCheckWidget*>(top))
            check = found;
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    // With this attribute the window deletes itself once closed, so the close() below is all the
    // clean-up needed.
    EXPECT_TRUE(check->testAttribute(Qt::WA_DeleteOnClose));
    check->close();
}

TEST(UpdateLoginSettings, OldLoginKeysAreOnlyNamedInTheLog) {
    settings().set_value(QStringLiteral("up_online/user_name"), QStringLiteral("old-user-8812"));
    settings().set_value(QStringLiteral("up_online/pass_word"), QStringLiteral("old-pass-8812"));
    LogCapture log;
    report_stored_update_login();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("~/.netrc")));
    // Both stored values end in the same digits, so one search covers the user name and the
    // password.
    EXPECT_FALSE(log.lines().first().contains(QStringLiteral("8812")));
    EXPECT_EQ(settings().value(QStringLiteral("up_online/pass_word")).toString(), QStringLiteral("old-pass-8812"))
        << "the file is left as it is";
    settings().remove(QStringLiteral("up_online/user_name"));
    settings().remove(QStringLiteral("up_online/pass_word"));
    // A new capture for the second call: with the old keys removed, nothing may be logged.
    LogCapture quiet;
    report_stored_update_login();
    EXPECT_EQ(quiet.lines(), QStringList());
    // Without a stored port the built-in one applies; this relies on earlier tests having removed
    // the key.
    EXPECT_EQ(UPDATE_PORT(), PORT);
    settings().set_value(QStringLiteral("up_online/port"), QStringLiteral("2121"));
    EXPECT_EQ(UPDATE_PORT(), 2121);
    // Text that is not a number falls back to the built-in port instead of becoming 0.
    settings().set_value(QStringLiteral("up_online/port"), QStringLiteral("no port"));
    EXPECT_EQ(UPDATE_PORT(), PORT);
    settings().remove(QStringLiteral("up_online/port"));
}

// Checks how the stored number of megabytes turns into a cap in bytes, with unusable values
// replaced by the default and large ones limited.
TEST(UpdateSettings, ThePackageCapComesFromTheSettings) {
    const struct {
        const char* stored; // nullptr: no such key
        qint64 megabytes;
    } cases[] = {{nullptr, DEFAULT_MAX_PACKAGE_MB},
                 {"64", 64},
                 {"no size", DEFAULT_MAX_PACKAGE_MB},
                 {"0", DEFAULT_MAX_PACKAGE_MB},
                 {"999999", 2000}};
    // Traced through: "64" gives 64 * 1048576 = 67108864 bytes, "0" and "no size" give the
    // default, and "999999" is held at 2000 megabytes, which is 2097152000 bytes.
    for (const auto& c : cases) {
        if (c.stored)
            settings().set_value(QStringLiteral("up_online/max_package_mb"), QString::fromLatin1(c.stored));
        else
            settings().remove(QStringLiteral("up_online/max_package_mb"));
        // The set-up is built anew in each round, because the cap is read from the settings at
        // that moment.
        EXPECT_EQ(shipped_update_setup().max_package_bytes, c.megabytes * 1048576) << (c.stored ? c.stored : "none");
    }
    settings().remove(QStringLiteral("up_online/max_package_mb"));
}

} // namespace
