/*
 * Runs the Biquge adapter against two fixture servers, one with the site's pages and one with the
 * cover, and checks both what it returns and which requests it sent. SetUp routes a book page and
 * twelve chapters; a test then puts its own search, book or file answers in place before it calls
 * the adapter, since the adapter fetches during the call. The checks afterwards read the recorded
 * requests, the messages in sinks, the log and the files in folder. Two tests send no request and
 * hand parsed pages straight to the reading methods.
 */
#include "Adapter/Charset.h"
#include "Adapter/SiteAdapter.h"
#include "DownSource/Biquge.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// The indent of a chapter's paragraphs. Reading online keeps these no-break spaces, while the
// newest-chapters file has plain blanks, so tests of that file replace them in what they expect.
const QString kNbsp4 = QString(4, QChar(0x00A0));
const QString kSearchTarget =
    QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3&searchtype=articlename");

// The text of a chapter's content as the newest-chapters file gets it.
QString content_text(int n) {
    // Plain text, unlike what ChapterText expects of the same page: line breaks stand for the br
    // tags, & for its entity, and the closing line has lost its indent.
    return kNbsp4 + QStringLiteral("少年站在港口的尽头，望着那艘即将远行的飞船。\n\n") + kNbsp4 +
           QStringLiteral("第%1章的风从海面吹来，带着咸味&星光。\n本章完").arg(n);
}

// Twelve linked chapters and a book page are ready before each test, and the helpers below replace
// single answers. Titles, addresses and the cover's bytes are fixed, so the tests can write out
// what they expect.
class BiqugeTest : public test_support::SiteTest {
protected:
    BiqugeTest() : SiteTest(QStringLiteral("Biquge"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The cover lives on another host, so a request naming the site's own host shows that "Host" was kept.
        covers.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        // This is the ordinary book page, with the mark "b"; a test that needs another list or
        // mark routes the same address again.
        serve_book(QStringLiteral("book.html"));
        // The neighbours are counted without regard to the ends: chapter 1 names 0.html and
        // chapter 12 names 13.html, for which no page is served.
        for (int n = 1; n <= 12; ++n)
            serve_chapter(n, QStringLiteral("上一章"), QStringLiteral("/10_1234/%1.html").arg(n - 1),
                          QStringLiteral("下一章"), QStringLiteral("/10_1234/%1.html").arg(n + 1));
    }

    // Fills a page's placeholders. The mark in {status} can be chosen while {status_meta} gets 连载
    // whatever the mark is, so a test can tell which of the two a status was read from.
    QByteArray page(const QString& name, const QString& status = QStringLiteral("b")) const {
        return site_gbk_page(name, {{QStringLiteral("{base}"), base()},
                                    {QStringLiteral("{cover}"), cover_url()},
                                    {QStringLiteral("{status}"), status},
                                    {QStringLiteral("{status_meta}"), QStringLiteral("连载")}});
    }
    // A call from a test takes the place of the page SetUp routed, so it has to come before the
    // adapter is asked.
    void serve_book(const QString& name, const QString& status = QStringLiteral("b")) {
        server.route(QStringLiteral("/10_1234/"), Answer::bytes(page(name, status)));
    }
    // The route has no query, so it answers a search for any name and any page number; what was
    // really asked is seen only in the recorded requests.
    void serve_search(const QString& name, const QString& status = QStringLiteral("b")) {
        server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(page(name, status)));
    }
    // Link texts and addresses go into the page as given, blanks included, which lets
    // BiqugeNeighbours serve links the adapter must strip or refuse.
    void serve_chapter(int n, const QString& prev_text, const QString& prev, const QString& next_text,
                       const QString& next) {
        const QByteArray chapter =
            site_gbk_page(QStringLiteral("chapter.html"), {{QStringLiteral("{n}"), QString::number(n)},
                                                           {QStringLiteral("{prev_text}"), prev_text},
                                                           {QStringLiteral("{prev}"), prev},
                                                           {QStringLiteral("{next_text}"), next_text},
                                                           {QStringLiteral("{next}"), next}});
        server.route(QStringLiteral("/10_1234/%1.html").arg(n), Answer::bytes(chapter));
    }
    QString cover_url() const { return covers.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // The Referer expected on requests for a book page, as if the reader had come from the search.
    QString search_referer() const { return base() + QStringLiteral("/modules/article/search.php"); }
    // The fields are address, title, author and source. The title also names the saved files, and
    // the number after the underscore in the address, 1234, is the id the whole-book download asks
    // for.
    BookRef book_ref() const {
        return {base() + QStringLiteral("/10_1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("笔趣阁")};
    }

    // Kept apart from the site's server so that its list of requests holds nothing but cover
    // requests.
    FixtureServer covers;
};

// ---- search -------------------------------------------------------------------------------------------------

struct SearchFormCase {
    const char* name;
    int page;
    const char* method;
    const char* target_after_path; // after "/modules/article/search.php"
};

class BiqugeSearchForm : public BiqugeTest, public ::testing::WithParamInterface<SearchFormCase> {};

// Pages 0 and 1 are the same first page: both are posted without a page number. From page 2 on the
// same query goes out as GET with "&page=" at its end. Even the posted form carries its query in
// the address and leaves the body empty.
TEST_P(BiqugeSearchForm, FirstPagesPostTheQueryLaterPagesGetIt) {
    const SearchFormCase c = GetParam();
    serve_search(QStringLiteral("search.html"));
    // The extra value x=9 is there to be ignored: it must not show up in the request's address,
    // and the answer must hold no extras of its own.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {{QStringLiteral("x"), 9}});

    // Stops the test if nothing was sent, since the next line takes the first request.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QString::fromLatin1(c.method));
    EXPECT_EQ(request.target(),
              QStringLiteral("/modules/article/search.php") + QString::fromLatin1(c.target_after_path));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
    EXPECT_EQ(request.header(QStringLiteral("Accept")),
              QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    // The number of pages is read from the page served and not from the page asked for, so Page5
    // expects 3 as well.
    EXPECT_EQ(answer.last, 3);
    EXPECT_FALSE(answer.extras.has_value());
}

// The name is escaped from its GBK bytes, two for each character: 星 is D0 C7 and 河 is BA D3.
// Escaping UTF-8 would give three bytes for each and the site would look for another name.
INSTANTIATE_TEST_SUITE_P(
    Pages, BiqugeSearchForm,
    ::testing::Values(SearchFormCase{"Page0", 0, "POST", "?searchkey=%D0%C7%BA%D3&searchtype=articlename"},
                      SearchFormCase{"Page1", 1, "POST", "?searchkey=%D0%C7%BA%D3&searchtype=articlename"},
                      SearchFormCase{"Page2", 2, "GET", "?searchkey=%D0%C7%BA%D3&searchtype=articlename&page=2"},
                      SearchFormCase{"Page5", 5, "GET", "?searchkey=%D0%C7%BA%D3&searchtype=articlename&page=5"}),
    ByName());

// On the GET form the page number is added to a query that is already escaped. The comma must stay
// %2C and the colon %3A: undone they would go out bare, and escaped twice they would become %252C
// and %253A.
TEST_F(BiqugeTest, ANameWithPunctuationKeepsItsEscapesOnLaterPages) {
    serve_search(QStringLiteral("search.html"));
    adapter()->search(QStringLiteral("星河,归:途"), 3, {});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target(),
              QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3%2C%B9%E9%3A%CD%BE"
                             "&searchtype=articlename&page=3"));
}

TEST_F(BiqugeTest, SearchReadsTheResultRows) {
    serve_search(QStringLiteral("search.html"));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 2);
    // The row writes the date with a two-digit year, as the log line below shows, and the hit gets
    // the century: 26-03-28 becomes 2026-03-28. The blank before the latest chapter is kept as the
    // page has it.
    EXPECT_EQ(answer.hits().at(0),
              (SearchHit{base() + QStringLiteral("/10_1234/"), QStringLiteral("笔趣阁"), QStringLiteral("星河尽头"),
                         QStringLiteral(" 第12章 标题12"), QStringLiteral("吴小舟"), QStringLiteral("2345K"),
                         QStringLiteral("2026-03-28"), QStringLiteral("连载")}));
    // The slash and colon in the title and the blank inside the author's name come through
    // unchanged; a hit holds the site's text, not a form fit for file names.
    EXPECT_EQ(answer.hits().at(1),
              (SearchHit{base() + QStringLiteral("/10_88/"), QStringLiteral("笔趣阁"), QStringLiteral("星河/归:途"),
                         QStringLiteral("第三百章 终章"), QStringLiteral("李 白"), QStringLiteral("1890K"),
                         QStringLiteral("2023-05-01"), QStringLiteral("完成")}));
    // Each row is logged as its text on one line.
    EXPECT_TRUE(log.contains(QStringLiteral("1. 星河尽头  第12章 标题12 吴小舟 2345K 26-03-28 连载 ")))
        << log.lines().join(QLatin1Char('|')).toStdString();
    // The second row has no blanks between its cells, and the log adds none, so the texts run
    // together.
    EXPECT_TRUE(log.contains(QStringLiteral("2.星河/归:途第三百章 终章李 白1890K23-05-01完成")));
}

// The mark goes into the served book page, and status is what the hit must say for it.
struct OwnPageCase {
    const char* name;
    const char* mark;
    const char* status;
};

class BiqugeOwnPage : public BiqugeTest, public ::testing::WithParamInterface<OwnPageCase> {};

// A search may be answered by a book page in place of a list. The adapter then makes a single hit
// from that page, with the book's address as its link and one page as the total.
TEST_P(BiqugeOwnPage, AOneBookAnswerIsTheBooksOwnPage) {
    serve_search(QStringLiteral("book.html"), QString::fromUtf8(GetParam().mark));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    // The sixth field, the size, is empty here although a result row fills it, and the update time
    // has its clock time. The latest chapter has no leading blank, unlike the one read from a row.
    const SearchHit expected{base() + QStringLiteral("/10_1234/"),
                             QStringLiteral("笔趣阁"),
                             QStringLiteral("星河尽头"),
                             QStringLiteral("第12章 标题12"),
                             QStringLiteral("吴小舟"),
                             QString(),
                             QStringLiteral("2026-03-28 10:20:30"),
                             QString::fromUtf8(GetParam().status)};
    EXPECT_EQ(answer.hits(), SearchHits{expected});
    EXPECT_EQ(answer.last, 1);
    // A hit made from a book page is logged from its own fields, where a row is logged as the
    // row's text.
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(expected)));
}

// "a" means finished and "b" ongoing, and a second word beside "a" does not disturb that. A mark
// that is neither gives the text "None", whereas book information passes such a mark on unchanged,
// as BiqugeBookStatus shows.
INSTANTIATE_TEST_SUITE_P(StatusMarks, BiqugeOwnPage,
                         ::testing::Values(OwnPageCase{"B", "b", "连载中"}, OwnPageCase{"A", "a", "已完结"},
                                           OwnPageCase{"AWithAnother", "a cover", "已完结"},
                                           OwnPageCase{"Other", "c", "None"}),
                         ByName());

// Serves the same page as BiqugeOwnPage, but 沧海 is not the name it answers to. It is then read as
// a list, so a book that does not match the search is not offered as a hit.
TEST_F(BiqugeTest, ANameTheKeywordsDoNotHoldGivesTheRows) {
    serve_search(QStringLiteral("book.html"));
    const SearchAnswer answer = adapter()->search(QStringLiteral("沧海"), 0, {});
    // The book page has no result rows.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// With no hit to keep, the answer turns into a message for the reader, and last stays 1.
TEST_F(BiqugeTest, SearchWithoutRowsAndWithoutPageLinksSaysSo) {
    serve_search(QStringLiteral("search_none.html"));
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);
}

// The rows are read before the page links, so a page that lacks the links fails late: the hit is
// kept, last stays 1 although page 2 was asked for, and the failure is only logged.
TEST_F(BiqugeTest, RowsWithoutPageLinksAreKeptWithLastOne) {
    serve_search(QStringLiteral("search_no_pagelink.html"));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 2, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    EXPECT_EQ(answer.hits().first().title, QStringLiteral("星河尽头"));
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// The site reads the name as GBK (李喆 goes out, 喆 being GBK only); a character outside GBK cannot be sent.
TEST_F(BiqugeTest, ANameOutsideGbkFailsWithoutARequest) {
    serve_search(QStringLiteral("search.html"));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("李\U00020000"), 0, {});
    // This state differs from a search that found nothing: has_hits() is true with an empty list,
    // and there is no message. Code that takes the first hit must therefore check the list too.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    // The name is encoded before anything is sent, so the failure costs no request. The opening
    // log line is still there, because it is written before the encoding.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("--->书源：笔趣阁，搜索：李\U00020000，分页：0")));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// ---- reading the pages -------------------------------------------------------------------------------------

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    return Page::parse(decode_detected(gbk_bytes).value());
}

// One page with what must be read from it. With hits at 0 the two "first" fields are empty and are
// not looked at.
struct PageCase {
    const char* name;
    const char* page;
    const char* mark;
    int hits;
    int last;
    const char* first_title;
    const char* first_status;
};

class BiqugeSearchPage : public BiqugeTest, public ::testing::WithParamInterface<PageCase> {};

// Calls the page reader directly, without search() around it, so the test sees what the reader
// itself leaves behind, even when it throws.
TEST_P(BiqugeSearchPage, ReadsTheAnswerOfASearch) {
    const PageCase c = GetParam();
    const std::unique_ptr<Biquge> site = adapter_as<Biquge>();
    ASSERT_TRUE(site);
    // The answer is filled in place and not returned. That is why rows read before an exception
    // are still here after the catch.
    SearchAnswer answer;
    try {
        site->read_search_page(parsed(page(QString::fromUtf8(c.page), QString::fromUtf8(c.mark))),
                               QStringLiteral("星河"), search_referer(), answer);
    } catch (const std::exception&) {
        // A page without page links fails after its rows were read.
    }
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), c.hits);
    EXPECT_EQ(answer.last, c.last);
    // Without hits there is no first one to look at.
    if (c.hits == 0)
        return;
    EXPECT_EQ(answer.hits().first().title, QString::fromUtf8(c.first_title));
    EXPECT_EQ(answer.hits().first().status, QString::fromUtf8(c.first_status));
    EXPECT_EQ(answer.hits().first().source, QStringLiteral("笔趣阁"));
}

// NoRows ends with an empty list of hits, while search() gives a message for the same page, so the
// message is not the reader's work. RowsWithoutPageLinks keeps its one row and a last of 1.
INSTANTIATE_TEST_SUITE_P(Pages, BiqugeSearchPage,
                         ::testing::Values(PageCase{"Rows", "search.html", "b", 2, 3, "星河尽头", "连载"},
                                           PageCase{"OwnPageOngoing", "book.html", "b", 1, 1, "星河尽头", "连载中"},
                                           PageCase{"OwnPageFinished", "book.html", "a", 1, 1, "星河尽头", "已完结"},
                                           PageCase{"RowsWithoutPageLinks", "search_no_pagelink.html", "b", 1, 1,
                                                    "星河尽头", "连载"},
                                           PageCase{"NoRows", "search_none.html", "b", 0, 1, "", ""}),
                         ByName());

// Both readers work on a parsed page and a reference alone; no request is needed to check them.
TEST_F(BiqugeTest, ReadsTheBookAndChapterPages) {
    const std::unique_ptr<Biquge> site = adapter_as<Biquge>();
    ASSERT_TRUE(site);
    const BookInfo info =
        site->book_info(parsed(page(QStringLiteral("book_ten.html"))), book_ref());
    EXPECT_EQ(info.status, QStringLiteral("连载中")); // the page's mark "b", not its meta text "连载中"
    EXPECT_EQ(info.cover_url, cover_url());
    // Ten entries, of which the list's first nine repeat the newest chapters.
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/10_1234/1.html"), QStringLiteral("第1章 标题1")}}));

    const QByteArray chapter =
        site_gbk_page(QStringLiteral("chapter.html"), {{QStringLiteral("{n}"), QStringLiteral("3")},
                                                       {QStringLiteral("{prev_text}"), QStringLiteral("上一章")},
                                                       {QStringLiteral("{prev}"), QStringLiteral("/10_1234/")},
                                                       {QStringLiteral("{next_text}"), QStringLiteral("下一章")},
                                                       {QStringLiteral("{next}"), QStringLiteral("/10_1234/4.html")}});
    // The title handed in is empty and the one that comes back is read from the page, with the
    // volume's name in front. The link is the address handed in, given back as it was.
    const ChapterPage read =
        site->chapter_page(parsed(chapter), {QStringLiteral("笔趣阁"), QStringLiteral("/10_1234/3.html"), {}});
    EXPECT_EQ(read.title, QStringLiteral("正文卷 第3章 标题3"));
    EXPECT_EQ(read.previous, QString()); // the chapter list is no chapter
    EXPECT_EQ(read.next, QStringLiteral("/10_1234/4.html"));
    EXPECT_EQ(read.link, QStringLiteral("/10_1234/3.html"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(BiqugeTest, BookInformation) {
    // One call makes two requests, the book page and then the cover whose address that page gives.
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("笔趣阁"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中")); // from the cover's mark, not the meta entry
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第12章 标题12"));
    EXPECT_EQ(info.description, QStringLiteral("一个关于星海的故事。少年踏上归途，穿过群星与尘埃。"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, book_ref().book_url);
    // The page lists its nine newest chapters and then all twelve. The first nine entries are
    // passed over, so no chapter appears twice and the list starts at chapter 1.
    ASSERT_EQ(info.chapters.size(), 12);
    // The entry's title is the dd's text as it stands.
    EXPECT_EQ(info.chapters.first(), (ChapterEntry{QStringLiteral("/10_1234/1.html"), QStringLiteral("第1章 标题1 ")}));
    EXPECT_EQ(info.chapters.last(),
              (ChapterEntry{QStringLiteral("/10_1234/12.html"), QStringLiteral("第12章 标题12")}));
    EXPECT_EQ(answer->cover, cover_bytes());

    // The two requests differ in their Referer: the book page names the search, the cover names
    // the book page.
    const RecordedRequest book = server.requests_to(QStringLiteral("/10_1234/")).first();
    EXPECT_EQ(book.header(QStringLiteral("Referer")), search_referer());
    ASSERT_EQ(covers.requests().size(), 1);
    const RecordedRequest cover = covers.requests().first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book_ref().book_url);
    // The cover comes from another server, yet the request still names the site's host, so the
    // headers are carried over and not rebuilt from the cover's address.
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host());
}

struct MarkCase {
    const char* name;
    const char* mark;
    const char* status;
};

class BiqugeBookStatus : public BiqugeTest, public ::testing::WithParamInterface<MarkCase> {};

// Follows the mark through read_online(), while BiqugeOwnPage follows it through a search; the two
// agree on "a" and "b" only.
TEST_P(BiqugeBookStatus, StatusFromTheCoversMark) {
    serve_book(QStringLiteral("book.html"), QString::fromUtf8(GetParam().mark));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->info.value().status, QString::fromUtf8(GetParam().status));
}

// "full" is neither mark, so the text itself becomes the status. "b new" still counts as "b".
INSTANTIATE_TEST_SUITE_P(Marks, BiqugeBookStatus,
                         ::testing::Values(MarkCase{"A", "a", "已完结"}, MarkCase{"B", "b", "连载中"},
                                           MarkCase{"BWithAnother", "b new", "连载中"},
                                           MarkCase{"Other", "full", "full"}),
                         ByName());

struct ListCase {
    const char* name;
    const char* page;
    int first; // the chapter numbers listed
    int last;
};

class BiqugeList : public BiqugeTest, public ::testing::WithParamInterface<ListCase> {};

// The first nine entries are dropped only when the list has more than nine; otherwise a short book
// would lose its whole list.
TEST_P(BiqugeList, OnlyALongerListPassesOverItsNineNewest) {
    serve_book(QString::fromUtf8(GetParam().page));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok());
    QStringList expected;
    for (int n = GetParam().first; n <= GetParam().last; ++n)
        expected << QStringLiteral("/10_1234/%1.html").arg(n);
    QStringList hrefs;
    for (const ChapterEntry& entry : answer->info.value().chapters)
        hrefs << entry.href;
    EXPECT_EQ(hrefs, expected);
}

// The three cases stand around that limit: 9 and 12 entries leave 12, exactly 9 stay 9, and 10
// leave 10 - 9 = 1.
INSTANTIATE_TEST_SUITE_P(Lists, BiqugeList,
                         ::testing::Values(ListCase{"NineNewestThenTwelve", "book.html", 1, 12},
                                           ListCase{"ExactlyNineAllKept", "book_nine.html", 1, 9},
                                           ListCase{"TenLeaveTheLast", "book_ten.html", 1, 1}),
                         ByName());

// counts tells whether the answer must hold a cover; a refused one does not make the book fail.
struct CoverCase {
    const char* name;
    int status;
    const char* content_type;
    bool counts;
};

class BiqugeCover : public BiqugeTest, public ::testing::WithParamInterface<CoverCase> {};

// Both conditions must hold: status 200 and a content type that is exactly image/jpeg. A JPEG
// whose type has a parameter after it is refused, as is a 404 that claims to be a JPEG.
TEST_P(BiqugeCover, ACoverCountsOnlyAsAJpegAnswered200) {
    const CoverCase c = GetParam();
    covers.route(QStringLiteral("/cover/1234.jpg"),
                 Answer::bytes(cover_bytes(), QString::fromLatin1(c.content_type)).with_status(c.status));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover.has_value(), c.counts);
    // The address is read from the book page, so it is there even when no picture was accepted.
    EXPECT_EQ(answer->info.value().cover_url, cover_url());
}

INSTANTIATE_TEST_SUITE_P(Answers, BiqugeCover,
                         ::testing::Values(CoverCase{"Jpeg", 200, "image/jpeg", true},
                                           CoverCase{"Png", 200, "image/png", false},
                                           CoverCase{"NotFound", 404, "image/jpeg", false},
                                           CoverCase{"JpegWithParameter", 200, "image/jpeg; charset=binary", false}),
                         ByName());

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(BiqugeTest, ChapterText) {
    const std::optional<Result<ChapterPage>> answer =
        adapter()->read_content({QStringLiteral("笔趣阁"), QStringLiteral("/10_1234/7.html"), QStringLiteral("第7章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    const ChapterPage& page = answer->value();
    EXPECT_EQ(page.source, QStringLiteral("笔趣阁"));
    EXPECT_EQ(page.title, QStringLiteral("正文卷 第7章 标题7"));
    EXPECT_EQ(page.previous, QStringLiteral("/10_1234/6.html"));
    EXPECT_EQ(page.next, QStringLiteral("/10_1234/8.html"));
    EXPECT_EQ(page.link, QStringLiteral("/10_1234/7.html"));
    EXPECT_EQ(page.text,
              kNbsp4 + QStringLiteral("少年站在港口的尽头，望着那艘即将远行的飞船。<br/>\n<br/>\n") + kNbsp4 +
                  QStringLiteral("第7章的风从海面吹来，带着咸味&amp;星光。<br/>\n<p>&nbsp;&nbsp;本章完</p>"));
    const RecordedRequest request = server.requests_to(QStringLiteral("/10_1234/7.html")).first();
    // Only the chapter's own address is handed in, so the Referer comes from it: /10_1234/7.html
    // without its last part is the book's address.
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/10_1234/"));
}

// The links as the page has them, then the addresses expected; an empty string means no neighbour.
struct NeighbourCase {
    const char* name;
    const char* prev_text;
    const char* prev;
    const char* next_text;
    const char* next;
    const char* expected_prev;
    const char* expected_next;
};

class BiqugeNeighbours : public BiqugeTest, public ::testing::WithParamInterface<NeighbourCase> {};

// A neighbour needs both a link with the right word and an address that is a chapter page. At
// either end of a book the link leads back to the list, and taking that for a chapter would send
// the reader to a page without text.
TEST_P(BiqugeNeighbours, ANeighbourCountsWithItsWordAndAChapterPage) {
    const NeighbourCase c = GetParam();
    serve_chapter(5, QString::fromUtf8(c.prev_text), QString::fromUtf8(c.prev), QString::fromUtf8(c.next_text),
                  QString::fromUtf8(c.next));
    const auto answer = adapter()->read_content({QStringLiteral("笔趣阁"), QStringLiteral("/10_1234/5.html"), {}});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().previous, QString::fromUtf8(c.expected_prev));
    EXPECT_EQ(answer->value().next, QString::fromUtf8(c.expected_next));
}

// Blanks around word and address are stripped before the test, but the word must then match whole:
// "下一章>>" contains it and still does not count. The two sides are judged apart, so one may be
// empty while the other is kept.
INSTANTIATE_TEST_SUITE_P(
    Links, BiqugeNeighbours,
    ::testing::Values(
        NeighbourCase{"Both", "上一章", "/10_1234/4.html", "下一章", "/10_1234/6.html", "/10_1234/4.html",
                      "/10_1234/6.html"},
        NeighbourCase{"FirstLeadsToTheList", "上一章", "/10_1234/", "下一章", "/10_1234/6.html", "", "/10_1234/6.html"},
        NeighbourCase{"LastLeadsToTheList", "上一章", "/10_1234/4.html", "下一章", "/10_1234/", "/10_1234/4.html", ""},
        NeighbourCase{"BlanksAroundAreStripped", " 上一章 ", " /10_1234/4.html ", "下一章", "/10_1234/6.html",
                      "/10_1234/4.html", "/10_1234/6.html"},
        NeighbourCase{"OtherWords", "上一页", "/10_1234/4.html", "下一章>>", "/10_1234/6.html", "", ""}),
    ByName());

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(BiqugeTest, NewestChaptersFileAndRequests) {
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 2);
    ASSERT_TRUE(result.ok);

    // The saved text holds blanks where the page has no-break spaces.
    const QString expected =
        QString(QStringLiteral("\n正文卷 第11章 标题11\n\n") + content_text(11) + QStringLiteral("\n\n") +
                QStringLiteral("\n正文卷 第12章 标题12\n\n") + content_text(12) + QStringLiteral("\n\n"))
            .replace(QChar(0x00A0), QLatin1Char(' '));
    // The file name is made of the book's title and the number asked for, and the content is UTF-8
    // although the site's pages are GBK.
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))), expected);
    // The size counts bytes, not characters; a Chinese character in this text takes three.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // "下载完成" names the list entry's title, not the page's.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第11章 标题11下载完成"), QStringLiteral("第12章 标题12下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());

    // The list is fetched once, then the chapters one after another from the older to the newer.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/10_1234/"), QStringLiteral("/10_1234/11.html"),
                                      QStringLiteral("/10_1234/12.html")}));
    EXPECT_EQ(server.requests_to(QStringLiteral("/10_1234/")).first().header(QStringLiteral("Referer")),
              search_referer());
    // Chapters fetched for the file name the book's page as their Referer.
    for (const QString& chapter : {QStringLiteral("/10_1234/11.html"), QStringLiteral("/10_1234/12.html")})
        EXPECT_EQ(server.requests_to(chapter).first().header(QStringLiteral("Referer")), book_ref().book_url);
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 2); // one after each chapter, none for the list
    for (int pause : pauses)
        EXPECT_LE(pause, 500);
}

// A list page, the number of chapters wanted and the range of chapters that must be written.
struct NewestCase {
    const char* name;
    const char* page;
    int chapter;
    int first_written; // 0: the selection fails
    int last_written;
};

class BiqugeNewest : public BiqugeTest, public ::testing::WithParamInterface<NewestCase> {};

// The choice is made from the list left after the nine repeated entries are dropped. Asking for
// more than it holds takes what there is and still succeeds; only an empty list fails.
TEST_P(BiqugeNewest, TakesTheNewestOfTheOneListPage) {
    const NewestCase c = GetParam();
    serve_book(QString::fromUtf8(c.page));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), c.chapter);
    // The message names the number asked for, not the number found.
    if (c.first_written == 0) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(sinks.errors,
                  QStringList{QStringLiteral("下载《星河尽头》最新%1章节失败：没有章节内容！").arg(c.chapter)});
        return;
    }
    ASSERT_TRUE(result.ok);
    QStringList written;
    for (int n = c.first_written; n <= c.last_written; ++n)
        written << QStringLiteral("第%1章 标题%1下载完成").arg(n);
    // The message for chapter 1 has no blank before 下载完成, although BookInformation shows one at
    // the end of that entry's title.
    EXPECT_EQ(sinks.texts, written);
}

// The first chapter is the last minus the number wanted plus one: 12 - 3 + 1 = 10 and 9 - 3 + 1 =
// 7. Wanting 30 of 12 starts at 1, and the list of ten has a single chapter to give.
INSTANTIATE_TEST_SUITE_P(Lists, BiqugeNewest,
                         ::testing::Values(NewestCase{"NewestOfALongList", "book.html", 3, 10, 12},
                                           NewestCase{"FewerThanWanted", "book.html", 30, 1, 12},
                                           NewestCase{"NineAreAllKept", "book_nine.html", 3, 7, 9},
                                           NewestCase{"TenLeaveOne", "book_ten.html", 5, 1, 1},
                                           NewestCase{"NoEntries", "book_empty.html", 5, 0, 0}),
                         ByName());

// One missing chapter does not spoil the download: the failure is reported with its status, the
// next chapter is fetched, and the result is ok. The file is still named for two chapters while it
// holds one.
TEST_F(BiqugeTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/10_1234/11.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第11章 标题11下载失败：status_code=404"),
                                        QStringLiteral("第12章 标题12下载完成")}));
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))),
              QString(QStringLiteral("\n正文卷 第12章 标题12\n\n") + content_text(12) + QStringLiteral("\n\n"))
                  .replace(QChar(0x00A0), QLatin1Char(' ')));
}

// ---- whole book ---------------------------------------------------------------------------------------------

class BiqugeWholeBook : public BiqugeTest {
protected:
    // GBK text whose character "星" is split between the first two pieces of 1024 bytes, with a byte that is no GBK.
    static QByteArray served_body() {
        // With 1023 single bytes in front, the two bytes of "星" sit at offsets 1023 and 1024, the
        // last of the first piece and the first of the second. Decoding each piece by itself would
        // break the character.
        QByteArray body(1023, 'a');
        body += gbk(QStringLiteral("星河尽头"));
        // FF is neither a first nor a second byte in GBK, so it occurs once in the body and the
        // test can find it again. The character right after it must survive.
        body += '\xFF';
        // Lines are added until the body has at least 4000 bytes, which spreads it over four
        // pieces.
        for (int line = 1; body.size() < 4000; ++line)
            body += gbk(QStringLiteral("第%1行，少年踏上归途。\r\n").arg(line));
        return body;
    }
};

TEST_F(BiqugeWholeBook, TheFileIsWrittenAsGbkText) {
    const QByteArray body = served_body();
    // The id in this address is the 1234 of /10_1234/. The site answers with a redirect, so the
    // download must follow it to reach the text.
    server.route(QStringLiteral("/modules/article/txtarticle.php?id=1234"),
                 Answer::redirect(QStringLiteral("/down/1234.txt")));
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book_ref());

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.bytes, body.size()); // the bytes received, the dropped one included
    EXPECT_EQ(result.cover, cover_bytes());
    // The file must equal the body without the one bad byte, so the split character was joined
    // again and the line ends were left alone.
    QByteArray expected = body;
    expected.remove(body.indexOf('\xFF'), 1);
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), expected);
    // Progress is reported in units of 1024 * 1024 bytes, and the last report covers the whole
    // body as received.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    // The book page comes first, then the address with the id, then the one it redirects to.
    EXPECT_EQ(targets(),
              (QStringList{QStringLiteral("/10_1234/"), QStringLiteral("/modules/article/txtarticle.php?id=1234"),
                           QStringLiteral("/down/1234.txt")}));
    EXPECT_EQ(server.requests_to(QStringLiteral("/10_1234/")).first().header(QStringLiteral("Referer")),
              search_referer());
    // The request that follows the redirect must carry the same headers as the first one, so both
    // are checked.
    for (const QString& path : {QStringLiteral("/modules/article/txtarticle.php"), QStringLiteral("/down/1234.txt")}) {
        const RecordedRequest file = server.requests_to(path).first();
        EXPECT_EQ(file.header(QStringLiteral("Accept")), QStringLiteral("*/*"));
        EXPECT_EQ(file.header(QStringLiteral("Referer")), book_ref().book_url);
        EXPECT_EQ(file.header(QStringLiteral("Host")), server.host());
    }
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

// The error shown to the reader holds just the number, while the log has the longer wording.
TEST_F(BiqugeWholeBook, ARefusedFileNamesTheStatus) {
    server.route(QStringLiteral("/modules/article/txtarticle.php"), Answer::status(404));
    LogCapture log;
    const DownloadResult result = adapter()->download(folder.path(), book_ref());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    // The folder is still empty, so a refused download leaves behind neither an empty text file
    // nor a cover.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// /book/1234/ has the number but not the underscore form it is read from, so no id is found. This
// is reported as 异常, an exception, where a refused file is reported as 失败.
TEST_F(BiqugeWholeBook, ABookAddressWithoutItsIdIsAnExceptionFailure) {
    BookRef ref = book_ref();
    ref.book_url = base() + QStringLiteral("/book/1234/");
    const DownloadResult result = adapter()->download(folder.path(), ref);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
    // The id is taken from the address before the first request, so not even the book page is
    // fetched.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
