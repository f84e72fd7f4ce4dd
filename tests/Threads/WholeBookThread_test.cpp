// The chapter-by-chapter whole-book task: a stop ends it without a message or a history row and keeps what was
// saved for the next run; the chapter range form the client and the window pass.

#include "Threads/WholeBookThread.h"

#include "Store/ChapterStore.h"
#include "Threads/DownloadHistory.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/LoopbackBook.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using test_support::LoopbackBook;

// The stop is raised from inside the task's own progress signal, so it lands in the middle of the
// download. Once the task has ended, the chapters the server was asked for are compared with the
// links in the store file.
TEST(WholeBookThreadTest, AStopEndsWithoutAMessageOrARecordAndKeepsTheSavedChapters) {
    set_value(ONLINE_SOURCE);
    // Rows left by an earlier test would make the empty-history check at the end fail.
    settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    QTemporaryDir folder;
    LoopbackBook site(40, 30);
    auto task = WholeBookThread::create(site.book(), QStringLiteral("txt_utf-8"), folder.path());
    ASSERT_NE(task, nullptr);
    task->set_store_path(folder.filePath(QStringLiteral("store.sqlite")));
    std::mutex mutex;
    int messages = 0;
    std::atomic<bool> stopped{false};
    // Without a receiver object Qt calls the lambda directly in the emitting thread, so the
    // counter needs the mutex and the stop flag is atomic.
    QObject::connect(task.get(), &DownloadTaskBase::msg_signal, [&](const DownloadOutcome&) {
        std::lock_guard lock(mutex);
        ++messages;
    });
    QObject::connect(task.get(), &WholeBookThread::progress_signal, [&](int done, int, int) {
        // exchange returns the old value, so stop() is called once even if progress 5 or 6 still
        // arrives after 4.
        if (done >= 4 && !stopped.exchange(true))
            task->stop();
    });
    task->start();
    ASSERT_TRUE(task->wait(20000));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(messages, 0);
    }
    EXPECT_TRUE(test_support::download_history().isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("回环之书.txt"))));
    const int asked = site.chapter_requests();
    EXPECT_LT(asked, 40);

    auto store = std::move(ChapterStore::open(folder.filePath(QStringLiteral("store.sqlite")))).value();
    const StoredBook book = *store->book(site.book().source, site.book().book_url);
    // Equal counts rule out a chapter that was fetched but dropped: 6 requests need 6 saved links.
    EXPECT_EQ(store->saved_links(book.id)->size(), asked);
    set_value(DOWN_SOURCE);
}

struct RangeCase {
    const char* text;
    std::optional<ChapterRange> range;
};

class ChapterRangeParse : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ChapterRangeParse, ReadsTheForm) {
    const std::optional<ChapterRange> parsed = ChapterRange::parse(QString::fromUtf8(GetParam().text));
    // This has to be an ASSERT: when one side is empty and the other is not, the test must end
    // before range is dereferenced below.
    ASSERT_EQ(parsed.has_value(), GetParam().range.has_value()) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(parsed->first, GetParam().range->first);
        EXPECT_EQ(parsed->last, GetParam().range->last);
    }
}

// Numbers count from 1, so "0-3" is refused, as are a reversed range and one without a start. A
// single "7" becomes 7 to 7, and an open end becomes INT_MAX.
INSTANTIATE_TEST_SUITE_P(Cases, ChapterRangeParse,
                         ::testing::Values(RangeCase{"300-500", ChapterRange{300, 500}},
                                           RangeCase{" 3 - 5 ", ChapterRange{3, 5}}, RangeCase{"7", ChapterRange{7, 7}},
                                           RangeCase{"300-", ChapterRange{300, INT_MAX}},
                                           RangeCase{"5-3", std::nullopt}, RangeCase{"0-3", std::nullopt},
                                           RangeCase{"-3", std::nullopt}, RangeCase{"a-b", std::nullopt},
                                           RangeCase{"", std::nullopt}));

} // namespace
