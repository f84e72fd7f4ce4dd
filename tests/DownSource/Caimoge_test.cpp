/*
 * Checks the adapter at two levels: its page-reading functions are called directly on parsed
 * fixture pages, and its full calls run against local servers. The site, the cover and the
 * whole-book file each have a server of their own, so a test can tell which host was asked and
 * with what headers. SetUp registers a working book with three chapters and stops the clock; a
 * test then replaces the one route it wants to behave differently. Results are read from the
 * returned answers, the recorded requests and pauses, the message sinks, the log and the saved
 * files.
 */
#include "DownSource/Caimoge.h"

#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Adds a download host, an image host and one known book to the site fixture. A test that needs
// another page registers the same path again and relies on the later answer replacing the one from
// SetUp, so its own route calls belong before the adapter call.
class CaimogeTest : public test_support::SiteTest {
protected:
    // The download host is a server of its own, so its requests show whether its "Host" was named.
    CaimogeTest() : SiteTest(QStringLiteral("Caimoge"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // With this address on a server of its own, a whole-book request is recorded by down and
        // stays out of targets(), which the whole-book test depends on.
        test_support::point_source(QStringLiteral("Caimoge"), QStringLiteral("down_url"), down.base_url());
        // The cover lives on a host of its own, so the request shows whether the site's "Host" went along.
        server.route(QStringLiteral("/txt/1234.html"), Answer::bytes(book_page()));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/read/1234/"), site_file(QStringLiteral("list.html")));
        // Chapter 3 is built as the last one, so its next link leads back to the list and not to a
        // fourth page.
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/read/1234/%1.html").arg(n), Answer::bytes(chapter_page(n, 3)));
        // Search rows carry a month and a day but no year, and the adapter takes the year from the
        // clock. Without a fixed time the expected 2026 dates would hold only in that year.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
    }
    // The clock and the download address are set through free functions and not held by the
    // fixture, so they are reset here to keep them from reaching the next test.
    void TearDown() override {
        set_fixed_now(QDateTime());
        test_support::point_source(QStringLiteral("Caimoge"), QStringLiteral("down_url"), QString());
        SiteTest::TearDown();
    }

    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // The book page of book 1234, its cover on the image host.
    QByteArray book_page() const {
        // The address of the image host is known only at run time, so the stored page holds a
        // placeholder that is filled on each call.
        return site_gbk_page(QStringLiteral("book.html"), {{QStringLiteral("{cover}"), cover_url()}});
    }
    // A chapter page of book 1234 numbered n of last; the first and the last link back to the list.
    QByteArray chapter_page(int n, int last, const Fills& more = {}) const {
        // For n = 1 of 3 the previous link is /read/1234/ and the next is /read/1234/2.html; for n
        // = 3 the previous is /read/1234/2.html and the next is the list again. Replacements in
        // more are added after these three and may change any text of the page, not just a
        // placeholder.
        const QString list = QStringLiteral("/read/1234/");
        const Fills fills{
            {QStringLiteral("{n}"), QString::number(n)},
            {QStringLiteral("{prev}"), n > 1 ? QStringLiteral("/read/1234/%1.html").arg(n - 1) : list},
            {QStringLiteral("{next}"), n < last ? QStringLiteral("/read/1234/%1.html").arg(n + 1) : list}};
        return site_gbk_page(QStringLiteral("chapter.html"), fills + more);
    }
    // Expects exactly one request to the path. The check does not stop the test, and value(0)
    // gives an empty record when there was none, so the header checks that follow fail instead of
    // reading past the end.
    const RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    FixtureServer down;
    FixtureServer images;
    // The address is relative to the site, and the source is the name shown to the reader, not the
    // key Caimoge used for the settings. The object is const, so a test that wants another title
    // changes a copy.
    const BookRef book{QStringLiteral("/txt/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("采墨阁")};
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(CaimogeTest, ResultRowsGiveTheirHits) {
    // No request is made here: the rows come straight from the stored page, so a failure points at
    // the parsing and not at the search call.
    const Page results = page_of(site_gbk_page(QStringLiteral("search.html")));
    const NodeList rows = Caimoge::result_rows(results);
    ASSERT_EQ(rows.size(), 2);
    const auto caimoge = adapter_as<Caimoge>();
    EXPECT_EQ(caimoge->result_hit(rows.first()),
              (SearchHit{QStringLiteral("/txt/1234.html"), QStringLiteral("采墨阁"), QStringLiteral("星河尽头"),
                         QStringLiteral("第40章 星海归途"), QStringLiteral("吴小舟"), QStringLiteral("0.33 MB"),
                         QStringLiteral("2026-03-28 10:20"), QStringLiteral("连载中")}));
    // The row says 12-31:23:59, where the first colon parts the date from the time. The date lies
    // after the fixed today of 2026-03-31 and still gets 2026, so the current year is used without
    // stepping back to the one before.
    EXPECT_EQ(caimoge->result_hit(rows.second()).update_time, QStringLiteral("2026-12-31 23:59"));
}

TEST_F(CaimogeTest, BookPageGivesTheFactsAndTheChapterListAddress) {
    const Page page = page_of(book_page());
    const auto caimoge = adapter_as<Caimoge>();
    // The chapters are left unset in the expected value, because they stand on another page; the
    // book page gives only the address of that list.
    BookInfo expected;
    expected.source = QStringLiteral("采墨阁");
    expected.title = QStringLiteral("星河尽头");
    expected.status = QStringLiteral("连载中");
    expected.author = QStringLiteral("吴小舟");
    // The book page gives the full time with seconds, whereas a search row stops at the minutes.
    expected.update_time = QStringLiteral("2026-03-28 10:20:30");
    expected.latest_chapter = QStringLiteral("第40章 星海归途");
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？");
    expected.cover_url = cover_url();
    expected.book_url = book.book_url;
    EXPECT_EQ(caimoge->book_info(page, book), expected);
    // This address is absolute, unlike the links in the chapter entries, which stay relative to
    // the site.
    EXPECT_EQ(caimoge->chapter_list_address(page), base() + QStringLiteral("/read/1234/"));
}

TEST_F(CaimogeTest, ListPageGivesStrippedEntriesForReadingAndLinkTextsForTheNewest) {
    const Page list = site_page(QStringLiteral("list.html"));
    EXPECT_EQ(Caimoge::chapter_entries(list),
              (ChapterEntries{{QStringLiteral("/read/1234/1.html"), QStringLiteral("第1章 标题1")},
                              {QStringLiteral("/read/1234/2.html"), QStringLiteral("第2章 标题2")},
                              {QStringLiteral("/read/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    // The newest entries keep the order of the page, oldest first, so the last one is the newest
    // chapter.
    const QList<TakenChapter> newest = Caimoge::newest_entries(list);
    ASSERT_EQ(newest.size(), 3);
    EXPECT_EQ(newest.last().href, QStringLiteral("/read/1234/3.html"));
    EXPECT_EQ(newest.last().title, QStringLiteral("第3章 标题3"));

    // A list that is present but has no entries is an ordinary empty result for both functions,
    // unlike the page below that has no list at all.
    const Page empty = site_page(QStringLiteral("list_empty.html"));
    EXPECT_TRUE(Caimoge::chapter_entries(empty).isEmpty());
    EXPECT_TRUE(Caimoge::newest_entries(empty).isEmpty());
    // Without the list the newest chapters have none, while the reading window's list fails.
    const Page none = page_of("<html><body><p>维护中</p></body></html>");
    EXPECT_TRUE(Caimoge::newest_entries(none).isEmpty());
    EXPECT_THROW(Caimoge::chapter_entries(none), LookupError);
}

TEST_F(CaimogeTest, AChapterIsSavedAsTheTextOfItsFirstParagraph) {
    // The title passed in differs from the heading on purpose. It shows that the saved title line
    // comes from the page, while the name for the finished message comes from the chapter list.
    const auto saved = Caimoge::saved_chapter_of(page_of(chapter_page(2, 3)), QStringLiteral("目录里的标题"));
    EXPECT_EQ(saved.title_line, QStringLiteral("\n第2章 标题2\n")); // the first h1's text, line breaks and all
    // The page has a second paragraph with a notice about the site; it must not reach the saved
    // text.
    EXPECT_EQ(saved.text, QStringLiteral("　　第2章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n"
                                         "　　第二段，少年背起行囊，向着远方的归途走去。\n"));
    EXPECT_EQ(saved.closing, QStringLiteral("\n"));
    EXPECT_EQ(saved.done_name, QStringLiteral("目录里的标题"));
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(CaimogeTest, SearchPostsTheRawUtf8NameWhateverPageIsWanted) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"), site_file(QStringLiteral("search.html")));
    // Pages 0, 1 and 3 give the same body, and the extra x = 9 passed below appears in none of
    // them. In the last case &, =, + and % become %26, %3D, %2B and %25.
    const struct {
        const char* name;
        int page;
        const char* body;
    } cases[] = {
        {"星河", 0, "searchkey=星河"},
        {"星河", 1, "searchkey=星河"},
        {"星河", 3, "searchkey=星河"},
        // The form's own delimiters would cut the name short; they alone are escaped.
        {"星&河=1+%", 0, "searchkey=星%26河%3D1%2B%25"},
    };
    for (const auto& c : cases) {
        // The recorded requests are cleared for each case, or the count of one below would fail
        // from the second case on.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QString::fromUtf8(c.name), c.page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/search.html"));
        // The Chinese characters are compared as plain UTF-8 bytes, so percent-encoding them, or
        // sending them in the GBK of the pages, would fail here.
        EXPECT_EQ(request.body, QByteArray(c.body)) << c.name;
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        // The answer reports a single page of results and hands back no extras, whatever was
        // passed in.
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
    }
}

TEST_F(CaimogeTest, SearchReadsEachBookAndDatesItInTheCurrentYear) {
    server.route(QStringLiteral("/search.html"), site_file(QStringLiteral("search.html")));
    // The same page is searched under two clocks. The row for 03-28 becomes 2026-03-28 and then
    // 2031-03-28, although on 2031-01-02 that day is still to come.
    const struct {
        QDate today;
        const char* first_time;
        const char* second_time;
    } years[] = {
        {QDate(2026, 3, 31), "2026-03-28 10:20", "2026-12-31 23:59"},
        {QDate(2031, 1, 2), "2031-03-28 10:20", "2031-12-31 23:59"},
    };
    for (const auto& year : years) {
        set_fixed_now(QDateTime(year.today, QTime(8, 0)));
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
        ASSERT_TRUE(answer.has_hits());
        ASSERT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.hits().at(0),
                  (SearchHit{QStringLiteral("/txt/1234.html"), QStringLiteral("采墨阁"), QStringLiteral("星河尽头"),
                             QStringLiteral("第40章 星海归途"), QStringLiteral("吴小舟"), QStringLiteral("0.33 MB"),
                             QString::fromUtf8(year.first_time), QStringLiteral("连载中")}));
        // The slash and the colon stay in the title of a hit; they are replaced only when a file
        // name is made from it.
        EXPECT_EQ(answer.hits().at(1),
                  (SearchHit{QStringLiteral("/txt/88.html"), QStringLiteral("采墨阁"), QStringLiteral("星河/归:途"),
                             QStringLiteral("第三章 江湖再见"), QStringLiteral("李 白"), QStringLiteral("0.95 MB"),
                             QString::fromUtf8(year.second_time), QStringLiteral("已完结")}));
    }
}

TEST_F(CaimogeTest, ADateWithoutColonFailsTheSearchAfterTheBooksBeforeIt) {
    // The replacement takes the colon out of the second row only. The first row is read by then,
    // and its hit is kept in the answer while the failure goes to the log.
    server.route(QStringLiteral("/search.html"),
                 Answer::bytes(site_gbk_page(QStringLiteral("search.html"),
                                             {{QStringLiteral("12-31:23:59"), QStringLiteral("12-31 23")}})));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    EXPECT_EQ(answer.hits().first().title, QStringLiteral("星河尽头"));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(CaimogeTest, AnEmptyResultBoxIsNoHit) {
    // The result box exists but holds no rows. This is reported as a search without results, with
    // its own message, and not as a page that could not be read.
    server.route(QStringLiteral("/search.html"),
                 Answer::bytes(gbk(QStringLiteral("<html><head><title>搜索结果_采墨阁</title></head><body>"
                                                  "<div class=\"search_tips\">没有找到与您搜索的内容有关的小说，"
                                                  "请减少关键字或者换一个关键字再试试。本站提供全本小说免费下载。"
                                                  "</div><div id=\"sitembox\"></div></body></html>"))));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(CaimogeTest, BookInformationFromTheBookPageAndItsChapterListPage) {
    // One call gathers three things: the facts from the book page, the cover from the image host
    // and the chapters from the list page that the book page links to.
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("采墨阁"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第40章 星海归途"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/read/1234/1.html"), QStringLiteral("第1章 标题1")},
                                             {QStringLiteral("/read/1234/2.html"), QStringLiteral("第2章 标题2")},
                                             {QStringLiteral("/read/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, cover_bytes());

    // Only requests to the site are listed here, in order; the cover went to the image host and is
    // checked on its own below.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/txt/1234.html"), QStringLiteral("/read/1234/")}));
    // This Referer is a fixed address: the book was opened without any search, and the search
    // itself posts to /search.html.
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
    // The cover request goes without the site's Host, so this check makes sure that the list
    // request carries it again.
    const RecordedRequest list = only(server, QStringLiteral("/read/1234/"));
    EXPECT_EQ(list.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(list.header(QStringLiteral("Host")), server.host());
}

TEST_F(CaimogeTest, TheCoverCountsWhateverItsStatus) {
    // The body of the 404 answer is taken as the cover without a look at the status. Chapters and
    // the whole book differ: there a 404 counts as a failure.
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, cover_bytes()));
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());
}

TEST_F(CaimogeTest, BookPagesLackingWhatIsReadFail) {
    // Each case spoils one thing the reader looks for: the dash that ends the name of the latest
    // chapter, the id of the link to the chapter list, or the title property. The rest of the page
    // stays whole.
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"latest chapter without a dash", " - 03-28</li>", " 三月二十八日</li>"},
        {"no chapter list link", "id=\"pdu\"", "id=\"pdu2\""},
        {"no title", "property=\"og:title\"", "property=\"og:name\""},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/txt/1234.html"),
                     Answer::bytes(site_gbk_page(QStringLiteral("book.html"),
                                                 {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}})));
        LogCapture log;
        const std::optional<BookAnswer> answer = adapter()->read_online(book);
        // The failure is carried inside the answer, in info, so the answer itself must still be
        // there.
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->info.ok()) << c.name;
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
    }
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(CaimogeTest, ChapterTextIsTheContentMarkupAndTheJumpLinksCountOnlyForChapters) {
    // The reading window gets the markup of the whole content, with the notice paragraph and the
    // stray closing tag after the div, while a saved chapter keeps only the text of the first
    // paragraph.
    const QString content = QStringLiteral(
        "<div id=\"content\"><p>　　第%1章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。<br/>\n"
        "　　第二段，少年背起行囊，向着远方的归途走去。<br/>\n</p><p>本章未完，请记住本站网址，方便下次阅读。</p>"
        "</div></br>");
    // A link back to the list gives an empty string, so chapter 1 has no previous and chapter 3 no
    // next. In the last case the link still leads to chapter 3, but its text is no longer exactly
    // the expected words, so it is not taken as a move.
    const struct {
        const char* name;
        int n;
        Fills replacements;
        const char* previous;
        const char* next;
    } cases[] = {
        {"middle", 2, {}, "/read/1234/1.html", "/read/1234/3.html"},
        {"first links back to the list", 1, {}, "", "/read/1234/2.html"},
        {"last links back to the list", 3, {}, "/read/1234/2.html", ""},
        {"link text not exactly the move",
         2,
         {{QStringLiteral(" 下一章 "), QStringLiteral("下一章节")}},
         "/read/1234/1.html",
         ""},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/read/1234/%1.html").arg(c.n),
                     Answer::bytes(chapter_page(c.n, 3, c.replacements)));
        // Chapter 2 is asked for in the first and the last case, so without clearing, only() would
        // find two requests for it.
        server.clear_requests();
        const QString link = QStringLiteral("/read/1234/%1.html").arg(c.n);
        // The title passed in matches no chapter; the check on page.title below shows that the
        // title is read from the page.
        const auto answer = adapter()->read_content({QStringLiteral("采墨阁"), link, QStringLiteral("第章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.name;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.name;
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.n));
        EXPECT_EQ(page.text, content.arg(c.n));
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(page.source, QStringLiteral("采墨阁"));
        EXPECT_EQ(only(server, link).header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234/"));
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_chapter(int n) {
    // The saved form of one chapter: a title line with one break on each side, one more break
    // before it and two after it, then the text and a closing break. Both %1 markers in a title
    // are filled by the one arg call, so n = 2 gives 第2章 标题2.
    return QStringLiteral("\n\n第%1章 标题%1\n\n\n　　第%1章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n"
                          "　　第二段，少年背起行囊，向着远方的归途走去。\n\n")
        .arg(n);
}

TEST_F(CaimogeTest, NewestChaptersFromTheListPageOldestFirst) {
    // With three chapters in the list, asking for 2 starts at chapter 2, asking for 3 starts at
    // chapter 1, and asking for 5 takes the three there are.
    const struct {
        int chapter;
        int first;
    } cases[] = {{2, 2}, {3, 1}, {5, 1}};
    for (const auto& c : cases) {
        sinks.texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, c.chapter);
        ASSERT_TRUE(result.ok) << c.chapter;
        QString expected;
        for (int n = c.first; n <= 3; ++n)
            expected += saved_chapter(n);
        // The name holds the number asked for, so the last case writes three chapters to a file
        // named for five. The newest chapters are saved as UTF-8, unlike the whole book.
        EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter))), expected);
        // The size counts encoded bytes, not characters.
        EXPECT_EQ(result.size, expected.toUtf8().size());
        EXPECT_EQ(result.cover, cover_bytes());
        EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 标题3下载完成"));
        EXPECT_TRUE(sinks.errors.isEmpty());
    }
}

TEST_F(CaimogeTest, NewestChaptersRequestsAndPauses) {
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book, 2).ok);

    // Chapter 1 is not requested: the selection is made from the list before any chapter is
    // fetched.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/txt/1234.html"), QStringLiteral("/read/1234/"),
                                      QStringLiteral("/read/1234/2.html"), QStringLiteral("/read/1234/3.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(only(server, QStringLiteral("/read/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/txt/1234.html"));
    for (int n : {2, 3})
        EXPECT_EQ(only(server, QStringLiteral("/read/1234/%1.html").arg(n)).header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/read/1234/"));
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 3); // after the book page, then after every chapter
    for (int pause : pauses)
        EXPECT_LE(pause, 500);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第2章 标题2下载完成"), QStringLiteral("第3章 标题3下载完成")}));
}

TEST_F(CaimogeTest, ANon200ChapterIsPassedOver) {
    // A missing chapter does not end the download. Its failure goes to the same sink as the
    // progress messages, the result stays ok, and the file closes up without a gap between
    // chapters 1 and 3.
    server.route(QStringLiteral("/read/1234/2.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第1章 标题1下载完成"),
                                        QStringLiteral("第2章 标题2下载失败：status_code=404"),
                                        QStringLiteral("第3章 标题3下载完成")}));
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))),
              saved_chapter(1) + saved_chapter(3));
}

TEST_F(CaimogeTest, AnEmptyChapterListHasNoChapters) {
    // Here an empty list is an error, since nothing could be saved. The message names the five
    // chapters asked for.
    server.route(QStringLiteral("/read/1234/"), site_file(QStringLiteral("list_empty.html")));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

// GBK text longer than one piece, so characters straddle the pieces.
QByteArray gbk_book() {
    QString text;
    for (int line = 1; text.size() < 3000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line);
    return gbk(text);
}

TEST_F(CaimogeTest, WholeBookFromTheDownloadHostWrittenAsGbkText) {
    const QByteArray body = gbk_book();
    // A byte that is no GBK, put between two lines, is dropped; the rest comes through whole across the 1024-byte
    // pieces.
    const int between_lines = body.indexOf("\r\n", 1500) + 2;
    const QByteArray sent = body.left(between_lines) + QByteArray("\xFF", 1) + body.mid(between_lines);
    // The number 1234 comes from the address of the book, and the title is percent-encoded as
    // UTF-8 even though the file itself is GBK.
    const QString target = QStringLiteral("/all/1234/%E6%98%9F%E6%B2%B3%E5%B0%BD%E5%A4%B4.txt");
    down.route(target, Answer::bytes(sent, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book);

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    // The count covers the bytes received, including the dropped one, so it is one more than the
    // size of the saved file.
    EXPECT_EQ(result.bytes, sent.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, cover_bytes());
    // Progress is given in units of 1024 * 1024 bytes, and the last number must cover the whole
    // transfer.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), sent.size() / 1048576.0);

    // The chapter list is not fetched for a whole book, and the page named as Referer below is not
    // requested either.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/txt/1234.html")});
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search"));
    const RecordedRequest file = down.requests().value(0);
    EXPECT_EQ(file.target(), target);
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/down/1234.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

TEST_F(CaimogeTest, TheTitleStaysOnePathSegment) {
    // The slash is sent as %2F and the colon as %3A. A plain slash would split the title into two
    // path segments and ask for a different address.
    down.route(QStringLiteral("/all/1234/%E6%98%9F%E6%B2%B3%2F%E5%BD%92%3A%E9%80%94.txt"),
               Answer::bytes(gbk(QStringLiteral("星河归途"))));
    // The book page still says 星河尽头, so the request shows that the title in the address is taken
    // from the BookRef and not from the page.
    BookRef slashed = book;
    slashed.title = QStringLiteral("星河/归:途");
    const DownloadResult result = adapter()->download(folder.path(), slashed);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // On disk the same two characters each become an underscore, a separate rule from the escaping
    // in the address.
    EXPECT_EQ(file_bytes(QStringLiteral("星河_归_途.txt")), gbk(QStringLiteral("星河归途")));
}

TEST_F(CaimogeTest, ARefusedBookNamesTheStatus) {
    // The capture has to exist before the call, or the log line checked below would be missed.
    LogCapture log;
    const DownloadResult result = adapter()->download(folder.path(), book); // no route: 404
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    // A refused download leaves no file behind, not even an empty one; file_bytes reports that
    // with this marker.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
