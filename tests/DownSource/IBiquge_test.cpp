/*
 * Checks the IBiquge adapter at two levels: its static page readers on fixture bytes, and whole
 * calls against local HTTP servers. The fixture serves one book with four chapters, the second
 * split over three pages, and a test replaces single routes to bring about a failure. The expected
 * values are shared constants and helpers, so the readers and the calls built on them are held to
 * the same results. Whole calls are also checked for their requests, Referer headers, sink
 * messages and pauses, since the order of requests is part of the behaviour. Routes and addresses
 * have to be set before the adapter call that uses them.
 */
#include "DownSource/IBiquge.h"

#include "Adapter/Charset.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using test_support::Answer;
using test_support::ByName;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// A page as the adapter reads it.
Page parsed(const QByteArray& bytes) {
    return Page::parse(decode_detected(bytes).value());
}

class IBiqugeTest : public test_support::SiteTest {
protected:
    IBiqugeTest() : SiteTest(QStringLiteral("IBiquge"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}
    void SetUp() override {
        // The base set-up goes first, so that the down_url given below is the one left in force
        // when a test asks for its adapter.
        SiteTest::SetUp();
        // The download host listens on a port of its own, so its "Host" differs from the site's.
        test_support::point_source(QStringLiteral("IBiquge"), QStringLiteral("down_url"), down_host.base_url());
        // These are the normal answers. A test that needs another one routes the same path again
        // before it calls the adapter.
        server.route(QStringLiteral("/8848/"), site_file(QStringLiteral("book.html")));
        // The name fills both the path and the fixture: "2_3" serves 8848/2_3.html at
        // /8848/2_3.html.
        for (const char* page : {"1", "2", "2_2", "2_3", "3", "4"})
            server.route(QStringLiteral("/8848/%1.html").arg(QLatin1String(page)),
                         site_file(QStringLiteral("8848/%1.html").arg(QLatin1String(page))));
    }

    // A fixture page with one piece of its text replaced.
    QByteArray changed(const QString& name, const QString& from, const QString& to) const {
        // QString::replace changes every occurrence and does nothing when the text is not found.
        // If a fixture loses the searched words, the test quietly runs on the unchanged page, so
        // keep both in step.
        return QString::fromUtf8(site_bytes(name)).replace(from, to).toUtf8();
    }
    // Looks at the first request to the path only. The marker for a path never requested keeps
    // that case apart from a request with an empty Referer.
    QString referer_of(const QString& path) const {
        const QList<RecordedRequest> requests = server.requests_to(path);
        return requests.isEmpty() ? QStringLiteral("<not asked>") : requests.first().header(QStringLiteral("Referer"));
    }

    FixtureServer down_host;
    // The title goes into the names of the written files and into the messages, and the digits of
    // the path become the id in the download address: "/8848/" gives id=8848.
    const BookRef book{QStringLiteral("/8848/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("I笔趣阁")};
};

// What the search page search.html holds.
SearchHits hits_of_the_search_page() {
    const QString empty;
    // The texts are expected just as the page has them: the second title keeps its slash and
    // colon, and the second author keeps the blanks around the name. Making a title fit for a file
    // name is no part of reading a hit.
    return {{QStringLiteral("/8848/"), QStringLiteral("I笔趣阁"), QStringLiteral("星河尽头"), empty,
             QStringLiteral("吴小舟"), empty, empty, empty},
            {QStringLiteral("/9527/"), QStringLiteral("I笔趣阁"), QStringLiteral("星河/归:途"), empty,
             QStringLiteral(" 李 白 "), empty, empty, empty}};
}

// What the book page book.html holds: no cover, and the whole list in the site's order from the second chapter
// block (the first lists the newest chapters first).
BookInfo info_of_the_book_page() {
    // cover_url is not set here, so comparing with this value also demands that the reader finds
    // no cover.
    BookInfo info;
    info.source = QStringLiteral("I笔趣阁");
    info.title = QStringLiteral("星河尽头");
    info.author = QStringLiteral("吴小舟");
    // This is the adapter's word, not the page's: the byline "状态：全本" is turned into "已完结".
    info.status = QStringLiteral("已完结");
    info.update_time = QStringLiteral("2026-03-28 10:20");
    info.latest_chapter = QStringLiteral("第4章 归途");
    // The blanks at both ends belong to the expected value; the description is not trimmed.
    info.description = QStringLiteral("  一个关于星海的故事。少年踏上归途。 ");
    info.book_url = QStringLiteral("/8848/");
    // The comparison covers the order too, so a list read from the newest-first block would fail.
    info.chapters = {{QStringLiteral("/8848/1.html"), QStringLiteral("第1章 出发")},
                     {QStringLiteral("/8848/2.html"), QStringLiteral("第2章 星门")},
                     {QStringLiteral("/8848/3.html"), QStringLiteral("第3章 远行")},
                     {QStringLiteral("/8848/4.html"), QStringLiteral("第4章 归途")}};
    return info;
}

// ---- reading the pages -------------------------------------------------------------------------------------

TEST_F(IBiqugeTest, ReadsTheResultsOfASearchPage) {
    // A page without results has no "category-div" block, so the loop below runs zero times and
    // the hits stay empty.
    const struct {
        const char* name;
        const char* page;
        SearchHits hits;
    } cases[] = {
        {"title, author and path from each heading", "search.html", hits_of_the_search_page()},
        {"no result", "search_none.html", {}},
    };
    for (const auto& c : cases) {
        const Page page = parsed(site_bytes(QString::fromUtf8(c.page)));
        SearchHits hits;
        for (const Node& result : page.all(cls("category-div"))) {
            SearchHit hit;
            // found_book gets a hit that already names its source and returns it with title,
            // author and path filled in. The source has to be set first, since the expected hits
            // contain it.
            hit.source = QStringLiteral("I笔趣阁");
            hits << IBiquge::found_book(result, hit);
        }
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(IBiqugeTest, ReadsTheBookPage) {
    // Differs from the full book in its status only, so the changed byline must not disturb any
    // other field.
    BookInfo ongoing = info_of_the_book_page();
    ongoing.status = QStringLiteral("连载中");
    // In the case with the empty newest block the expected latest_chapter is unchanged, so that
    // field cannot depend on the block.
    const struct {
        const char* name;
        QByteArray page;
        std::optional<BookInfo> info; // none: the page fails
    } cases[] = {
        {"a whole book", site_bytes(QStringLiteral("book.html")), info_of_the_book_page()},
        {"any status other than a whole book is ongoing",
         changed(QStringLiteral("book.html"), QStringLiteral("状态：全本"), QStringLiteral("状态：连载")), ongoing},
        {"an empty newest block leaves the whole list", site_bytes(QStringLiteral("book_empty.html")),
         info_of_the_book_page()},
        {"a byline without its status",
         changed(QStringLiteral("book.html"), QStringLiteral("状态：全本"), QStringLiteral("全本")), std::nullopt},
    };
    for (const auto& c : cases) {
        // The reader adds to what it is given. Source and address are known before the page is
        // read, and they must come through unchanged.
        BookInfo start;
        start.source = QStringLiteral("I笔趣阁");
        start.book_url = QStringLiteral("/8848/");
        std::optional<BookInfo> read;
        // book_info reports an unreadable page by throwing. The exception leaves the optional
        // empty, which is what the failing case expects; for the other cases an empty optional is
        // a mismatch.
        try {
            read = IBiquge::book_info(parsed(c.page), start);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(read, c.info) << c.name;
    }
}

// In the saved form each paragraph starts with three spaces and ends with a blank line, while the
// page has "<p>&nbsp;&nbsp;" and "</p>" there. Other markup stays: "&amp;" is not decoded here,
// and "<br/>" is kept in the next constant.
const QString kSavedChapterOne = QStringLiteral("   天还没亮，港口的灯一盏接一盏熄灭。\n\n"
                                                "   少年背起行囊，最后看了一眼身后的小镇&amp;码头。\n\n");
const QString kSavedChapterTwoPage1 = QStringLiteral("   星门在远处缓缓张开，像一只沉睡千年的眼睛。\n\n"
                                                     "   船身轻轻一震，<br/>所有人都屏住了呼吸。\n\n");
// Holds two pages in one string. The page cases below cut it at the first "   星门", where the third
// page begins: left() gives page two and mid() page three. A paragraph of page two that began with
// those words would move the cut.
const QString kSavedChapterTwoPages2And3 = QStringLiteral("   门后的光并不刺眼，反而温柔得像母亲的手。\n\n"
                                                          "   他伸手去碰，却只碰到冰冷的舷窗。\n\n"
                                                          "   星门合上的那一刻，故乡变成了一粒微尘。\n\n"
                                                          "   “别回头。”老船长说。\n\n");
const QString kSavedChapterThree = QStringLiteral("   远行的日子比想象中漫长，每天都是同样的星空。\n\n"
                                                  "   他开始学着和寂静说话。\n\n");

// An empty string in a link field means that the page must offer no such link.
struct ChapterPageCase {
    const char* name;
    const char* page; // below 8848/
    // For the reading window; "{base}" is the site's address.
    const char* shown;
    // The title without a page mark: all three pages of chapter two give "第2章 星门", while
    // reader_title keeps "(1/3)", "(2/3)" or "(3/3)".
    const char* title;
    const char* previous;
    // Neighbour chapters stay paths as the page has them, while next_page is a full address, so
    // only next_page uses "{base}" in the table.
    const char* next;
    const char* next_page;
    // For the newest-chapters file.
    const char* reader_title;
    QString saved;
};

class IBiqugeChapterPage : public IBiqugeTest, public ::testing::WithParamInterface<ChapterPageCase> {};

// Only the words "上一章" and "下一章" name a neighbour chapter; "下一页" leads to the chapter's next page.
TEST_P(IBiqugeChapterPage, ReadsAChapterPage) {
    const ChapterPageCase c = GetParam();
    const Page page = parsed(site_bytes(QStringLiteral("8848/") + QString::fromUtf8(c.page)));
    // The site's address is passed in because the page holds only paths, and next_page is built
    // from both.
    const ReadingPage read = IBiquge::reading_page(page, base());
    // The server's address is not known when the table is written, so it is put in here. Texts
    // without the placeholder pass through unchanged.
    const auto filled = [this](const char* text) {
        return QString::fromUtf8(text).replace(QStringLiteral("{base}"), base());
    };
    EXPECT_EQ(read.text, QString::fromUtf8(c.shown));
    EXPECT_EQ(read.title, QString::fromUtf8(c.title));
    // QString treats null and empty as equal, so a missing link passes in either form.
    EXPECT_EQ(read.previous, filled(c.previous));
    EXPECT_EQ(read.next, filled(c.next));
    EXPECT_EQ(read.next_page, filled(c.next_page));

    // The two titles come from different readers and differ only on pages of a split chapter:
    // 2_2.html gives "第2章 星门" here and "第2章 星门(2/3)" on the next line.
    EXPECT_EQ(IBiquge::keywords_title(page), QString::fromUtf8(c.title));
    EXPECT_EQ(IBiquge::reader_title(page), QString::fromUtf8(c.reader_title));
    EXPECT_EQ(IBiquge::saved_text(page), c.saved);
}

// The three pages of chapter two share its links out: 2.html has the previous chapter and a next
// page, 2_2.html only a next page, and 2_3.html only the next chapter. A joined chapter therefore
// needs previous from its first page and next from its last.
INSTANTIATE_TEST_SUITE_P(
    Pages, IBiqugeChapterPage,
    ::testing::Values(
        ChapterPageCase{"FirstChapter", "1.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;天还没亮，港口的灯一盏接一盏熄灭。</p>"
                        "<p>&nbsp;&nbsp;少年背起行囊，最后看了一眼身后的小镇&amp;码头。</p></div></br>",
                        "第1章 出发", "", "/8848/2.html", "", "第1章 出发", kSavedChapterOne},
        ChapterPageCase{"FirstOfThreePages", "2.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;星门在远处缓缓张开，像一只沉睡千年的眼睛。</p>"
                        "<p>&nbsp;&nbsp;船身轻轻一震，<br/>所有人都屏住了呼吸。</p></div></br>",
                        "第2章 星门", "/8848/1.html", "", "{base}/8848/2_2.html", "第2章 星门(1/3)",
                        kSavedChapterTwoPage1},
        ChapterPageCase{"SecondOfThreePages", "2_2.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;门后的光并不刺眼，反而温柔得像母亲的手。</p>"
                        "<p>&nbsp;&nbsp;他伸手去碰，却只碰到冰冷的舷窗。</p></div></br>",
                        "第2章 星门", "", "", "{base}/8848/2_3.html", "第2章 星门(2/3)",
                        kSavedChapterTwoPages2And3.left(kSavedChapterTwoPages2And3.indexOf(QStringLiteral("   星门")))},
        ChapterPageCase{"LastOfThreePages", "2_3.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;星门合上的那一刻，故乡变成了一粒微尘。</p>"
                        "<p>&nbsp;&nbsp;“别回头。”老船长说。</p></div></br>",
                        "第2章 星门", "", "/8848/3.html", "", "第2章 星门(3/3)",
                        kSavedChapterTwoPages2And3.mid(kSavedChapterTwoPages2And3.indexOf(QStringLiteral("   星门")))},
        ChapterPageCase{"MiddleChapter", "3.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;远行的日子比想象中漫长，每天都是同样的星空。</p>"
                        "<p>&nbsp;&nbsp;他开始学着和寂静说话。</p></div></br>",
                        "第3章 远行", "/8848/2.html", "/8848/4.html", "", "第3章 远行", kSavedChapterThree},
        ChapterPageCase{"LastChapter", "4.html",
                        "<div id=\"article\" ><p>&nbsp;&nbsp;归途上，他终于明白，尽头从来不是终点。</p>"
                        "<p>&nbsp;&nbsp;（全书完）</p></div></br>",
                        "第4章 归途", "/8848/3.html", "", "", "第4章 归途",
                        QStringLiteral("   归途上，他终于明白，尽头从来不是终点。\n\n   （全书完）\n\n")}),
    ByName());

TEST_F(IBiqugeTest, AChapterPageWithoutKeywordsHasNoTitle) {
    // Renaming the attribute hides the keywords from the lookup and leaves the rest of the page as
    // it was, so nothing else can cause the exception.
    const Page page = parsed(
        changed(QStringLiteral("8848/3.html"), QStringLiteral("name=\"keywords\""), QStringLiteral("name=\"words\"")));
    EXPECT_THROW(IBiquge::keywords_title(page), std::exception);
    // reading_page fails as a whole here; it does not return the text with an empty title.
    EXPECT_THROW(IBiquge::reading_page(page, base()), std::exception);
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(IBiqugeTest, SearchPostsTheFormAsQueryForEveryPage) {
    server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search.html")));
    // Neither the page number nor the extra value x=9 may show in the request: all three passes
    // expect the same target and the same hits.
    for (int page : {0, 1, 3}) {
        // Without this the count of one request would hold in the first pass only.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        // The search word travels as percent-encoded UTF-8, three bytes for each character: 星 is
        // E6 98 9F and 河 is E6 B2 B3. Submit is sent with an empty value.
        EXPECT_EQ(request.target(), QStringLiteral("/search/?searchkey=%E6%98%9F%E6%B2%B3&Submit="));
        // The form fields are in the address, so the POST has no body although it carries the form
        // content type.
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        // The last page is 1 whichever page was asked for, and no extras come back for a following
        // search.
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(), hits_of_the_search_page()) << page;
    }
}

TEST_F(IBiqugeTest, SearchWithoutResultsSaysSo) {
    server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // An answer holds either hits or a message, so the message is read only once it is certain
    // that there are no hits.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(IBiqugeTest, BookInformationFromTheBookPageWithoutCover) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info.value(), info_of_the_book_page());
    EXPECT_FALSE(answer->info.value().cover_url.has_value());
    EXPECT_FALSE(answer->cover.has_value());

    // One request is all: without a cover address no picture is fetched.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/8848/")});
    // The book page is asked for as if it had been opened from the search page, without the search
    // word.
    EXPECT_EQ(referer_of(QStringLiteral("/8848/")), base() + QStringLiteral("/search/"));
}

TEST_F(IBiqugeTest, BylineWithoutStatusIsAFailure) {
    // Takes the place of the book page set up by the fixture. With "状态：" gone the reader throws,
    // and the call has to turn that into a failed result.
    server.route(
        QStringLiteral("/8848/"),
        Answer::bytes(changed(QStringLiteral("book.html"), QStringLiteral("状态：全本"), QStringLiteral("全本"))));
    // The capture has to exist before the call, or the line about the exception would be missed.
    LogCapture log;
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    // The outer optional is filled even on failure; the error sits in the result inside it.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->info.ok());
    // Only the beginning is compared, because the text of the exception follows it.
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(IBiqugeTest, AChapterOfThreePagesIsJoinedAndItsNextComesFromTheLastPage) {
    // The title passed in is the short "第2章". The answer must carry "第2章 星门" from the page, so the
    // caller's title is not simply handed back.
    const std::optional<Result<ChapterPage>> answer =
        adapter()->read_content({QStringLiteral("I笔趣阁"), QStringLiteral("/8848/2.html"), QStringLiteral("第2章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    const ChapterPage& page = answer->value();
    EXPECT_EQ(page.source, QStringLiteral("I笔趣阁"));
    EXPECT_EQ(page.title, QStringLiteral("第2章 星门"));
    EXPECT_EQ(page.previous, QStringLiteral("/8848/1.html"));
    EXPECT_EQ(page.next, QStringLiteral("/8848/3.html"));
    // The link stays the one asked for, although 2_3.html was the last page read.
    EXPECT_EQ(page.link, QStringLiteral("/8848/2.html"));
    // The pages are joined in reading order with nothing put between them; the "</br>" is the end
    // of each page's own text.
    EXPECT_EQ(page.text,
              QStringLiteral("<div id=\"article\" ><p>&nbsp;&nbsp;星门在远处缓缓张开，像一只沉睡千年的眼睛。</p>"
                             "<p>&nbsp;&nbsp;船身轻轻一震，<br/>所有人都屏住了呼吸。</p></div></br>"
                             "<div id=\"article\" ><p>&nbsp;&nbsp;门后的光并不刺眼，反而温柔得像母亲的手。</p>"
                             "<p>&nbsp;&nbsp;他伸手去碰，却只碰到冰冷的舷窗。</p></div></br>"
                             "<div id=\"article\" ><p>&nbsp;&nbsp;星门合上的那一刻，故乡变成了一粒微尘。</p>"
                             "<p>&nbsp;&nbsp;“别回头。”老船长说。</p></div></br>"));

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/8848/2.html"), QStringLiteral("/8848/2_2.html"),
                                      QStringLiteral("/8848/2_3.html")}));
    // The first page names the book's path without its closing slash, "/8848" for "/8848/2.html".
    // Each following page names the page before it, as a reader turning pages would.
    EXPECT_EQ(referer_of(QStringLiteral("/8848/2.html")), base() + QStringLiteral("/8848"));
    EXPECT_EQ(referer_of(QStringLiteral("/8848/2_2.html")), base() + QStringLiteral("/8848/2.html"));
    EXPECT_EQ(referer_of(QStringLiteral("/8848/2_3.html")), base() + QStringLiteral("/8848/2_2.html"));
}

TEST_F(IBiqugeTest, AChapterOfOnePageIsOneRequest) {
    const struct {
        const char* link;
        const char* previous;
        const char* next;
    } cases[] = {{"/8848/1.html", "", "/8848/2.html"},
                 {"/8848/3.html", "/8848/2.html", "/8848/4.html"},
                 {"/8848/4.html", "/8848/3.html", ""}};
    // The first chapter has no previous one and the last no next one; both must come out empty
    // while the other link is still read.
    for (const auto& c : cases) {
        server.clear_requests();
        const auto answer = adapter()->read_content({QStringLiteral("I笔趣阁"), QString::fromUtf8(c.link), {}});
        ASSERT_TRUE(answer && answer->ok()) << c.link << answer->error().toStdString();
        EXPECT_EQ(answer->value().previous, QString::fromUtf8(c.previous)) << c.link;
        EXPECT_EQ(answer->value().next, QString::fromUtf8(c.next)) << c.link;
        // The next chapter is reported but not fetched; only a next page of the same chapter is
        // followed.
        EXPECT_EQ(targets(), QStringList{QString::fromUtf8(c.link)});
    }
}

TEST_F(IBiqugeTest, APageLeadingBackToAPageReadEndsTheChapter) {
    // Page two now leads back to page one instead of on to page three. Following the link would go
    // round 2.html and 2_2.html without end, so a page already read has to stop the chapter.
    server.route(QStringLiteral("/8848/2_2.html"),
                 Answer::bytes(changed(QStringLiteral("8848/2_2.html"), QStringLiteral("/8848/2_3.html"),
                                       QStringLiteral("/8848/2.html"))));
    const auto answer = adapter()->read_content({QStringLiteral("I笔趣阁"), QStringLiteral("/8848/2.html"), {}});
    ASSERT_TRUE(answer && answer->ok());
    // The two pages read so far are kept, and the call still succeeds.
    EXPECT_EQ(answer->value().text.count(QStringLiteral("</br>")), 2);
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/8848/2.html"), QStringLiteral("/8848/2_2.html")}));
}

TEST_F(IBiqugeTest, ChapterPageWithoutKeywordsIsAFailure) {
    // Same change as in the reader's own test, now sent through the whole call: the exception must
    // end as a failed result and a log line that names the link.
    server.route(QStringLiteral("/8848/3.html"),
                 Answer::bytes(changed(QStringLiteral("8848/3.html"), QStringLiteral("name=\"keywords\""),
                                       QStringLiteral("name=\"words\""))));
    LogCapture log;
    const auto answer = adapter()->read_content({QStringLiteral("I笔趣阁"), QStringLiteral("/8848/3.html"), {}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取链接：/8848/3.html异常：")));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

const QString kChapterOne = QStringLiteral("\n第1章 出发\n\n") + kSavedChapterOne;
// Built from constants further up in this file. Objects at this level are initialized in the order
// of their definitions, so these two must stay below the saved texts.
const QString kChapterThree = QStringLiteral("\n第3章 远行\n\n") + kSavedChapterThree;

TEST_F(IBiqugeTest, NewestChaptersWriteEachPageWithTheTitleLineOnlyBeforeTheFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 2);
    ASSERT_TRUE(result.ok);
    // Count 2 takes the last two entries of a block that runs 4, 3, 2, 1, so chapters 1 and 2 are
    // written. The title line has no page mark, and pages two and three follow the first without a
    // line between them.
    const QString expected =
        kChapterOne + QStringLiteral("\n第2章 星门\n\n") + kSavedChapterTwoPage1 + kSavedChapterTwoPages2And3;
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")), expected);
    // The size counts UTF-8 bytes, not characters; most characters here take three bytes.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_TRUE(sinks.errors.isEmpty());
    // Progress is reported for each page, not for each chapter, and uses the title with its page
    // mark, unlike the title line in the file.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第1章 出发下载完成"), QStringLiteral("第2章 星门(1/3)下载完成"),
                           QStringLiteral("第2章 星门(2/3)下载完成"), QStringLiteral("第2章 星门(3/3)下载完成")}));

    // The book page comes first because it supplies the chapter links. Each chapter is then read
    // to its last page before the next one starts.
    EXPECT_EQ(targets(),
              (QStringList{QStringLiteral("/8848/"), QStringLiteral("/8848/1.html"), QStringLiteral("/8848/2.html"),
                           QStringLiteral("/8848/2_2.html"), QStringLiteral("/8848/2_3.html")}));
    EXPECT_EQ(referer_of(QStringLiteral("/8848/")), base() + QStringLiteral("/search/"));
    // Here a following page such as 2_2.html also names the book page, while read_content sends
    // the address of the page before it.
    for (const QString& page : {QStringLiteral("/8848/1.html"), QStringLiteral("/8848/2_2.html")})
        EXPECT_EQ(referer_of(page), base() + QStringLiteral("/8848/")) << page.toStdString();
    EXPECT_EQ(test_support::take_pauses().size(), 2); // one after each chapter
}

// The first chapter block lists the newest chapter first; the chapters are written in the order they were taken,
// from the end of the block, which is the reverse of the block's order.
TEST_F(IBiqugeTest, NewestChaptersAreWrittenInTheReverseOfTheBlockOrder) {
    // More than the four chapters there are: all of them are written, and the file name keeps the
    // number asked for.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 10);
    ASSERT_TRUE(result.ok);
    const QString text = file_text(QStringLiteral("星河尽头最新10章.txt"));
    const int one = text.indexOf(QStringLiteral("\n第1章 出发\n\n"));
    const int two = text.indexOf(QStringLiteral("\n第2章 星门\n\n"));
    const int three = text.indexOf(QStringLiteral("\n第3章 远行\n\n"));
    const int four = text.indexOf(QStringLiteral("\n第4章 归途\n\n"));
    // indexOf gives -1 for a missing title. With the first at 0 and each later one required to be
    // greater, a missing chapter fails as surely as a misplaced one.
    EXPECT_EQ(one, 0);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_LT(three, four);
}

// Each case breaks one page of chapter two and states what the file may still hold of that
// chapter.
struct BadPageCase {
    const char* name;
    const char* failing_page;
    const char* failed_chapter; // the entry title named on the text sink
    const char* chapter_two_text;
};

class IBiqugeBadPage : public IBiqugeTest, public ::testing::WithParamInterface<BadPageCase> {};

// A page that answers another status ends its chapter only; what was written of it stays.
TEST_P(IBiqugeBadPage, ANon200PageEndsThatChapterOnly) {
    const BadPageCase c = GetParam();
    // Only this route changes, so chapters 1 and 3 are still served as usual.
    server.route(QString::fromUtf8(c.failing_page), Answer::status(404));
    // Count 3 puts a good chapter after the broken one, which shows that the download goes on.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")),
              kChapterOne + QString::fromUtf8(c.chapter_two_text) + kChapterThree);
    // The message uses the title from the chapter list, so it has no page mark even when the
    // second page is the one that fails.
    EXPECT_TRUE(
        sinks.texts.contains(QStringLiteral("%1下载失败：status_code=404").arg(QString::fromUtf8(c.failed_chapter))));
    EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 远行下载完成"));
    // The third page is reachable only through the link on the second, so it is not asked for in
    // either case.
    EXPECT_TRUE(server.requests_to(QStringLiteral("/8848/2_3.html")).isEmpty());
    // One pause for each of the three chapters, the failed one included.
    EXPECT_EQ(test_support::take_pauses().size(), 3);
}

// If the first page fails, not even the title line is written. If the second fails, the title line
// and the first page are already in the file and stay there.
INSTANTIATE_TEST_SUITE_P(Cases, IBiqugeBadPage,
                         ::testing::Values(BadPageCase{"FirstPage", "/8848/2.html", "第2章 星门", ""},
                                           BadPageCase{
                                               "SecondPage", "/8848/2_2.html", "第2章 星门",
                                               "\n第2章 星门\n\n   星门在远处缓缓张开，像一只沉睡千年的眼睛。\n\n"
                                               "   船身轻轻一震，<br/>所有人都屏住了呼吸。\n\n"}),
                         ByName());

TEST_F(IBiqugeTest, ABookPageWithoutNewestChaptersHasNoChapterContent) {
    // This page still has the whole chapter list, as the reader's test shows, but the newest
    // chapters are not taken from it.
    server.route(QStringLiteral("/8848/"), site_file(QStringLiteral("book_empty.html")));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 3);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(IBiqugeTest, WholeBookComesFromTheDownloadHostAtOnce) {
    const QByteArray gbk = site_bytes(QStringLiteral("demo/down/8848.txt"));
    // The book's path is cut down to its number, "/8848/" to 8848, and sent as the id to the other
    // server.
    down_host.route(QStringLiteral("/modules/article/txtarticle.php?id=8848"),
                    Answer::bytes(gbk, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book);

    ASSERT_TRUE(result.ok);
    // The file is not converted, so the result has to tell the caller which charset its bytes are
    // in.
    EXPECT_EQ(result.charset, std::optional<QString>(QStringLiteral("gbk")));
    EXPECT_FALSE(result.cover.has_value());
    // Counts the bytes of the GBK file, not those of a UTF-8 form of it.
    EXPECT_EQ(result.bytes, gbk.size());
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), gbk); // the site's GBK bytes as they came

    EXPECT_TRUE(server.requests().isEmpty()); // no page is read first
    ASSERT_EQ(down_host.requests().size(), 1);
    const RecordedRequest request = down_host.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    // Host has to be that of the download server, while the Referer still names the site itself.
    EXPECT_EQ(request.header(QStringLiteral("Host")), down_host.host());
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_TRUE(test_support::take_pauses().isEmpty());
}

TEST_F(IBiqugeTest, ARefusedBookFileNamesTheStatus) {
    down_host.route(QStringLiteral("/modules/article/txtarticle.php"), Answer::status(404));
    const DownloadResult result = adapter()->download(folder_path(), book);
    EXPECT_FALSE(result.ok);
    // The only message names the status alone, without the "status_code=" that a failed chapter
    // page has.
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    // No file with the book's title may remain after a refused download, not even one with the
    // body of the error answer.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

TEST_F(IBiqugeTest, WholeBookWithoutADownloadHostFails) {
    // Has to come before adapter() is called, so that the call works with the emptied address.
    test_support::point_source(QStringLiteral("IBiquge"), QStringLiteral("down_url"), QString());
    const DownloadResult result = adapter()->download(folder_path(), book);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    // Without an address the failure is reported as an exception ("异常"), whereas a refused
    // download says "失败" and the status.
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
    // The site is not tried as a substitute for the download host.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
