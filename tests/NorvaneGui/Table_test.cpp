/*
 * Checks the result grid and its page controls by driving a Table directly, without a search
 * behind it. Hits are written with set_hit into rows that the test has made first, and are read
 * back through the underlying QTableWidget. The page controls have a life of their own: the first
 * total builds them, later totals update them, and hide_pages takes them away. Child widgets are
 * found by object name, so renaming one breaks these tests.
 */
#include "NorvaneGui/Table.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// A missing label gives an empty string, so the comparison in the test fails with a readable text
// instead of a null access.
QString label_text(const Table& table, const char* name) {
    const auto* label = table.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// The values follow the field order of SearchHit: address, source, title, latest chapter, author,
// size, update time, status. The address and the title are the two that tests vary.
SearchHit hit_titled(const QString& url, const QString& title) {
    return {url,
            QStringLiteral("傲世中文网"),
            title,
            QStringLiteral("第十章"),
            QStringLiteral("某人"),
            QStringLiteral("1.00 MB"),
            QStringLiteral("2024-01-01 00:00:00"),
            QStringLiteral("连载")};
}

} // namespace

TEST(TableTest, GridShowsNineColumnsAndHidesTheKey) {
    Table table;
    QTableWidget* grid = table.table();
    ASSERT_EQ(grid->columnCount(), 10);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("主键"));
    EXPECT_EQ(grid->horizontalHeaderItem(9)->text(), QStringLiteral("下载"));
    EXPECT_TRUE(grid->isColumnHidden(Table::KEY_COLUMN));
    // Starts at 1 because column 0 is the hidden key; 1 to 9 are the nine visible columns.
    for (int column = 1; column < 10; ++column)
        EXPECT_FALSE(grid->isColumnHidden(column)) << column;
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid->horizontalHeader()->stretchLastSection());
    EXPECT_TRUE(grid->isSortingEnabled());
}

TEST(TableTest, HitFieldsFillColumnsZeroToSevenCentred) {
    Table table;
    // setRowCount makes the row but no items, so the cells stay null until set_hit fills them.
    table.table()->setRowCount(1);
    const SearchHit hit = hit_titled(QStringLiteral("https://a.example/1"), QStringLiteral("书名"));
    table.set_hit(0, hit);
    // Listed in SearchHit's field order, which is also the column order: the address lands in the
    // hidden column 0 and the status in column 7.
    const QStringList expected = {hit.book_url, hit.source, hit.title,       hit.latest_chapter,
                                  hit.author,   hit.size,   hit.update_time, hit.status};
    for (int column = 0; column < expected.size(); ++column) {
        const QTableWidgetItem* item = table.table()->item(0, column);
        // item() gives null for a cell that was never filled, so this must stop the test before
        // the item is used.
        ASSERT_NE(item, nullptr) << column;
        EXPECT_EQ(item->text(), expected.at(column));
        EXPECT_EQ(item->textAlignment(), int(Qt::AlignCenter));
    }
}

// A site's title that looks like markup is shown as it stands in the tip of its cell: a tip that Qt took for rich
// text would lay out its tables and load its pictures (/dev/zero) on the window thread.
TEST(TableTest, ATitleOfMarkupIsShownAsItStandsInItsTip) {
    Table table;
    table.table()->setRowCount(1);
    const QString title = QStringLiteral("<table><tr><td><img src=\"/dev/zero\">书名</td></tr></table>");
    table.set_hit(0, hit_titled(QStringLiteral("https://a.example/1"), title));
    const QString tip = table.table()->item(0, 2)->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("<table"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    // Rendering the tip as HTML must give back the title letter for letter. That shows the markup
    // was escaped, not stripped: a tip without the tags would pass the two checks above but fail
    // here.
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), title);
}

TEST(TableTest, SwitchingSortingOnKeepsArrivalOrderUntilAHeaderIsChosen) {
    Table table;
    // With sorting on, QTableWidget may move a row as soon as a cell in the sorted column is set,
    // and the next write to the same row number would then hit another hit's row. Sorting
    // therefore stays off while rows are filled.
    table.set_sorting(false);
    // By code point the order is 丙, 乙, 甲, so this arrival order is sorted in neither direction and
    // a sort by title would show.
    const QStringList titles = {QStringLiteral("丙"), QStringLiteral("甲"), QStringLiteral("乙")};
    table.table()->setRowCount(titles.size());
    for (int row = 0; row < titles.size(); ++row)
        table.set_hit(row, hit_titled(QStringLiteral("u%1").arg(row), titles.at(row)));
    table.set_sorting(true);
    for (int row = 0; row < titles.size(); ++row)
        EXPECT_EQ(table.table()->item(row, Table::TITLE_COLUMN)->text(), titles.at(row));
}

TEST(TableTest, PageControlsAreBuiltOnceThenOnlyTheTotalChanges) {
    Table table;
    // flag() tells whether the page controls exist; until they do, the total reads as 0.
    EXPECT_FALSE(table.flag());
    EXPECT_EQ(table.showTotalPage(), 0);
    EXPECT_EQ(table.findChild<QWidget*>(QStringLiteral("page_controls")), nullptr);

    table.setPageController(3);
    ASSERT_TRUE(table.flag());
    EXPECT_EQ(label_text(table, "row_count_label"), QStringLiteral("本页0条"));
    EXPECT_EQ(label_text(table, "current_page_label"), QStringLiteral("1"));
    EXPECT_EQ(label_text(table, "total_page_label"), QStringLiteral("共3页"));
    EXPECT_EQ(table.showTotalPage(), 3);

    // Moves off page 1 first, so that a second setPageController that rebuilt the controls would
    // show by falling back to 1.
    table.set_current_page(QStringLiteral("2"));
    table.setPageController(12);
    EXPECT_EQ(table.showTotalPage(), 12);
    EXPECT_EQ(table.current_page(), QStringLiteral("2"));
    EXPECT_EQ(table.findChildren<QWidget*>(QStringLiteral("page_controls")).size(), 1);

    // Resetting keeps the controls: the current page reads "1" here, while after hide_pages it is
    // empty.
    table.reset_pages();
    EXPECT_EQ(table.current_page(), QStringLiteral("1"));
    EXPECT_EQ(table.showTotalPage(), 0);
}

TEST(TableTest, HidePagesRemovesEveryControlAndTheNextTotalBuildsThemAgain) {
    Table table;
    table.hide_pages(); // nothing to remove
    table.setPageController(5);
    table.hide_pages();
    EXPECT_FALSE(table.flag());
    EXPECT_EQ(table.showTotalPage(), 0);
    EXPECT_TRUE(table.current_page().isEmpty());
    // Looked up right after hide_pages with no event loop turn between, so the controls must leave
    // the table's children at once; a mere deleteLater would still let them be found.
    EXPECT_EQ(table.findChild<QWidget*>(QStringLiteral("page_controls")), nullptr);
    EXPECT_EQ(table.findChild<QPushButton*>(QStringLiteral("home_button")), nullptr);
    table.set_row_count(4); // harmless without controls

    table.setPageController(2);
    // The rebuilt controls start again at page 1.
    EXPECT_EQ(table.current_page(), QStringLiteral("1"));
    EXPECT_EQ(table.showTotalPage(), 2);
}

TEST(TableTest, ClearContentRemovesRowsAndZeroesTheRowCount) {
    Table table;
    table.setPageController(1);
    // The grid's rows and the label's number are set by separate calls here, and clearContent has
    // to bring both back to zero.
    table.table()->setRowCount(2);
    table.set_row_count(2);
    EXPECT_EQ(label_text(table, "row_count_label"), QStringLiteral("本页2条"));
    table.clearContent();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(label_text(table, "row_count_label"), QStringLiteral("本页0条"));
}

TEST(TableTest, EachControlSendsItsKindWithThePageOrTheJumpText) {
    Table table;
    table.setPageController(9);
    table.set_current_page(QStringLiteral("4"));
    // Not a number on purpose: the jump text is sent as typed, and judging it is left to the
    // receiver.
    table.findChild<QLineEdit*>(QStringLiteral("jump_field"))->setText(QStringLiteral("x7"));
    // Attached after the set-up calls, so it records nothing but what the clicks send.
    QSignalSpy requests(&table, &Table::control_signal);
    // The signal carries the kind and one text. The four moving buttons send the page they start
    // from, so next on page 4 sends "4", not "5"; confirm sends the jump field instead.
    const QList<QPair<QString, QStringList>> cases = {
        {QStringLiteral("home_button"), {QStringLiteral("home"), QStringLiteral("4")}},
        {QStringLiteral("pre_button"), {QStringLiteral("pre"), QStringLiteral("4")}},
        {QStringLiteral("next_button"), {QStringLiteral("next"), QStringLiteral("4")}},
        {QStringLiteral("final_button"), {QStringLiteral("final"), QStringLiteral("4")}},
        {QStringLiteral("confirm_button"), {QStringLiteral("confirm"), QStringLiteral("x7")}},
    };
    for (const auto& [button_name, expected] : cases) {
        auto* button = table.findChild<QPushButton*>(button_name);
        ASSERT_NE(button, nullptr) << button_name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(requests.size(), 1) << button_name.toStdString();
        // Taking the entry out empties the spy, so the size check of the next round counts that
        // round's click alone.
        EXPECT_EQ(requests.takeFirst().at(0).toStringList(), expected);
    }
}
