// The sample I笔趣阁 of the demo (its routes, served as the sample-sites program serves them) carries the adapter
// through search, book information, a chapter of three pages, the newest chapters and both whole books.

#include "DownSource/IBiquge.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

// Each test runs the adapter against a site that lives as long as the test. The adapter is
// declared last, so it is destroyed first, while the site and the folder still exist.
class IBiqugeSampleTest : public ::testing::Test {
protected:
    // The site must be up before the adapter is made. A failed ASSERT here also keeps the test
    // body from running with a null adapter.
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        adapter = std::make_unique<IBiquge>(); // reads its addresses when made
    }
    // EXPECT instead of ASSERT, because ASSERT cannot return from a function with a result.
    // Without hits the caller gets an empty BookRef, and its own checks fail next.
    BookRef found(int index) {
        const SearchAnswer answer = adapter->search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits());
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(index)) : BookRef{};
    }

    test_support::SampleSite site{QStringLiteral("IBiquge")};
    QTemporaryDir folder;
    std::unique_ptr<IBiquge> adapter;
};

TEST_F(IBiqugeSampleTest, SearchFindsTheBookAndItReadsOnline) {
    const BookRef book = found(0);
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));
    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    ASSERT_EQ(answer->info->chapters.size(), 4);

    const std::optional<Result<ChapterPage>> chapter =
        adapter->read_content({book.source, answer->info->chapters.at(1).href, QStringLiteral("第2章 星门")});
    ASSERT_TRUE(chapter && chapter->ok()) << chapter->error().toStdString();
    // Each page's text ends with one "</br>", so three of them prove that all three pages were
    // joined.
    EXPECT_EQ(chapter->value().text.count(QStringLiteral("</br>")), 3);
    EXPECT_EQ(chapter->value().next, QStringLiteral("/8848/3.html"));
}

TEST_F(IBiqugeSampleTest, NewestChaptersHoldTheWholeShortBookOldestFirst) {
    const BookRef book = found(0);
    // The book has four chapters, so a count of 20 takes them all; the file name still carries the
    // 20.
    ASSERT_TRUE(adapter->latest_download(folder.path(), book, 20).ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第1章 出发\n\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("“别回头。”老船长说。")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n第4章 归途\n\n")));
}

TEST_F(IBiqugeSampleTest, BothWholeBooksComeFromTheDownloadHostAsGbk) {
    for (int index : {0, 1}) {
        const BookRef book = found(index);
        const DownloadResult result = adapter->download(folder.path(), book);
        ASSERT_TRUE(result.ok) << index;
        EXPECT_EQ(result.charset, std::optional<QString>(QStringLiteral("gbk")));
        // The hits come in the order of the search page: index 0 is book 8848, index 1 is book
        // 9527.
        const QString served =
            site.file(index == 0 ? QStringLiteral("down/8848.txt") : QStringLiteral("down/9527.txt"));
        EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)), read_bytes(served));
    }
}

} // namespace
