// The sample 笔趣阁 of the demo (its folder and routes, served as the sample-sites program serves them) carries the
// adapter through search, book information, a chapter, the newest chapters and the whole book.

#include "DownSource/Biquge.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

// Site, folder and adapter are built anew for each test; the adapter is held by pointer because it
// may only be made once the site answers, which SetUp checks first.
class BiqugeSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        adapter = std::make_unique<Biquge>(); // reads its address when made
    }
    // Turns the first hit into a book reference. An answer without hits is recorded as a failure
    // but the test goes on, so an empty BookRef goes back instead of a hit that is not there.
    BookRef found(const QString& name, int page) {
        const SearchAnswer answer = adapter->search(name, page, {});
        EXPECT_TRUE(answer.has_hits());
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(0)) : BookRef{};
    }

    test_support::SampleSite site{QStringLiteral("Biquge")};
    QTemporaryDir folder;
    std::unique_ptr<Biquge> adapter;
};

TEST_F(BiqugeSampleTest, AnyNameFindsTheBookWhichReadsOnline) {
    // Another name and a later page still lead to the same book, so the sample's answer does not
    // depend on the query.
    EXPECT_EQ(found(QStringLiteral("沧海"), 2).title, QStringLiteral("星河尽头"));
    const BookRef book = found(QStringLiteral("星河"), 0);
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));

    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 30);
    EXPECT_TRUE(answer->cover.has_value());

    // The chapter is asked for by the address the list gave.
    const std::optional<Result<ChapterPage>> chapter =
        adapter->read_content({book.source, answer->info->chapters.first().href, QStringLiteral("第1章 启程")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().title, QStringLiteral("第1章 启程"));
    // The first chapter has no chapter before it, which reads as an empty string.
    EXPECT_EQ(chapter->value().previous, QString());
    EXPECT_EQ(chapter->value().next, QStringLiteral("/10_1234/2.html"));
}

TEST_F(BiqugeSampleTest, NewestChaptersAndTheWholeBook) {
    const BookRef book = found(QStringLiteral("星河"), 0);
    const LatestDownloadResult latest = adapter->latest_download(folder.path(), book, 20);
    ASSERT_TRUE(latest.ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    // Of 30 chapters the newest 20 are 11 to 30, so the file opens with chapter 11.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第11章 尘埃\n\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n第30章 归途\n\n")));

    const DownloadResult whole = adapter->download(folder.path(), book);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.charset, QStringLiteral("gbk"));
    // The saved file is compared byte for byte with the one served.
    const QByteArray served = read_bytes(site.file(QStringLiteral("down/1234.txt")));
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)), served); // GBK text stays as it was
}

} // namespace
