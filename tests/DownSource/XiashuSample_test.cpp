// The sample 下书网 of the demo (its folder and routes, served as the sample-sites program serves them) carries the
// adapter through search, book information, a chapter and the newest chapters.

#include "DownSource/Xiashu.h"

#include "Adapter/SafeFileName.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using test_support::read_bytes;

TEST(XiashuSampleTest, TheSampleSiteServesSearchReadingAndNewestChapters) {
    test_support::SampleSite site{QStringLiteral("Xiashu")};
    ASSERT_TRUE(site.ready());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Xiashu adapter;

    // The query shares no words with the title expected below: the sample answers with its own
    // books whatever name is asked for, so the first hit is known in advance.
    const SearchAnswer found = adapter.search(QStringLiteral("任何书名"), 0, {});
    ASSERT_TRUE(found.has_hits() && !found.hits().isEmpty());
    const BookRef book = BookRef::from_hit(found.hits().first());
    EXPECT_EQ(book.title, QStringLiteral("星河尽头"));

    const std::optional<BookAnswer> answer = adapter.read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 12);
    EXPECT_TRUE(answer->cover.has_value());
    // The link is taken from the list just read and the chapter name is left empty, so the title
    // checked below has to come from the chapter page itself.
    const auto chapter = adapter.read_content({book.source, answer->info->chapters.first().href, QString()});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().title, QStringLiteral("第1章 标题1"));
    EXPECT_EQ(chapter->value().next, QStringLiteral("/read/1234/2.html"));

    // Five of twelve chapters are numbers 12 - 5 + 1 = 8 to 12, so the file must open with chapter
    // 8 and still hold chapter 12. The count is also part of the file's name, hence the same 5
    // below.
    ASSERT_TRUE(adapter.latest_download(folder.path(), book, 5).ok);
    QFile file(latest_file_path(folder.path(), book.title, 5));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第8章 标题8\n"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第12章")));
}

} // namespace
