// The bookshelf window, offscreen: covers set on the rows of their own books in any arrival order and however the
// table was sorted, closing while covers load, taking books off, the context menu and reopening a book.

#include "Read/BookShelf.h"

#include "NorvaneGui/MessageBox.h"
#include "Threads/BookShelfThread.h"
#include "Threads/TaskKeeper.h"
#include "com/AppState.h"
#include "com/Histories.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using test_support::Answer;
using test_support::FixtureServer;
using test_support::spin_until;

const QString SOURCE = QStringLiteral("下书网");

// Book i's cover: a small picture in a colour of its own.
QColor colour_of(int book) {
    // 29 and 360 share no factor, so no hue repeats within 360 books; book 13, for example, gets
    // 377 % 360 = 17. A cover on the wrong row therefore shows as a wrong colour.
    return QColor::fromHsv((book * 29) % 360, 255, 200);
}

QByteArray cover_of(int book) {
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(colour_of(book));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG loses nothing, so the colour read back from a row can be compared exactly.
    image.save(&buffer, "PNG");
    return bytes;
}

QString title_of(int book) {
    // Two digits with a leading zero, so book 3 is 书03 and sorting the titles as text agrees with
    // the numbers up to 99. book_in_row turns the title back into the number.
    return QStringLiteral("书%1").arg(book, 2, 10, QChar('0'));
}

// Book i, added i minutes before the first; its author cycles through three names.
ShelfRecord book(int i, const QString& cover_url = {}) {
    // The values go in by position. Books 0 and 3 get the same author, so an author does not
    // identify a book, and the minute 59 - i is valid for i up to 59.
    return {SOURCE,
            cover_url,
            title_of(i),
            QStringLiteral("作者%1").arg(QChar(u'甲' + i % 3)),
            QStringLiteral("2026-12-01 10:%1:00").arg(59 - i, 2, 10, QChar('0')),
            QStringLiteral("http://127.0.0.1:1/book/%1.html").arg(i),
            DOWN_SOURCE};
}

// Each test gets a settings file in a temporary folder, a cover server and a hook that collects
// message box texts. A test puts books into the settings first and then calls open().
class BookShelfTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini"))));
        set_message_box_hook([this](QMessageBox& box) { messages.append(box.text()); });
    }
    void TearDown() override {
        // A closed window deletes itself, which leaves the pointer null; deleting null does
        // nothing, so this line serves both cases.
        delete window.data();
        // Workers can outlive the window. They have to end while the server and the settings
        // folder, both members of this fixture, still exist.
        EXPECT_TRUE(wait_for_kept_tasks(30000));
        // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
        set_message_box_hook({});
        // Closing a shelf raises this flag, which is shared beyond the window. It is lowered only
        // after the wait, when no worker is left that should heed it.
        set_thread_safe_value(false);
    }

    // n books on the shelf whose covers the server sends after delay_ms (no server: no cover addresses).
    void shelve(int n, int delay_ms = 0) {
        SettingsRows rows;
        for (int i = 0; i < n; ++i) {
            const QString target = QStringLiteral("/cover/%1.png").arg(i);
            server.route(target, Answer::bytes(cover_of(i), QStringLiteral("image/png")).with_delay(delay_ms));
            rows.append(book(i, server.base_url() + target).to_row());
        }
        settings().set_rows(BOOK_SHELF_KEY, rows);
    }
    // n books without cover addresses: their workers end at once, and only a test brings covers.
    void shelve_without_covers(int n) {
        SettingsRows rows;
        for (int i = 0; i < n; ++i)
            rows.append(book(i).to_row());
        settings().set_rows(BOOK_SHELF_KEY, rows);
    }
    BookShelf* open() {
        // The QPointer only watches the window and does not own it; opening a second one leaves
        // the first to delete itself after its close.
        window = new BookShelf;
        window->show();
        return window;
    }
    QTableWidget* table() const { return window->table(); }

    // The book a row shows, by its title cell.
    int book_in_row(int row) const { return table()->item(row, BookShelf::TITLE_COLUMN)->text().mid(1).toInt(); }
    bool row_shows_its_cover(int row) const {
        const QImage shown = table()->item(row, BookShelf::COVER_COLUMN)->icon().pixmap(6, 6).toImage();
        // The expected colour comes from the title in the same row, not from the row number, so
        // the check holds after any sort. Covers are of one colour throughout, so a single pixel
        // is enough.
        return !shown.isNull() && shown.pixel(3, 3) == colour_of(book_in_row(row)).rgb();
    }
    bool every_row_shows_its_cover() const {
        // An empty table passes, so callers need books on the shelf for the answer to mean
        // anything.
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (!row_shows_its_cover(row))
                return false;
        }
        return true;
    }
    QStringList titles_shown() const {
        QStringList titles;
        for (int row = 0; row < table()->rowCount(); ++row)
            titles.append(table()->item(row, BookShelf::TITLE_COLUMN)->text());
        return titles;
    }
    QMenu* right_click() {
        // The signal is emitted directly, without a mouse event. If the window makes no menu,
        // findChild finds nothing and the result is null.
        emit table()->customContextMenuRequested(QPoint(10, 10));
        return window->findChild<QMenu*>(QStringLiteral("history_menu"));
    }

    QTemporaryDir folder;
    FixtureServer server;
    QPointer<BookShelf> window;
    QStringList messages;
};

TEST_F(BookShelfTest, AnAbsentShelfShowsAnEmptyTableWithoutMenuOrWorkers) {
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("书架"));
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(table()->columnCount(), 5);
    EXPECT_NE(table()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(window->cover_task(), nullptr);
    EXPECT_FALSE(get_thread_safe_value());
}

TEST_F(BookShelfTest, TheTableShowsTheShelfWithDefaultCoversAtOnce) {
    shelve_without_covers(3);
    open();
    ASSERT_EQ(table()->rowCount(), 3);
    // Read straight after open(), without waiting for events, so the rows cannot depend on a
    // worker having finished.
    EXPECT_EQ(titles_shown(), (QStringList{title_of(0), title_of(1), title_of(2)}));
    EXPECT_EQ(table()->item(1, BookShelf::SOURCE_COLUMN)->text(), SOURCE);
    EXPECT_EQ(table()->item(1, BookShelf::AUTHOR_COLUMN)->text(), book(1).author);
    EXPECT_EQ(table()->item(1, BookShelf::TIME_COLUMN)->text(), book(1).added_at);
    EXPECT_FALSE(table()->item(1, BookShelf::COVER_COLUMN)->icon().isNull()) << "the default cover";
    EXPECT_EQ(table()->item(1, BookShelf::TITLE_COLUMN)->textAlignment(), Qt::AlignCenter);
    EXPECT_EQ(table()->rowHeight(1), BookShelf::ROW_HEIGHT);
    EXPECT_EQ(table()->iconSize(), QSize(BookShelf::ICON_WIDTH, BookShelf::ROW_HEIGHT));
    EXPECT_EQ(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
}

// ---- Covers in any arrival order, also after sorting --------------------------------------------------------

struct ArrivalCase {
    const char* name;
    std::vector<int> order; // places in the list, in arrival order
    int sort_column;        // -1: not sorted
    Qt::SortOrder sort_order;
    int sorted_after; // how many covers arrive before the sort
};

class CoverArrivalTest : public BookShelfTest, public testing::WithParamInterface<ArrivalCase> {};

TEST_P(CoverArrivalTest, EachCoverGoesToTheRowOfItsOwnBook) {
    shelve_without_covers(6);
    open();
    const ArrivalCase& c = GetParam();
    for (size_t i = 0; i < c.order.size(); ++i) {
        // Sorts just before the arrival numbered sorted_after, counted from 0. In
        // SortedByAuthorMidway the covers of books 2, 5 and 0 come first, then the sort, then 3, 1
        // and 4.
        if (c.sort_column >= 0 && static_cast<int>(i) == c.sorted_after)
            table()->sortItems(c.sort_column, c.sort_order);
        // The first argument is the book's place in the list, which no longer equals its row once
        // the table is sorted.
        window->img_data_back(c.order[i], QImage::fromData(cover_of(c.order[i])));
    }
    EXPECT_TRUE(every_row_shows_its_cover());
}

// The cases take their names from the table, and googletest accepts only names without blanks
// there. Sorting by author has ties, as the six books share three authors.
INSTANTIATE_TEST_SUITE_P(
    Orders, CoverArrivalTest,
    testing::Values(
        ArrivalCase{"InListOrder", {0, 1, 2, 3, 4, 5}, -1, Qt::AscendingOrder, 0},
        ArrivalCase{"Reversed", {5, 4, 3, 2, 1, 0}, -1, Qt::AscendingOrder, 0},
        ArrivalCase{"SortedByTitleFirst", {3, 0, 5, 1, 4, 2}, BookShelf::TITLE_COLUMN, Qt::DescendingOrder, 0},
        ArrivalCase{"SortedByAuthorMidway", {2, 5, 0, 3, 1, 4}, BookShelf::AUTHOR_COLUMN, Qt::AscendingOrder, 3},
        ArrivalCase{"SortedByTheCoverColumn", {4, 1, 3, 0, 5, 2}, BookShelf::COVER_COLUMN, Qt::DescendingOrder, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookShelfTest, CoversFetchedFromTheSitesLandOnTheirRowsOfASortedTable) {
    shelve(12, 150);
    open();
    // The server holds each cover back for 150 ms, so the sort comes before the covers arrive.
    table()->sortItems(BookShelf::TITLE_COLUMN, Qt::DescendingOrder);
    EXPECT_TRUE(spin_until([this] { return every_row_shows_its_cover(); }));
    EXPECT_EQ(titles_shown().first(), title_of(11));
    EXPECT_EQ(server.requests().size(), 12);
}

TEST_F(BookShelfTest, ACoverThatCannotBeShownKeepsTheDefaultCover) {
    shelve_without_covers(2);
    test_support::LogCapture log;
    open();
    // These bytes are no image format, so fromData gives a null image; the row must keep what it
    // has and the log must name the book.
    window->img_data_back(1, QImage::fromData(QByteArray("no picture")));
    // The worker writes its log line on its own time, so the checks wait until the cover task is
    // gone.
    EXPECT_TRUE(spin_until([&] { return !window->cover_task(); }));
    EXPECT_FALSE(row_shows_its_cover(0));
    EXPECT_FALSE(row_shows_its_cover(1));
    EXPECT_TRUE(log.contains(QStringLiteral("Thread_0<--图片下载失败!没有封面地址")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---《书01》的封面图片无法显示")));
}

// ---- Closing while covers load ---------------------------------------------------------------------------------

TEST_F(BookShelfTest, ClosingWhileCoversLoadEndsTheWorkers) {
    constexpr int books = 40;
    shelve(books, 200);
    open();
    // Closing before the first request would prove nothing about workers that are already busy.
    ASSERT_TRUE(spin_until([this] { return !server.requests().isEmpty(); }));
    window->close();
    const int asked_at_close = server.requests().size();
    EXPECT_TRUE(get_thread_safe_value());
    // The window is not deleted inside close(), so events have to run before the pointer turns
    // null.
    ASSERT_TRUE(spin_until([this] { return window.isNull(); }));
    EXPECT_TRUE(wait_for_kept_tasks(30000));
    // Each worker finishes at most the cover it had begun.
    EXPECT_LE(server.requests().size(), asked_at_close + BookShelfThread::worker_count(books));
    // Rules out that the workers simply went through all 40 covers, which the bound above alone
    // might allow.
    EXPECT_LT(server.requests().size(), books);
}

TEST_F(BookShelfTest, ASecondShelfOpensTheFlagAgain) {
    open()->close();
    EXPECT_TRUE(get_thread_safe_value());
    open();
    // The flag outlasts the window that raised it, so a new shelf has to lower it or its own
    // workers would be told to stop.
    EXPECT_FALSE(get_thread_safe_value());
}

// ---- Taking books off, the menu ----------------------------------------------------------------------------

TEST_F(BookShelfTest, TakingABookOffKeepsTheOthersInOrderAndFetchesTheirCoversAgain) {
    shelve(4);
    open();
    ASSERT_TRUE(spin_until([this] { return every_row_shows_its_cover(); }));
    // From here on the count covers only the second fetch, which must ask for exactly the three
    // covers that are left.
    server.clear_requests();
    // 书03 and 书00 have the same author.
    window->click_remove(3);
    EXPECT_EQ(titles_shown(), (QStringList{title_of(0), title_of(1), title_of(2)}));
    EXPECT_EQ(shelf_records(), window->records());
    EXPECT_EQ(shelf_records().size(), 3);
    EXPECT_TRUE(spin_until([this] { return every_row_shows_its_cover() && server.requests().size() == 3; }));
}

TEST_F(BookShelfTest, TakingTheLastBookOffLeavesAnEmptyTable) {
    shelve_without_covers(1);
    open();
    window->click_remove(0);
    EXPECT_EQ(table()->rowCount(), 0);
    // The key itself must go with the last book, not remain with an empty list.
    EXPECT_FALSE(settings().value(BOOK_SHELF_KEY).isValid());
}

TEST_F(BookShelfTest, TheMenuActsOnTheCurrentRowOfASortedTable) {
    shelve_without_covers(3);
    open();
    table()->sortItems(BookShelf::TITLE_COLUMN, Qt::DescendingOrder);
    table()->setCurrentCell(-1, -1);
    EXPECT_EQ(right_click(), nullptr) << "no current row, no menu";

    table()->setCurrentCell(0, BookShelf::TITLE_COLUMN); // 书02
    QMenu* menu = right_click();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("打开小说"));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("删除小说"));
    EXPECT_TRUE(actions.at(2)->isSeparator());
    // Row 0 shows 书02, which has place 2 in the list. Taking the row for a place would remove 书00
    // and leave 书02 and 书01, so the expected titles tell the two apart.
    actions.at(1)->trigger();
    EXPECT_EQ(titles_shown(), (QStringList{title_of(1), title_of(0)})) << "still sorted the user's way";
}

TEST_F(BookShelfTest, ACorruptRowIsSkippedAndKept) {
    // Three values, the last one a number, do not make up a shelf record.
    const SettingsRow corrupt{QStringLiteral("下书网"), QStringLiteral("http://x/c.jpg"), 42};
    settings().set_rows(BOOK_SHELF_KEY, {book(0).to_row(), corrupt, book(1).to_row()});
    open();
    EXPECT_EQ(titles_shown(), (QStringList{title_of(0), title_of(1)}));
    window->click_remove(0);
    // The unreadable row survives the rewrite but moves behind the readable ones; it stood between
    // the two books before.
    EXPECT_EQ(settings().rows(BOOK_SHELF_KEY), (SettingsRows{book(1).to_row(), corrupt}));
}

// ---- Opening a book again ------------------------------------------------------------------------------------

TEST_F(BookShelfTest, ABookOfARemovedSourceIsTold) {
    ShelfRecord gone = book(0);
    gone.source = QStringLiteral("早已关闭的书源");
    settings().set_rows(BOOK_SHELF_KEY, {gone.to_row()});
    open();
    window->click_book(0);
    // No waiting is needed: the message comes within click_book itself, as no source has to be
    // asked.
    EXPECT_EQ(messages, QStringList{QStringLiteral("该书源已被删除")});
}

TEST_F(BookShelfTest, OpeningABookShowsItInABookInformationWindowWithItsCover) {
    test_support::FakeSource source(SOURCE, DOWN_SOURCE);
    BookInfo info;
    info.source = SOURCE;
    info.title = title_of(0);
    info.chapters = {{QStringLiteral("/1.html"), QStringLiteral("第1章")}};
    source.plan.book = info;
    source.plan.cover = cover_of(0);
    settings().set_rows(BOOK_SHELF_KEY, {book(0).to_row()});
    open();
    window->click_book(0);
    // The book is loaded in the background, so the window appears only after events have run.
    ASSERT_TRUE(spin_until([this] { return window->book_window() != nullptr; }));
    // The test takes ownership here, so the book window is deleted when the test body ends, before
    // the shelf in TearDown.
    const std::unique_ptr<ReadOnline> book_window(window->book_window());
    EXPECT_TRUE(book_window->isVisible());
    EXPECT_EQ(book_window->info().title, title_of(0));
    EXPECT_EQ(book_window->info().family, DOWN_SOURCE) << "the shelf row's family, not the current one";
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    const auto* cover = book_window->findChild<QLabel*>(QStringLiteral("cover"));
    ASSERT_NE(cover, nullptr);
    // The shelf row has no cover address, so this colour can only come from the source's plan.
    ASSERT_TRUE(
        spin_until([&] { return cover->pixmap(Qt::ReturnByValue).toImage().pixel(3, 3) == colour_of(0).rgb(); }));
    EXPECT_EQ(source.made(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(BookShelfTest, ABookThatCannotBeLoadedIsTold) {
    test_support::FakeSource source(SOURCE, DOWN_SOURCE); // its plan has no book
    settings().set_rows(BOOK_SHELF_KEY, {book(0).to_row()});
    open();
    window->click_book(0);
    ASSERT_TRUE(spin_until([this] { return !messages.isEmpty(); }));
    // The message names the title from the shelf row, since the source returned no book to name.
    EXPECT_EQ(messages, QStringList{QStringLiteral("读取《书00》小说异常：没有这本书")});
    EXPECT_EQ(window->book_window(), nullptr);
}

} // namespace
