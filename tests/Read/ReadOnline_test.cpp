// The book information window, offscreen: its information and cover, the chapter links three to a row, a chapter
// opened through the loading task from the book's own family, and the bookshelf rules as the window shows them.

#include "Read/ReadOnline.h"

#include "Read/ReadContent.h"
#include "Read/ReadingWindowTest.h"
#include "Read/ScriptedBook.h"
#include "Util/Constants.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Histories.h"
#include "com/Settings.h"
#include "support/Printers.h"
#include "support/ThreadTesting.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using test_support::ScriptedBook;
using test_support::spin_until;

// Opens ReadOnline windows on a book made by book_info() and acts as the reader who clicks chapter
// and shelf links. A clicked chapter is loaded by a task from the ScriptedBook; the window then
// emits chapter_opened, the fixture adds the new ReadContent to its windows, and reading_window()
// finds it there. The shelf tests write their rows to the settings before opening, because the
// window settles on its shelf label when it opens, and afterwards compare the label, the box and
// the stored rows.
const QString TITLE = QStringLiteral("星河尽头");

// The chapter links come from ScriptedBook::link(), so a ScriptedBook can answer a click on them.
// The count also sets the latest chapter: 7 gives links 1 to 7 and 第7章. Cover and book addresses
// point to the local machine, so no outside server is needed.
BookInfo book_info(int chapters = 3, const QString& source = test_support::BOOK_SOURCE) {
    BookInfo info;
    info.source = source;
    info.title = TITLE;
    info.status = QStringLiteral("连载中");
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-01 08:00:00");
    info.latest_chapter = QStringLiteral("第%1章").arg(chapters);
    info.description = QStringLiteral("星河<br/>尽头");
    for (int n = 1; n <= chapters; ++n)
        info.chapters.append({ScriptedBook::link(n), QStringLiteral("第%1章").arg(n)});
    info.cover_url = QStringLiteral("http://127.0.0.1:1/cover.jpg");
    info.book_url = QStringLiteral("http://127.0.0.1:1/book/1.html");
    info.family = ONLINE_SOURCE;
    return info;
}

// The minute orders the rows by time: 0 is midnight on 1 January 2025 and 61 gives 01:01:00. All
// rows used here are older than the fixed clock of the shelf test.
ShelfRecord shelf_row(const QString& title, const QString& source, int minute) {
    return {source,
            QString(),
            title,
            QStringLiteral("某人"),
            QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60 * minute).toString("yyyy-MM-dd HH:mm:ss"),
            QStringLiteral("/book.html"),
            ONLINE_SOURCE};
}

class ReadOnlineTest : public test_support::ReadingWindowTest {
protected:
    void TearDown() override {
        ReadingWindowTest::TearDown();
        set_value(QString()); // the current source family a test set
    }

    ReadOnline* open(const BookInfo& info) {
        auto* window = new ReadOnline(info);
        // Connected before the window is shown, so no opened chapter is missed. Adding the reading
        // window to windows lets reading_window() find it and puts it among the windows the
        // fixture holds.
        QObject::connect(window, &ReadOnline::chapter_opened, [this](QWidget* reading) { windows.append(reading); });
        return show(window);
    }
    static QLabel* label(ReadOnline* window, const char* name) {
        return window->findChild<QLabel*>(QString::fromUtf8(name));
    }
    // An empty cell has no layout item and gives null, which the tests use to show where the grid
    // ends.
    static QLabel* chapter_at(ReadOnline* window, int row, int column) {
        QLayoutItem* item = window->chapter_grid()->itemAtPosition(row, column);
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    }
    // Clicks a chapter link as the reader does.
    static void click_link(QLabel* link) {
        // Aims close to the left edge at half height, where the link text begins. The label is at
        // least 200 wide, so the default click in its centre could land beside a short chapter
        // name.
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(8, link->height() / 2));
    }
    // The reading window a chapter click opened, once it is there.
    ReadContent* reading_window() {
        // Stays null if no reading window appears in time, so callers must check the result. The
        // list also holds the book windows and entries of deleted windows, and qobject_cast turns
        // both into null.
        ReadContent* found = nullptr;
        spin_until([&] {
            for (const QPointer<QWidget>& window : windows) {
                if (auto* reading = qobject_cast<ReadContent*>(window.data()))
                    found = reading;
            }
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(ReadOnlineTest, TheBookIsShownWithTheDefaultCoverUntilCoverBytesArrive) {
    ReadOnline* window = open(book_info());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("《星河尽头》在线阅读"));
    EXPECT_EQ(label(window, "title")->text(), TITLE);
    EXPECT_EQ(label(window, "title")->font().pointSize(), 18);
    EXPECT_TRUE(label(window, "title")->font().bold());
    EXPECT_EQ(label(window, "author")->text(), QStringLiteral("作    者：吴小舟"));
    EXPECT_EQ(label(window, "status")->text(), QStringLiteral("状    态：连载中"));
    EXPECT_EQ(label(window, "update_time")->text(), QStringLiteral("最后更新：2026-03-01 08:00:00"));
    EXPECT_EQ(label(window, "latest_chapter")->text(), QStringLiteral("最新章节：第3章"));
    // The description is shown as rich text, so the <br/> from the source must come through
    // unescaped.
    EXPECT_EQ(label(window, "description")->text(),
              QStringLiteral("<span>简&nbsp;&nbsp;&nbsp;&nbsp;介：星河<br/>尽头</span>"));
    QLabel* cover = label(window, "cover");
    EXPECT_EQ(cover->size(), QSize(150, 180));
    // The cover stands left of the information.
    EXPECT_LT(cover->mapTo(window, QPoint()).x(), label(window, "title")->mapTo(window, QPoint()).x());
    const QImage default_cover(img_path());
    // Without this a missing picture file would make the comparisons below meaningless.
    ASSERT_FALSE(default_cover.isNull());
    // Two QImages are equal only if their formats agree too, so the default cover is first
    // converted to the format the label's pixmap comes back in.
    EXPECT_EQ(cover->pixmap(Qt::ReturnByValue).toImage(),
              default_cover.convertToFormat(cover->pixmap(Qt::ReturnByValue).toImage().format()));

    // Bytes that are no picture must leave the default cover in place. The bytes are handled by a
    // task, so the test waits for it and then runs the event loop to let a result reach the label
    // before comparing.
    window->set_img(QByteArray("no picture"));
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(cover->pixmap(Qt::ReturnByValue).toImage(),
              default_cover.convertToFormat(cover->pixmap(Qt::ReturnByValue).toImage().format()));

    // A single colour in PNG, which loses nothing, can be compared pixel by pixel after the round
    // trip. The pixmap must also keep its size of 4 by 4 in the larger label.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    window->set_img(png);
    EXPECT_TRUE(spin_until(
        [&] { return cover->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32) == red; }));
}

TEST_F(ReadOnlineTest, SevenChaptersFillRowsOfThreeThreeAndOne) {
    ReadOnline* window = open(book_info(7));
    QGridLayout* grid = window->chapter_grid();
    EXPECT_EQ(grid->spacing(), 11);
    for (int i = 0; i < 7; ++i) {
        // The index gives row and column: chapter 7 has i = 6 and so stands in row 2, column 0,
        // with the two cells after it empty.
        QLabel* link = chapter_at(window, i / 3, i % 3);
        ASSERT_NE(link, nullptr) << i;
        EXPECT_TRUE(link->text().contains(QStringLiteral(">第%1章</span>").arg(i + 1))) << link->text().toStdString();
        EXPECT_GE(link->minimumWidth(), 200);
    }
    EXPECT_EQ(chapter_at(window, 2, 1), nullptr);
    EXPECT_EQ(chapter_at(window, 2, 2), nullptr);
    EXPECT_EQ(chapter_at(window, 3, 0), nullptr);
    EXPECT_EQ(chapter_at(window, 0, 0)->text(),
              QStringLiteral(
                  "<a href=\"/c/1.html\"><span style=\"text-decoration: underline; color:#0000ff;\">第1章</span></a>"));
}

// Opened from the bookshelf before any search: the chapter comes from the book's own family.
TEST_F(ReadOnlineTest, AChapterOpensInAReadingWindowFromTheBooksOwnFamily) {
    set_value(QString());
    ScriptedBook book(3);
    ReadOnline* window = open(book_info());
    // Row 0, column 1 is the second chapter, so a window that mixed up its links would ask for the
    // wrong one.
    click_link(chapter_at(window, 0, 1));
    ASSERT_TRUE(window->loading());
    EXPECT_EQ(window->loading()->caption(), LOADING_TXT);
    ReadContent* reading = reading_window();
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->book_title(), TITLE);
    EXPECT_EQ(reading->page(), book.page(2));
    EXPECT_TRUE(reading->isVisible());
    // The reading window can appear while the busy window is still closing, so its end is waited
    // for separately.
    EXPECT_TRUE(spin_until([&] { return !window->loading(); }));
    // Here the third part of the request is the chapter's own title, which is also what a failure
    // box names.
    EXPECT_EQ(book.asked(), (QList<ChapterRef>{{test_support::BOOK_SOURCE, ScriptedBook::link(2), "第2章"}}));
}

// A link and a title with "+", "&" and quotes reach the source as they stand; a failure names the whole title.
TEST_F(ReadOnlineTest, AChapterLinkWithPlusOpensTheRightChapterAndAFailureNamesItsWholeTitle) {
    ScriptedBook book(3);
    // Each sign tests a different step: a plus would turn into a space if the link were decoded as
    // form data, an ampersand has a meaning in HTML, and a quote would end the href too early.
    const QString link = QStringLiteral("/c/1+1.html?a=1&b=\"2\"");
    const QString title = QStringLiteral("第1+1章 上&下");
    book.fail(link, QStringLiteral("网络超时"));
    BookInfo info = book_info(1);
    info.chapters = {{link, title}};
    ReadOnline* window = open(info);
    QLabel* chapter = chapter_at(window, 0, 0);
    ASSERT_NE(chapter, nullptr);
    QTest::qWait(10);
    click_link(chapter);
    ASSERT_TRUE(spin_until([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("读取第1+1章 上&下异常：网络超时")});
    EXPECT_EQ(book.asked(), (QList<ChapterRef>{{test_support::BOOK_SOURCE, link, title}}));
    EXPECT_TRUE(spin_until([&] { return !window->loading(); }));
    // A failed chapter must leave the book window open, so the reader can choose another one.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ReadOnlineTest, TheWindowSizeComesFromAndGoesBackToTheSettings) {
    settings().set_value(QStringLiteral("choose_chapter_windows/width"), 720);
    settings().set_value(QStringLiteral("choose_chapter_windows/height"), 610);
    ReadOnline* window = open(book_info());
    EXPECT_EQ(window->size(), QSize(720, 610));
    window->resize(850, 530);
    // The file is read directly after this call without running the event loop, so the size has to
    // be written within close() itself.
    window->close();
    QSettings file(settings().file_name(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("choose_chapter_windows/width")).toInt(), 850);
    EXPECT_EQ(file.value(QStringLiteral("choose_chapter_windows/height")).toInt(), 530);
}

// ---- The bookshelf ----------------------------------------------------------------------------------------------

struct ShelfCase {
    const char* name;
    QList<ShelfRecord> shelf; // before the window opens
    // When this is false the test ends after checking the label, and the three fields below are
    // not looked at.
    bool link_at_first;       // "加入书架" offered when the window opens
    QString box;              // the box after a click, if any
    int rows_after;           // the shelf's size after the click
    bool on_shelf_after;      // this book (title and source) is on the shelf after the click
};

// Prints the case by its name in failure messages; GoogleTest finds it only in the namespace of
// ShelfCase.
void PrintTo(const ShelfCase& c, std::ostream* os) {
    *os << c.name;
}

// The other title, if given, replaces 书0 in the first row, which is also the oldest. The count
// stays the same: 100 with a title gives that title and 书1 to 书99.
QList<ShelfRecord> filled_shelf(int count, const QString& also_title = QString()) {
    QList<ShelfRecord> rows;
    for (int i = 0; i < count; ++i)
        rows.append(shelf_row(i == 0 && !also_title.isEmpty() ? also_title : QStringLiteral("书%1").arg(i),
                              QStringLiteral("下书网"), i));
    return rows;
}

class ReadOnlineShelfTest : public ReadOnlineTest, public ::testing::WithParamInterface<ShelfCase> {};

TEST_P(ReadOnlineShelfTest, AddingToTheShelf) {
    const ShelfCase& c = GetParam();
    SettingsRows rows;
    for (const ShelfRecord& record : c.shelf)
        rows.append(record.to_row());
    // For an empty shelf nothing is written at all, so that case covers settings without the key
    // and not a stored empty list.
    if (!rows.isEmpty())
        settings().set_rows(BOOK_SHELF_KEY, rows);
    set_fixed_now(QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)));
    ReadOnline* window = open(book_info());
    QLabel* shelf = label(window, "shelf");

    if (!c.link_at_first) {
        EXPECT_EQ(shelf->text(), QStringLiteral("已加入书架"));
        // Plain text cannot carry a link, so the label offers nothing more to click.
        EXPECT_EQ(shelf->textFormat(), Qt::PlainText);
        return;
    }
    EXPECT_EQ(shelf->text(), QStringLiteral("<a href='#'>加入书架</a>"));
    QTest::mouseClick(shelf, Qt::LeftButton, Qt::NoModifier, QPoint(8, shelf->height() / 2));
    EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    // After a refusal the link must stay, so the reader can try again once there is room.
    EXPECT_EQ(shelf->text(),
              c.box.isEmpty() ? QStringLiteral("已加入书架") : QStringLiteral("<a href='#'>加入书架</a>"));
    const QList<ShelfRecord> after = shelf_records();
    EXPECT_EQ(after.size(), c.rows_after);
    // Counts by title alone, so a row left over from another source would make it 2 and fail the
    // test.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const ShelfRecord& r) { return r.title == TITLE; }),
              c.on_shelf_after ? 1 : 0);
    if (c.on_shelf_after) {
        // The new row has to stand first and carry the time of the fixed clock.
        EXPECT_EQ(after.first(), ShelfRecord::from_book(book_info(), QStringLiteral("2026-03-01 08:00:00")));
        EXPECT_TRUE(is_on_shelf(TITLE, test_support::BOOK_SOURCE));
    }
}

// The limit is 100 books. A new title on a full shelf is refused, while a title already there
// gives up its old row first, so the shelf stays at 100; 99 books and a new one also make 100. In
// the case with another source, two rows stay two because one is exchanged.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadOnlineShelfTest,
    ::testing::Values(
        ShelfCase{
            "SameTitleAndSourceOpensAsAdded", {shelf_row(TITLE, test_support::BOOK_SOURCE, 0)}, false, {}, 1, true},
        ShelfCase{"EmptyShelf", {}, true, {}, 1, true},
        ShelfCase{"SameTitleFromAnotherSourceIsReplaced",
                  {shelf_row(TITLE, "下书网", 0), shelf_row("别的书", "下书网", 1)},
                  true,
                  {},
                  2,
                  true},
        ShelfCase{"FullShelfRefusesANewTitle", filled_shelf(MAX_BOOK_SHELF), true, "书架已达100本上限！", 100, false},
        ShelfCase{"FullShelfReplacesATitleItHolds", filled_shelf(MAX_BOOK_SHELF, TITLE), true, {}, 100, true},
        ShelfCase{"NinetyNineBooksMakeRoomForOneMore", filled_shelf(MAX_BOOK_SHELF - 1), true, {}, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
