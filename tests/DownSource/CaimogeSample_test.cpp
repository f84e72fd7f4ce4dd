// The sample 采墨阁 of the demo (its folder and routes, served as the sample-sites program serves them) carries the
// adapter through search, book information, a chapter, the newest chapters and the whole book as GBK text.

#include "DownSource/Caimoge.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

// The members site and folder come up with the fixture, while adapter is filled only in SetUp,
// once the site is known to be ready. As site is declared before adapter, it also outlives it.
class CaimogeSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed check ends SetUp, and gtest then skips the test body, so no test meets an empty
        // adapter.
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        adapter = std::make_unique<Caimoge>(); // reads its addresses when made
    }
    // A function that returns a value cannot use ASSERT, so a wrong count is only recorded and the
    // test goes on, with an empty BookRef if there was no hit.
    BookRef found() {
        const SearchAnswer answer = adapter->search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits() && answer.hits().size() == 1);
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(0)) : BookRef{};
    }

    test_support::SampleSite site{QStringLiteral("Caimoge")};
    QTemporaryDir folder;
    std::unique_ptr<Caimoge> adapter;
};

TEST_F(CaimogeSampleTest, SearchFindsTheBookAndItReadsOnline) {
    const BookRef book = found();
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));

    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 5);
    EXPECT_TRUE(answer->cover.has_value());

    const std::optional<Result<ChapterPage>> chapter =
        adapter->read_content({book.source, answer->info->chapters.first().href, QStringLiteral("第1章 标题1")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().title, QStringLiteral("第1章 标题1"));
    EXPECT_TRUE(chapter->value().text.contains(QStringLiteral("星河在港口的尽头闪烁")));
    EXPECT_EQ(chapter->value().next, QStringLiteral("/read/1234/2.html"));
}

TEST_F(CaimogeSampleTest, NewestChaptersAndTheWholeBook) {
    const BookRef book = found();
    ASSERT_TRUE(adapter->latest_download(folder.path(), book, 20).ok); // the window's default count: all five
    // The file is named after the 20 chapters asked for, not after the five that exist.
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n\n第1章 标题1\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第5章 标题5")));

    const DownloadResult result = adapter->download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    // Raw bytes are compared, so any change of encoding or line ends on the way to disk fails
    // here.
    const QByteArray served = read_bytes(site.file(QStringLiteral("down/1234.txt")));
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)), served);
}

} // namespace
