// The sample 傲世中文网 of the demo (its folder and routes, served as the sample-sites program serves them) carries
// the reference adapter through search, book information, a chapter, the newest chapters and the whole book.

#include "DownSource/Aoshi.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

class AoshiSampleTest : public ::testing::Test {
protected:
    // The addresses are read when the adapter is made, so it is built here, after the member site
    // has been constructed and found ready. Members are destroyed in reverse order, so the adapter
    // goes before the folder and the site it works with.
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        adapter = std::make_unique<Aoshi>(); // reads its addresses when made
    }
    // Searches afresh on each call and turns the hit at the given index into a BookRef. An index
    // past the end gives a default-made hit through value(), so a short result list shows up as a
    // wrong title and not as a crash.
    BookRef found(int index) {
        const SearchAnswer answer = adapter->search(QStringLiteral("星河"), 0, {});
        EXPECT_TRUE(answer.has_hits());
        return answer.has_hits() ? BookRef::from_hit(answer.hits().value(index)) : BookRef{};
    }

    test_support::SampleSite site{QStringLiteral("Aoshi")};
    QTemporaryDir folder;
    std::unique_ptr<Aoshi> adapter;
};

TEST_F(AoshiSampleTest, SearchFindsBothBooksAndTheFirstReadsOnline) {
    const BookRef book = found(0);
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(found(1).title, QStringLiteral("星河/归:途"));

    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 40);
    EXPECT_TRUE(answer->cover.has_value());

    // The link is the href just read from the chapter list, so this step also shows that list
    // entries can be handed to read_content unchanged.
    const std::optional<Result<ChapterPage>> chapter =
        adapter->read_content({book.source, answer->info->chapters.first().href, QStringLiteral("第1章 标题1")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().title, QStringLiteral("第1章 标题1"));
    EXPECT_TRUE(chapter->value().text.contains(QStringLiteral("少年站在港口的尽头")));
    EXPECT_EQ(chapter->value().next, QStringLiteral("/1234/2.html"));
}

TEST_F(AoshiSampleTest, NewestChaptersSpanTheLastTwoListPages) {
    const BookRef book = found(0);
    // The window's default count: ten on the last list page, ten more on the one before.
    const LatestDownloadResult result = adapter->latest_download(folder.path(), book, 20);
    ASSERT_TRUE(result.ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第21章 标题21\n\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n第40章 标题40\n\n")));
    // The list has 40 chapters, so the newest 20 run from 40 - 20 + 1 = 21 to 40. Chapter 20 is
    // the nearest one that must stay out.
    EXPECT_FALSE(text.contains(QStringLiteral("第20章")));
}

TEST_F(AoshiSampleTest, BothWholeBooksComeThroughTheRedirect) {
    // Index 1 is the book titled 星河/归:途, whose slash and colon cannot stand in a file name as they
    // are. The path helper and the download must therefore agree on the name.
    for (int index : {0, 1}) {
        const BookRef book = found(index);
        const DownloadResult result = adapter->download(folder.path(), book);
        ASSERT_TRUE(result.ok) << index;
        const QString served = site.file(index == 0 ? QStringLiteral("down/1234.txt") : QStringLiteral("down/88.txt"));
        // Both sides are raw bytes, so a change of encoding or line ends on the way to the file
        // would fail here.
        EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)), read_bytes(served));
        EXPECT_EQ(result.bytes, read_bytes(served).size());
    }
}

} // namespace
