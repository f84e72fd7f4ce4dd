/*
 * Runs the fetcher against a loopback book site and a real store in a temporary folder, and checks
 * what is asked, how long it waits and what ends up saved. A test calls listed() first, which sets
 * the book and saves its chapter list, then passes the missing entries to fetch(). PauseLog takes
 * the place of real sleeping: it records each pause and returns, and its hook lets a test change
 * the site or raise the stop flag in the middle of a wait. Results are then read from the outcome,
 * the server's request log and the stored rows.
 */
#include "Threads/BookFetcher.h"

#include "Store/CompletenessReport.h"
#include "Util/Util.h"
#include "support/LoopbackBook.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

using test_support::Answer;
using test_support::LoopbackBook;

// Records every pause and may act on it (a test changes the site while the fetcher waits).
class PauseLog {
public:
    PauseLog() {
        // The sleeper is set for the whole process and may be called from the fetcher's threads,
        // hence the lock around the list and the hook.
        set_sleeper([this](int milliseconds) {
            std::function<void(int)> hook;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pauses_.append(milliseconds);
                hook = hook_;
            }
            // Called on a copy after the lock is released, so a hook may itself use the log; the
            // mutex is not recursive and would deadlock.
            if (hook)
                hook(milliseconds);
        });
    }
    // The installed sleeper holds a pointer to this log, so it must not stay in use once the log
    // is gone.
    ~PauseLog() { test_support::prepare_process(); }
    void on_pause(std::function<void(int)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    QList<int> pauses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }
    // The milliseconds of back-off: pauses longer than a chapter's own pause (0.1 to 0.5 seconds).
    int backoff_total() const {
        // A long back-off arrives as several slices, so they are summed, not counted. A last slice
        // of 500 ms or less would be left out; the waits in these tests are whole seconds. No lock
        // is taken here because pauses() takes it.
        int sum = 0;
        for (int pause : pauses())
            if (pause > 500)
                sum += pause;
        return sum;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        pauses_.clear();
    }

private:
    mutable std::mutex mutex_;
    QList<int> pauses_;
    std::function<void(int)> hook_;
};

class BookFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<std::unique_ptr<ChapterStore>> opened = ChapterStore::open(folder.filePath(QStringLiteral("c.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        store = std::move(opened).value();
    }

    // The book's list in the store, and what it lacks.
    QList<StoredEntry> listed(LoopbackBook& site) {
        book = *store->book(site.book().source, site.book().book_url);
        const std::optional<BookAnswer> answer = site.adapter()->read_online(site.book());
        EXPECT_TRUE(store->save_list(book.id, answer->info->chapters).ok());
        return missing();
    }
    // A failed chapter has a row that is not stored, so it counts as missing and a later run picks
    // it up again.
    QList<StoredEntry> missing() {
        QList<StoredEntry> wanted;
        const QList<ChapterRow> rows = *store->rows(book.id);
        for (const ChapterRow& row : rows)
            if (!row.stored)
                wanted << row.entry;
        return wanted;
    }
    FetchOutcome fetch(LoopbackBook& site, const QList<StoredEntry>& wanted, FetchSettings chosen,
                       const BookFetcher::ProgressSink& progress = {}) {
        BookFetcher fetcher(
            *store, book, [&site] { return site.adapter(); }, chosen);
        const Result<FetchOutcome> outcome = fetcher.fetch(wanted, stop, progress);
        // EXPECT, not ASSERT, since a fatal assertion cannot be used in a function that returns a
        // value; a failed run gives a default outcome instead.
        EXPECT_TRUE(outcome.ok()) << outcome.error().toStdString();
        return outcome ? *outcome : FetchOutcome{};
    }
    // One request at a time keeps the order of requests and pauses predictable. The first back-off
    // of 1000 ms lies above the 500 ms limit that backoff_total() uses to tell it from a chapter's
    // own pause.
    static FetchSettings one_at_a_time() {
        FetchSettings chosen;
        chosen.requests_per_host = 1;
        chosen.first_backoff_ms = 1000;
        return chosen;
    }
    CompletenessReport report() { return CompletenessReport::of(*store->rows(book.id)); }
    QString saved_text(int n) {
        QString found;
        store->each_text(book.id, n, n, [&](const StoredEntry&, const std::optional<QString>& text) {
            found = text.value_or(QString());
            return true;
        });
        return found;
    }

    // Members are destroyed in reverse order: the store goes before the folder that holds its
    // file, and the pause log outlives both.
    PauseLog pause_log;
    QTemporaryDir folder;
    std::unique_ptr<ChapterStore> store;
    StoredBook book;
    std::atomic<bool> stop{false};
};

TEST_F(BookFetcherTest, SavesEveryChapterWithAtMostTheSetRequestsInFlightAndAPauseAfterEach) {
    LoopbackBook site(12, 40);
    FetchSettings chosen;
    chosen.requests_per_host = 2;
    const FetchOutcome outcome = fetch(site, listed(site), chosen);
    EXPECT_EQ(outcome.saved, 12);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(outcome.requests, 12);
    // Exactly 2 shows both that the limit holds and that the second request slot is really used.
    EXPECT_EQ(site.server().most_in_flight(), 2);
    EXPECT_TRUE(missing().isEmpty());
    EXPECT_EQ(saved_text(7), QStringLiteral("   ") + LoopbackBook::text_of(7) + QStringLiteral("\n\n"));
    const QList<int> pauses = pause_log.pauses();
    ASSERT_EQ(pauses.size(), 12);
    for (int pause : pauses) {
        EXPECT_GE(pause, 100);
        EXPECT_LE(pause, 500);
    }
}

TEST_F(BookFetcherTest, OneRequestPerHostIsOneAtATime) {
    LoopbackBook site(6, 30);
    FetchSettings chosen;
    chosen.requests_per_host = 1;
    fetch(site, listed(site), chosen);
    EXPECT_EQ(site.server().most_in_flight(), 1);
}

TEST_F(BookFetcherTest, AfterAStopTheNextRunAsksOnlyForWhatIsMissing) {
    LoopbackBook site(20, 5);
    FetchSettings chosen;
    chosen.requests_per_host = 2;
    const FetchOutcome first = fetch(site, listed(site), chosen, [this](const FetchProgress& progress) {
        // The flag is raised from the progress callback, while another request may still be in
        // flight. That is why the number saved is checked as a range, from 6 to 19, and not as
        // exactly 6.
        if (progress.done >= 6)
            stop = true;
    });
    EXPECT_TRUE(first.stopped);
    const QSet<QString> saved = *store->saved_links(book.id);
    EXPECT_GE(saved.size(), 6);
    EXPECT_LT(saved.size(), 20);
    // Without this the first run's requests would be counted among those of the second.
    site.server().clear_requests();

    // The flag is shared by every run of the fixture; left raised, it would stop the second run as
    // well.
    stop = false;
    const QList<StoredEntry> rest = missing();
    const FetchOutcome second = fetch(site, rest, chosen);
    EXPECT_FALSE(second.stopped);
    EXPECT_EQ(second.saved, 20 - saved.size());
    QStringList asked = site.chapter_targets();
    // Two requests run side by side, so their order of arrival is not fixed; both lists are sorted
    // before they are compared.
    asked.sort();
    QStringList expected;
    for (const StoredEntry& entry : rest)
        expected << entry.href;
    expected.sort();
    EXPECT_EQ(asked, expected);
    for (const QString& target : asked)
        EXPECT_FALSE(saved.contains(target)) << target.toStdString();
    EXPECT_TRUE(missing().isEmpty());
}

// The site's answer for a chapter while it is busy, and what it answers once the fetcher has waited.
struct BusyCase {
    const char* name;
    Answer busy;
    int backoff_ms; // what the fetcher waits before asking again
};

class BusySite : public BookFetcherTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusySite, TheChapterIsAskedAgainAfterTheBackOff) {
    LoopbackBook site(4);
    const QString busy_target = LoopbackBook::href_of(3);
    // Chapters 1 and 2 are fetched first and each has its own short pause. The hook below ignores
    // pauses up to 500 ms, or the site would recover before chapter 3 ever got its busy answer.
    site.server().route(busy_target, GetParam().busy);
    // The site recovers during the first back-off.
    pause_log.on_pause([&](int milliseconds) {
        if (milliseconds > 500)
            site.server().route(busy_target,
                                Answer::bytes(QStringLiteral("<p>%1</p>").arg(LoopbackBook::text_of(3)).toUtf8()));
    });
    const FetchOutcome outcome = fetch(site, listed(site), one_at_a_time());
    EXPECT_EQ(outcome.saved, 4);
    // Four chapters and one repeat of chapter 3.
    EXPECT_EQ(outcome.requests, 5);
    EXPECT_EQ(site.server().requests_to(busy_target).size(), 2);
    EXPECT_EQ(pause_log.backoff_total(), GetParam().backoff_ms);
    EXPECT_TRUE(report().complete());
}

// The last two cases answer with a normal page holding next to no text; the fetcher treats that as
// throttling and waits as it does for a 503.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusySite,
    ::testing::Values(
        // Retry-After asks for 7 seconds, more than the first back-off of one.
        BusyCase{"TooManyRequestsWithRetryAfter", Answer::status(429).with_header("Retry-After", "7"), 7000},
        BusyCase{"ServiceUnavailable", Answer::status(503), 1000},
        BusyCase{"ThrottledEmptyChapter", Answer::bytes("<p> </p>"), 1000},
        BusyCase{"ThrottledTinyChapter", Answer::bytes(QStringLiteral("<p>请稍后</p>").toUtf8()), 1000}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

TEST_F(BookFetcherTest, BackOffsHonourRetryAfterAndGrow) {
    LoopbackBook site(1);
    site.server().route(LoopbackBook::href_of(1), Answer::status(429).with_header("Retry-After", "7"));
    fetch(site, listed(site), one_at_a_time());
    // Three waits before the second, third and fourth try: 7 s asked each time (more than 1, 2 and 4 s).
    EXPECT_EQ(pause_log.backoff_total(), 3 * 7000);
    site.server().route(LoopbackBook::href_of(1), Answer::status(503));
    pause_log.clear();
    // The list is already saved and chapter 1 failed, so missing() gives it again. The wait
    // doubles after each try, and none follows the fourth, which would have added more than the
    // expected 7000 ms.
    fetch(site, missing(), one_at_a_time());
    EXPECT_EQ(pause_log.backoff_total(), 1000 + 2000 + 4000);
}

TEST_F(BookFetcherTest, AChapterThatKeepsFailingIsReportedWithItsStatus) {
    LoopbackBook site(5);
    site.server().route(LoopbackBook::href_of(2), Answer::status(503));
    site.server().route(LoopbackBook::href_of(4), Answer::status(404));
    const FetchOutcome outcome = fetch(site, listed(site), one_at_a_time());
    EXPECT_EQ(outcome.saved, 3);
    EXPECT_EQ(outcome.failed, 2);
    EXPECT_EQ(site.server().requests_to(LoopbackBook::href_of(2)).size(), 4); // the cap of tries
    EXPECT_EQ(site.server().requests_to(LoopbackBook::href_of(4)).size(), 1); // a missing page is not asked again
    const QStringList lines = report().lines();
    // The report is built from the store's rows, so the statuses must have been saved with the
    // failed chapters.
    EXPECT_EQ(lines.first(), QStringLiteral("章节完整性：共5章，已下载3章，失败2章，空白0章，过短0章，重复0章"));
    EXPECT_TRUE(lines.contains(QStringLiteral("失败：2. 第2章 回环（status_code=503）")));
    EXPECT_TRUE(lines.contains(QStringLiteral("失败：4. 第4章 回环（status_code=404）")));
}

TEST_F(BookFetcherTest, TheReportNamesAPlaceholderChapterAndAShortOne) {
    LoopbackBook site(8);
    const QByteArray placeholder = QStringLiteral("<p>本章节内容正在手打中，请稍后刷新访问！</p>").toUtf8();
    site.server().route(LoopbackBook::href_of(3), Answer::bytes(placeholder));
    site.server().route(LoopbackBook::href_of(6), Answer::bytes(placeholder));
    site.server().route(LoopbackBook::href_of(8), Answer::bytes(QStringLiteral("<p>完本感言，谢谢</p>").toUtf8()));
    fetch(site, listed(site), one_at_a_time());
    const CompletenessReport kinds = report();
    ASSERT_EQ(kinds.repeated.size(), 2);
    EXPECT_EQ(kinds.repeated[0].entry.number, 3);
    EXPECT_EQ(kinds.repeated[1].entry.number, 6);
    ASSERT_EQ(kinds.short_.size(), 1);
    EXPECT_EQ(kinds.short_[0].entry.number, 8);
    // Thin pages that never improve are still stored in the end; they are named by the report, not
    // counted as failures.
    EXPECT_TRUE(kinds.failed.isEmpty());
}

TEST_F(BookFetcherTest, AStopDuringALongBackOffEndsWithinASlice) {
    LoopbackBook site(3);
    site.server().route(LoopbackBook::href_of(1), Answer::status(429).with_header("Retry-After", "3600"));
    pause_log.on_pause([this](int) { stop = true; });
    const FetchOutcome outcome = fetch(site, listed(site), one_at_a_time());
    EXPECT_TRUE(outcome.stopped);
    // The hour asked for would be 3600000 ms. The wait is cut into slices of 1000 ms with the stop
    // flag looked at between them, so one slice is all that passes.
    EXPECT_EQ(pause_log.pauses(), QList<int>{1000});
    EXPECT_EQ(site.chapter_requests(), 1);
}

// A date gives the time left from now, and one already past gives 0, not a negative wait. Text
// that is neither, or no text, gives nullopt, which callers can tell from a wait of 0.
TEST(RetryAfter, ReadsSecondsAndDates) {
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    EXPECT_EQ(retry_after_ms(QStringLiteral("120"), now), 120000);
    EXPECT_EQ(retry_after_ms(QStringLiteral("Sun, 01 Mar 2026 12:00:30 GMT"), now), 30000);
    EXPECT_EQ(retry_after_ms(QStringLiteral("Sun, 01 Mar 2026 11:00:00 GMT"), now), 0);
    EXPECT_EQ(retry_after_ms(QStringLiteral("soon"), now), std::nullopt);
    EXPECT_EQ(retry_after_ms(QString(), now), std::nullopt);
}

} // namespace
