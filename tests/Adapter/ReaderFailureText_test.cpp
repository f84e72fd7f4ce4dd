// What a reader is told when a site cannot be read: a page that answers an error status is told by that status,
// not by the element its missing markup lacks; a site that cannot be reached gets a short Chinese text while
// libcurl's own words go to the log.

#include "Adapter/SourceAdapter.h"
#include "support/LoopbackPorts.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using test_support::Answer;
using test_support::LogCapture;

// The fixture names the site "Aoshi" and its two address settings, url and down_url; base(),
// server and adapter(), which the tests use, come from SiteTest.
class ReaderFailureTextTest : public test_support::SiteTest {
protected:
    ReaderFailureTextTest() : SiteTest(QStringLiteral("Aoshi"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}

    BookRef book() const {
        return {base() + QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("傲世中文网")};
    }
};

TEST_F(ReaderFailureTextTest, PagesThatAnswerAnErrorStatusAreToldByTheStatus) {
    struct Case {
        int status;
        const char* body;
        const char* text;
    };
    // Both 404 rows expect the same text, one with an error page and one with an empty body, so
    // the text can come only from the status and not from the markup.
    const Case cases[] = {
        {404, "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
         "网站返回 404：页面不存在"},
        {404, "", "网站返回 404：页面不存在"},
        {503, "<html><body>Service Unavailable</body></html>", "网站返回 503：网站暂时不可用"},
    };
    for (const Case& c : cases) {
        server.clear_routes();
        // The book page and the chapter page get the same answer, because read_online() and
        // read_content() must each turn the status into the same words.
        server.route(QStringLiteral("/1234/"), Answer::status(c.status, c.body));
        server.route(QStringLiteral("/1234/7.html"), Answer::status(c.status, c.body));
        const std::optional<BookAnswer> info = adapter()->read_online(book());
        ASSERT_TRUE(info.has_value());
        // An assertion that ends the test, since error() on the next line has a meaning only for a
        // failed result.
        ASSERT_FALSE(info->info.ok());
        EXPECT_EQ(info->info.error(), QString::fromUtf8(c.text));

        const std::optional<Result<ChapterPage>> chapter = adapter()->read_content(
            {QStringLiteral("傲世中文网"), QStringLiteral("/1234/7.html"), QStringLiteral("第7章")});
        ASSERT_TRUE(chapter.has_value());
        ASSERT_FALSE(chapter->ok());
        EXPECT_EQ(chapter->error(), QString::fromUtf8(c.text));
    }
}

TEST_F(ReaderFailureTextTest, AnUnreachableSiteIsToldInShortChineseAndLoggedInDetail) {
    // The site's address setting and the book's own address are both moved to the refusing
    // address, so no request of this test can end at the fixture server by either way.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), test_support::refused_address());
    BookRef away = book();
    away.book_url = test_support::refused_address() + QStringLiteral("/book/1234.html");
    LogCapture log;
    const std::optional<BookAnswer> info = adapter()->read_online(away);
    ASSERT_TRUE(info.has_value());
    ASSERT_FALSE(info->info.ok());
    EXPECT_EQ(info->info.error(), QStringLiteral("无法连接到网站"));
    bool detailed = false;
    // One line is enough, but that line must hold both the Chinese opening and libcurl's English
    // words; the two found in separate lines would not count.
    for (const QString& line : log.lines())
        detailed |=
            line.startsWith(QStringLiteral("<---网络请求失败：")) && line.contains(QStringLiteral("Couldn't connect"));
    EXPECT_TRUE(detailed) << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
