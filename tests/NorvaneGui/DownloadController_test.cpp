// The row-button handlers of the download dialogs, driven through the real windows offscreen: folder choice, count
// rules, progress, conversion, final boxes chosen by the outcome, stopping, and tasks that outlive their windows.
// The last case runs the reference source over the loopback fixture server from search to history row.

#include "NorvaneGui/DownloadController.h"

#include "Loading/ConvertLoad.h"
#include "NorvaneGui/LatestSignal.h"
#include "NorvaneGui/Signal.h"
#include "Sources/Registry.h"
#include "Store/ChapterStore.h"
#include "Threads/DownloadHistory.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/FixtureServer.h"
#include "support/LoopbackBook.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QLCDNumber>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Lets the assertion messages below print a QString. It stands outside the unnamed namespace
// because gtest finds it through the argument's own namespace, which for QString is the global
// one.
std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}

namespace {

using test_support::download_history;
using test_support::FakeConverterTools;
using test_support::FakeSource;
using test_support::LogCapture;
using test_support::wait_until;

const QString TITLE = QStringLiteral("星河尽头");

// Collects the message boxes now on screen, recognised by type, object name and visibility. A
// closed box drops out at once, even if it has not been deleted. The order is whatever
// topLevelWidgets() gives, so tests with two boxes check only their number or what both have in
// common.
QList<QMessageBox*> boxes() {
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == QLatin1String("download_message") && box->isVisible())
            shown.append(box);
    }
    return shown;
}

// Lets queued signals arrive for a while; for checks that something does not happen.
void settle(int milliseconds = 200) {
    // The condition is never true, so the wait runs its full time.
    wait_until([] { return false; }, milliseconds);
}

// Gives each test a real controller on an offscreen window, with a fake source in place of the
// network, a temporary folder, and a folder chooser that only counts its calls and returns a
// preset answer.
class DownloadControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        download_path = folder.path();
        set_value(DOWN_SOURCE);
        // The history lives in the settings and not in the fixture, so it is emptied before and
        // after each test; the row counts below rely on starting from zero.
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        window = std::make_unique<QWidget>();
        // The window given as parent owns the controller, so nothing here deletes it and
        // window.reset() ends both. Path and format are passed as functions that read the
        // fixture's members, so a test can change them after this point.
        controller = new DownloadController(
            window.get(), [this] { return download_path; }, [this] { return file_format; });
        controller->set_folder_chooser([this](QWidget*) {
            ++dialogs;
            return chosen;
        });
    }
    // The order matters. The window goes first, which asks running tasks to stop; then the tasks
    // are waited for, since they may still use the source and the folder; the history is cleared
    // last, because a late task could still add a row.
    void TearDown() override {
        window.reset();
        EXPECT_TRUE(wait_for_kept_tasks(10000));
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    }

    BookRef book(const QString& source_name = QStringLiteral("下书网")) const {
        return {QStringLiteral("http://127.0.0.1:1/book/1.html"), TITLE, QStringLiteral("吴小舟"), source_name};
    }
    // Waits until at least count boxes are visible and returns the one at that position, or null
    // after a timeout. Callers check for null before they use it.
    QMessageBox* wait_for_box(int count = 1) const {
        EXPECT_TRUE(wait_until([count] { return boxes().size() >= count; }));
        return boxes().value(count - 1);
    }
    QString in_folder(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    QTemporaryDir folder;
    FakeSource source;
    QString download_path;
    QString file_format = QStringLiteral("txt_utf-8");
    // Stays empty until a test sets it, which stands for a cancelled dialog.
    QString chosen;
    int dialogs = 0;
    std::unique_ptr<QWidget> window;
    // Dangles as soon as the window is reset, so a test that goes on after that must make a new
    // controller first.
    DownloadController* controller = nullptr;
};

// ---- Whole book -----------------------------------------------------------------------------------------------

TEST_F(DownloadControllerTest, WholeBookShowsTheMegabytesThenTheSuccessBox) {
    source.plan.numbers = {0.5, 1.5};
    // The fake waits for release(), so the progress window is sure to be open while it is
    // examined.
    source.plan.held = true;
    LogCapture log;
    controller->download_button_clicked(book());

    Signal* progress = controller->signal_window();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("正在下载《星河尽头》"));
    // 1.5 is the last number in the plan, so reaching it shows that the progress signals arrive up
    // to the end.
    EXPECT_TRUE(wait_until([&] { return progress->number()->value() == 1.5; }));
    EXPECT_TRUE(log.contains(QStringLiteral("--->info：[http://127.0.0.1:1/book/1.html, 星河尽头, 吴小舟, 下书网]，"
                                            "保存路径：") +
                             folder.path()));
    source.release();

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    // The size in the box is not the last progress number: 1.5 was shown before, yet the small
    // file that was saved gives 0.0MB.
    EXPECT_EQ(box->text(), QStringLiteral("下载《星河尽头》成功！txt文件：0.0MB，耗时：1.25秒"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // The box may appear before the progress window is gone, so its end is waited for and not
    // checked at once.
    EXPECT_TRUE(wait_until([&] { return controller->signal_window() == nullptr; }));
    ASSERT_EQ(download_history().size(), 1);
    EXPECT_EQ(download_history()[0].file_path, in_folder(QStringLiteral("星河尽头.txt")));
}

TEST_F(DownloadControllerTest, AReadingSourceSavesTheWholeBookChapterByChapter) {
    set_value(ONLINE_SOURCE);
    // Removes the chapter database together with its -wal and -shm companions. Chapters left from
    // an earlier run could be taken from there, and the count of six requests below would fail.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ChapterStore::default_path() + suffix);
    test_support::LoopbackBook site(6, 20);
    controller->download_button_clicked(site.book());
    ASSERT_NE(controller->signal_window(), nullptr);
    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("下载《回环之书》成功！txt文件："))) << box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // One request for each of the six chapters, so none was skipped and none fetched twice.
    EXPECT_EQ(site.chapter_requests(), 6);
    EXPECT_TRUE(QFile::exists(in_folder(QStringLiteral("回环之书.txt"))));
    ASSERT_EQ(download_history().size(), 1);
    EXPECT_EQ(download_history()[0].source, test_support::LoopbackBook::display_name());
}

TEST_F(DownloadControllerTest, AFailureMessageClosesTheProgressAndShowsACriticalBox) {
    source.plan.ok = false;
    source.plan.write_file = false;
    source.plan.errors = QStringList{QStringLiteral("下载《星河尽头》失败：404")};
    controller->download_button_clicked(book());

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("下载《星河尽头》失败：404"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(wait_until([&] { return controller->signal_window() == nullptr; }));
    // Gives a second box time to appear, so that the count of one below means something.
    settle();
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_TRUE(download_history().isEmpty());
}

// The missing adapter is noticed in the click handler itself: the message comes without a progress
// window having been opened.
TEST_F(DownloadControllerTest, ASourceWithoutAdapterIsToldInsteadOfStarted) {
    controller->download_button_clicked(book(QStringLiteral("新笔下文学")));
    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), source_not_available_text(QStringLiteral("新笔下文学")));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(controller->signal_window(), nullptr);
}

// ---- The folder ---------------------------------------------------------------------------------------------

TEST_F(DownloadControllerTest, AFolderThatHasGoneIsToldAndNothingStarts) {
    // A folder inside the temporary one that is never created, so the path is set but does not
    // exist.
    download_path = folder.path() + QStringLiteral("/已删除");
    const QString text = QStringLiteral("路径不存在，请重新选择或者手动创建：") + download_path;
    LogCapture log;
    controller->download_button_clicked(book());
    controller->latest_download_button_clicked(book(), QStringLiteral("5"));

    // Both boxes are expected without waiting, because the check runs inside the click handlers
    // and no task is involved.
    ASSERT_EQ(boxes().size(), 2);
    for (QMessageBox* box : boxes()) {
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
    }
    EXPECT_EQ(log.lines().count(QStringLiteral("<---") + text), 2);
    EXPECT_EQ(controller->signal_window(), nullptr);
    EXPECT_EQ(controller->latest_signal_window(), nullptr);
    EXPECT_EQ(source.made(), 0);
    // A path that is set but missing brings a message, not the folder dialog; the dialog is for an
    // empty path.
    EXPECT_EQ(dialogs, 0);
}

// Covers both answers to the dialog: a cancel leaves everything untouched and shows no message,
// while a chosen folder is reported by signal and used for the download at once.
TEST_F(DownloadControllerTest, WithoutAFolderTheDialogAsksAndItsChoiceIsUsed) {
    download_path.clear();
    QStringList reported;
    QObject::connect(controller, &DownloadController::download_path_chosen,
                     [&](const QString& folder_chosen) { reported << folder_chosen; });

    controller->download_button_clicked(book()); // cancelled
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(source.made(), 0);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(controller->signal_window(), nullptr);

    chosen = folder.path();
    controller->download_button_clicked(book());
    // The dialog is asked a second time because the controller only reports the choice. The
    // fixture's own path is still empty, so the download must be using the chosen folder directly.
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(reported, QStringList{folder.path()});
    wait_for_box();
    ASSERT_EQ(source.folders().size(), 1); // the adapter saves into a work folder inside the chosen one
    EXPECT_TRUE(source.folders()[0].startsWith(folder.path() + QStringLiteral("/.quillora-"))) << source.folders()[0];
    EXPECT_TRUE(QFile::exists(in_folder(QStringLiteral("星河尽头.txt"))));
}

// ---- Newest chapters ------------------------------------------------------------------------------------------

TEST_F(DownloadControllerTest, TheCountIsTakenAsAWholeNumber) {
    // Both ends of the allowed range, 1 and 50, and a value between them.
    const QList<QPair<QString, int>> cases = {{"1", 1}, {"7", 7}, {"50", 50}};
    for (const auto& [count, chapter] : cases) {
        controller->latest_download_button_clicked(book(), count);
        ASSERT_NE(controller->latest_signal_window(), nullptr) << count;
        EXPECT_EQ(controller->latest_signal_window()->windowTitle(),
                  QStringLiteral("正在下载《星河尽头》最新%1章").arg(chapter));
        QMessageBox* box = wait_for_box();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("下载《星河尽头》最新%1章成功！").arg(chapter)))
            << box->text();
        // The number that reached the source must match the one in the window title and in the
        // box.
        EXPECT_EQ(source.chapters().last(), chapter) << count;
        // The next round takes the first visible box, so this one must be gone or its text would
        // be checked again.
        box->close();
    }
}

// Mended: the field says 上限50章, so 0 (once taken as one chapter and stored as 0) and counts above 50 are refused
// like the client refuses them; nothing starts.
TEST_F(DownloadControllerTest, ACountOutsideOneToFiftyIsRefused) {
    // Both spellings of zero, the first value above the limit, a larger one, a negative number and
    // a word that is not in digits. They all get the same message.
    for (const QString count : {"0", "00", "51", "99", "-3", "二十"}) {
        controller->latest_download_button_clicked(book(), count);
        const QList<QMessageBox*> shown = boxes();
        ASSERT_EQ(shown.size(), 1) << count;
        EXPECT_EQ(shown[0]->text(), QStringLiteral("最新章节数只能是1到50之间的整数!"));
        EXPECT_EQ(shown[0]->icon(), QMessageBox::Critical);
        shown[0]->close();
        EXPECT_EQ(controller->latest_signal_window(), nullptr) << count;
    }
    // Checked once after the loop: none of the six counts led to an adapter being made.
    EXPECT_EQ(source.made(), 0);
}

// An empty field has its own message, different from the one for a number out of range, and it is
// also logged.
TEST_F(DownloadControllerTest, AnEmptyCountIsTold) {
    LogCapture log;
    controller->latest_download_button_clicked(book(), QString());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0]->text(), QStringLiteral("最新章节不能为空!"));
    EXPECT_EQ(boxes()[0]->icon(), QMessageBox::Critical);
    EXPECT_TRUE(log.contains(QStringLiteral("<---最新章节不能为空!")));
    EXPECT_EQ(source.made(), 0);
    EXPECT_EQ(controller->latest_signal_window(), nullptr);
}

TEST_F(DownloadControllerTest, TheLogWindowShowsEachChapterLine) {
    source.plan.texts = QStringList{QStringLiteral("第1章下载完成"), QStringLiteral("第2章下载完成")};
    // Held back so that the log window is still open when its two lines are compared; without this
    // the task could finish and close it first.
    source.plan.held = true;
    LogCapture log;
    controller->latest_download_button_clicked(book(), QStringLiteral("2"));
    LatestSignal* progress = controller->latest_signal_window();
    ASSERT_NE(progress, nullptr);
    // The lines must appear in the order they were sent, one to a row.
    EXPECT_TRUE(wait_until(
        [&] { return progress->browser()->toPlainText() == QStringLiteral("第1章下载完成\n第2章下载完成"); }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("--->info：[http://127.0.0.1:1/book/1.html, 星河尽头, 吴小舟, 下书网]，chapter：2，保存路径：") +
        folder.path()));
    source.release();
    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("下载《星河尽头》最新2章成功！txt文件："))) << box->text();
    EXPECT_TRUE(wait_until([&] { return controller->latest_signal_window() == nullptr; }));
}

// ---- Stopping -----------------------------------------------------------------------------------------------

TEST_F(DownloadControllerTest, ClosingAProgressWindowStopsWithoutMessageOrRecord) {
    // The fake ends only when it is told to stop, so finished() going up proves that closing the
    // window set the stop flag.
    source.plan.until_stopped = true;
    controller->download_button_clicked(book());
    ASSERT_TRUE(wait_until([&] { return source.running() == 1; }));
    controller->signal_window()->close();
    EXPECT_TRUE(wait_until([&] { return source.finished() == 1; }, 5000));

    controller->latest_download_button_clicked(book(), QStringLiteral("3"));
    // running() counts the tasks started so far and does not go down again: the first has already
    // ended, yet the second brings it to 2.
    ASSERT_TRUE(wait_until([&] { return source.running() == 2; }));
    controller->latest_signal_window()->close();
    EXPECT_TRUE(wait_until([&] { return source.finished() == 2; }, 5000));

    // A message from a stopped task would come late, so time is given before checking that there
    // is none.
    settle();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(download_history().isEmpty());
}

// A task whose window was closed runs to its end; its late message is shown without closing the newer download's
// window.
TEST_F(DownloadControllerTest, AReplacedTaskRunsOnAndLeavesTheNewerWindowAlone) {
    source.plan.held = true; // does not look at its stop flag
    controller->download_button_clicked(book());
    ASSERT_TRUE(wait_until([&] { return source.running() == 1; }));
    // Closing asks the task to stop, but this fake ignores that, so the first task is still alive
    // when the second starts.
    controller->signal_window()->close();
    controller->download_button_clicked(book());
    ASSERT_TRUE(wait_until([&] { return source.running() == 2; }));
    // A QPointer turns null when the window is deleted, so the test can tell a closed window from
    // an open one without touching freed memory.
    QPointer<Signal> newer = controller->signal_window();

    source.release(); // the first ends
    ASSERT_NE(wait_for_box(), nullptr);
    // If the first task's end wrongly closed the current window, this is the time in which it
    // would happen.
    settle();
    EXPECT_TRUE(newer && newer->isVisible());

    source.release(); // the second ends
    // Waits for two boxes because the first one is still open.
    ASSERT_NE(wait_for_box(2), nullptr);
    EXPECT_TRUE(wait_until([&] { return newer.isNull(); }));
    // Both downloads are recorded: a task that runs to its end counts even though its window was
    // closed.
    EXPECT_EQ(download_history().size(), 2);
}

// Destroys the window twice while a task is running, once with a task that obeys the stop flag and
// once with one that ignores it. Neither may crash, hang or show a box.
TEST_F(DownloadControllerTest, ClosingTheMainWindowWhileTasksRunIsSafe) {
    source.plan.until_stopped = true;
    controller->download_button_clicked(book());
    ASSERT_TRUE(wait_until([&] { return source.running() == 1; }));
    window.reset(); // asks the task to stop
    // The task outlives the controller that started it, so it is waited for through the keeper and
    // not through the window.
    EXPECT_TRUE(wait_for_kept_tasks(5000));

    // One that does not stop: its messages reach no window.
    source.plan = {};
    // The plan was reset first, so until_stopped no longer applies and this task ends only on
    // release().
    source.plan.held = true;
    window = std::make_unique<QWidget>();
    // The old controller went with the old window, so both are made anew. No folder chooser is
    // set, since the path is not empty and the dialog is not reached.
    controller = new DownloadController(
        window.get(), [this] { return download_path; }, [this] { return file_format; });
    controller->latest_download_button_clicked(book(), QStringLiteral("1"));
    ASSERT_TRUE(wait_until([&] { return source.running() == 2; }));
    // The window must go before the release, so that the task sends its closing messages when
    // there is no receiver left.
    window.reset();
    source.release();
    EXPECT_TRUE(wait_for_kept_tasks(5000));
    settle();
    EXPECT_TRUE(boxes().isEmpty());
}

// ---- Conversion ---------------------------------------------------------------------------------------------

TEST_F(DownloadControllerTest, TheBusyWindowReplacesTheProgressWhileConverting) {
    // The converter waits for go(), which keeps the busy window up long enough to be looked at.
    FakeConverterTools tools(FakeConverterTools::Kaf::WaitsForGo);
    file_format = QStringLiteral("epub");
    controller->download_button_clicked(book());

    // The busy window object is there as soon as the click returns, but it becomes visible only
    // when the conversion begins, so its visibility is waited for.
    ConvertLoad* busy = controller->convert_load();
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->caption(), CONVERT_LOADING_TXT);
    ASSERT_TRUE(wait_until([&] { return busy->isVisible(); }));
    EXPECT_TRUE(wait_until([&] { return controller->signal_window() == nullptr; }));
    tools.go();

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("下载《星河尽头》并转换成功！epub文件："))) << box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // The busy window is hidden and not deleted at the end, so the pointer taken earlier can still
    // be used.
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(QFile::exists(in_folder(QStringLiteral("星河尽头.epub"))));
}

// After a failed conversion the downloaded text is kept, but with （未转换） in its name, so it cannot
// be taken for a finished file. No history row is written.
TEST_F(DownloadControllerTest, AFailedConversionIsToldAndTheTextStaysUnderAnUnfinishedName) {
    FakeConverterTools tools(FakeConverterTools::Kaf::Fails);
    file_format = QStringLiteral("azw3");
    controller->latest_download_button_clicked(book(), QStringLiteral("20"));

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("转换azw3失败"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(controller->convert_load()->isVisible());
    EXPECT_FALSE(QFile::exists(in_folder(QStringLiteral("星河尽头最新20章.txt"))));
    EXPECT_TRUE(QFile::exists(in_folder(QStringLiteral("星河尽头最新20章（未转换）.txt"))));
    EXPECT_TRUE(download_history().isEmpty());
}

// ---- Success or failure decides the box, not the words ----------------------------------------------------------

TEST_F(DownloadControllerTest, TheBoxFollowsTheOutcomeNotItsWords) {
    // The texts are chosen to mislead: the failure has 成功 in its title, and the last success does
    // not contain that word at all.
    const QList<QPair<DownloadOutcome, QMessageBox::Icon>> cases = {
        {DownloadOutcome::failure(QStringLiteral("下载《成功之路》失败：404")), QMessageBox::Critical},
        {DownloadOutcome::success(QStringLiteral("下载《星河尽头》成功！txt文件：1.5MB，耗时：1.25秒")),
         QMessageBox::Information},
        {DownloadOutcome::success(QStringLiteral("完成")), QMessageBox::Information},
    };
    for (const auto& [outcome, icon] : cases) {
        // The handlers are called directly with a ready outcome, without any download, so nothing
        // but the outcome can decide the icon.
        controller->signal_close_msg_back(outcome);
        controller->latest_signal_close_msg_back(outcome);
        ASSERT_EQ(boxes().size(), 2) << outcome.text;
        for (QMessageBox* box : boxes()) {
            EXPECT_EQ(box->text(), outcome.text);
            EXPECT_EQ(box->icon(), icon) << outcome.text;
            // Both boxes are closed so that the next case again finds exactly two.
            box->close();
        }
    }
}

// A title or chapter title with "成功" in it does not turn a failure into good news.
TEST_F(DownloadControllerTest, AFailureWhoseTextContainsSuccessGetsTheCriticalBox) {
    const QString title = QStringLiteral("成功之路");
    const BookRef success_book{QStringLiteral("http://127.0.0.1:1/book/2.html"), title, QStringLiteral("吴小舟"),
                               QStringLiteral("下书网")};

    source.plan.ok = false;
    source.plan.write_file = false;
    source.plan.errors = QStringList{QStringLiteral("下载《成功之路》失败：404")};
    controller->download_button_clicked(success_book);
    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("下载《成功之路》失败：404"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Closed before the next download, because wait_for_box() would otherwise return this box at
    // once.
    box->close();

    source.plan.errors = QStringList{QStringLiteral("下载第3章 大获成功失败：timeout")};
    controller->latest_download_button_clicked(success_book, QStringLiteral("3"));
    box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("下载第3章 大获成功失败：timeout"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->close();

    // The converter claims success but leaves no file, so the result has to be judged by whether
    // the epub is there.
    FakeConverterTools tools(FakeConverterTools::Kaf::ReportsSuccessWithoutFile);
    // Back to the default plan, so the download itself works this time and the conversion is
    // reached.
    source.plan = {};
    file_format = QStringLiteral("epub");
    controller->download_button_clicked(success_book);
    box = wait_for_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("转换epub失败：没有找到转换后的文件成功之路.epub"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(controller->convert_load()->isVisible());
    EXPECT_TRUE(download_history().isEmpty());
}

// ---- From search to history over the fixture server -----------------------------------------------------------

TEST_F(DownloadControllerTest, ReferenceSourceWholeBookFromSearchToHistory) {
    using test_support::Answer;
    test_support::FixtureServer server;
    // Both addresses lead to the one fixture server, so search, book page, cover and file are all
    // answered there.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), server.base_url());
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("down_url"), server.base_url());
    // Forty repeats come to less than two kilobytes, which is why the box and the history row both
    // show 0.0MB.
    const QByteArray body = QStringLiteral("星河尽头\n\n第1章 开始\n\n   正文。\n").repeated(40).toUtf8();
    server.route(QStringLiteral("/search.php"), Answer::file(QStringLiteral("Aoshi/search.html")));
    server.route(QStringLiteral("/1234/"), Answer::file(QStringLiteral("Aoshi/list_single.html")));
    server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes("\xFF\xD8\xFF\xE0", QStringLiteral("image/jpeg")));
    // The download address only redirects; the text itself lies at /down/1234.txt, so the download
    // must follow the redirect to get it.
    server.route(QStringLiteral("/main.php?action-downtxt-id-1234"),
                 Answer::redirect(QStringLiteral("/down/1234.txt")));
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));

    const SearchAnswer found = make_adapter(DOWN_SOURCE, QStringLiteral("Aoshi"))->search(TITLE, 0, {});
    ASSERT_TRUE(found.has_hits());
    ASSERT_FALSE(found.hits().isEmpty());
    // The book is built from the hit that was found and not written by hand, so the download
    // depends on what the search really returned.
    const BookRef hit = BookRef::from_hit(found.hits().first());
    ASSERT_EQ(hit.title, TITLE);
    controller->download_button_clicked(hit);

    QMessageBox* box = wait_for_box();
    ASSERT_NE(box, nullptr);
    // The time is really measured here, so the pattern accepts any number of seconds with one or
    // two decimals. The rest of the text must match in full.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^下载《星河尽头》成功！txt文件：0\\.0MB，耗时：\\d+\\.\\d\\d?秒$"))
                    .match(box->text())
                    .hasMatch())
        << box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    const QList<DownloadRecord> rows = download_history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].file_path, in_folder(QStringLiteral("星河尽头.txt")));
    EXPECT_EQ(rows[0].source, QStringLiteral("傲世中文网"));
    EXPECT_EQ(rows[0].size, QStringLiteral("0.0MB"));
    EXPECT_EQ(rows[0].format, QStringLiteral("txt_utf-8"));
    QFile saved(rows[0].file_path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file must equal the served body byte for byte, blank lines and indents included.
    EXPECT_EQ(saved.readAll(), body);
    // The text was fetched once: following the redirect did not lead to a second download.
    EXPECT_EQ(server.requests_to(QStringLiteral("/down/1234.txt")).size(), 1);
}

} // namespace
