// The sample 小说楼 of the demo (its folder and routes, served as the sample-sites program serves them) carries the
// adapter through a search answered with the book's own page, book information, a chapter, the newest chapters and
// the whole book.

#include "DownSource/Xslou.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

TEST(XslouSampleTest, TheSampleSiteServesEveryOperation) {
    test_support::SampleSite site{QStringLiteral("Xslou")};
    ASSERT_TRUE(site.ready());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Xslou adapter;

    const SearchAnswer found = adapter.search(QStringLiteral("吴小舟"), 0, {});
    ASSERT_TRUE(found.has_hits() && found.hits().size() == 1);
    const BookRef book = BookRef::from_hit(found.hits().first());
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));

    const std::optional<BookAnswer> answer = adapter.read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 3);
    EXPECT_TRUE(answer->cover.has_value());
    const auto chapter = adapter.read_content({book.source, answer->info->chapters.first().href, QString()});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().next, QStringLiteral("/shu/1234/2.html"));

    ASSERT_TRUE(adapter.latest_download(folder.path(), book, 20).ok);
    const QString text = QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, 20)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第1章 标题1\n"))) << text.left(40).toStdString();

    const DownloadResult result = adapter.download(folder.path(), book);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(read_bytes(whole_book_file_path(folder.path(), book.title)),
              read_bytes(site.file(QStringLiteral("down/1234.txt"))));
}

} // namespace
