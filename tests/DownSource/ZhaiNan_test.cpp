/*
 * Runs the ZhaiNan adapter against fixture servers and checks both what it returns and what it
 * asks for. A request goes from the adapter to the site, reading or download server, which answers
 * with a canned GBK page; the tests then compare the hits, files and sink messages with the
 * recorded method, target and headers. The fixture points the three addresses and sets the default
 * routes, and a test that needs another page replaces a route before it calls the adapter. A
 * parameterised suite skips the network and feeds parsed pages straight to the two result-page
 * readers.
 */
#include "DownSource/ZhaiNan.h"

#include "Adapter/Charset.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

using test_support::Answer;
using test_support::ByName;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::gbk_page;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// The key under which a search hands back the site's search id in its extras, and under which the
// caller passes it in again for later pages.
const QString kKey = QStringLiteral("ZhaiNan_search_id");
// The form expected for the term "星河 /1": the term goes out as percent-encoded UTF-8, with the
// space as %20 and not "+", while the slash stays as it is. The commas inside the show field are
// %2C.
const QString kFirstForm = QStringLiteral("show=title%2Csoftsay%2Csoftwriter&keyboard=%E6%98%9F%E6%B2%B3%20/1"
                                          "&Submit22=&tbname=download&tempid=1");

// The two hits of search.html; the author is read from the address of the author link, not its text.
const SearchHit kFirstHit{QStringLiteral("/txt/1234.html"),
                          QStringLiteral("宅男小说网"),
                          QStringLiteral("星河尽头"),
                          QString(),
                          QStringLiteral("吴小舟"),
                          QString(),
                          QString(),
                          QString()};
// The author "libai" comes from the link /zuozhe/libai.html. The title keeps its slash and colon,
// so a hit carries the title as the site gives it, not in a form fit for a file name.
const SearchHit kSecondHit{QStringLiteral("/txt/88.html"),
                           QStringLiteral("宅男小说网"),
                           QStringLiteral("星河/归:途"),
                           QString(),
                           QStringLiteral("libai"),
                           QString(),
                           QString(),
                           QString()};

// The reading host is the one 新奇书网 uses, so its pages serve here too. The site, the reading host and the
// download host are three servers, so each request's "Host" shows which host it was meant for.
class ZhaiNanTest : public test_support::SiteTest {
protected:
    ZhaiNanTest() : SiteTest(QStringLiteral("ZhaiNan"), {QStringLiteral("url")}) {}
    void SetUp() override {
        // The base set-up goes first, and the routes are added to its server afterwards.
        SiteTest::SetUp();
        test_support::point_source(class_key(), QStringLiteral("down_url"), down.base_url());
        test_support::point_source(class_key(), QStringLiteral("read_url"), reading.base_url());
        // The same search.html answers the first-page POST and the later-page GET, so a test on
        // either way sees the same two hits.
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"),
                     Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/search-2-37.html"), Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/txt/1234.html"), Answer::bytes(page(QStringLiteral("book.html"))));
        reading.route(QStringLiteral("/1234/"), Answer::bytes(reading_page(QStringLiteral("catalog.html"))));
        // Three chapters come from one template, with {n} replaced by the chapter number. The
        // newest is therefore chapter 3, which the newest-chapters test relies on.
        for (int n = 1; n <= 3; ++n)
            reading.route(QStringLiteral("/1234/%1.html").arg(n),
                          Answer::bytes(reading_page(QStringLiteral("chapter.html"),
                                                     {{QStringLiteral("{n}"), QString::number(n)}})));
    }
    // The two addresses are set by class key, not held in the fixture, so they are replaced here
    // before the servers behind them are destroyed with this object.
    void TearDown() override {
        test_support::point_source(class_key(), QStringLiteral("down_url"), QString());
        test_support::point_source(class_key(), QStringLiteral("read_url"), QString());
        SiteTest::TearDown();
    }

    Fills read_fill() const { return {{QStringLiteral("{read}"), reading.base_url()}}; }
    QByteArray page(const QString& name, const Fills& more = {}) const {
        // The case's own fills stand before the {read} fill. One test replaces the text
        // "{read}/1234/", which can be found only as long as the placeholder has not been filled
        // in.
        return site_gbk_page(name, more + read_fill());
    }
    // A page of the reading host, whose fixtures are 新奇书网's.
    QByteArray reading_page(const QString& name, const Fills& more = {}) const {
        return gbk_page(QStringLiteral("XQishu/") + name, more + read_fill());
    }
    // Expects exactly one request to the path and returns it. With none recorded, value(0) gives a
    // default request instead of reading past the list, so the caller's header checks fail
    // normally after the count has been reported.
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    FixtureServer reading;
    FixtureServer down;
    // The same book as the first search hit, with the same address, title, author and source name.
    const BookRef book{QStringLiteral("/txt/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("宅男小说网")};
};

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    // The charset is detected from the bytes and not named here, so a fixture whose charset cannot
    // be recognised shows up at this step, before the page is read.
    return Page::parse(decode_detected(gbk_bytes).value());
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, FirstPagesPostTheUtf8FormLaterPagesGetTheSearchIdsPage) {
    // Pages 0 and 1 both mean the first page. From there the address counts from 0: page 3 with
    // search id 37 becomes /search-2-37.html, since 3 - 1 = 2.
    const struct {
        int page;
        const char* method;
        QString target;
        QString body;
    } cases[] = {
        {0, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {1, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {3, "GET", QStringLiteral("/search-2-37.html"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The server is shared by the three cases, so earlier requests must go before the check
        // for exactly one.
        server.clear_requests();
        // The id 37 is passed in each case, which also shows that the first-page form does not
        // carry it.
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河 /1"), c.page, {{kKey, 37}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QString::fromLatin1(c.method));
        EXPECT_EQ(request.target(), c.target);
        EXPECT_EQ(QString::fromLatin1(request.body), c.body);
        // The form content type is expected on the GET as well, although that request has no body.
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        // Searches send the base address with a trailing slash as Referer, unlike the book page
        // and the file download, which send it bare.
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        ASSERT_TRUE(answer.has_hits());
    }
}

TEST_F(ZhaiNanTest, SearchGivesTheResultsTheLastPageAndTheSearchId) {
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits(), (SearchHits{kFirstHit, kSecondHit}));
    EXPECT_EQ(answer.last, 5);
    // No extras were passed in, so the 37 can only have been read from the page links of the
    // answer.
    EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 37}}));
    EXPECT_EQ(log.lines().first(), QStringLiteral("--->书源：宅男小说网，搜索：星河，分页：0，扩展参数：{}"));
}

// Without usable page links the answer falls back to one page and id 0, even though the caller
// passed in 37. An id kept from an earlier search would lead later pages to the wrong result list.
TEST_F(ZhaiNanTest, TheMapIsAnsweredAlsoWithoutHitsOrPageLinks) {
    const struct {
        const char* name;
        QByteArray page;
        bool hits;
        bool failed;
    } cases[] = {
        {"no results", page(QStringLiteral("search_none.html")), false, false},
        {"no page links: a learned id is replaced by 0",
         page(QStringLiteral("search.html"), {{QStringLiteral("align=\"center\""), QStringLiteral("align=\"right\"")}}),
         true, false},
        {"a page link without dashes",
         page(QStringLiteral("search.html"), {{QStringLiteral("/search-4-37.html"), QStringLiteral("/search.html")}}),
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the route set in SetUp, so the same search gets this case's page.
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"), Answer::bytes(c.page));
        LogCapture log;
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {{kKey, 37}});
        EXPECT_EQ(answer.last, 1);
        EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 0}}));
        // The exception line is logged only for the malformed link. Missing links are a normal
        // answer, and in both cases the hits that were read are still returned.
        EXPECT_EQ(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")), c.failed);
        ASSERT_EQ(answer.has_hits(), c.hits);
        if (c.hits)
            EXPECT_EQ(answer.hits(), (SearchHits{kFirstHit, kSecondHit}));
        else
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    }
}

TEST_F(ZhaiNanTest, BooksAreNotReadOnline) {
    EXPECT_FALSE(adapter()->read_online(book).has_value());
    EXPECT_FALSE(
        adapter()->read_content({QStringLiteral("宅男小说网"), QStringLiteral("/1234/1.html"), QString()}).has_value());
    // Both calls must decline before anything is sent, so neither the site nor the reading host
    // may have seen a request.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(reading.requests().isEmpty());
}

// ---- reading the result pages ------------------------------------------------------------------------------

enum class Outcome { Read, None, Fail };

// One saved page, altered by fills, with the expected result of each reader. For the links, None
// means an empty optional and Fail an exception. A page without results counts as Read with an
// empty hit list, so hits_read is never None.
struct ResultPageCase {
    const char* name;
    const char* page;
    // Applied inside the test body, because the page also needs the reading server's address,
    // which exists only once the fixture has been built.
    Fills fills;
    Outcome hits_read;
    SearchHits hits; // when read
    Outcome links_read;
    int last;      // when read
    int search_id; // when read
};

class ZhaiNanResultPage : public ZhaiNanTest, public ::testing::WithParamInterface<ResultPageCase> {};

// Checks the hits and the page links separately on one page, so a fault in one part is seen not to
// spoil the other: a link without dashes still gives both hits, and a bad author link still gives
// 5 and 37.
TEST_P(ZhaiNanResultPage, ReadsTheHitsAndThePageLinks) {
    const ResultPageCase& c = GetParam();
    const std::unique_ptr<ZhaiNan> site = adapter_as<ZhaiNan>();
    ASSERT_TRUE(site);
    const Page results = parsed(page(QString::fromUtf8(c.page), c.fills));
    if (c.hits_read == Outcome::Fail)
        EXPECT_THROW(site->result_hits(results), std::runtime_error);
    else
        EXPECT_EQ(site->result_hits(results), c.hits);
    if (c.links_read == Outcome::Fail) {
        EXPECT_THROW(site->page_links(results), std::runtime_error);
        // The throw has been checked, and a second call below would throw out of the test.
        return;
    }
    const std::optional<XQishu::PageLinks> links = site->page_links(results);
    ASSERT_EQ(links.has_value(), c.links_read == Outcome::Read);
    if (links) {
        EXPECT_EQ(links->last, c.last);
        EXPECT_EQ(links->search_id, c.search_id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ZhaiNanResultPage,
    ::testing::Values(
        // The last link names page 4 counted from 0: five result pages.
        ResultPageCase{"Results", "search.html", {}, Outcome::Read, {kFirstHit, kSecondHit}, Outcome::Read, 5, 37},
        ResultPageCase{"NoResults", "search_none.html", {}, Outcome::Read, {}, Outcome::None, 0, 0},
        ResultPageCase{"NoPageLinks",
                       "search.html",
                       {{QStringLiteral("align=\"center\""), QStringLiteral("align=\"right\"")}},
                       Outcome::Read,
                       {kFirstHit, kSecondHit},
                       Outcome::None,
                       0,
                       0},
        ResultPageCase{"APageLinkWithoutDashes",
                       "search.html",
                       {{QStringLiteral("/search-4-37.html"), QStringLiteral("/search.html")}},
                       Outcome::Read,
                       {kFirstHit, kSecondHit},
                       Outcome::Fail,
                       0,
                       0},
        ResultPageCase{"AnAuthorLinkWithoutHtml",
                       "search.html",
                       {{QStringLiteral("/zuozhe/libai.html"), QStringLiteral("/zuozhe/libai")}},
                       Outcome::Fail,
                       {},
                       Outcome::Read,
                       5,
                       37}),
    ByName());

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, NewestChaptersFromTheSharedReadingHost) {
    // Asks for one chapter out of three, so chapter 3 is the one expected in the file and in the
    // sink message.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 1);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // The entity &amp; is expected to stay in the saved text as it is, and the count asked for is
    // part of the file name.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新1章.txt")),
              QStringLiteral("\n第3章 标题3\n\n　　第3章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n"
                             "　　第二段，少年背起行囊&amp;向着远方的归途走去。\n"));
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(sinks.texts, QStringList{QStringLiteral("第3章 标题3下载完成")});

    // The book page's Referer is the bare base address.
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")), base());
    const RecordedRequest catalog = only(reading, QStringLiteral("/1234/"));
    EXPECT_EQ(catalog.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(catalog.header(QStringLiteral("Host")), reading.host());
    // Each step names the one before it as Referer: the catalogue names the book page, and the
    // chapter names the catalogue.
    EXPECT_EQ(only(reading, QStringLiteral("/1234/3.html")).header(QStringLiteral("Referer")),
              reading.base_url() + QStringLiteral("/1234/"));
}

TEST_F(ZhaiNanTest, ABookNotOnTheReadingHostHasNoChapters) {
    // The book page now links to an address on the site itself in place of the reading host. The
    // adapter must report that there are no chapters without asking the reading host.
    server.route(QStringLiteral("/txt/1234.html"),
                 Answer::bytes(page(QStringLiteral("book.html"),
                                    {{QStringLiteral("{read}/1234/"), QStringLiteral("/down/1234.html#read")}})));
    LogCapture log;
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book, 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
    EXPECT_TRUE(reading.requests().isEmpty());
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, WholeBookByTitleKeptExactlyAsReceived) {
    QByteArray body;
    // Each line is 44 bytes in GBK: 21 two-byte characters and the line break. The loop stops
    // after 69 lines, at 3036 bytes.
    while (body.size() < 3000)
        body += gbk(QStringLiteral("星河尽头，本书由新奇书网与宅男小说网整理。\r\n"));
    // The title as percent-encoded UTF-8, three bytes for each character, although the file behind
    // the address is GBK.
    const QString target = QStringLiteral("/txt/%E6%98%9F%E6%B2%B3%E5%B0%BD%E5%A4%B4.txt");
    down.route(target, Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book);

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Compared as bytes, so a conversion to UTF-8 or a changed \r\n would fail here; the charset
    // is reported in the result instead.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_FALSE(result.cover.has_value());
    // The file's address is built from the title alone, so the book page is not fetched first.
    EXPECT_TRUE(server.requests().isEmpty());
    const RecordedRequest file = only(down, target);
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base());
}

} // namespace
