/*
 * Drives the XQishu adapter against three local servers, for the site, its reading host and its
 * download host, and checks both the requests it sends and the results it gives. The fixture
 * points the source's settings at these servers, routes GBK pages on them and resets two of the
 * settings afterwards. Whole runs of search, newest chapters and whole book go through adapter(),
 * while the page readers are called on the concrete XQishu with an already parsed page. Expected
 * hits, chapter text and the book with the site's lines are defined once and shared, so a changed
 * sample page needs its expectation changed as well.
 */
#include "DownSource/XQishu.h"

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
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

const QString kKey = QStringLiteral("XQishu_search_id");
// The query 星河 stands in keyboard as percent-encoded GBK, two bytes per character. The form is
// compared as one string, so the order of the fields counts too.
const QString kFirstForm =
    QStringLiteral("show=title%2Cbookwriter&tbname=book&tempid=1&keyboard=%D0%C7%BA%D3&Submit22=%CB%D1%CB%F7");
// The title 星河尽头 as percent-encoded UTF-8, three bytes per character, unlike the GBK of the search
// form.
const QString kTitleTarget = QStringLiteral("/txt/%E6%98%9F%E6%B2%B3%E5%B0%BD%E5%A4%B4.txt");

// The two hits of search.html.
const SearchHit kFirstHit{
    QStringLiteral("/txt/1234.html"), QStringLiteral("新奇书网"), QStringLiteral("星河尽头"),   QString(),
    QStringLiteral("吴小舟"),         QStringLiteral("2.35 MB"),  QStringLiteral("2026-03-28"), QString()};
// The slash and the colon in the title, and the blank in the author, must come through the search
// unchanged. They are replaced only when a title becomes a file name, as
// TheTitleStaysOnePathSegment shows.
const SearchHit kSecondHit{
    QStringLiteral("/txt/88.html"), QStringLiteral("新奇书网"), QStringLiteral("星河/归:途"), QString(),
    QStringLiteral("李 白"),        QStringLiteral("1.18 MB"),  QStringLiteral("2023-05-01"), QString()};

// The site, its reading host and its download host are three servers, so each request's "Host" shows which host
// it was meant for.
class XQishuTest : public test_support::SiteTest {
protected:
    // Only url is named here. The reading and download servers are members of this class, built
    // after the base class, so their addresses can be set no earlier than SetUp().
    XQishuTest() : SiteTest(QStringLiteral("XQishu"), {QStringLiteral("url")}) {}
    // The base class is set up first, then the two further addresses and the routes. The download
    // host gets no route here: each whole-book test adds its own, and the refused-book test relies
    // on the 404 that results.
    void SetUp() override {
        SiteTest::SetUp();
        test_support::point_source(class_key(), QStringLiteral("down_url"), down.base_url());
        test_support::point_source(class_key(), QStringLiteral("read_url"), reading.base_url());
        // The posted first search and the later result pages are answered with the same page, so a
        // test can ask for either kind and expect the same two hits.
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"),
                     Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/e/search/result/index.php"), Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/txt/1234.html"), Answer::bytes(page(QStringLiteral("book.html"))));
        reading.route(QStringLiteral("/1234/"), Answer::bytes(page(QStringLiteral("catalog.html"))));
        for (int n = 1; n <= 3; ++n)
            reading.route(QStringLiteral("/1234/%1.html").arg(n), Answer::bytes(chapter(n)));
    }
    // The settings live outside the fixture, so they are set back to a null string before the
    // servers they name are destroyed with it. Otherwise a later test could be sent to an address
    // where nothing listens.
    void TearDown() override {
        test_support::point_source(class_key(), QStringLiteral("down_url"), QString());
        test_support::point_source(class_key(), QStringLiteral("read_url"), QString());
        SiteTest::TearDown();
    }

    // The caller's fills stand ahead of {read} in the list, and chapter() likewise puts them ahead
    // of {n}. Some of them look for template text such as 第{n}章, which can be found only while {n}
    // has not yet been filled in.
    QByteArray page(const QString& name, const Fills& more = {}) const {
        return site_gbk_page(name, more + Fills{{QStringLiteral("{read}"), reading.base_url()}});
    }
    QByteArray chapter(int n, const Fills& more = {}) const {
        return page(QStringLiteral("chapter.html"), more + Fills{{QStringLiteral("{n}"), QString::number(n)}});
    }
    // Keeps the order of requests(), which the newest-chapters test needs to see that the catalog
    // is asked for before the chapters.
    QStringList targets_of(const FixtureServer& host) const {
        QStringList all;
        for (const RecordedRequest& request : host.requests())
            all << request.target();
        return all;
    }
    // With no matching request, value(0) gives an empty record instead of reading past the list,
    // so the test reports a wrong count and goes on.
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    FixtureServer reading;
    FixtureServer down;
    // Agrees with kFirstHit in address, title, author and site name. The address leads to the
    // routed book page and the title to kTitleTarget, so changing either breaks the routes that
    // tests rely on.
    const BookRef book{QStringLiteral("/txt/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("新奇书网")};
};

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    return Page::parse(decode_detected(gbk_bytes).value());
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(XQishuTest, FirstPagesPostTheFormLaterPagesAskForTheSearchId) {
    // Callers count pages from 1, the site's links from 0: page 3 is asked for as page=2. Pages 0
    // and 1 both post the form, even when a search id is known. Later pages take the id from this
    // site's own key, ignoring ZhaiNan_search_id, and send searchid=0 when there is none.
    const struct {
        int page;
        ExtendParam extend_param;
        const char* method;
        QString target;
        QString body;
    } cases[] = {
        {0, {}, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {1, {{kKey, 37}}, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {3,
         {{kKey, 37}, {QStringLiteral("ZhaiNan_search_id"), 5}},
         "GET",
         QStringLiteral("/e/search/result/index.php?page=2&searchid=37"),
         QString()},
        {2, {}, "GET", QStringLiteral("/e/search/result/index.php?page=1&searchid=0"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Drops the requests of the case before, so that the count of one below belongs to this
        // case alone.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, c.extend_param);
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QString::fromLatin1(c.method));
        EXPECT_EQ(request.target(), c.target);
        EXPECT_EQ(QString::fromLatin1(request.body), c.body);
        // Expected on the GET requests as well as on the posted form, and it names UTF-8 although
        // the form's text is GBK.
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
    }
}

// The last link on the page says page=4, counted from 0, hence 5 pages. The search id goes back to
// the caller in extras, from where the next search can take it.
TEST_F(XQishuTest, SearchGivesTheResultsTheLastPageAndTheSearchId) {
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 3, {{kKey, 37}});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits(), (SearchHits{kFirstHit, kSecondHit}));
    EXPECT_EQ(answer.last, 5);
    EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 37}}));
    EXPECT_EQ(log.lines().first(),
              QStringLiteral("--->书源：新奇书网，搜索：星河，分页：3，扩展参数：{'XQishu_search_id': 37}"));
}

TEST_F(XQishuTest, TheMapIsAnsweredAlsoWithoutHitsOrPageLinks) {
    // hits and failed are independent. A bad page number still keeps both hits but logs a failure,
    // a missing result box is a normal answer without hits, and a name that cannot be encoded
    // fails before a request is sent.
    const struct {
        const char* name;
        QByteArray page;
        QString query;
        bool hits;
        bool failed;
    } cases[] = {
        {"no result box", page(QStringLiteral("search_none.html")), QStringLiteral("星河"), false, false},
        {"no page links: a learned id is replaced by 0",
         page(QStringLiteral("search.html"), {{QStringLiteral("class=\"tspage\""), QStringLiteral("class=\"pages\"")}}),
         QStringLiteral("星河"), true, false},
        {"a page number that is none",
         page(QStringLiteral("search.html"), {{QStringLiteral("page=4&amp;"), QStringLiteral("page=x&amp;")}}),
         QStringLiteral("星河"), true, true},
        // A character GB2312 lacks: nothing is asked for at all.
        {"name outside GB2312", page(QStringLiteral("search.html")), QStringLiteral("星河😀"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fixture's route for the form. Page 0 is searched below, so this is the
        // route that answers.
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"), Answer::bytes(c.page));
        server.clear_requests();
        LogCapture log;
        const SearchAnswer answer = adapter()->search(c.query, 0, {{kKey, 37}});
        // In all four cases the caller gets last page 1 and id 0, although 37 was passed in, so an
        // old id is not carried into the next search.
        EXPECT_EQ(answer.last, 1);
        EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 0}}));
        EXPECT_EQ(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")), c.failed);
        if (c.hits) {
            ASSERT_TRUE(answer.has_hits());
            EXPECT_EQ(answer.hits(), (SearchHits{kFirstHit, kSecondHit}));
        } else if (c.failed) {
            // A failure gives an empty list of hits, whereas a search that found nothing gives no
            // list but a message. Callers can tell the two apart by has_hits().
            ASSERT_TRUE(answer.has_hits());
            EXPECT_TRUE(answer.hits().isEmpty());
            EXPECT_TRUE(server.requests().isEmpty());
        } else {
            ASSERT_FALSE(answer.has_hits());
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
        }
    }
}

// Both calls must give no value and must do so without a request to the site or to the reading
// host.
TEST_F(XQishuTest, BooksAreNotReadOnline) {
    EXPECT_FALSE(adapter()->read_online(book).has_value());
    EXPECT_FALSE(
        adapter()->read_content({QStringLiteral("新奇书网"), QStringLiteral("/1234/1.html"), QString()}).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(reading.requests().isEmpty());
}

// ---- reading the pages -------------------------------------------------------------------------------------

enum class Links { Read, None, Fail };

// Links tells what page_links() should do: Read gives values, None an empty optional, Fail an
// exception. last and search_id are compared only for Read, so the other cases fill them with 0.
struct ResultPageCase {
    const char* name;
    const char* page;
    Fills fills;
    SearchHits hits;
    Links links;
    int last;      // when read
    int search_id; // when read
};

class XQishuResultPage : public XQishuTest, public ::testing::WithParamInterface<ResultPageCase> {};

TEST_P(XQishuResultPage, ReadsTheHitsAndThePageLinks) {
    const ResultPageCase& c = GetParam();
    const std::unique_ptr<XQishu> site = adapter_as<XQishu>();
    // result_hits() and page_links() are called on the concrete class, so the adapter is fetched
    // as XQishu. The assertion stops the test before a null pointer is used.
    ASSERT_TRUE(site);
    const Page results = parsed(page(QString::fromUtf8(c.page), c.fills));
    // Checked before the links, so the case with the bad page number also proves that the hits can
    // be read from a page whose links cannot.
    EXPECT_EQ(site->result_hits(results), c.hits);
    if (c.links == Links::Fail) {
        EXPECT_THROW(site->page_links(results), std::runtime_error);
        return;
    }
    const std::optional<XQishu::PageLinks> links = site->page_links(results);
    // Must be fatal: if a value turned up where none was expected, the comparisons below would
    // only add misleading failures.
    ASSERT_EQ(links.has_value(), c.links == Links::Read);
    if (links) {
        EXPECT_EQ(links->last, c.last);
        EXPECT_EQ(links->search_id, c.search_id);
    }
}

// GoogleTest allows only letters, digits and underscores in the name of a parameterized test, so
// these case names have no blanks, unlike those in the loops of other tests.
INSTANTIATE_TEST_SUITE_P(Pages, XQishuResultPage,
                         ::testing::Values(
                             // The last link names page 4 counted from 0: five result pages.
                             ResultPageCase{"Results", "search.html", {}, {kFirstHit, kSecondHit}, Links::Read, 5, 37},
                             ResultPageCase{"NoResultBox", "search_none.html", {}, {}, Links::None, 0, 0},
                             ResultPageCase{"NoPageLinks",
                                            "search.html",
                                            {{QStringLiteral("class=\"tspage\""), QStringLiteral("class=\"pages\"")}},
                                            {kFirstHit, kSecondHit},
                                            Links::None,
                                            0,
                                            0},
                             ResultPageCase{"APageNumberThatIsNone",
                                            "search.html",
                                            {{QStringLiteral("page=4&amp;"), QStringLiteral("page=x&amp;")}},
                                            {kFirstHit, kSecondHit},
                                            Links::Fail,
                                            0,
                                            0}),
                         ByName());

// One unreadable size makes the whole reading throw. The hit is neither skipped nor returned with
// an empty size, so the good hit beside it is lost as well.
TEST_F(XQishuTest, ASizeThatIsNoNumberFailsTheResults) {
    const std::unique_ptr<XQishu> site = adapter_as<XQishu>();
    ASSERT_TRUE(site);
    const Page results =
        parsed(page(QStringLiteral("search.html"), {{QStringLiteral("1234567字"), QStringLiteral("很多字")}}));
    EXPECT_THROW(site->result_hits(results), std::runtime_error);
}

// Reduces the chapters to address and title, the two values the catalog test compares, in
// unchanged order.
ChapterEntries entries_of(const QList<TakenChapter>& taken) {
    ChapterEntries entries;
    for (const TakenChapter& chapter : taken)
        entries.append({chapter.href, chapter.title});
    return entries;
}

// A page without a catalog gives the same empty list as an empty catalog, not an exception. The
// reader alone therefore cannot tell a wrong page from a book without chapters.
TEST_F(XQishuTest, ReadsTheCatalogsEntries) {
    const std::unique_ptr<XQishu> site = adapter_as<XQishu>();
    ASSERT_TRUE(site);
    const struct {
        const char* name;
        const char* page;
        ChapterEntries entries;
    } cases[] = {
        {"catalog",
         "catalog.html",
         {{QStringLiteral("/1234/1.html"), QStringLiteral("第1章 标题1")},
          {QStringLiteral("/1234/2.html"), QStringLiteral("第2章 标题2")},
          {QStringLiteral("/1234/3.html"), QStringLiteral("第3章 标题3")}}},
        {"empty catalog", "catalog_empty.html", {}},
        {"a page without a catalog", "book.html", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries_of(site->catalog_entries(parsed(page(QString::fromUtf8(c.page))))), c.entries) << c.name;
}

// Begins with two full-width blanks, which are kept as indentation, and holds &amp; undecoded
// because the saved text keeps it that way.
const QString kSecondParagraph = QStringLiteral("　　第二段，少年背起行囊&amp;向着远方的归途走去。");

// With read false, saved_chapter_of() must throw, and title_line and text go unused.
struct ChapterCase {
    const char* name;
    Fills fills;
    bool read;
    QString title_line;
    QString text;
};

class XQishuSavedChapter : public XQishuTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(XQishuSavedChapter, ReadsTheChapterAsSaved) {
    const ChapterCase& c = GetParam();
    const std::unique_ptr<XQishu> site = adapter_as<XQishu>();
    ASSERT_TRUE(site);
    // The page is always chapter 2, so fills that mention {n} and the expected texts have to agree
    // with that number.
    const Page chapter_page = parsed(chapter(2, c.fills));
    const QString entry_title = QStringLiteral("第2章 标题2");
    if (!c.read) {
        EXPECT_THROW(site->saved_chapter_of(chapter_page, entry_title), std::runtime_error);
        return;
    }
    // auto: the record's type is one only adapters name.
    const auto saved = site->saved_chapter_of(chapter_page, entry_title);
    EXPECT_EQ(saved.title_line, c.title_line);
    EXPECT_EQ(saved.text, c.text);
    EXPECT_EQ(saved.closing, QStringLiteral("\n"));
    // The name for the progress message is the title passed in from the catalog, while title_line
    // is cut from the page's own heading. They happen to be equal in the cases that are read.
    EXPECT_EQ(saved.done_name, entry_title);
}

// The heading 星河尽头 第2章 标题2 loses its first five characters, the book title and a blank, and
// becomes 第2章 标题2. The heading 星河尽头 终章 has no 第 to start from, so that chapter is refused. In the
// second case two no-break spaces turn into two plain blanks, while the full-width blanks of the
// first paragraph stay.
INSTANTIATE_TEST_SUITE_P(
    Pages, XQishuSavedChapter,
    ::testing::Values(
        // The title from its first "第"; line breaks for <br/>; "&amp;" stays as the page writes it.
        ChapterCase{"Chapter",
                    {},
                    true,
                    QStringLiteral("第2章 标题2"),
                    QStringLiteral("　　第2章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n") + kSecondParagraph},
        // No-break spaces, written either way, become blanks.
        ChapterCase{
            "NoBreakSpaces",
            {{QStringLiteral("<br/>　　第二段"), QStringLiteral("<br/>&nbsp;&#160;第二段")}},
            true,
            QStringLiteral("第2章 标题2"),
            QStringLiteral("　　第2章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n  第二段，少年背起行囊&amp;"
                           "向着远方的归途走去。")},
        ChapterCase{"ATitleWithoutChapterMark",
                    {{QStringLiteral("星河尽头 第{n}章 标题{n}</h1>"), QStringLiteral("星河尽头 终章</h1>")}},
                    false,
                    QString(),
                    QString()}),
    ByName());

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_chapter(int n) {
    // One arg() call fills all three places marked %1. The layout is a line break, the title, an
    // empty line, the text and a closing line break, so chapters can simply be joined.
    return QStringLiteral("\n第%1章 标题%1\n\n　　第%1章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n").arg(n) +
           kSecondParagraph + QStringLiteral("\n");
}

// The catalog lists chapters 1 to 3 and two are asked for, so 2 and 3 are saved in reading order.
TEST_F(XQishuTest, NewestChaptersFromTheReadingHostOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 2);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    const QString expected = saved_chapter(2) + saved_chapter(3);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")), expected);
    // The size is in bytes of UTF-8, not in characters; most of this text takes three bytes per
    // character.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第2章 标题2下载完成"), QStringLiteral("第3章 标题3下载完成")}));

    EXPECT_EQ(targets(), QStringList{QStringLiteral("/txt/1234.html")});
    const RecordedRequest book_page = only(server, QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(book_page.header(QStringLiteral("Referer")), base() + QStringLiteral("/e/search/result/"));
    EXPECT_EQ(book_page.header(QStringLiteral("Host")), server.host());
    // Chapter 1 must not appear: the newest chapters are picked from the catalog before any
    // chapter page is loaded.
    EXPECT_EQ(targets_of(reading),
              (QStringList{QStringLiteral("/1234/"), QStringLiteral("/1234/2.html"), QStringLiteral("/1234/3.html")}));
    const RecordedRequest catalog = only(reading, QStringLiteral("/1234/"));
    // Each request names the page before it as its referer: the search results for the book page,
    // the book page for the catalog, the catalog for the chapters. The step from book page to
    // catalog crosses hosts, so the referer belongs to the site and the host to the reading
    // server.
    EXPECT_EQ(catalog.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(catalog.header(QStringLiteral("Host")), reading.host());
    for (int n : {2, 3}) {
        const RecordedRequest chapter = only(reading, QStringLiteral("/1234/%1.html").arg(n));
        EXPECT_EQ(chapter.header(QStringLiteral("Referer")), reading.base_url() + QStringLiteral("/1234/"));
        EXPECT_EQ(chapter.header(QStringLiteral("Host")), reading.host());
    }
}

// The two failures are reported in different places. A refused request, here 404, goes to the
// texts among the progress messages, while a page that cannot be read goes to the errors. Chapter
// 3 alone is enough for the run to succeed, and the file name still has the 3 that were asked for.
TEST_F(XQishuTest, AChapterThatFailsOrIsRefusedIsPassedOver) {
    reading.route(QStringLiteral("/1234/1.html"), Answer::status(404));
    reading.route(QStringLiteral("/1234/2.html"),
                  Answer::bytes(chapter(
                      2, {{QStringLiteral("星河尽头 第{n}章 标题{n}</h1>"), QStringLiteral("星河尽头 终章</h1>")}})));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第1章 标题1下载失败：status_code=404"),
                                        QStringLiteral("第3章 标题3下载完成")}));
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载第2章 标题2失败：")));
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved_chapter(3));
}

// Unlike single failed chapters, a catalog without entries fails the whole run. The message
// repeats the number asked for, 5.
TEST_F(XQishuTest, AnEmptyCatalogHasNoChapters) {
    reading.route(QStringLiteral("/1234/"), Answer::bytes(page(QStringLiteral("catalog_empty.html"))));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book, 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

// A GBK book of several 1024-byte pieces in which some lines name the site, one of them across two pieces.
struct SiteBook {
    // sent is what the server delivers, kept what must be on disk afterwards, and dropped the
    // expected log lines in order, without their line ends.
    QByteArray sent;
    QByteArray kept;
    QStringList dropped;
};

SiteBook site_book() {
    SiteBook book;
    for (int line = 1; book.sent.size() < 4000; ++line) {
        const bool names_site = line % 7 == 3 || (book.sent.size() > 1000 && book.sent.size() < 1024);
        const QString text = names_site ? QStringLiteral("第%1行：本书由新奇书网整理，更多好书请访问本站。").arg(line)
                                        : QStringLiteral("第%1行，星河尽头，少年踏上归途。").arg(line);
        const QByteArray bytes = gbk(text + QStringLiteral("\r\n"));
        book.sent += bytes;
        if (names_site)
            book.dropped << QStringLiteral("delete：") + text;
        else
            book.kept += bytes;
    }
    // The last line has no line end and names the site.
    book.sent += gbk(QStringLiteral("新奇书网 www"));
    // This line can be recognized only when the input ends, since no line break closes it. It
    // tests that the remainder is filtered too and not simply written out.
    book.dropped << QStringLiteral("delete：新奇书网 www");
    return book;
}

TEST_F(XQishuTest, WholeBookByTitleFromTheDownloadHostWithoutTheSitesLines) {
    const SiteBook sample = site_book();
    down.route(kTitleTarget, Answer::bytes(sample.sent, QStringLiteral("text/plain")));
    LogCapture log;
    const DownloadResult result = adapter()->download(folder_path(), book);

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Compared as bytes, so the lines that stay must keep their \r\n.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), sample.kept);
    EXPECT_EQ(result.bytes, sample.sent.size()); // counted before the lines were dropped
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_FALSE(result.cover.has_value());
    ASSERT_FALSE(sinks.numbers.isEmpty());
    // Progress is reported in units of 1048576 bytes and, like result.bytes, counts what was
    // received, not what was kept.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), sample.sent.size() / 1048576.0);
    QStringList deleted;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("delete：")))
            deleted << line;
    // The log must name each dropped line once and in order, including the one cut by a piece
    // boundary and the one without a line end.
    EXPECT_EQ(deleted, sample.dropped);

    EXPECT_TRUE(server.requests().isEmpty()); // no page is read first
    const RecordedRequest file = only(down, kTitleTarget);
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    // The referer is the book's page even though that page was not requested; it can be built from
    // the address in the BookRef alone.
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
}

// In the address the slash is sent as %2F and the colon as %3A, since a plain slash would split
// the title into two path segments. In the file name both become an underscore, giving 星河_归_途.txt.
TEST_F(XQishuTest, TheTitleStaysOnePathSegment) {
    down.route(QStringLiteral("/txt/%E6%98%9F%E6%B2%B3%2F%E5%BD%92%3A%E9%80%94.txt"),
               Answer::bytes(gbk(QStringLiteral("星河归途\n"))));
    BookRef slashed = book;
    slashed.title = QStringLiteral("星河/归:途");
    ASSERT_TRUE(adapter()->download(folder_path(), slashed).ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河_归_途.txt")), gbk(QStringLiteral("星河归途\n")));
}

TEST_F(XQishuTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    // The status ends up in the user's error message as well as in the log, each with its own
    // wording.
    EXPECT_FALSE(adapter()->download(folder_path(), book).ok); // no route: 404
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
}

// ---- the line filter on its own -----------------------------------------------------------------------------

TEST(LineDroppingWriter, CutsLinesAcrossPiecesOfAnySize) {
    const SiteBook sample = site_book();
    // Size 1 cuts every two-byte character. Size 2 does so too from the second line on, because
    // the first line is 33 bytes long. 7 and 1024 cut at changing places, and 100000 hands over
    // the whole book at once. The result must be the same for all of them.
    for (int size : {1, 2, 7, 1024, 100000}) {
        LineDroppingWriter writer(QStringLiteral("新奇书网"));
        QByteArray written;
        // The last piece is usually shorter than size, so its length is limited to what is left.
        for (int at = 0; at < sample.sent.size(); at += size)
            written += writer.piece(sample.sent.constData() + at, std::min(size, int(sample.sent.size()) - at));
        // finish() has to follow the last piece, as it settles the line still without a line end.
        // Here that line names the site, so it must not show up in the result.
        written += writer.finish();
        EXPECT_EQ(written, sample.kept) << size;
    }
}

} // namespace
