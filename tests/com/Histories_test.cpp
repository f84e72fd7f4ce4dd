/*
 * Checks the bookshelf and the reading history, two lists of records kept in the settings, by
 * changing them and reading them back. SetUp opens a configuration in a temporary folder with
 * init_config, and from then on settings() and the list functions work on that file, so it has to
 * come first. Some tests write rows straight into settings() to start from a full list or from
 * rows that cannot be read. Where reopen stands between writing and reading, the change must have
 * reached the file. The lists differ at their cap: a full shelf refuses a new title, while a full
 * history drops its oldest book.
 */
#include "com/Histories.h"

#include "Util/Constants.h"
#include "com/Settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class HistoriesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini")))); }
    void reopen() { ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini")))); }

    QTemporaryDir folder;
};

// The title also forms the book's address, so two records of one title share that address even
// when their sources differ.
ShelfRecord shelf_book(const QString& title, const QString& source = QStringLiteral("笔趣窝"),
                       const QString& added_at = QStringLiteral("2026-12-01 10:00:00")) {
    return {source,   QStringLiteral("http://127.0.0.1/c.jpg"),         title,        QStringLiteral("作者"),
            added_at, QStringLiteral("http://127.0.0.1/book/") + title, ONLINE_SOURCE};
}

// The address comes from the chapter alone, so different books at the same chapter have the same
// one. Tests that keep many such books show that the address does not tell records apart.
ReadRecord read_book(const QString& title, const QString& chapter, const QString& read_at) {
    return {QStringLiteral("/read/") + chapter, QStringLiteral("笔趣窝"), title, chapter, read_at, ONLINE_SOURCE};
}

// A shelf of n titles "书0" ... added one second apart.
void fill_shelf(int n) {
    SettingsRows rows;
    // The index becomes minutes and seconds, each padded to two digits: book 75 gets 00:01:15.
    // This holds for up to 3600 books, after which the minutes would pass 59.
    for (int i = 0; i < n; ++i)
        rows.append(
            shelf_book(
                QStringLiteral("书%1").arg(i), QStringLiteral("笔趣窝"),
                QStringLiteral("2026-11-01 00:%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')))
                .to_row());
    // Written directly instead of through add_to_shelf, so the shelf is filled in one step and
    // without the cap being applied.
    settings().set_rows(BOOK_SHELF_KEY, rows);
}

QStringList titles(const QList<ShelfRecord>& records) {
    QStringList result;
    for (const ShelfRecord& record : records)
        result.append(record.title);
    return result;
}

TEST_F(HistoriesTest, ShelfKeepsOneEntryPerTitleNewestFirst) {
    ASSERT_EQ(*add_to_shelf(shelf_book("甲", "笔趣窝", "2026-12-01 10:00:00")), ShelfAddition::added);
    ASSERT_EQ(*add_to_shelf(shelf_book("乙", "笔趣窝", "2026-12-01 11:00:00")), ShelfAddition::added);
    // The same title from another source replaces the older entry.
    ASSERT_EQ(*add_to_shelf(shelf_book("甲", "新笔趣阁", "2026-12-01 12:00:00")), ShelfAddition::replaced);
    reopen();
    const QList<ShelfRecord> shelf = shelf_records();
    // The replaced entry moves to the front, because its new time of 12:00 is later than the 11:00
    // of the other book.
    EXPECT_EQ(titles(shelf), (QStringList{"甲", "乙"}));
    EXPECT_EQ(shelf.first().source, "新笔趣阁");
    // The lookup goes by title and source together, whereas adding replaces by title alone. The
    // old source is therefore no longer found.
    EXPECT_TRUE(is_on_shelf("甲", "新笔趣阁"));
    EXPECT_FALSE(is_on_shelf("甲", "笔趣窝"));
}

struct CapCase {
    const char* name;
    int books_on_shelf;
    const char* title;
    ShelfAddition expected;
    int books_after;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.name;
}

class ShelfCapTest : public HistoriesTest, public testing::WithParamInterface<CapCase> {};

TEST_P(ShelfCapTest, FullShelfRefusesOnlyNewTitles) {
    fill_shelf(GetParam().books_on_shelf);
    // A full shelf is not an error: the call still yields a value, shelf_full. The result is
    // tested before it is dereferenced because a real error holds no value.
    const auto added = add_to_shelf(shelf_book(GetParam().title, "笔趣窝", "2026-12-15 09:00:00"));
    ASSERT_TRUE(added) << added.error().toStdString();
    EXPECT_EQ(*added, GetParam().expected);
    const QList<ShelfRecord> shelf = shelf_records();
    EXPECT_EQ(shelf.size(), GetParam().books_after);
    if (GetParam().expected == ShelfAddition::shelf_full)
        EXPECT_FALSE(titles(shelf).contains(GetParam().title));
    else
        EXPECT_EQ(shelf.first().title, GetParam().title);
}

// The cases lie on both sides of the cap: a new title is refused at the cap, a known one is
// replaced there without changing the size, and a new one fills the last place. The known title is
// number 42 counting from 0, so fill_shelf must make at least 43 books for it to exist.
INSTANTIATE_TEST_SUITE_P(
    Cap, ShelfCapTest,
    testing::Values(CapCase{"NewTitleOnFullShelf", MAX_BOOK_SHELF, "新书", ShelfAddition::shelf_full, MAX_BOOK_SHELF},
                    CapCase{"KnownTitleOnFullShelf", MAX_BOOK_SHELF, "书42", ShelfAddition::replaced, MAX_BOOK_SHELF},
                    CapCase{"LastPlace", MAX_BOOK_SHELF - 1, "新书", ShelfAddition::added, MAX_BOOK_SHELF}),
    [](const auto& info) { return std::string(info.param.name); });

// Three readings of two books leave two records. The second reading of the first book replaces its
// earlier chapter and puts it in front, as 10:10 is later than 10:05.
TEST_F(HistoriesTest, ReadingHistoryKeepsTheLastChapterOfEachBook) {
    ASSERT_TRUE(record_reading(read_book("甲", "第一章", "2026-12-01 10:00:00")));
    ASSERT_TRUE(record_reading(read_book("乙", "第五章", "2026-12-01 10:05:00")));
    ASSERT_TRUE(record_reading(read_book("甲", "第二章", "2026-12-01 10:10:00")));
    const QList<ReadRecord> history = reading_records();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).title, "甲");
    EXPECT_EQ(history.at(0).chapter_title, "第二章");
    EXPECT_EQ(history.at(1).title, "乙");
}

TEST_F(HistoriesTest, TheBookBeyondTheCapDropsTheOldest) {
    SettingsRows rows;
    // Each hundred books shares one day, and later hundreds are older: books 0 to 99 get the 28th,
    // 100 to 199 the 27th. Within a hundred the times are equal, so the order of the list decides.
    // The new book pushes out number MAX_READ_HISTORY - 1, which leaves MAX_READ_HISTORY - 2 as
    // the last.
    for (int i = 0; i < MAX_READ_HISTORY; ++i)
        rows.append(read_book(QStringLiteral("书%1").arg(i), "第一章",
                              QStringLiteral("2026-11-%1 10:00:00").arg(28 - i / 100, 2, 10, QChar('0')))
                        .to_row());
    settings().set_rows(READ_HISTORY_KEY, rows);
    ASSERT_TRUE(record_reading(read_book("新书", "第一章", "2026-12-15 09:00:00")));
    const QList<ReadRecord> history = reading_records();
    ASSERT_EQ(history.size(), MAX_READ_HISTORY);
    EXPECT_EQ(history.first().title, "新书");
    EXPECT_EQ(history.last().title, QStringLiteral("书%1").arg(MAX_READ_HISTORY - 2));
}

TEST_F(HistoriesTest, UnreadableRowsAreSkippedAndKept) {
    // Two ways for a row to be unreadable: too few cells, and a number where the source's text
    // belongs.
    const SettingsRow short_row{QStringLiteral("/read/1"), QStringLiteral("笔趣窝")};
    const SettingsRow number_row{QStringLiteral("/read/2"),
                                 7,
                                 QStringLiteral("书"),
                                 QStringLiteral("章"),
                                 QStringLiteral("2026-12-01 10:00:00"),
                                 QStringLiteral("OnLineSource")};
    settings().set_rows(READ_HISTORY_KEY,
                        {short_row, read_book("甲", "第一章", "2026-12-01 10:00:00").to_row(), number_row});
    EXPECT_EQ(reading_records().size(), 1);
    ASSERT_TRUE(record_reading(read_book("乙", "第一章", "2026-12-02 10:00:00")));
    reopen();
    // Reads the raw rows, since reading_records leaves out the ones it cannot read. The three rows
    // from before and the new one make 4, so adding a record has not thrown the unreadable ones
    // away.
    const SettingsRows stored = settings().rows(READ_HISTORY_KEY);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_TRUE(stored.contains(short_row));
    EXPECT_TRUE(stored.contains(number_row));
    EXPECT_EQ(reading_records().size(), 2);
}

TEST_F(HistoriesTest, RemovingTakesTheFirstEqualRecordOnly) {
    const ShelfRecord kept = shelf_book("甲", "笔趣窝", "2026-12-01 11:00:00");
    const ShelfRecord removed = shelf_book("乙", "笔趣窝", "2026-12-01 10:00:00");
    settings().set_rows(BOOK_SHELF_KEY, {kept.to_row(), removed.to_row()});
    // The record to remove is passed whole, and the other book stays as it was. Removing that one
    // too empties the list, and after reopening the key itself is gone.
    ASSERT_TRUE(remove_from_shelf(removed));
    EXPECT_EQ(shelf_records(), QList<ShelfRecord>{kept});
    ASSERT_TRUE(remove_from_shelf(kept));
    reopen();
    EXPECT_FALSE(settings().value(BOOK_SHELF_KEY).isValid()) << "an emptied shelf reads back as absent";
}

TEST_F(HistoriesTest, WritersAtTheSameMomentLoseNothing) {
    constexpr int writers = 8;
    constexpr int books_each = 10;
    std::vector<std::thread> threads;
    // Each thread gets its own copy of w, as the loop goes on changing the variable. The titles
    // differ by writer and book, so none of the 80 replaces another; a thread that wrote back an
    // outdated list would leave fewer.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int b = 0; b < books_each; ++b) {
                const QString title = QStringLiteral("书%1-%2").arg(w).arg(b);
                (void)record_reading(read_book(title, "第一章", "2026-12-01 10:00:00"));
                (void)add_to_shelf(shelf_book(title));
            }
        });
    // All writers must be done before reopen, which would otherwise open the configuration anew
    // while they still write to it.
    for (std::thread& thread : threads)
        thread.join();
    reopen();
    EXPECT_EQ(reading_records().size(), writers * books_each);
    EXPECT_EQ(shelf_records().size(), std::min(writers * books_each, MAX_BOOK_SHELF));
}

} // namespace
