// The sample 7878小说 of the demo (its folder and routes, served as the sample-sites program serves them) carries
// the adapter through search, book information, a chapter, the newest chapters and the whole book.

#include "DownSource/Qibaxs.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

// The adapter is left empty until SetUp because it needs the site to be up when it is built. It is
// declared after the site, so it is also destroyed before it.
class QibaxsSampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        adapter = std::make_unique<Qibaxs>(); // reads its address when made
    }
    // A search without hits records a failure and yields an empty BookRef. EXPECT is used because
    // the ASSERT macros cannot leave a function that returns a value.
    BookRef found() {
        const SearchAnswer answer = adapter->search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits());
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(0)) : BookRef{};
    }

    test_support::SampleSite site{QStringLiteral("Qibaxs")};
    QTemporaryDir folder;
    std::unique_ptr<Qibaxs> adapter;
};

TEST_F(QibaxsSampleTest, SearchFindsTheBookAndItReadsOnline) {
    const BookRef book = found();
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));
    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    ASSERT_EQ(answer->info->chapters.size(), 5);

    const std::optional<Result<ChapterPage>> chapter =
        adapter->read_content({book.source, answer->info->chapters.first().href, QStringLiteral("第一章")});
    ASSERT_TRUE(chapter && chapter->ok()) << chapter->error().toStdString();
    EXPECT_EQ(chapter->value().title, QStringLiteral("第一章 港口的清晨"));
    EXPECT_TRUE(chapter->value().text.contains(QStringLiteral("港口的灯一盏接一盏熄灭")));
    EXPECT_EQ(chapter->value().previous, QString());
    // The link comes back as a path without a host, so the sample covers site-relative addresses
    // as well as the search and list.
    EXPECT_EQ(chapter->value().next, QStringLiteral("/x/2046/2.htm"));
}

TEST_F(QibaxsSampleTest, NewestChaptersHoldTheWholeShortBookOldestFirst) {
    const BookRef book = found();
    // Twenty chapters are asked for and the book has five, so the whole list is taken. The file
    // name is still built from the 20 asked for, not from the five received.
    ASSERT_TRUE(adapter->latest_download(folder.path(), book, 20).ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第一章 港口的清晨\n\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n第五章 星海归途\n\n")));
}

TEST_F(QibaxsSampleTest, TheWholeBookComesFromTheKeyedAddress) {
    const BookRef book = found();
    const DownloadResult result = adapter->download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.charset.has_value());
    // The comparison is byte for byte with the file on disk, so a change of charset or line ends
    // on the way would show.
    const QByteArray served = read_bytes(site.file(QStringLiteral("txt/2046.txt")));
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)), served);
}

} // namespace
