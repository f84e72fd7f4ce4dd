// The reading and download history windows, offscreen, and the sizes all three stored-list windows keep: the
// tables, deleting entries, opening a download's file or folder (a recorder stands in for the desktop), opening a
// book again at its last chapter and the messages of what cannot be done.

#include "Read/ReadDownloadHistory.h"
#include "Read/ReadHistory.h"

#include "NorvaneGui/MessageBox.h"
#include "Read/BookShelf.h"
#include "Read/DesktopOpener.h"
#include "Read/ReadContent.h"
#include "Sources/Registry.h"
#include "Threads/DownloadHistory.h"
#include "Threads/TaskKeeper.h"
#include "com/AppState.h"
#include "com/Histories.h"
#include "com/Settings.h"
#include "support/ScriptedAdapter.h"
#include "support/ThreadTesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using test_support::spin_until;

// Stored rows or sizes are written to a settings file in a temporary folder, a history window is
// built over them, and its table, its menu and the settings it leaves behind are compared with
// what was written. The fixture diverts message boxes and desktop openings into two lists, so a
// test reads the outcome of an action from there. Loading a chapter runs in the background, so
// those tests wait before they look. Rows have to be stored before the window is opened, and the
// diversions last until the background tasks have ended.
const QString READING_SOURCE = QStringLiteral("笔趣窝");

class HistoryWindowsTest : public testing::Test {
protected:
    // The settings live in this test's own temporary folder, so nothing carries over from another
    // test. Both hooks capture the fixture, which is why TearDown has to clear them before it is
    // destroyed.
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        set_message_box_hook([this](QMessageBox& box) { messages.append(box.text()); });
        // Returning true reports a successful opening to the caller, whatever the path.
        set_desktop_opener([this](const QString& path) {
            opened.append(path);
            return true;
        });
    }
    void TearDown() override {
        // The window goes first, then the tasks are waited for, and the hooks are cleared last: a
        // message raised by a task that is still finishing lands in the list rather than in a real
        // box. If the window has already deleted itself, the pointer is null and the delete does
        // nothing.
        delete window.data();
        EXPECT_TRUE(wait_for_kept_tasks(30000));
        set_message_box_hook({});
        set_desktop_opener({});
        set_thread_safe_value(false);
    }

    // Keeps the window in the fixture as a HistoryWindow and returns it with its own type, so that
    // a test can call click_catalogue on the result. The fixture tracks one window: delete the
    // previous one before opening another, or TearDown no longer reaches it.
    template <typename Window> Window* open() {
        auto* made = new Window;
        window = made;
        made->show();
        return made;
    }
    QTableWidget* table() const { return window->table(); }
    // Reads the cells from top to bottom as the table shows them, so after a sort the result
    // follows the sorted order and not the stored one. Each cell needs an item, since its text is
    // read without a null check.
    QStringList column(int column) const {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row)
            texts.append(table()->item(row, column)->text());
        return texts;
    }
    // Emits the signal a right click would cause and looks for the menu straight afterwards. An
    // empty list means that no menu was made; a separator is given as "-".
    QStringList menu_entries() {
        emit table()->customContextMenuRequested(QPoint(5, 5));
        QStringList texts;
        if (auto* menu = window->findChild<QMenu*>(QStringLiteral("history_menu"))) {
            for (QAction* action : menu->actions())
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            // A menu left behind would still be a child of the window, and the next call could
            // find it instead of the new one.
            delete menu;
        }
        return texts;
    }

    QTemporaryDir folder;
    // Becomes null when the window is destroyed by anyone, which is how the size test sees that a
    // closed window is gone.
    QPointer<HistoryWindow> window;
    QStringList messages;
    QStringList opened;
};

// Larger numbers are older: record 0 is chapter 第7章 read on 2026-12-09, record 1 is 第8章 on
// 2026-12-08. The day is the single digit 9 - i, so i has to stay between 0 and 8 for a real date.
ReadRecord read_record(int i, const QString& source = READING_SOURCE) {
    return {QStringLiteral("/read/%1/7.html").arg(i),
            source,
            QStringLiteral("书%1").arg(i),
            QStringLiteral("第%1章").arg(i + 7),
            QStringLiteral("2026-12-0%1 10:00:00").arg(9 - i),
            ONLINE_SOURCE};
}

// Download 1 has the key 123451_1700000000000, the size 1.1MB and the date 2026-12-08. The date is
// valid for i from 0 to 8; a caller with larger numbers sets finished_at itself.
DownloadRecord download_record(int i, const QString& file_path) {
    return {QStringLiteral("12345%1_1700000000000").arg(i),
            file_path,
            QStringLiteral("下书网"),
            QStringLiteral("书%1").arg(i),
            QStringLiteral("1.%1MB").arg(i),
            QStringLiteral("txt_utf-8"),
            QStringLiteral("2026-12-0%1 10:00:00").arg(9 - i)};
}

// ---- What the three windows share ----------------------------------------------------------------------------

struct WindowCase {
    const char* name;
    std::function<HistoryWindow*()> make;
    // A prefix: the tests append _width and _height to it to get the two settings keys.
    const char* size_key;
    const char* title;
};

class WindowSizeTest : public HistoryWindowsTest, public testing::WithParamInterface<WindowCase> {};

// The sizes are stored as text, as in a settings file, and have to be there before the window is
// made. No list is stored, so the same window also shows how an absent one is treated.
TEST_P(WindowSizeTest, TheSizeComesFromItsKeysAndGoesBackOnClose) {
    const QString key = QString::fromUtf8(GetParam().size_key);
    settings().set_value(key + QStringLiteral("_width"), QStringLiteral("720"));
    settings().set_value(key + QStringLiteral("_height"), QStringLiteral("260"));
    window = GetParam().make();
    window->show();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(window->size(), QSize(720, 260));
    EXPECT_NE(table()->contextMenuPolicy(), Qt::CustomContextMenu) << "an absent list has no menu";
    window->resize(810, 330);
    window->close();
    // Closing destroys the window only once events are processed, so the test runs the event loop
    // until the pointer is null.
    ASSERT_TRUE(spin_until([this] { return window.isNull(); }));
    // Sets the settings up again from the same file, so the sizes checked below are the saved
    // ones.
    ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
    EXPECT_EQ(settings().value(key + QStringLiteral("_width")).toInt(), 810);
    EXPECT_EQ(settings().value(key + QStringLiteral("_height")).toInt(), 330);
}

// Covers two ways of having no usable size: the width key is missing and the height is text that
// is not a number. Both fall back, to 950 and 300.
TEST_P(WindowSizeTest, AFileWithoutSizesGivesTheDefaults) {
    settings().remove(QString::fromUtf8(GetParam().size_key) + QStringLiteral("_width"));
    settings().set_value(QString::fromUtf8(GetParam().size_key) + QStringLiteral("_height"), QStringLiteral("高"));
    window = GetParam().make();
    EXPECT_EQ(window->size(), QSize(950, 300));
}

// The last lambda names each test after its case, so a name may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowSizeTest,
    testing::Values(WindowCase{"ReadHistory", [] { return new ReadHistory; }, "history/read", "阅读历史记录"},
                    WindowCase{"ReadDownloadHistory", [] { return new ReadDownloadHistory; }, "history/download",
                               "下载历史记录"},
                    WindowCase{"BookShelf", [] { return new BookShelf; }, "history/book_shelf", "书架"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reading history ------------------------------------------------------------------------------------------

TEST_F(HistoryWindowsTest, TheReadingHistoryShowsItsFourColumns) {
    settings().set_rows(READ_HISTORY_KEY, {read_record(0).to_row(), read_record(1).to_row()});
    open<ReadHistory>();
    ASSERT_EQ(table()->columnCount(), 4);
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers.append(table()->horizontalHeaderItem(c)->text());
    EXPECT_EQ(headers, (QStringList{"书源", "小说", "阅读章节", "阅读时间"}));
    EXPECT_EQ(column(ReadHistory::TITLE_COLUMN), (QStringList{"书0", "书1"}));
    EXPECT_EQ(column(ReadHistory::CHAPTER_COLUMN), (QStringList{"第7章", "第8章"}));
    EXPECT_EQ(column(ReadHistory::TIME_COLUMN), (QStringList{"2026-12-09 10:00:00", "2026-12-08 10:00:00"}));
    table()->setCurrentCell(1, 0);
    EXPECT_EQ(menu_entries(), (QStringList{"打开阅读", "删除记录", "-"}));
    // A cell of -1, -1 clears the current cell, so the next request comes with no row chosen.
    table()->setCurrentCell(-1, -1);
    EXPECT_EQ(menu_entries(), QStringList()) << "no current row, no menu";
}

// Sorting changes the view and not the stored list. place_of_row turns a table row into the place
// that click_remove expects, and the stored records stay in their own order, 0 then 2, while the
// table shows 书2 above 书0.
TEST_F(HistoryWindowsTest, DeletingAReadingEntryKeepsEveryOtherRowWholeAndInOrder) {
    settings().set_rows(READ_HISTORY_KEY, {read_record(0).to_row(), read_record(1).to_row(), read_record(2).to_row()});
    open<ReadHistory>();
    table()->sortItems(ReadHistory::TITLE_COLUMN, Qt::DescendingOrder); // 书2, 书1, 书0
    static_cast<ReadHistory*>(window.data())->click_remove(window->place_of_row(1));
    EXPECT_EQ(column(ReadHistory::TITLE_COLUMN), (QStringList{"书2", "书0"}));
    EXPECT_EQ(column(ReadHistory::CHAPTER_COLUMN), (QStringList{"第9章", "第7章"}));
    EXPECT_EQ(reading_records(), (QList<ReadRecord>{read_record(0), read_record(2)}));
}

// No adapter is registered under this source name. The message is there as soon as click_catalogue
// returns, so the test does not wait for it.
TEST_F(HistoryWindowsTest, ARecordOfARemovedSourceIsTold) {
    settings().set_rows(READ_HISTORY_KEY, {read_record(0, QStringLiteral("早已关闭的书源")).to_row()});
    open<ReadHistory>()->click_catalogue(0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("该书源已被删除")});
}

// The reading windows open on their own; the tests find them among the top-level windows.
QList<ReadContent*> reading_windows() {
    QList<ReadContent*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* reading = qobject_cast<ReadContent*>(widget))
            found.append(reading);
    }
    return found;
}

// The scripted adapter notes what it is asked for. Opening entry 1 has to ask exactly once, with
// the link /read/1/7.html and the title 第8章 from the stored record.
TEST_F(HistoryWindowsTest, OpeningAReadingEntryShowsItsLastChapterInAReadingWindow) {
    // Declared before the adapter, so that the mutex and the list outlive the script that refers
    // to them. The script may run on a background thread, hence the lock around the list.
    std::mutex mutex;
    QList<ChapterRef> asked;
    test_support::AdapterScript script;
    script.display_name = READING_SOURCE;
    script.read_content = [&](const ChapterRef& values) -> std::optional<Result<ChapterPage>> {
        std::lock_guard lock(mutex);
        asked.append(values);
        return Result<ChapterPage>(
            ChapterPage{READING_SOURCE, values.label, {}, {}, QStringLiteral("<p>正文</p>"), values.link, {}});
    };
    test_support::ScopedAdapter adapter(ONLINE_SOURCE, WEBSITES(READING_SOURCE), script);
    settings().set_rows(READ_HISTORY_KEY, {read_record(0).to_row(), read_record(1).to_row()});
    open<ReadHistory>()->click_catalogue(1);
    ASSERT_TRUE(spin_until([] { return !reading_windows().isEmpty(); }));
    // The test takes ownership: a reading window left open would be found by reading_windows() in
    // a later test, and one of them expects none.
    const std::unique_ptr<ReadContent> reading(reading_windows().first());
    // Waits before taking the lock: a task still in the script would need the same mutex, and the
    // list is complete only when the tasks have ended.
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (QList<ChapterRef>{{READING_SOURCE, read_record(1).link, read_record(1).chapter_title}}));
    EXPECT_EQ(reading->book_title(), QStringLiteral("书1"));
    EXPECT_EQ(reading->page().title, QStringLiteral("第8章"));
    EXPECT_EQ(reading->page().family, ONLINE_SOURCE);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HistoryWindowsTest, AChapterThatCannotBeLoadedIsTold) {
    test_support::AdapterScript script;
    script.display_name = READING_SOURCE;
    script.read_content = [](const ChapterRef&) -> std::optional<Result<ChapterPage>> {
        return Result<ChapterPage>(Failure{QStringLiteral("连接超时")});
    };
    test_support::ScopedAdapter adapter(ONLINE_SOURCE, WEBSITES(READING_SOURCE), script);
    settings().set_rows(READ_HISTORY_KEY, {read_record(0).to_row()});
    open<ReadHistory>()->click_catalogue(0);
    // The failure comes back from a background load, so the message appears some time after the
    // click.
    ASSERT_TRUE(spin_until([this] { return !messages.isEmpty(); }));
    EXPECT_TRUE(messages.first().contains(QStringLiteral("连接超时"))) << messages.first().toStdString();
    EXPECT_TRUE(reading_windows().isEmpty());
}

// ---- Download history -----------------------------------------------------------------------------------------

class DownloadHistoryWindowTest : public HistoryWindowsTest {
protected:
    // Downloads 0..n-1, each file in the downloads folder; deleted files and folders are the tests' business.
    void record_downloads(int n) {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("books")));
        SettingsRows rows;
        for (int i = 0; i < n; ++i) {
            QFile file(file_of(i));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            rows.append(download_record(i, file_of(i)).to_row());
        }
        settings().set_rows(DOWNLOAD_HISTORY_KEY, rows);
    }
    QString books() const { return folder.filePath(QStringLiteral("books")); }
    QString file_of(int i) const { return books() + QStringLiteral("/书%1.txt").arg(i); }
    // Valid only while the open window is a ReadDownloadHistory, since the cast is not checked.
    ReadDownloadHistory* history() const { return static_cast<ReadDownloadHistory*>(window.data()); }
};

// A record has seven fields and the table six columns, because the file path is left out. The
// hidden key column still has its items, so its texts can be read like the others.
TEST_F(DownloadHistoryWindowTest, TheTableShowsEverythingButThePathWithTheKeyHidden) {
    record_downloads(2);
    open<ReadDownloadHistory>();
    ASSERT_EQ(table()->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers.append(table()->horizontalHeaderItem(c)->text());
    EXPECT_EQ(headers, (QStringList{"主键", "书源", "小说", "文件大小", "格式", "下载时间"}));
    EXPECT_TRUE(table()->isColumnHidden(ReadDownloadHistory::KEY_COLUMN));
    EXPECT_EQ(column(ReadDownloadHistory::KEY_COLUMN), (QStringList{"123450_1700000000000", "123451_1700000000000"}));
    EXPECT_EQ(column(ReadDownloadHistory::SIZE_COLUMN), (QStringList{"1.0MB", "1.1MB"}));
    EXPECT_EQ(column(ReadDownloadHistory::FORMAT_COLUMN), (QStringList{"txt_utf-8", "txt_utf-8"}));
    table()->setCurrentCell(0, 1);
    EXPECT_EQ(menu_entries(), (QStringList{"查看目录", "打开文件", "删除记录", "-"}));
}

struct OpeningCase {
    const char* name;
    bool remove_file;
    bool remove_folder;
    const char* menu_entry;
    const char* message; // empty: opened
    const char* opened;  // "file", "folder" or ""
};

class DownloadOpeningTest : public DownloadHistoryWindowTest, public testing::WithParamInterface<OpeningCase> {};

// Each case expects either one message or one opened path. If no menu entry carried the wanted
// text, nothing would be triggered and the comparison would fail.
TEST_P(DownloadOpeningTest, OpensWhatExistsAndTellsWhatDoesNot) {
    const OpeningCase& c = GetParam();
    record_downloads(2);
    if (c.remove_file) {
        ASSERT_TRUE(QFile::remove(file_of(1)));
    }
    if (c.remove_folder) {
        ASSERT_TRUE(QDir(books()).removeRecursively());
    }
    open<ReadDownloadHistory>();
    // After this sort, table row 0 is download 1, stored at place 1. A window that took the row
    // for the place would act on 书0 instead.
    table()->sortItems(ReadDownloadHistory::TITLE_COLUMN, Qt::DescendingOrder); // 书1 first
    table()->setCurrentCell(0, 1);
    // menu_entries() is not used here because it deletes the menu, and the actions are still to be
    // triggered.
    emit table()->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = window->findChild<QMenu*>(QStringLiteral("history_menu"));
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == QString::fromUtf8(c.menu_entry))
            action->trigger();
    }
    const QString message = QString::fromUtf8(c.message);
    EXPECT_EQ(messages, message.isEmpty() ? QStringList() : QStringList{message});
    const QString what = QString::fromUtf8(c.opened);
    const QStringList expected = what == "file"     ? QStringList{file_of(1)}
                                 : what == "folder" ? QStringList{books()}
                                                    : QStringList();
    EXPECT_EQ(opened, expected);
}

// A missing file is told when the file is asked for, yet its folder can still be shown; the folder
// is reported only when it is gone itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadOpeningTest,
    testing::Values(OpeningCase{"File", false, false, "打开文件", "", "file"},
                    OpeningCase{"Folder", false, false, "查看目录", "", "folder"},
                    OpeningCase{"MovedFile", true, false, "打开文件", "下载文件不存在或已删除！", ""},
                    OpeningCase{"FolderOfAMovedFile", true, false, "查看目录", "", "folder"},
                    OpeningCase{"RemovedFolder", true, true, "查看目录", "目录不存在或已删除！", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A double-click on a row does what its menu's first entry does (for the download history: show the folder).
TEST_F(DownloadHistoryWindowTest, ADoubleClickTakesTheMenusFirstEntry) {
    record_downloads(2);
    open<ReadDownloadHistory>();
    // The signal carries the row itself; no current cell is set beforehand.
    emit table()->cellDoubleClicked(0, 1);
    EXPECT_EQ(opened, QStringList{books()});
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DownloadHistoryWindowTest, DeletingEntriesKeepsTheOthersAndTheFiles) {
    record_downloads(3);
    open<ReadDownloadHistory>();
    history()->click_remove(1);
    EXPECT_EQ(column(ReadDownloadHistory::TITLE_COLUMN), (QStringList{"书0", "书2"}));
    EXPECT_EQ(column(ReadDownloadHistory::SIZE_COLUMN), (QStringList{"1.0MB", "1.2MB"}));
    EXPECT_TRUE(QFile::exists(file_of(1))) << "the downloaded file stays on disk";
    // Place 0 twice, because the list closes up: after 书0 is deleted, 书2 moves to place 0.
    history()->click_remove(0);
    history()->click_remove(0);
    EXPECT_EQ(table()->rowCount(), 0);
    delete window.data();
    open<ReadDownloadHistory>();
    EXPECT_EQ(table()->rowCount(), 0) << "the emptied list reads back as absent";
}

// The stored list is download 0, the corrupt row, download 1, and the table shows just the two
// readable ones. Deleting place 0 rewrites the list with download 1 first and the corrupt row
// after it, so that row survives but its position changes.
TEST_F(DownloadHistoryWindowTest, ACorruptRowIsSkippedAndKept) {
    record_downloads(2);
    SettingsRows rows = settings().rows(DOWNLOAD_HISTORY_KEY);
    // Two fields, where a download row has seven.
    const SettingsRow corrupt{QStringLiteral("1_1"), QStringLiteral("/x.txt")};
    rows.insert(1, corrupt);
    settings().set_rows(DOWNLOAD_HISTORY_KEY, rows);
    open<ReadDownloadHistory>();
    EXPECT_EQ(column(ReadDownloadHistory::TITLE_COLUMN), (QStringList{"书0", "书1"}));
    history()->click_remove(0);
    EXPECT_EQ(settings().rows(DOWNLOAD_HISTORY_KEY), (SettingsRows{rows.at(2), corrupt}));
}

// Deletes two entries while another thread appends twenty. Each change has to work on the list as
// stored at that moment; writing back the list read when the window opened would drop the appended
// records.
TEST_F(DownloadHistoryWindowTest, ADeletionWhileADownloadIsRecordedLosesNeither) {
    record_downloads(3);
    open<ReadDownloadHistory>();
    std::thread task([this] {
        // Numbers from 10 up keep the new keys apart from those of downloads 0 to 2.
        for (int i = 10; i < 30; ++i) {
            DownloadRecord finished = download_record(i, file_of(i));
            finished.finished_at = QStringLiteral("2026-11-01 10:00:00"); // behind the three shown
            (void)append_download_record(finished);
        }
    });
    history()->click_remove(0);
    history()->click_remove(0);
    // Joined before the list is read, so all the appends are in. Nothing between the thread's
    // start and this line may leave the test early, since destroying a thread that is not joined
    // ends the program.
    task.join();
    const QList<DownloadRecord> stored = download_records();
    // 3 stored, minus 2 deleted, plus 20 appended gives 21.
    EXPECT_EQ(stored.size(), 21);
    EXPECT_TRUE(stored.contains(download_record(2, file_of(2))));
    EXPECT_FALSE(stored.contains(download_record(0, file_of(0))));
}

} // namespace
