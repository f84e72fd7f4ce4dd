/*
 * Checks the TXTxiazai adapter against local servers that hand out GBK fixture pages, so requests,
 * parsed values and written files can be compared exactly. A Spec describes one chapter page; the
 * helpers turn it both into the HTML that is served and into the text expected back, which ties
 * the two sides together. The parameterized tests call the static page readers directly, without a
 * request. The later tests go through adapter() and also look at the requests the servers
 * recorded, the sinks and the log. SetUp routes a complete small book first, and single tests then
 * route one path again to change its answer.
 */
#include "DownSource/TXTxiazai.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::gbk_page;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Put into the {notice} slot by one chapter case only. The expected text of that case does not
// mention it, so the reader has to drop it.
const QString kNotice = QStringLiteral("<p class=\"text-danger text-center mg0\">本站域名已更换，请记住新域名。</p>");
// The raw ">>" matters: the reading window gets it escaped as "&gt;&gt;", while the saved file
// loses " -->>" altogether, including the blank before the arrow.
const QString kGoOn = QStringLiteral("本章未完，点击下一页继续阅读 -->>");

// Chapter and page number both appear in the sentence, so a page that is missing, repeated or out
// of order changes the compared text.
QString first_line(int n, int page) {
    return QStringLiteral("第%1章第%2页，星河在港口的尽头闪烁。").arg(n).arg(page);
}
const QString kSecondLine = QStringLiteral("少年背起行囊走向归途。");

// One page of a chapter of book 1234: chapter 2 runs over 2.html and 2_2.html; chapter 3 is the last.
struct Spec {
    int n;
    int page;
    // Only {2, 1} has a page after it. The link, the link's words and the pointer at the end of
    // the body all follow from this one test, so they cannot disagree.
    bool more() const { return n == 2 && page == 1; }
    QString path() const {
        // The first page carries no page number: {2, 1} gives /book/1234/2.html and {2, 2} gives
        // /book/1234/2_2.html.
        return page == 1 ? QStringLiteral("/book/1234/%1.html").arg(n)
                         : QStringLiteral("/book/1234/%1_%2.html").arg(n).arg(page);
    }
    QString body() const {
        // Each <br/> is followed by a line end in the source as well. reading_piece keeps this
        // markup, and saved_text has to account for both kinds of break.
        return QStringLiteral("\n　　%1<br/>\n<br/>\n　　%2<br/>\n").arg(first_line(n, page), kSecondLine) +
               (more() ? kGoOn : QString());
    }
};
// In reading order. The newest-chapters test builds its expected list of requests from this order,
// so a new page must go in at its place in the book.
const QList<Spec> kPages{{1, 1}, {2, 1}, {2, 2}, {3, 1}};

// Fills the chapter template for one page. The caller's fills stand before the defaults, so a test
// can set {next} or {next_text} itself, or change a piece of the template's own text such as the
// tag line's class.
QByteArray chapter_page(const Spec& spec, const Fills& more = {}) {
    const bool first = spec.page == 1;
    // Default targets by example: {1, 1} leads to 2.html, {2, 1} to 2_2.html, {2, 2} to 3.html,
    // and {3, 1} to the chapter list /book/1234/.
    QString next = spec.n < 3 ? QStringLiteral("/book/1234/%1.html").arg(spec.n + 1) : QStringLiteral("/book/1234/");
    if (spec.more())
        next = QStringLiteral("/book/1234/2_2.html");
    // Only {read_title} carries the page counter, as in "第2章 标题2 (2)"; {active} is the bare title.
    // The previous link has three forms: {2, 1} points to 1.html, {1, 1} to the chapter list, and
    // {2, 2} back to 2.html under the words 上一页.
    const Fills fills{
        {QStringLiteral("{active}"), QStringLiteral("第%1章 标题%1").arg(spec.n)},
        {QStringLiteral("{read_title}"), QStringLiteral("第%1章 标题%1 (%2)").arg(spec.n).arg(spec.page)},
        {QStringLiteral("{notice}"), QString()},
        {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
        {QStringLiteral("{prev}"), first && spec.n > 1 ? QStringLiteral("/book/1234/%1.html").arg(spec.n - 1)
                                   : first             ? QStringLiteral("/book/1234/")
                                                       : QStringLiteral("/book/1234/%1.html").arg(spec.n)},
        {QStringLiteral("{next_text}"), spec.more() ? QStringLiteral("下一页") : QStringLiteral("下一章")},
        {QStringLiteral("{next}"), next},
        {QStringLiteral("{body}"), spec.body()}};
    return gbk_page(QStringLiteral("TXTxiazai/chapter.html"), more + fills);
}

// A page's piece as the reading window gets it: without the tag line, the notice and the large font.
QString reading_piece(const Spec& spec) {
    // A copy is needed because replace() changes the string in place. Only ">>" is escaped; the
    // <br/> tags stay, so the window's text is still HTML.
    QString body = spec.body();
    return QStringLiteral("<div class=\"panel-body\" id=\"htmlContent\" >") +
           body.replace(QStringLiteral(">>"), QStringLiteral("&gt;&gt;")) + QStringLiteral("</div></br>");
}

// A page's text as the newest-chapters file gets it: the lines after the tag line, up to the "-->>" pointer.
QString saved_text(const Spec& spec) {
    // Between the two sentences body() has two <br/> and two line ends, which make the four
    // newlines here. The indent before the first sentence is absent, while the second sentence
    // keeps its own.
    return QStringLiteral("%1\n\n\n\n　　%2\n").arg(first_line(spec.n, spec.page), kSecondLine) +
           (spec.more() ? QStringLiteral("\n本章未完，点击下一页继续阅读") : QString());
}
// The same page in the file: the site opens every page on an indented line of its own.
QString saved_page(const Spec& spec) {
    // The newline and four blanks in front, and the newline behind, come on top of what
    // saved_text() returns. Tests of the whole file must therefore use this form, and the direct
    // test of the reader uses saved_text().
    return QStringLiteral("\n    ") + saved_text(spec) + QStringLiteral("\n");
}
// Written once per chapter, not per page: chapter 2 has one heading followed by two saved pages.
QString heading(int n) {
    return QStringLiteral("\n\n第%1章 标题%1\n\n").arg(n);
}

// A change to a fixture page, or none.
Fills change(const char* from, const char* to) {
    // An empty "from" yields no fill at all, so a case without a change never passes on a pair
    // with an empty search text.
    if (*from == '\0')
        return {};
    return {{QString::fromUtf8(from), QString::fromUtf8(to)}};
}

// Gives each test a site server and a separate cover server, with every page of the small book
// already routed. GoogleTest builds a new fixture object for each test, so a route changed in one
// test does not reach the next.
class TXTxiazaiTest : public test_support::SiteTest {
protected:
    TXTxiazaiTest() : SiteTest(QStringLiteral("TXTxiazai"), {QStringLiteral("url")}) {}
    void SetUp() override {
        // The base class goes first, because the routes below need its server and the pages
        // contain the address from base().
        SiteTest::SetUp();
        server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/book/1234/"), Answer::bytes(page(QStringLiteral("book.html"))));
        // The cover lives on a host of its own, so the request shows whether the site's "Host" went along.
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (const Spec& spec : kPages)
            server.route(spec.path(), Answer::bytes(chapter_page(spec)));
    }

    // A fixture page with the server's and the cover's addresses filled in.
    QByteArray page(const QString& name, const Fills& more = {}) const {
        // The caller's changes come before the two addresses, in the same order as in
        // chapter_page().
        return site_gbk_page(
            name, more + Fills{{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}});
    }
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // Returns the one request for a path. EXPECT is used because GoogleTest's ASSERT macros need a
    // function returning void; with no request the count check fails and value(0) still yields a
    // default-constructed request instead of reading past the end.
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("TXT小说网")};
    }
    // The rows of search.html.
    SearchHits listed_books() const {
        // Relative links of the page are expected as whole addresses under base(). The empty
        // strings are fields a result row does not supply. Order matters, since the cases take the
        // first rows with mid().
        return {{base() + QStringLiteral("/book/1234/"), QStringLiteral("TXT小说网"), QStringLiteral("星河尽头"),
                 QString(), QStringLiteral("吴小舟"), QString(), QString(), QString()},
                {base() + QStringLiteral("/book/88/"), QStringLiteral("TXT小说网"), QStringLiteral("星河归途"),
                 QString(), QStringLiteral("李 白"), QString(), QString(), QString()}};
    }
    // The one hit of a search answered with book.html.
    SearchHit own_page_hit() const {
        // Unlike a result row, the book page also supplies the newest chapter, the update time and
        // the status, so those fields are filled here.
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("TXT小说网"), QStringLiteral("星河尽头"),
                QStringLiteral("第3章 标题3"),          QStringLiteral("吴小舟"),    QString(),
                QStringLiteral("2026-03-28 10:20:30"),  QStringLiteral("连载中")};
    }

    // Kept apart from the site's server, so a cover request never shows up among the site's
    // requests and each side can be counted alone.
    FixtureServer images;
};

// ---- reading the pages -------------------------------------------------------------------------------------

struct SearchPageCase {
    const char* name;
    const char* page;
    const char* from; // a change to the page, if any
    const char* to;
    bool own_page;
    int rows; // of search.html's two (the own page's one hit)
    int last; // -1: reading it fails
};

// Joins the fixture with a case table. GetParam() supplies the case, and SetUp runs anew for each
// one.
class TXTxiazaiSearchPage : public TXTxiazaiTest, public ::testing::WithParamInterface<SearchPageCase> {};

TEST_P(TXTxiazaiSearchPage, ReadsTheAnswerOfASearch) {
    const SearchPageCase c = GetParam();
    // change() turns the from/to pair into at most one fill, so a case differs from its fixture
    // file in a single spot.
    const Page results = page_of(page(QString::fromUtf8(c.page), change(c.from, c.to)));
    // Only the source is given beforehand; it must come back unchanged in the hit, while the other
    // expected fields are read from the page.
    SearchHit given;
    given.source = QStringLiteral("TXT小说网");
    ASSERT_EQ(TXTxiazai::is_book_page(results), c.own_page);
    // A book page has no result rows or page links to read, so the case ends here. The last page
    // of such an answer is checked through adapter()->search() further down.
    if (c.own_page) {
        EXPECT_EQ(TXTxiazai::book_page_hit(results, given), own_page_hit());
        return;
    }
    SearchHits hits;
    for (const Node& row : TXTxiazai::result_rows(results))
        hits << TXTxiazai::found_book(row, given);
    // With rows 0 mid() gives an empty list, so the page without a hit is compared in the same way
    // as the full one.
    EXPECT_EQ(hits, listed_books().mid(0, c.rows));
    if (c.last < 0) {
        EXPECT_ANY_THROW(TXTxiazai::last_page(results));
    } else {
        EXPECT_EQ(TXTxiazai::last_page(results), c.last);
    }
}

// The last page is read from the text of the "last" link: "3" gives 3 and "尾页(5)" gives 5, while
// "尾页" has no number and must throw. Renaming the id "pagelink" also makes it throw, although both
// rows are still found, which shows that rows and page links are read independently.
INSTANTIATE_TEST_SUITE_P(
    Pages, TXTxiazaiSearchPage,
    ::testing::Values(SearchPageCase{"Rows", "search.html", "", "", false, 2, 3},
                      SearchPageCase{"NoRow", "search_none.html", "", "", false, 0, 1},
                      SearchPageCase{"NoPageLinks", "search.html", "id=\"pagelink\"", "id=\"pages\"", false, 2, -1},
                      SearchPageCase{"LastLinkWithItsNumberInAWord", "search.html", "class=\"last\">3<",
                                     "class=\"last\">尾页(5)<", false, 2, 5},
                      SearchPageCase{"LastLinkWithoutANumber", "search.html", "class=\"last\">3<",
                                     "class=\"last\">尾页<", false, 2, -1},
                      // The site answers a one-book search with the book page; its keywords name the chapter list.
                      SearchPageCase{"TheBooksOwnPage", "book.html", "", "", true, 1, 1}),
    ByName());

// The entries of the book page's whole-book list.
QString whole_book_entries() {
    QString entries;
    // A single arg(n) fills every %1, so link, title attribute and link text all carry the same
    // number.
    for (int n = 1; n <= 3; ++n)
        entries +=
            QStringLiteral("<dd class=\"col-md-3\"><a href=\"/book/1234/%1.html\" title=\"第%1章 标题%1\">第%1章 "
                           "标题%1</a></dd>\n")
                .arg(n);
    return entries;
}

struct BookPageCase {
    const char* name;
    Fills changes;
    int chapters; // the first n of the whole book's list
};

class TXTxiazaiBookPage : public TXTxiazaiTest, public ::testing::WithParamInterface<BookPageCase> {};

// Starts the expected value as a copy of the given one, so source and address must pass through
// untouched. No cover address is set here; the read_online test adds it to the result of
// book_info().
TEST_P(TXTxiazaiBookPage, ReadsTheOgFactsAndTheSecondChapterList) {
    const BookPageCase c = GetParam();
    BookInfo given;
    given.source = QStringLiteral("TXT小说网");
    given.book_url = book().book_url;
    BookInfo expected = given;
    expected.title = QStringLiteral("星河尽头");
    expected.author = QStringLiteral("吴小舟");
    expected.status = QStringLiteral("连载中");
    expected.update_time = QStringLiteral("2026-03-28 10:20:30");
    expected.latest_chapter = QStringLiteral("第3章 标题3");
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    // The first list holds the newest chapters, newest first; the second the whole book.
    const ChapterEntries whole{{QStringLiteral("/book/1234/1.html"), QStringLiteral("第1章 标题1")},
                               {QStringLiteral("/book/1234/2.html"), QStringLiteral("第2章 标题2")},
                               {QStringLiteral("/book/1234/3.html"), QStringLiteral("第3章 标题3")}};
    // The links stay relative, as they stand in the page. For the emptied list the other facts
    // must still be read, and only the chapters are missing.
    expected.chapters = whole.mid(0, c.chapters);
    const Page book_page = page_of(page(QStringLiteral("book.html"), c.changes));
    EXPECT_EQ(TXTxiazai::book_info(book_page, given), expected);
    EXPECT_EQ(TXTxiazai::chapter_list(book_page).size(), c.chapters);
}

INSTANTIATE_TEST_SUITE_P(Pages, TXTxiazaiBookPage,
                         ::testing::Values(BookPageCase{"Whole", {}, 3},
                                           BookPageCase{"EmptyWholeBookList", {{whole_book_entries(), QString()}}, 0}),
                         ByName());

// What one page should yield. In these cases next and next_page are never both set: a link worded
// 下一页 fills next_page, and one worded 下一章 fills next unless it leads to the chapter list.
struct ChapterPageCase {
    const char* name;
    Spec spec;
    Fills changes;
    const char* previous;
    const char* next;
    const char* next_page;
    bool fails;
};

class TXTxiazaiChapterPage : public TXTxiazaiTest, public ::testing::WithParamInterface<ChapterPageCase> {};

TEST_P(TXTxiazaiChapterPage, ReadsAPageOfAChapterAndWhereItLeads) {
    const ChapterPageCase c = GetParam();
    const Page page = page_of(chapter_page(c.spec, c.changes));
    // A page that fails gives no partial result, so the link fields of such a case are left empty
    // and never compared.
    if (c.fails) {
        EXPECT_ANY_THROW(TXTxiazai::reading_page(page));
        return;
    }
    const ReadingPage read = TXTxiazai::reading_page(page);
    EXPECT_EQ(read.text, reading_piece(c.spec));
    // The title comes without the page counter, so both pages of chapter 2 must give "第2章 标题2".
    EXPECT_EQ(read.title, QStringLiteral("第%1章 标题%1").arg(c.spec.n));
    EXPECT_EQ(read.previous, QString::fromUtf8(c.previous));
    EXPECT_EQ(read.next, QString::fromUtf8(c.next));
    EXPECT_EQ(read.next_page, QString::fromUtf8(c.next_page)); // the href unchanged
    // The saved form is compared only for pages without changes, which the Spec alone describes in
    // full.
    if (c.changes.isEmpty()) {
        EXPECT_EQ(TXTxiazai::saved_text(page), saved_text(c.spec));
    }
}

// The second page of chapter 2 has an empty previous although it has a link, because that link
// reads 上一页 and leads back into the same chapter. In the case with blanks, words and addresses are
// trimmed before use; saving chapters is stricter, as a later test shows. In the last case the tag
// line loses its second class and reading must throw.
INSTANTIATE_TEST_SUITE_P(
    Pages, TXTxiazaiChapterPage,
    ::testing::Values(
        ChapterPageCase{"FirstOfTwo", {2, 1}, {}, "/book/1234/1.html", "", "/book/1234/2_2.html", false},
        ChapterPageCase{"SecondOfTwo", {2, 2}, {}, "", "/book/1234/3.html", "", false},
        // The ends of the book link to the chapter list, which is no chapter.
        ChapterPageCase{"TheFirstChapter", {1, 1}, {}, "", "/book/1234/2.html", "", false},
        ChapterPageCase{"TheLastChapter", {3, 1}, {}, "/book/1234/2.html", "", "", false},
        ChapterPageCase{"BlanksAroundWordsAndLinks",
                        {1, 1},
                        {{QStringLiteral("{prev_text}"), QStringLiteral(" 上一章 ")},
                         {QStringLiteral("{prev}"), QStringLiteral(" /book/1234/0.html ")},
                         {QStringLiteral("{next_text}"), QStringLiteral(" 下一章 ")},
                         {QStringLiteral("{next}"), QStringLiteral(" /book/1234/2.html ")}},
                        "/book/1234/0.html",
                        "/book/1234/2.html",
                        "",
                        false},
        ChapterPageCase{"TheSitesNoticeIsRemoved",
                        {3, 1},
                        {{QStringLiteral("{notice}"), kNotice}},
                        "/book/1234/2.html",
                        "",
                        "",
                        false},
        ChapterPageCase{
            "NoTagLine", {3, 1}, {{QStringLiteral("booktag booktag1"), QStringLiteral("booktag")}}, "", "", "", true}),
    ByName());

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, SearchAsksForEveryPageButTheFirstSearchByNumber) {
    // Page 0 is the first search and sends no page parameter, while page 1 sends page=1. The key
    // is percent-encoded GBK with two bytes a character: 星 is D0 C7 and 河 is BA D3.
    const struct {
        int page;
        const char* target;
    } cases[] = {
        {0, "/modules/article/search.php?searchkey=%D0%C7%BA%D3"},
        {1, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=1"},
        {3, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=3"},
    };
    for (const auto& c : cases) {
        // Clears the requests of the previous round, so that the count of one below holds for this
        // search alone.
        server.clear_requests();
        // The extra value x = 9 must have no effect: it does not appear in the target, and the
        // answer carries no extras of its own.
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {{QStringLiteral("x"), 9}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.target(), QString::fromUtf8(c.target));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(), listed_books());
        EXPECT_EQ(answer.last, 3);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(TXTxiazaiTest, AOneBookSearchIsAnsweredWithTheBooksOwnPage) {
    server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(page(QStringLiteral("book.html"))));
    LogCapture log;
    // Page 2 is asked for, yet the answer must report last 1, since a book page stands for a
    // complete result with a single hit.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河尽头"), 2, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits(), SearchHits{own_page_hit()});
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(own_page_hit())));
}

TEST_F(TXTxiazaiTest, PageLinksAreReadBeforeTheNoHitTest) {
    // With page links and no row: the no-hit text, with their last page.
    server.route(QStringLiteral("/modules/article/search.php"),
                 Answer::bytes(page(QStringLiteral("search_none.html"))));
    SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // No result is told by a message instead of hits. A failed search does the opposite and
    // returns hits, possibly an empty list, so the two can be told apart.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);

    // Without page links the search fails after its rows: they are kept, with last 1.
    server.route(QStringLiteral("/modules/article/search.php"),
                 Answer::bytes(page(QStringLiteral("search.html"),
                                    {{QStringLiteral("id=\"pagelink\""), QStringLiteral("id=\"pages\"")}})));
    // Created after the first search, so the last log line checked below belongs to the search
    // that fails.
    LogCapture log;
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(TXTxiazaiTest, ANameOutsideGb2312FailsBeforeAnyRequest) {
    LogCapture log;
    // The emoji has no GB2312 code, so the search key cannot be encoded. The failure is caught
    // inside search(): the caller gets an empty hit list with last 1 and a log line, not an
    // exception, and the server sees nothing.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, BookInformationFromTheBookPage) {
    // The book page is fetched first and the cover afterwards from the address found in it. Two
    // levels are checked: whether there is an answer at all, and whether its information was read
    // successfully.
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("TXT小说网"));
    EXPECT_EQ(info.book_url, book().book_url);
    EXPECT_EQ(info.cover_url, cover_url());
    BookInfo given;
    given.source = info.source;
    given.book_url = info.book_url;
    // The expected value comes from the page reader itself, which has its own test above. Here it
    // is the fetching that counts, and that nothing is lost on the way.
    BookInfo expected = TXTxiazai::book_info(page_of(page(QStringLiteral("book.html"))), given);
    expected.cover_url = cover_url();
    EXPECT_EQ(info, expected);
    EXPECT_EQ(info.chapters.size(), 3);
    EXPECT_EQ(answer->cover, cover_bytes());

    // Only the site's requests are listed; the cover went to the other server and is looked up
    // there.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's "Host" stays
}

TEST_F(TXTxiazaiTest, TheCoverCountsWhateverItsStatus) {
    // The 404 still carries the image bytes, and these are what the answer must contain.
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, cover_bytes()));
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, ChapterTextFollowsThePagesOfAChapter) {
    // Text is joined from all pages of a chapter, previous comes from its first page and next from
    // its last. For chapter 2 that means 1.html from 2.html, and 3.html from 2_2.html.
    const struct {
        const char* name;
        QString link;
        QList<Spec> pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {"two pages", QStringLiteral("/book/1234/2.html"), {{2, 1}, {2, 2}}, "/book/1234/1.html", "/book/1234/3.html"},
        {"a whole address",
         QStringLiteral("{base}/book/1234/2.html"),
         {{2, 1}, {2, 2}},
         "/book/1234/1.html",
         "/book/1234/3.html"},
        // The ends of the book link to the chapter list, which is no chapter.
        {"the first", QStringLiteral("/book/1234/1.html"), {{1, 1}}, "", "/book/1234/2.html"},
        {"the last", QStringLiteral("/book/1234/3.html"), {{3, 1}}, "/book/1234/2.html", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        // The server's address is known only while the test runs, so the table holds {base} and it
        // is filled in here. The answer must return the link as it was passed, relative or whole.
        const QString link = QString(c.link).replace(QStringLiteral("{base}"), base());
        const auto answer = adapter()->read_content({QStringLiteral("TXT小说网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        QStringList paths;
        for (const Spec& spec : c.pages) {
            text += reading_piece(spec);
            paths << spec.path();
        }
        EXPECT_EQ(page.source, QStringLiteral("TXT小说网"));
        EXPECT_EQ(page.text, text) << c.name;
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.pages.first().n));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.name;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.name;
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), paths) << c.name;
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
        // From the second page on, the Referer is the page before it: 2_2.html is asked for with
        // 2.html. The first page names the chapter list, as checked above. For a chapter of one
        // page the loop does not run.
        for (int p = 1; p < paths.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + paths.at(p - 1));
    }
}

TEST_F(TXTxiazaiTest, AChapterPageWithoutItsTagLineFailsTheChapter) {
    server.route(
        QStringLiteral("/book/1234/3.html"),
        Answer::bytes(chapter_page({3, 1}, {{QStringLiteral("booktag booktag1"), QStringLiteral("booktag")}})));
    const auto answer =
        adapter()->read_content({QStringLiteral("TXT小说网"), QStringLiteral("/book/1234/3.html"), QString()});
    // The failure is reported inside a present answer; an empty optional would be a different
    // outcome.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, NewestChaptersWriteEveryPageOfEachChapterOldestFirst) {
    // Asks for three chapters, which is the whole book, so the file must begin with chapter 1 even
    // though the book page also has a newest-first list.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    const QString expected = heading(1) + saved_page({1, 1}) + heading(2) + saved_page({2, 1}) + saved_page({2, 2}) +
                             heading(3) + saved_page({3, 1});
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size counts UTF-8 bytes, not characters, which differ widely for Chinese text.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // One message for each page, and its title includes the page counter that the headings in the
    // file leave out.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第1章 标题1 (1)下载完成"), QStringLiteral("第2章 标题2 (1)下载完成"),
                           QStringLiteral("第2章 标题2 (2)下载完成"), QStringLiteral("第3章 标题3 (1)下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());

    QStringList expected_targets{QStringLiteral("/book/1234/")};
    for (const Spec& spec : kPages)
        expected_targets << spec.path();
    EXPECT_EQ(targets(), expected_targets);
    // When saving, every page names the book page as Referer, also the second page of a chapter.
    // Reading a chapter online names the page before instead.
    for (const Spec& spec : kPages)
        EXPECT_EQ(only(server, spec.path()).header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after every chapter, none between pages
}

TEST_F(TXTxiazaiTest, OnlyALinkReadingExactlyNextPageContinuesASavedChapter) {
    // The blanks around 下一页 are the point: saving compares the words exactly and ends the chapter
    // after its first page, whereas reading_page() trims them. Asking for two chapters selects 2
    // and 3, the end of the list.
    server.route(QStringLiteral("/book/1234/2.html"),
                 Answer::bytes(chapter_page({2, 1}, {{QStringLiteral("{next_text}"), QStringLiteral(" 下一页 ")}})));
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")),
              heading(2) + saved_page({2, 1}) + heading(3) + saved_page({3, 1}));
    EXPECT_TRUE(server.requests_to(QStringLiteral("/book/1234/2_2.html")).isEmpty());
}

TEST_F(TXTxiazaiTest, APageLinkingToItselfEndsItsChapterInsteadOfLooping) {
    // The link still reads 下一页, so only the comparison of addresses can stop the loop.
    const Fills to_itself{{QStringLiteral("{next}"), QStringLiteral("/book/1234/2.html")}};
    server.route(QStringLiteral("/book/1234/2.html"), Answer::bytes(chapter_page({2, 1}, to_itself)));
    const auto chapter =
        adapter()->read_content({QStringLiteral("TXT小说网"), QStringLiteral("/book/1234/2.html"), {}});
    ASSERT_TRUE(chapter && chapter->ok()) << chapter->error().toStdString();
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/2.html")).size(), 1);

    // Reading and saving follow pages separately, so both are tried; clearing in between lets each
    // be held to a single request.
    server.clear_requests();
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/2.html")).size(), 1);
}

TEST_F(TXTxiazaiTest, ANon200PageEndsItsChapterAndTheNextChapterFollows) {
    // The first page of chapter 2 is already fetched when the second fails. That page stays in the
    // file, chapter 3 follows, and the download as a whole still succeeds.
    server.route(QStringLiteral("/book/1234/2_2.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")),
              heading(2) + saved_page({2, 1}) + heading(3) + saved_page({3, 1}));
    // The failure goes to the text messages and not to the errors, and it names the chapter
    // without a page counter because the failed page supplied no title.
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第2章 标题2 (1)下载完成"),
                                        QStringLiteral("第2章 标题2下载失败：status_code=404"),
                                        QStringLiteral("第3章 标题3 (1)下载完成")}));
}

TEST_F(TXTxiazaiTest, AnEmptyChapterListHasNoChapters) {
    // The book page itself loads normally and only its whole-book list is emptied. The error names
    // the count asked for, 5, not the number of chapters found.
    server.route(QStringLiteral("/book/1234/"),
                 Answer::bytes(page(QStringLiteral("book.html"), {{whole_book_entries(), QString()}})));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, WholeBookWithTheVisitCookieAsTheSiteSendsIt) {
    QString text;
    // Adds numbered lines until the text has at least 3000 characters. The numbers make lost or
    // swapped parts visible in the comparison.
    for (int line = 1; text.size() < 3000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line);
    const QByteArray body = gbk(text);
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book());

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // The file is compared as bytes: the GBK text and its \r\n line ends must arrive as sent,
    // without conversion to UTF-8, in contrast to the newest-chapters file.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, cover_bytes());
    // The progress is given in units of 1024 * 1024 = 1048576 bytes, and the last value must stand
    // for the complete file.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234/"), QStringLiteral("/down/1234.txt")}));
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest file = only(server, QStringLiteral("/down/1234.txt"));
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), server.host());
    // This Referer is a page the adapter names but does not request, as the list of targets above
    // shows.
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    // The "=" inside the cookie's value has to stay encoded as %3D. The check after it looks at
    // the spelling of the header name itself, which must be lower case.
    EXPECT_EQ(file.header(QStringLiteral("Cookie")), QStringLiteral("jieqiVisitId=article_articleviews%3D1234"));
    EXPECT_TRUE(file.header_names().contains(QStringLiteral("cookie"))) << file.header_names().join(',').toStdString();
    EXPECT_TRUE(test_support::take_pauses().isEmpty()); // no pause before the file
}

TEST_F(TXTxiazaiTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    // The book page is still served, so the download gets as far as the file's own address before
    // it is refused.
    const DownloadResult result = adapter()->download(folder_path(), book()); // no route: 404
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    // Nothing may be left under the book's name after a refusal, not even an empty file.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
