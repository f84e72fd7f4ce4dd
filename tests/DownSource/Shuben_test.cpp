/*
 * Runs the Shuben adapter against local servers and checks what it reads, sends and saves. The
 * parameterised tests hand fixture pages straight to the static readers, while the TEST_F tests go
 * through the adapter and compare the requests recorded by the site, download and image servers.
 * Expected values come from the same small builders that fill the pages, so a change to a
 * paragraph, a chapter's page count or a book row must keep both sides in step. The fixture's
 * SetUp has to run before an adapter call, since it points the addresses at the servers and fixes
 * the clock.
 */
#include "DownSource/Shuben.h"

#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QRegularExpression>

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

// Chapter and page number are part of the text, so a page that is missing, doubled or out of order
// changes the joined result: (2, 2) gives "第2章第2页的第一段…".
QString first_paragraph(int n, int page) {
    return QStringLiteral("第%1章第%2页的第一段，星河在港口的尽头闪烁。").arg(n).arg(page);
}
// The same on all pages; the first paragraph alone tells one page from another.
const QString kSecondParagraph = QStringLiteral("第二段，少年背起行囊走向归途。");

// One page of a chapter of book 1234: chapter 2 runs over two pages, 2.html and 2_2.html; chapter 3 is the last.
struct ChapterPageSpec {
    // 1 to 3 in the pages served; chapter_page() treats 3 as the book's end.
    int n;
    // Counted from 1; page 1 has no suffix in its address.
    int page;
    // {2, 1} gives "/shu/1234/2.html" and {2, 2} gives "/shu/1234/2_2.html". Used both to register
    // the routes and to look up the recorded requests, so the two cannot drift apart.
    QString path() const {
        return page == 1 ? QStringLiteral("/shu/1234/%1.html").arg(n)
                         : QStringLiteral("/shu/1234/%1_%2.html").arg(n).arg(page);
    }
};

// Builds the page from the shared template, with link words and targets that follow from the
// position in the chapter. For {2, 1} the heading is "第2章 标题2（1/2）", back is "上一章" to 1.html and
// forward is "下一页" to 2_2.html; for {2, 2} back is "上一页" to 2.html and forward is "下一章" to 3.html.
QByteArray chapter_page(const ChapterPageSpec& spec, const Fills& more = {}) {
    // The page count lives here and in kPages; a chapter made longer must be changed in both, or a
    // link leads to an address without a route.
    const int pages = spec.n == 2 ? 2 : 1;
    const bool first = spec.page == 1;
    const bool last = spec.page == pages;
    // Chapter 1 links back to 0.html, a page that is not served. Chapter 3 links to the book's
    // index under "没有了", which lets the tests tell a link's word from its target.
    Fills fills{
        {QStringLiteral("{head}"), QStringLiteral("第%1章 标题%1（%2/%3）").arg(spec.n).arg(spec.page).arg(pages)},
        {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
        {QStringLiteral("{prev}"),
         first ? QStringLiteral("/shu/1234/%1.html").arg(spec.n - 1) : QStringLiteral("/shu/1234/%1.html").arg(spec.n)},
        {QStringLiteral("{next_text}"), !last        ? QStringLiteral("下一页")
                                        : spec.n < 3 ? QStringLiteral("下一章")
                                                     : QStringLiteral("没有了")},
        {QStringLiteral("{next}"), !last        ? QStringLiteral("/shu/1234/%1_2.html").arg(spec.n)
                                   : spec.n < 3 ? QStringLiteral("/shu/1234/%1.html").arg(spec.n + 1)
                                                : QStringLiteral("/shu/1234_index.html")},
        {QStringLiteral("{para1}"), first_paragraph(spec.n, spec.page)},
        {QStringLiteral("{para2}"), kSecondParagraph}};
    // The caller's fills stand before the defaults, because some cases replace "{prev_text}" or
    // "{next}" themselves and their value has to win over the one built here.
    return gbk_page(QStringLiteral("Shuben/chapter.html"), more + fills);
}

// In reading order: chapter 2's second page stands between its first page and chapter 3.
const QList<ChapterPageSpec> kPages{{1, 1}, {2, 1}, {2, 2}, {3, 1}};

// A page's piece as the reading window gets it: the site's notice before the last "<br/>" gone, paragraphs indented.
QString reading_piece(int n, int page) {
    // The two closing "</div>" belong to the expected piece, and the "</br>" at its end is what
    // separates joined pages. A chapter's text is therefore the plain concatenation of its pieces.
    return QStringLiteral("<p>&nbsp;&nbsp;%1</p><p>&nbsp;&nbsp;%2</p></div></div></br>")
        .arg(first_paragraph(n, page), kSecondParagraph);
}

// A page's text as the newest-chapters file gets it.
QString saved_page(int n, int page) {
    // Three blanks lead each paragraph and an empty line follows it, the last one too, so pages
    // and the next heading can be appended without a separator.
    return QStringLiteral("   %1\n\n   %2\n\n").arg(first_paragraph(n, page), kSecondParagraph);
}

// A change to a fixture page, or none.
Fills change(const char* from, const char* to) {
    // The table rows write "" for "no change"; it must not be nullptr, since the first character
    // is read. An empty search text is not passed on as a fill.
    if (*from == '\0')
        return {};
    return {{QString::fromUtf8(from), QString::fromUtf8(to)}};
}

// The two books of search.html as the site lists them; "3天前" is three days before the fixed now.
SearchHit listed_book(int row) {
    // Row 0 is the first book; any other number gives the second.
    if (row == 0)
        return {QStringLiteral("/shu/1234.html"),
                QStringLiteral("书本网"),
                QStringLiteral("星河尽头"),
                QString(),
                QStringLiteral("吴小舟"),
                QStringLiteral("0.33 MB"),
                QStringLiteral("2026-03-28 10:20:30"),
                QString()};
    // "作者：李白：推荐" ends the author at the second "：".
    return {QStringLiteral("/shu/88.html"),
            QStringLiteral("书本网"),
            QStringLiteral("星河归途"),
            QString(),
            QStringLiteral("李白"),
            QStringLiteral("0.95 MB"),
            QStringLiteral("2026-03-28 10:20:30"),
            QString()};
}

// The 1234 in this address is the number the tests expect again in "/read/1234", "/txt/1234.html"
// and "id=1234". The title reappears in file names and error messages.
const BookRef kBook{QStringLiteral("/shu/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                    QStringLiteral("书本网")};

// Three servers share the work: the inherited one plays the site, down the download host and
// images the cover host. Their differing addresses make a wrong "Host" or a request sent to the
// wrong place visible.
class ShubenTest : public test_support::SiteTest {
protected:
    // Names the two address settings of the source; SetUp then points the second one at a separate
    // server.
    ShubenTest() : SiteTest(QStringLiteral("Shuben"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The book file comes from a host of its own, so its request shows that "Host" names that host.
        test_support::point_source(class_key(), QStringLiteral("down_url"), down.base_url());
        // Registered for POST, the method the search is expected to use.
        server.route(QStringLiteral("POST"), QStringLiteral("/search/"), site_file(QStringLiteral("search.html")));
        // The cover lives on a host of its own too, so the request shows whether the site's "Host" went along.
        for (const QString& path :
             {QStringLiteral("/read/1234"), QStringLiteral("/read/1234/"), QStringLiteral("/shu/1234.html")})
            server.route(path, Answer::bytes(book_page()));
        // Served as a JPEG with status 200, the one combination in ShubenCover's table that counts
        // as a cover.
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (const ChapterPageSpec& page : kPages)
            server.route(page.path(), Answer::bytes(chapter_page(page)));
        // Makes the relative date in the search results predictable: "3天前" counted from 2026-03-31
        // 10:20:30 is 2026-03-28 10:20:30, the time listed_book() expects.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
    }
    // Mirrors SetUp in reverse: the time set last is replaced by a null one before the base class
    // tears down its own part.
    void TearDown() override {
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // One page serves three addresses: reading online asks for "/read/1234", the newest chapters
    // for "/read/1234/" and the whole book for "/shu/1234.html". The adapter's choice therefore
    // shows in the recorded paths, not in the content.
    QByteArray book_page(const Fills& more = {}) const {
        return site_gbk_page(QStringLiteral("book.html"), more + Fills{{QStringLiteral("{cover}"), cover_url()}});
    }
    // Built from the image server's current address, so it has to be filled into the page at run
    // time instead of standing in the fixture.
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // Expects exactly one request to the path, given without its query. With none, value(0)
    // returns an empty request, so the caller's header checks fail instead of reading past the
    // list.
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    // Has no route until a test adds one; until then it answers 404.
    FixtureServer down;
    FixtureServer images;
};

// ---- reading the pages -------------------------------------------------------------------------------------

// What the search reads from a result page: the books, and whether reading them failed part way.
struct ReadBooks {
    // Keeps the books read before an exception, which is how a failure part way differs from one
    // at the start.
    SearchHits hits;
    bool failed = false;
};

// Walks a result page with the two static readers. A missing result box fails with no books,
// whereas a bad row fails after the rows before it were kept. Exceptions not derived from
// std::exception are not caught and fail the test.
ReadBooks read_books(const Page& results, const QString& name) {
    ReadBooks read;
    SearchHit given;
    // found_book() starts from this hit, and the expected rows carry the same source name.
    given.source = QStringLiteral("书本网");
    try {
        for (const Node& book : Shuben::found_books(results, name))
            read.hits << Shuben::found_book(book, given);
    } catch (const std::exception&) {
        read.failed = true;
    }
    return read;
}

// One result page, the name searched for and what should come of it. Rows and failure are
// separate, as a page can yield books and still fail.
struct SearchPageCase {
    const char* name;
    const char* page;
    // The name that the page's heading has to contain for its books to count as results.
    const char* wanted;
    const char* from; // a change to the page, if any
    const char* to;
    // Indexes for listed_book(), in page order.
    QList<int> rows; // the books of search.html read, before any failure
    bool failed;
};

// Takes the parameter through WithParamInterface because ShubenTest already brings the test base
// class; TestWithParam would add a second one.
class ShubenSearchPage : public ShubenTest, public ::testing::WithParamInterface<SearchPageCase> {};

// Compares the whole hits, so a wrong size, date or author fails as well as a wrong count.
TEST_P(ShubenSearchPage, ReadsTheBooksOfAResultPageNamingTheName) {
    const SearchPageCase c = GetParam();
    const ReadBooks read = read_books(page_of(site_gbk_page(QString::fromUtf8(c.page), change(c.from, c.to))),
                                      QString::fromUtf8(c.wanted));
    SearchHits expected;
    for (int row : c.rows)
        expected << listed_book(row);
    EXPECT_EQ(read.hits, expected);
    EXPECT_EQ(read.failed, c.failed);
}

// A heading with another name and a page of recommendations both give an empty list without
// failure, while a lost box is a failure. In the last row the text changed belongs to the second
// book, so the first is still read: rows {0} and failed.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShubenSearchPage,
    ::testing::Values(
        SearchPageCase{"Results", "search.html", "星河", "", "", {0, 1}, false},
        SearchPageCase{"HeadingNamingAnotherName", "search.html", "沧海", "", "", {}, false},
        // The box then only lists recommendations.
        SearchPageCase{"NothingFound", "search_none.html", "星河", "", "", {}, false},
        SearchPageCase{"NoResultBox", "search.html", "星河", "class=\"lblr\"", "class=\"list\"", {}, true},
        SearchPageCase{"AuthorWithoutColon", "search.html", "星河", "作者：李白：推荐", "作者 李白", {0}, true}),
    ByName());

// The whole page or a page with one thing taken away; fails means that reading it must throw
// rather than return partly filled facts.
struct BookPageCase {
    const char* name;
    const char* from;
    const char* to;
    bool fails;
};

class ShubenBookPage : public ShubenTest, public ::testing::WithParamInterface<BookPageCase> {};

// The expected value starts as a copy of the given one, so source and address have to come through
// the reader unchanged while the page supplies the rest.
TEST_P(ShubenBookPage, ReadsTheBooksFactsAndChapters) {
    const BookPageCase c = GetParam();
    const Page page = page_of(book_page(change(c.from, c.to)));
    BookInfo given;
    given.source = QStringLiteral("书本网");
    given.book_url = kBook.book_url;
    if (c.fails) {
        EXPECT_ANY_THROW(Shuben::book_info(page, given));
        return;
    }
    // The cover address is not filled in here; BookInformationFromTheReadingPage adds it to the
    // expected value after calling the same reader.
    BookInfo expected = given;
    expected.title = QStringLiteral("星河尽头"); // without its 《》
    expected.author = QStringLiteral("吴小舟");
    expected.status = QStringLiteral("连载中");
    expected.update_time = QStringLiteral("2026-03-28 10:20:30");
    expected.latest_chapter = QStringLiteral("第3章 标题3"); // up to the "-" before its date
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？");
    expected.chapters = {{QStringLiteral("/shu/1234/1.html"), QStringLiteral("第1章 标题1")},
                         {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 标题2")},
                         {QStringLiteral("/shu/1234/3.html"), QStringLiteral("第3章 标题3")}};
    EXPECT_EQ(Shuben::book_info(page, given), expected);
}

// The dash case shows why the separator matters: "第3章 标题3 - 2026-03-28" is cut at the first "-",
// and without one there is no place to cut, so the whole book fails. A missing status label or
// description box does the same.
INSTANTIATE_TEST_SUITE_P(Pages, ShubenBookPage,
                         ::testing::Values(BookPageCase{"Whole", "", "", false},
                                           BookPageCase{"LatestChapterWithoutADash", " - 2026-03-28</a>",
                                                        " 2026年3月28日</a>", true},
                                           BookPageCase{"StatusWithoutItsLabel", "状态：连载中", "连载中", true},
                                           BookPageCase{"NoDescription", "class=\"xgjsdd\"", "class=\"intro\"", true}),
                         ByName());

// Passed as an argument and not contacted. Its unmistakable address shows which links get the site
// put in front.
const QString kSite = QStringLiteral("http://site");

// A page position, changes to its links or text, and the three directions it may lead: previous
// chapter, next chapter, next page of the same chapter. Empty means no such link.
struct ChapterPageCase {
    const char* name;
    ChapterPageSpec spec;
    // Handed to chapter_page() ahead of its defaults, so keys in braces replace a link's word or
    // target and other keys change the template's own text.
    Fills changes;
    const char* previous;
    const char* next;
    const char* next_page; // after the site's address
    // Applies to both readers: neither the reading window's text nor the saved text may come out
    // of such a page.
    bool fails;
};

class ShubenChapterPage : public ShubenTest, public ::testing::WithParamInterface<ChapterPageCase> {};

TEST_P(ShubenChapterPage, ReadsAPageOfAChapterAndWhereItLeads) {
    const ChapterPageCase c = GetParam();
    const Page page = page_of(chapter_page(c.spec, c.changes));
    if (c.fails) {
        EXPECT_ANY_THROW(Shuben::reading_page(page, kSite));
        EXPECT_ANY_THROW(Shuben::saved_text(page));
        return;
    }
    const ReadingPage read = Shuben::reading_page(page, kSite);
    EXPECT_EQ(read.text, reading_piece(c.spec.n, c.spec.page));
    EXPECT_EQ(read.title, QStringLiteral("第%1章 标题%1").arg(c.spec.n)); // up to the page count's "（"
    EXPECT_EQ(read.previous, QString::fromUtf8(c.previous));
    EXPECT_EQ(read.next, QString::fromUtf8(c.next));
    const QString next_page = QString::fromUtf8(c.next_page);
    // The site is put in front only when there is a further page; otherwise a bare address would
    // look like one more page to follow.
    EXPECT_EQ(read.next_page, next_page.isEmpty() ? QString() : kSite + next_page);
    EXPECT_EQ(Shuben::saved_text(page), saved_page(c.spec.n, c.spec.page));
}

// The word of a link decides its meaning, not its target: "下一页" fills next_page and leaves next
// empty, and "没有了" yields nothing although it links to the index. Blanks around a word or link are
// dropped, but " 上一章节 " is no match even though it contains "上一章". Without the break after the
// site's notice there is nothing to cut at, so both readers throw.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShubenChapterPage,
    ::testing::Values(ChapterPageCase{"FirstOfTwo", {2, 1}, {}, "/shu/1234/1.html", "", "/shu/1234/2_2.html", false},
                      // "上一页" leads to the page before, which is no chapter.
                      ChapterPageCase{"SecondOfTwo", {2, 2}, {}, "", "/shu/1234/3.html", "", false},
                      ChapterPageCase{"TheLastChapter", {3, 1}, {}, "/shu/1234/2.html", "", "", false},
                      ChapterPageCase{"PreviousWordNotExactly",
                                      {3, 1},
                                      {{QStringLiteral("{prev_text}"), QStringLiteral(" 上一章节 ")}},
                                      "",
                                      "",
                                      "",
                                      false},
                      ChapterPageCase{"BlanksAroundWordsAndLinks",
                                      {1, 1},
                                      {{QStringLiteral("{prev_text}"), QStringLiteral(" 上一章 ")},
                                       {QStringLiteral("{prev}"), QStringLiteral(" /shu/1234/0.html ")},
                                       {QStringLiteral("{next_text}"), QStringLiteral(" 下一章 ")},
                                       {QStringLiteral("{next}"), QStringLiteral(" /shu/1234/2.html ")}},
                                      "/shu/1234/0.html",
                                      "/shu/1234/2.html",
                                      "",
                                      false},
                      ChapterPageCase{
                          "ContentWithoutABreak",
                          {1, 1},
                          {{QStringLiteral("天才一秒记住本站地址<br/>"), QStringLiteral("天才一秒记住本站地址")}},
                          "",
                          "",
                          "",
                          true}),
    ByName());

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ShubenTest, SearchPostsTheNameAndTwoClickPointsInTheQueryWhateverPageIsWanted) {
    // The name travels as percent-encoded UTF-8 (星 is E6 98 9F, 河 is E6 B2 B3), although the
    // site's pages are GBK. The anchors rule out further parameters, such as a page number.
    const QRegularExpression form(QStringLiteral("^searchkey=%E6%98%9F%E6%B2%B3&x=(\\d+)&y=(\\d+)$"));
    for (int page : {0, 1, 3}) {
        // Without this the count of one request would fail from the second round on.
        server.clear_requests();
        // The extra x of 9 lies below the range checked further down, so it would be noticed if it
        // found its way into the query.
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.path, QStringLiteral("/search/"));
        const QRegularExpressionMatch match = form.match(request.query);
        ASSERT_TRUE(match.hasMatch()) << request.query.toStdString();
        // Both numbers have two digits, 10 to 99; their exact values are left open, as they may
        // differ from search to search.
        for (int point : {match.captured(1).toInt(), match.captured(2).toInt()}) {
            EXPECT_GE(point, 10);
            EXPECT_LE(point, 99);
        }
        // The form travels in the address, so the POST body is empty even though the content type
        // announces a form.
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        // Whatever page was asked for, the answer names a single result page and hands nothing on
        // for a next search.
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(), (SearchHits{listed_book(0), listed_book(1)}));
    }
}

// Separates "nothing found", which is a message, from a failure while reading, which still answers
// with the books read so far and leaves a line in the log.
TEST_F(ShubenTest, SearchOutcomes) {
    const struct {
        const char* name;
        const char* page;
        const char* from;
        const char* to;
        // True when the answer is the message instead of a list of hits.
        bool no_hit_text;
        int kept; // the books read before the failure
    } cases[] = {
        {"only recommendations", "search_none.html", "", "", true, 0},
        {"no result box", "search.html", "class=\"lblr\"", "class=\"list\"", false, 0},
        {"an author line without its colon", "search.html", "作者：李白：推荐", "作者 李白", false, 1},
    };
    for (const auto& c : cases) {
        // Replaces the search route set in SetUp, and again in every round.
        server.route(QStringLiteral("POST"), QStringLiteral("/search/"),
                     Answer::bytes(site_gbk_page(QString::fromUtf8(c.page), change(c.from, c.to))));
        // Started before the search and new for each case, so the last line checked belongs to
        // this search.
        LogCapture log;
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
        if (c.no_hit_text) {
            ASSERT_FALSE(answer.has_hits()) << c.name;
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
            continue;
        }
        // Holds for a missing result box too: the list is then present but empty, and no message
        // takes its place.
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.kept) << c.name;
        // Compared by its beginning, since the rest depends on the exception.
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常："))) << c.name;
    }
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(ShubenTest, BookInformationFromTheReadingPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(kBook);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("书本网"));
    EXPECT_EQ(info.book_url, QStringLiteral("/shu/1234.html"));
    EXPECT_EQ(info.cover_url, cover_url());
    BookInfo given;
    given.source = info.source;
    given.book_url = info.book_url;
    // Uses the reader itself for the expected facts; ShubenBookPage checks those in detail, so
    // this test is about what the adapter adds: the cover, the requests and their headers.
    BookInfo expected = Shuben::book_info(page_of(book_page()), given);
    expected.cover_url = cover_url();
    EXPECT_EQ(info, expected);
    EXPECT_EQ(info.chapters.size(), 3);
    EXPECT_EQ(answer->cover, cover_bytes());

    // One request to the site is enough for facts and chapter list alike. The cover is missing
    // here because it goes to the image server.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/read/1234")});
    EXPECT_EQ(only(server, QStringLiteral("/read/1234")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
}

// An answer to the cover request and whether its bytes are taken as a cover.
struct CoverCase {
    const char* name;
    int status;
    const char* type;
    bool counts;
};

class ShubenCover : public ShubenTest, public ::testing::WithParamInterface<CoverCase> {};

// Whatever the image server says, the book itself must still be read and keep its cover address; a
// refused cover costs just the picture.
TEST_P(ShubenCover, TheCoverCountsOnlyAsA200Jpeg) {
    const CoverCase c = GetParam();
    images.route(QStringLiteral("/cover/1234.jpg"),
                 Answer::bytes(cover_bytes(), QString::fromUtf8(c.type)).with_status(c.status));
    const std::optional<BookAnswer> answer = adapter()->read_online(kBook);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover.has_value(), c.counts);
    EXPECT_EQ(answer->info->cover_url, cover_url());
}

// All rows send the same bytes, so the status and the content type alone make the difference.
INSTANTIATE_TEST_SUITE_P(Answers, ShubenCover,
                         ::testing::Values(CoverCase{"Jpeg", 200, "image/jpeg", true},
                                           CoverCase{"NotFound", 404, "image/jpeg", false},
                                           CoverCase{"Png", 200, "image/png", false}),
                         ByName());

// The adapter turns the reader's exception into an answer holding an error, with a log line naming
// the book, instead of letting it reach the caller.
TEST_F(ShubenTest, ABookPageLackingWhatIsReadFailsTheBook) {
    server.route(QStringLiteral("/read/1234"),
                 Answer::bytes(book_page({{QStringLiteral("状态：连载中"), QStringLiteral("连载中")}})));
    LogCapture log;
    const std::optional<BookAnswer> answer = adapter()->read_online(kBook);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->info.ok());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(ShubenTest, ChapterTextFollowsThePagesOfAChapter) {
    const struct {
        int n;
        // The site requests expected for the chapter, in order.
        QStringList pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {2,
         {QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/2_2.html")},
         "/shu/1234/1.html",
         "/shu/1234/3.html"},
        {3, {QStringLiteral("/shu/1234/3.html")}, "/shu/1234/2.html", ""}, // the last chapter: "没有了"
    };
    // Chapter 2 shows where the links of a joined chapter come from: its previous link stands on
    // 2.html and its next link on 2_2.html, so neither page alone would give both.
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = QStringLiteral("/shu/1234/%1.html").arg(c.n);
        const auto answer = adapter()->read_content({QStringLiteral("书本网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.n << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        // The pieces are joined as they are; a separator added by the adapter would show as a
        // difference.
        for (int p = 1; p <= c.pages.size(); ++p)
            text += reading_piece(c.n, p);
        EXPECT_EQ(page.source, QStringLiteral("书本网"));
        EXPECT_EQ(page.text, text);
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.n));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous));
        EXPECT_EQ(page.next, QString::fromUtf8(c.next));
        // Stays the address asked for, even when the text ran on to a second page.
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), c.pages);
        // The first page names the book's index as Referer, every later page the page before it.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/shu/1234_index.html"));
        // Starts at 1 because the first page's Referer was checked above; for chapter 2 this
        // compares 2_2.html with the address of 2.html.
        for (int p = 1; p < c.pages.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + c.pages.at(p - 1));
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(ShubenTest, NewestChaptersWriteEveryPageOfEachChapterOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), kBook, 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Each heading comes once per chapter, without the "（1/2）" of the page headings, and chapter
    // 2's two pages follow each other under a single one.
    const QString expected = QStringLiteral("\n第1章 标题1\n\n") + saved_page(1, 1) +
                             QStringLiteral("\n第2章 标题2\n\n") + saved_page(2, 1) + saved_page(2, 2) +
                             QStringLiteral("\n第3章 标题3\n\n") + saved_page(3, 1);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // Counted in UTF-8 bytes, not characters; a Chinese character of this text takes three.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // Progress is reported per page, so three chapters give four messages.
    EXPECT_EQ(
        sinks.texts,
        (QStringList{QStringLiteral("第1章 标题1（1/1）下载完成"), QStringLiteral("第2章 标题2（1/2）下载完成"),
                     QStringLiteral("第2章 标题2（2/2）下载完成"), QStringLiteral("第3章 标题3（1/1）下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());

    // The address here ends in a slash, unlike the one for reading online, and the chapters are
    // fetched in the order they are written.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/read/1234/"), QStringLiteral("/shu/1234/1.html"),
                                      QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/2_2.html"),
                                      QStringLiteral("/shu/1234/3.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/read/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/read/1234/"));
    // All pages name the book page as Referer, the second page of chapter 2 too; reading a chapter
    // online names the page before instead.
    for (const ChapterPageSpec& page : kPages)
        EXPECT_EQ(only(server, page.path()).header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234/"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after every chapter, none between pages
}

TEST_F(ShubenTest, ANon200PageEndsItsChapterAndTheNextChapterFollows) {
    // Asking for two chapters takes chapters 2 and 3. When 2_2.html is refused, the text of the
    // first page stays in the file; when 2.html is refused, not even the chapter's heading is
    // written. The message is the same in both cases.
    const struct {
        const char* path;
        QString file;
        QString text;
    } cases[] = {
        {"/shu/1234/2_2.html",
         QStringLiteral("\n第2章 标题2\n\n") + saved_page(2, 1) + QStringLiteral("\n第3章 标题3\n\n") +
             saved_page(3, 1),
         QStringLiteral("第2章 标题2下载失败：status_code=404")},
        {"/shu/1234/2.html", QStringLiteral("\n第3章 标题3\n\n") + saved_page(3, 1),
         QStringLiteral("第2章 标题2下载失败：status_code=404")},
    };
    for (const auto& c : cases) {
        // Serves all pages again first, as the 404 of the previous case would otherwise still be
        // in place. The 404 for this case must therefore be set after the loop.
        for (const ChapterPageSpec& page : kPages)
            server.route(page.path(), Answer::bytes(chapter_page(page)));
        server.route(QString::fromUtf8(c.path), Answer::status(404));
        sinks.texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), kBook, 2);
        // One refused chapter does not make the download fail as a whole; the message in
        // sinks.texts tells of it.
        ASSERT_TRUE(result.ok) << c.path;
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")), c.file) << c.path;
        EXPECT_TRUE(sinks.texts.contains(c.text));
        EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 标题3（1/1）下载完成"));
    }
}

TEST_F(ShubenTest, AnEmptyOrMissingChapterListFails) {
    // No entries in the list.
    server.route(QStringLiteral("/read/1234/"),
                 Answer::bytes(gbk(QStringLiteral("<html><head><title>星河尽头最新章节_书本网</title></head><body>"
                                                  "<div class=\"mulu\"><h3>星河尽头 章节列表</h3>本书暂无章节，"
                                                  "请稍后再来阅读，书本网感谢您的支持。<ul class=\"info_views\"></ul>"
                                                  "</div></body></html>"))));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), kBook, 5).ok);
    // An empty list has its own message ending in "失败：", whereas a page without the list goes
    // through the exception path and says "异常：".
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});

    // No list at all.
    sinks.errors.clear();
    server.route(QStringLiteral("/read/1234/"),
                 Answer::bytes(gbk(QStringLiteral("<html><head><title>书本网</title></head><body><div class=\"mulu\">"
                                                  "书本网提醒您：该书不存在或已被删除，请返回首页重新搜索。</div>"
                                                  "</body></html>"))));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), kBook, 5).ok);
    // The beginning names the book and the number of chapters asked for; what follows depends on
    // the exception and is left open.
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》最新5章节异常：")))
        << sinks.errors.first().toStdString();
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(ShubenTest, WholeBookFromTheDownloadHostAsTheSiteSendsIt) {
    // Grows to at least 3000 characters of numbered lines, so a lost or repeated piece changes the
    // bytes. The "\r\n" endings must survive saving as well.
    QString text;
    for (int line = 1; text.size() < 3000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line);
    const QByteArray body = gbk(text);
    down.route(QStringLiteral("/modules/article/txtarticle.php?id=1234"),
               Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), kBook);

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Compared as bytes: the GBK text is not converted on the way to the file, and the result
    // reports the charset so that a reader knows how to decode it.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, cover_bytes());
    // The last progress number is the amount received in units of 1048576 bytes; 524288 bytes
    // would read 0.5.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    // The site itself is asked for the book page alone. "/txt/1234.html", the Referer of the file
    // request, is named without being fetched.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/shu/1234.html")});
    EXPECT_EQ(only(server, QStringLiteral("/shu/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/shu/1234.html"));
    // Looked up by path without "?id=1234"; the target checked below includes the query.
    const RecordedRequest file = only(down, QStringLiteral("/modules/article/txtarticle.php"));
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.target(), QStringLiteral("/modules/article/txtarticle.php?id=1234"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

// A refusal reaches the user with the bare status and goes to the log in a longer form.
TEST_F(ShubenTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    const DownloadResult result = adapter()->download(folder_path(), kBook); // no route on the download host: 404
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    // "<missing>" is what file_bytes() gives here for a file that does not exist, so a refused
    // download must not leave an empty book behind.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
