// The download history as a stored list: damaged rows are skipped and kept through every change, removal takes the
// first equal record only, and writers at the same moment lose nothing.

#include "Threads/DownloadHistory.h"

#include "com/Settings.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class DownloadHistoryTest : public testing::Test {
protected:
    void SetUp() override { reopen(); }
    // Tests call this again after their changes, so the checks go through a fresh init_config on
    // the same file. A failed assertion in here leaves this function, not the test that called it.
    void reopen() { ASSERT_TRUE(init_config(folder.filePath(QStringLiteral("norvane_config.ini")))); }

    QTemporaryDir folder;
};

// All fields but the time follow from the id, so two calls with the same arguments give equal
// records. Removal relies on this: a test rebuilds the record it wants removed.
DownloadRecord download(const QString& id, const QString& finished_at = QStringLiteral("2026-12-01 10:00:00")) {
    return {id,
            QStringLiteral("/books/") + id + QStringLiteral(".txt"),
            QStringLiteral("下书网"),
            QStringLiteral("书") + id,
            QStringLiteral("1.5MB"),
            QStringLiteral("txt_utf-8"),
            finished_at};
}

QStringList ids(const QList<DownloadRecord>& records) {
    QStringList result;
    for (const DownloadRecord& record : records)
        result.append(record.id);
    return result;
}

// The name becomes the test's name unchanged, so it must hold letters, digits and underscores
// only.
struct DamagedRow {
    const char* name;
    SettingsRow row;
};

class DamagedDownloadRowTest : public DownloadHistoryTest, public testing::WithParamInterface<DamagedRow> {};

TEST_P(DamagedDownloadRowTest, IsSkippedAndKeptThroughAppendAndRemoval) {
    const SettingsRow damaged = GetParam().row;
    // The damaged row sits between two readable ones, which shows that reading goes on after it.
    // The log counts stored rows from 1, so it names row 2.
    settings().set_rows(DOWNLOAD_HISTORY_KEY, {download("1").to_row(), damaged, download("2").to_row()});
    test_support::LogCapture log;
    EXPECT_EQ(ids(download_records()), (QStringList{"1", "2"}));
    EXPECT_TRUE(log.contains(QStringLiteral("<---history/download第2条记录无法读取，已跳过并原样保留")));

    ASSERT_TRUE(append_download_record(download("3", QStringLiteral("2026-12-02 10:00:00"))));
    ASSERT_TRUE(remove_download(download("1")));
    reopen();
    EXPECT_EQ(ids(download_records()), (QStringList{"3", "2"}));
    const SettingsRows stored = settings().rows(DOWNLOAD_HISTORY_KEY);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.last(), damaged) << "the damaged row stays as it was, behind the readable rows";
}

// A readable row is exactly seven texts. These rows have six values, eight values, a number as the
// size and a list as the path.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedDownloadRowTest,
    testing::Values(
        DamagedRow{"ValueMissing", {"9", "/books/9.txt", "下书网", "书9", "1.5MB", "txt_utf-8"}},
        DamagedRow{"OneTooMany",
                   {"9", "/books/9.txt", "下书网", "书9", "1.5MB", "txt_utf-8", "2026-12-01 10:00:00", "x"}},
        DamagedRow{"NumberForText", {"9", "/books/9.txt", "下书网", "书9", 1.5, "txt_utf-8", "2026-12-01 10:00:00"}},
        DamagedRow{"ListForText",
                   {"9", QVariantList{"a", "b"}, "下书网", "书9", "1.5MB", "txt_utf-8", "2026-12-01 10:00:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadHistoryTest, RemovalTakesTheFirstEqualRecordAndKeepsTheOrder) {
    const DownloadRecord twin = download("2");
    settings().set_rows(DOWNLOAD_HISTORY_KEY,
                        {download("1").to_row(), twin.to_row(), download("3").to_row(), twin.to_row()});
    ASSERT_TRUE(remove_download(twin));
    // From 1, 2, 3, 2 the first 2 goes; taking the last one instead would leave 1, 2, 3.
    EXPECT_EQ(ids(download_records()), (QStringList{"1", "3", "2"}));
}

TEST_F(DownloadHistoryTest, TheLastRemovalLeavesTheKeyAbsent) {
    ASSERT_TRUE(append_download_record(download("1")));
    ASSERT_TRUE(remove_download(download("1")));
    reopen();
    // The key itself is gone, not left holding an empty list, and reading an absent key gives no
    // records.
    EXPECT_FALSE(settings().value(DOWNLOAD_HISTORY_KEY).isValid());
    EXPECT_TRUE(download_records().isEmpty());
}

// Each append or removal changes one shared list, so two that overlapped without protection could
// overwrite each other's result. Four threads append while a fifth removes.
TEST_F(DownloadHistoryTest, AppendingAndRemovingAtTheSameMomentLoseNothing) {
    constexpr int kept = 40;
    SettingsRows rows;
    for (int i = 0; i < kept; ++i)
        rows.append(download(QStringLiteral("old%1").arg(i)).to_row());
    settings().set_rows(DOWNLOAD_HISTORY_KEY, rows);

    constexpr int writers = 4;
    constexpr int each = 10;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int i = 0; i < each; ++i)
                (void)append_download_record(download(QStringLiteral("new%1-%2").arg(w).arg(i)));
        });
    threads.emplace_back([] {
        // Removes old0, old2 and so on up to old38: 20 records, leaving the odd ones.
        for (int i = 0; i < kept; i += 2)
            (void)remove_download(download(QStringLiteral("old%1").arg(i)));
    });
    for (std::thread& thread : threads)
        thread.join();
    reopen();
    const QStringList stored = ids(download_records());
    // 4 * 10 appended and 40 / 2 left over make 60; a lost append lowers the count and a lost
    // removal raises it.
    EXPECT_EQ(stored.size(), writers * each + kept / 2);
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(stored.contains(QStringLiteral("old%1").arg(i)), i % 2 == 1) << i;
}

} // namespace
