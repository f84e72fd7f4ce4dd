/*
 * Runs the Shuhai adapter against a fixture server that holds a book of three chapters, with the
 * clock fixed because the search cookies contain the time. A search has two steps that depend on
 * each other: the first page posts a form and yields a search id, which the caller hands back
 * through the extras to ask for later pages. Books and chapters are named by site paths, and
 * base() is added for the expected Referers and the cover address. The book page holds the chapter
 * list too, so a download asks for that page, the cover and then the chapters. Tests replace
 * single routes to bring about redirects, refusals and broken pages.
 */
#include "OnLineSource/Shuhai.h"

#include "Util/Util.h"
#include "com/Settings.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

const QString kCoverPath = QStringLiteral("/files/article/image/1/1234/1234s.jpg");
// A local time, so its seconds since the epoch depend on the time zone of the machine.
// Expectations must compute them from this value and not spell them out.
const QDateTime kNow(QDate(2026, 3, 31), QTime(10, 20, 30));

class ShuhaiTest : public test_support::SiteTest {
protected:
    ShuhaiTest() : SiteTest(QStringLiteral("Shuhai"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        server.route(QStringLiteral("/book/1234.html"), site_file(QStringLiteral("book.html")));
        server.route(kCoverPath, Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/book/1234/%1.html").arg(n), Answer::bytes(chapter_page(n)));
        // Must be set before the adapter is asked to search, or the cookies would carry the real
        // time and differ from expected_cookie().
        set_fixed_now(kNow);
    }
    void TearDown() override {
        // A null time ends the fixed clock, so that kNow does not carry over into the tests that
        // follow.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // Chapter n of the three-chapter book 1234: the first leads back to the list, the last names the list instead
    // of a next chapter.
    QByteArray chapter_page(int n) const {
        // The two ends of the book lead back to the list in different forms. Chapter 1 points to
        // "/book/1234/", which lacks the ".html" of a chapter link.
        const QString previous =
            n == 1 ? QStringLiteral("/book/1234/") : QStringLiteral("/book/1234/%1.html").arg(n - 1);
        // Chapter 3 points to "/book/1234.html", which ends like a chapter link. Only its wording,
        // 全文阅读列表 instead of 下一章, tells that it is no neighbour.
        const QString next =
            n == 3 ? QStringLiteral("/book/1234.html") : QStringLiteral("/book/1234/%1.html").arg(n + 1);
        // Replacing "{next}" leaves "{next_word}" alone, because the closing brace is part of the
        // pattern; the order of these steps is therefore free.
        return QString::fromUtf8(site_bytes(QStringLiteral("chapter.html")))
            .replace(QStringLiteral("{n}"), QString::number(n))
            .replace(QStringLiteral("{prev}"), previous)
            .replace(QStringLiteral("{next}"), next)
            .replace(QStringLiteral("{next_word}"), n == 3 ? QStringLiteral("全文阅读列表") : QStringLiteral("下一章"))
            .toUtf8();
    }
    // One chapter exactly as the file must hold it: a line end, the title, a blank line,
    // paragraphs indented by four characters and one closing line end. Chapters can be joined
    // without a separator. The "&amp;" is expected in this written form.
    static QString saved_chapter_text(int n) {
        return QStringLiteral("\n第%1章 标题%1\n\n    第%1章的第一段，少年站在港口的尽头。\n\n    第二段&amp;话。\n")
            .arg(n);
    }
    // Both cookies carry the same second, that of the fixed clock, and both names end in the id
    // from the settings. Passing both values to one arg() call fills them in together, so nothing
    // in the id can be mistaken for a placeholder.
    static QString expected_cookie() {
        const QString id = source_setting(QStringLiteral("Shuhai"), QStringLiteral("analytics_id"));
        const QString second = QString::number(kNow.toSecsSinceEpoch());
        return QStringLiteral("Hm_lvt_%1=%2;Hm_lpvt_%1=%2").arg(id, second);
    }
    // The cover moved to an image host: the redirected request carries the operation's headers, so the image host
    // sees whether the site's own "Host" entry went along.
    void cover_on_image_host() {
        images.route(QStringLiteral("/cover.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        // Replaces the direct answer from SetUp, so it has to be called before the adapter asks
        // for the cover. The site still records the first request and the image host records the
        // second.
        server.route(kCoverPath, Answer::redirect(images.base_url() + QStringLiteral("/cover.jpg")));
    }

    test_support::FixtureServer images;
    // The address is a path without a host, so unlike a full address it can be fixed before the
    // server's base address is known.
    const BookRef book{QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("书海阁")};
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(ShuhaiTest, ResultRowsGiveEveryField) {
    const Page results = site_page(QStringLiteral("search.html"));
    const QList<Node> rows = Shuhai::result_rows(results);
    ASSERT_EQ(rows.size(), 3); // the heading row is passed over
    const auto shuhai = adapter_as<Shuhai>();
    // The two empty fields are the latest chapter and the size, which are left unset for this
    // source.
    EXPECT_EQ(
        shuhai->result_hit(rows.at(0)),
        (SearchHit{QStringLiteral("/book/1234.html"), QStringLiteral("书海阁"), QStringLiteral("星河尽头"), QString(),
                   QStringLiteral("吴小舟"), QString(), QStringLiteral("2026-03-28"), QStringLiteral("连载中")}));
    // The title is expected with a plain "&" and the author's name keeps its inner blank.
    EXPECT_EQ(
        shuhai->result_hit(rows.at(1)),
        (SearchHit{QStringLiteral("/book/88.html"), QStringLiteral("书海阁"), QStringLiteral("星河&归途"), QString(),
                   QStringLiteral("李 白"), QString(), QStringLiteral("2023-05-01"), QStringLiteral("已完结")}));
    EXPECT_EQ(shuhai->result_hit(rows.at(2)).status, QStringLiteral("暂停")); // other words stay
}

TEST_F(ShuhaiTest, TheLastPageLinkNamesTheLastPageAndTheSearchId) {
    // Both numbers are taken from one link: a path of the form "/search/7788/5.html" gives the
    // search id 7788 and the last page 5.
    const Shuhai::ResultPages pages = Shuhai::result_pages(site_page(QStringLiteral("search.html")));
    EXPECT_EQ(pages.last, 5);
    EXPECT_EQ(pages.search_id, 7788);
    // The page for a search without results counts as one page, while search_nopages.html, which
    // does have a hit, throws. search() has to catch that error to keep the hit.
    EXPECT_EQ(Shuhai::result_pages(site_page(QStringLiteral("search_none.html"))).last, 1);
    EXPECT_THROW(Shuhai::result_pages(site_page(QStringLiteral("search_nopages.html"))), LookupError);
    // Here the link exists but has "x" where the id should be a number. Any standard exception
    // will do, as the failing conversion need not be a LookupError.
    EXPECT_THROW(Shuhai::result_pages(page_of("<div id=\"pagelink\"><a href=\"/search/x/2.html\">2</a></div>")),
                 std::exception);
}

TEST_F(ShuhaiTest, BookPageGivesTheFactsAndTheSecondList) {
    const Page page = site_page(QStringLiteral("book.html"));
    BookInfo expected;
    expected.source = QStringLiteral("书海阁");
    expected.title = QStringLiteral("星河尽头");
    expected.author = QStringLiteral("吴小舟");
    // The book page's word is kept, while the search result for the same book says 连载中.
    expected.status = QStringLiteral("连载"); // as the page says
    expected.update_time = QStringLiteral("2026-03-28 10:20:30");
    // Taken from the facts on the page and not from the chapter list, whose last entry is chapter
    // 3.
    expected.latest_chapter = QStringLiteral("第40章 归途");
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    // The cover address is made complete with base(), whereas the book address below stays a site
    // path.
    expected.cover_url = base() + kCoverPath;
    expected.book_url = book.book_url;
    EXPECT_EQ(adapter_as<Shuhai>()->book_info(page, book), expected);

    const QList<TakenChapter> list = Shuhai::chapter_list(page);
    ASSERT_EQ(list.size(), 3); // the newest chapters listed first are not the book's list
    // List entries stay site paths as well; the host is not added here.
    EXPECT_EQ(list.first().href, QStringLiteral("/book/1234/1.html"));
    EXPECT_EQ(list.last().title, QStringLiteral("第3章 星门"));
}

// A chapter page: its title, neighbours and text between the first line break and the site's note.
struct ChapterCase {
    const char* name;
    // Kept as bytes because the cases are built before a fixture object exists, so they cannot
    // call its chapter_page(). An empty value asks the test to do that later.
    QByteArray page; // empty: chapter.html for chapter 2
    const char* title;
    const char* previous;
    const char* next;
    const char* text;
};

class ShuhaiChapterPage : public ShuhaiTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(ShuhaiChapterPage, GivesTitleNeighboursAndText) {
    const ChapterCase c = GetParam();
    const Page page = page_of(c.page.isEmpty() ? chapter_page(2) : c.page);
    // The reference calls the chapter just "第2章", so the fuller titles expected below must come
    // from the page. The link is the one part that is handed through unchanged.
    const ChapterRef ref{QStringLiteral("书海阁"), QStringLiteral("/book/1234/2.html"), QStringLiteral("第2章")};
    const ChapterPage chapter = adapter_as<Shuhai>()->chapter_page(page, ref);
    EXPECT_EQ(chapter, (ChapterPage{QStringLiteral("书海阁"), QString::fromUtf8(c.title), QString::fromUtf8(c.previous),
                                    QString::fromUtf8(c.next), QString::fromUtf8(c.text), ref.link, QString()}));
}

// Builds the smallest page the reader accepts, with the links and the text supplied by the case.
// It starts from a QByteArray so that each "+" joins text, since two plain character pointers
// cannot be added.
QByteArray inline_chapter(const char* content, const char* links) {
    return QByteArray("<html><body><div class=\"read_title\"><h1>第9章 终章</h1></div><div class=\"pagego\">") + links +
           "</div><div class=\"content\">" + content + "</div></body></html>";
}

// In the last case "头<br/>文<p>注</p>" is cut after the first line break and before the note, which
// leaves "文". With neither mark the whole content element stays, its own tag included. The blanks
// around " /b/8.html " are trimmed, "/b.html" is refused for its wording, "/b/1" for its missing
// ending, and a link without an address does no harm.
INSTANTIATE_TEST_SUITE_P(
    Pages, ShuhaiChapterPage,
    ::testing::Values(
        ChapterCase{"Middle",
                    {},
                    "第2章 标题2",
                    "/book/1234/1.html",
                    "/book/1234/3.html",
                    "\u00A0\u00A0\u00A0\u00A0第2章的第一段，少年站在港口的尽头。<br/><br/>"
                    "\u00A0\u00A0\u00A0\u00A0第二段&amp;话。<br/>"},
        // Without a line break or a note nothing is cut; a list link is no neighbour, nor a link without ".html".
        ChapterCase{"NothingToCut",
                    inline_chapter("正文", "<a href=\" /b/8.html \">上一章</a><a href=\"/b/\">全文阅读列表</a>"
                                           "<a href=\"/b.html\">全文阅读列表</a>"),
                    "第9章 终章", "/b/8.html", "", "<div class=\"content\">正文</div>"},
        ChapterCase{
            "Ends",
            inline_chapter("头<br/>文<p>注</p>", "<a href=\"/b/\">上一章</a><a>列表</a><a href=\"/b/1\">下一章</a>"),
            "第9章 终章", "", "", "文"}),
    test_support::ByName());

TEST_F(ShuhaiTest, SavedChapterIsTheSameCutAsPlainText) {
    const auto saved = Shuhai::saved_chapter_of(page_of(chapter_page(2)));
    EXPECT_EQ(saved.title_line, QStringLiteral("第2章 标题2"));
    // Joins the parts in the order of the file and compares them with the same helper the download
    // tests use, so the cut and the file format are held to one text.
    EXPECT_EQ(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text + saved.closing,
              saved_chapter_text(2));
    EXPECT_EQ(saved.done_name, QStringLiteral("第2章 标题2"));
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ShuhaiTest, TheFirstPagePostsTheFormWithTheAnalyticsCookies) {
    // Routed for POST alone, unlike the later pages, which are asked for with GET.
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"), site_file(QStringLiteral("search.html")));
    // The id becomes part of a cookie name, so its form is checked here: 32 lowercase hexadecimal
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(source_setting(QStringLiteral("Shuhai"), QStringLiteral("analytics_id")))
                    .hasMatch());
    // Page 0 and page 1 both mean the first page and must send the same form. The search id 1
    // passed in belongs to an earlier search and must not affect the request.
    for (int page : {0, 1}) {
        // Without this the second pass would count two requests and look at the one from the first
        // pass.
        server.clear_requests();
        LogCapture log;
        const SearchAnswer answer =
            adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("Shuhai_search_id"), 1}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/search.html"));
        // The name goes into the body in UTF-8, three bytes for each character: 星 is %E6%98%9F and
        // 河 is %E6%B2%B3.
        EXPECT_EQ(request.body, QByteArray("searchtype=all&searchkey=%E6%98%9F%E6%B2%B3"));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Cookie")), expected_cookie());
        EXPECT_FALSE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 3);
        EXPECT_EQ(answer.last, 5);
        // The id read from the answer takes the place of the 1 that was passed in, and the caller
        // must send this one with later pages.
        EXPECT_EQ(answer.extras, (ExtendParam{{QStringLiteral("Shuhai_search_id"), 7788}}));
        // The log shows the extras as they came in, before the answer replaced the id.
        EXPECT_TRUE(log.contains(
            QStringLiteral("--->书源：书海阁，搜索：星河，分页：%1，扩展参数：{'Shuhai_search_id': 1}").arg(page)));
    }
}

TEST_F(ShuhaiTest, LaterPagesAreNamedBySearchIdAndCarryTheSameCookies) {
    server.route(QStringLiteral("/search/7788/3.html"), site_file(QStringLiteral("search.html")));
    // Page number and search id together make up the path "/search/7788/3.html". The name is not
    // sent again, and the unrelated entry "x" does not appear in the address.
    const SearchAnswer answer = adapter()->search(
        QStringLiteral("星河"), 3, {{QStringLiteral("Shuhai_search_id"), 7788}, {QStringLiteral("x"), 2}});
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.target(), QStringLiteral("/search/7788/3.html"));
    EXPECT_EQ(request.header(QStringLiteral("Cookie")), expected_cookie());
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 3);
}

TEST_F(ShuhaiTest, AnAnswerWithoutPageLinksKeepsItsHitsWithLastPageOneAndIdZero) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"),
                 site_file(QStringLiteral("search_nopages.html")));
    LogCapture log;
    // The rows are read without trouble and only the page links fail. That failure must not cost
    // the reader the hits already found.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    EXPECT_EQ(answer.hits().first().title, QStringLiteral("星河尽头"));
    EXPECT_EQ(answer.last, 1);
    // The entry is present even though no id was found, with 0 as its value.
    EXPECT_EQ(answer.extras, (ExtendParam{{QStringLiteral("Shuhai_search_id"), 0}}));
    // The failure is still logged in the words of a failed search, although the answer has hits.
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(ShuhaiTest, AnAnswerWithoutRowsIsNoHits) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // An answer has either hits or a message, so this must hold before message() is read. An empty
    // result is told to the user in words here and not returned as an empty list.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);
}

// ---- book information and chapter text -------------------------------------------------------------------------

TEST_F(ShuhaiTest, ReadOnlineAsksForTheBookPageThenItsCover) {
    cover_on_image_host();
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 3);
    // The list calls this chapter "第2章 港口" while its own page says "第2章 标题2". The difference is
    // useful, since it shows in each test which of the two a title was taken from.
    EXPECT_EQ(answer->info->chapters.at(1),
              (ChapterEntry{QStringLiteral("/book/1234/2.html"), QStringLiteral("第2章 港口")}));
    EXPECT_EQ(answer->cover, cover_bytes());

    // The cover path appears among the site's requests because the redirect itself was answered
    // there.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kCoverPath}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/search.html"));
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Host")), server.host());
    // The cover names the site's root as its origin and not the book page, and the redirected
    // request below repeats the same Referer.
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    const RecordedRequest image = images.requests().first();
    EXPECT_EQ(image.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(image.header(QStringLiteral("Host")), images.host()); // the site's "Host" was removed for the image
}

TEST_F(ShuhaiTest, ReadContentAsksFromTheChapterDirectory) {
    const std::optional<Result<ChapterPage>> page = adapter()->read_content(
        {QStringLiteral("书海阁"), QStringLiteral("/book/1234/3.html"), QStringLiteral("第3章")});
    ASSERT_TRUE(page && page->ok());
    EXPECT_EQ(page->value().previous, QStringLiteral("/book/1234/2.html"));
    // Chapter 3's next link ends in ".html" like a chapter's, so this also checks the choice by
    // wording through a complete request.
    EXPECT_EQ(page->value().next, QString()); // the last chapter names the list
    EXPECT_EQ(page->value().link, QStringLiteral("/book/1234/3.html"));
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.target(), QStringLiteral("/book/1234/3.html"));
    // The chapter's address up to and including its last slash.
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct LatestCase {
    const char* name;
    int chapter;
    // The first chapter expected in the file; the rest follow up to chapter 3. With 2 wanted it is
    // 3 - 2 + 1 = 2, and with 3 or more wanted it is 1.
    int first_written;
};

class ShuhaiLatest : public ShuhaiTest, public ::testing::WithParamInterface<LatestCase> {};

TEST_P(ShuhaiLatest, WritesTheNewestChaptersOldestFirst) {
    const LatestCase c = GetParam();
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, c.chapter);
    ASSERT_TRUE(result.ok);
    QString expected;
    for (int n = c.first_written; n <= 3; ++n)
        expected += saved_chapter_text(n);
    // The name carries the number wanted, so asking for 5 gives a file named for 5 that holds 3
    // chapters.
    const QString name = QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter);
    EXPECT_EQ(file_text(name), expected);
    // The size counts the bytes of the UTF-8 file and not characters, which for this text is a
    // much larger number.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 标题3下载完成"));
    EXPECT_TRUE(sinks.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShuhaiLatest,
                         ::testing::Values(LatestCase{"FewerThanWanted", 5, 1}, LatestCase{"ExactlyWanted", 3, 1},
                                           LatestCase{"NewestOfTheList", 2, 2}),
                         test_support::ByName());

TEST_F(ShuhaiTest, NewestChaptersRequestsAndReferers) {
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book, 2).ok);
    // No separate request for a list: the book page already gave it. The cover is fetched before
    // the first chapter.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kCoverPath,
                                      QStringLiteral("/book/1234/2.html"), QStringLiteral("/book/1234/3.html")}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/search.html"));
    // The first chapter written names the book page as its origin and the next one names the
    // chapter before it, even though the download starts at chapter 2.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234.html"));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/2.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 2); // one after every chapter
}

TEST_F(ShuhaiTest, AChapterAnsweringOtherThan200IsReportedAndTheNextFollows) {
    server.route(QStringLiteral("/book/1234/2.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    EXPECT_TRUE(result.ok);
    // A finished chapter is reported by the title on its page, a refused one by its title in the
    // list, because its page was never read. That is why the second message says 港口 and not 标题2.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第1章 标题1下载完成"), QStringLiteral("第2章 港口下载失败：status_code=404"),
                           QStringLiteral("第3章 标题3下载完成")}));
    // The refused chapter leaves no heading and no gap in the file.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved_chapter_text(1) + saved_chapter_text(3));
    // The refused chapter is followed by a pause too, so there is one for each of the three
    // requests.
    EXPECT_EQ(test_support::take_pauses().size(), 3);
}

TEST_F(ShuhaiTest, AStopBeforeTheFirstChapterWritesNothing) {
    auto shuhai = adapter_as<Shuhai>();
    // Set before the call, so latest_download must not clear it at its start.
    shuhai->stop = true;
    const LatestDownloadResult result = shuhai->latest_download(folder.path(), book, 3);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/星河尽头最新3章.txt")));
    // The stop takes effect just before the chapters: the book page and the cover are still asked
    // for, but no chapter is, and no file is created.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kCoverPath}));
}

TEST_F(ShuhaiTest, ABookPageWithoutTheListFailsTheDownload) {
    // The page arrives with status 200 but its list element is empty, so the failure comes from
    // reading it and not from the request.
    server.route(QStringLiteral("/book/1234.html"),
                 Answer::bytes("<html><body><div class=\"novel_list\"></div></body></html>"));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    EXPECT_FALSE(result.ok);
    // Without a list there is nothing to download, so this is reported once as an error, whereas a
    // single refused chapter is just a progress text.
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》最新3章节异常：")));
}

} // namespace
