/*
 * Tests the Tongrenquan adapter in two ways. The parsing tests hand pages built from fixtures or
 * inline HTML straight to its functions and compare the whole result. The operation tests call
 * search, reading or downloading on the adapter and then check both the answer and the requests
 * the fixture server recorded. The shared fixture routes a book page, its cover and three
 * chapters; a test that needs other answers adds or replaces routes before it calls the adapter.
 */
#include "OnLineSource/Tongrenquan.h"

#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// A path without the site's address, because it serves as route key and as recorded target; base()
// is put in front where a full address is expected.
const QString kCoverPath = QStringLiteral("/d/file/cover/1234.jpg");

class TongrenquanTest : public test_support::SiteTest {
protected:
    TongrenquanTest() : SiteTest(QStringLiteral("Tongrenquan"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    // These routes are only defaults: a test may route the same path again for another answer, as
    // the redirected cover and the chapter answering 404 do.
    void SetUp() override {
        SiteTest::SetUp();
        server.route(QStringLiteral("/tongren/1234.html"), Answer::bytes(site_bytes(QStringLiteral("book.html"))));
        server.route(kCoverPath, Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        // The count has to match the three chapters listed in book.html; newest-chapter downloads
        // pick their requests from that list.
        for (int n = 1; n <= 3; ++n)
            server.route(chapter_path(n), Answer::bytes(chapter_page(n)));
    }

    static QString chapter_path(int n) { return QStringLiteral("/tongren/1234/%1.html").arg(n); }
    // Chapter n of the three-chapter book 1234, in GBK: at the ends of the book the site points the move at the
    // chapter itself.
    QByteArray chapter_page(int n) const {
        // Chapter 2 gets links to 1 and 3. Chapter 1 gets itself as {prev} and chapter 3 itself as
        // {next}, which the parser must turn into empty neighbours.
        return site_gbk_page(QStringLiteral("chapter.html"),
                             {{QStringLiteral("{n}"), QString::number(n)},
                              {QStringLiteral("{prev}"), chapter_path(n == 1 ? 1 : n - 1)},
                              {QStringLiteral("{next}"), chapter_path(n == 3 ? 3 : n + 1)}});
    }
    // The exact text one chapter adds to the saved file, with its leading line break and closing
    // blank line, so chapters can be joined without a separator. arg(n) fills both places marked
    // %1, and "&amp;" is expected to stay an entity in the file.
    static QString saved_chapter_text(int n) {
        return QStringLiteral("\n第%1章\n\n   第%1章的第一段，少年站在港口的尽头。\n\n   第二段&amp;话。\n\n").arg(n);
    }
    // The cover moved to an image host: the redirected request carries the operation's headers, so the image host
    // sees whether the site's own "Host" entry went along.
    void cover_on_image_host() {
        // Call this before the adapter runs: the second route takes the place of the cover route
        // from SetUp.
        images.route(QStringLiteral("/cover.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(kCoverPath, Answer::redirect(images.base_url() + QStringLiteral("/cover.jpg")));
    }

    // A second server with its own request list, so what arrives after the redirect can be told
    // apart from what the site itself received.
    test_support::FixtureServer images;
    // The title also forms the name of the saved file, and book_url is a path that matches the
    // route in SetUp.
    const BookRef book{QStringLiteral("/tongren/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("同人圈")};
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(TongrenquanTest, ResultRowsGiveEveryField) {
    const Page results = site_page(QStringLiteral("search.html"));
    const QList<Node> rows = Tongrenquan::result_rows(results);
    // Stops the test here on a wrong count, since the rows are taken by index below.
    ASSERT_EQ(rows.size(), 2);
    const auto site = adapter_as<Tongrenquan>();
    // Whole hits are compared, so a value landing in the wrong field fails as well; the empty
    // strings are fields this site's rows leave unfilled.
    EXPECT_EQ(site->result_hit(rows.at(0)),
              (SearchHit{QStringLiteral("/tongren/1234.html"), QStringLiteral("同人圈"), QStringLiteral("星河尽头"),
                         QString(), QStringLiteral("吴小舟"), QString(), QStringLiteral("2024-05-01"), QString()}));
    // The author line ends in the size after its last blank; a blank inside the name stays.
    EXPECT_EQ(site->result_hit(rows.at(1)),
              (SearchHit{QStringLiteral("/tongren/88.html"), QStringLiteral("同人圈"), QStringLiteral("星河&归途"),
                         QString(), QStringLiteral("李 白"), QString(), QStringLiteral("2023-12-31"), QString()}));
    // A search without hits and a page of an entirely different shape both give an empty list, not
    // an exception.
    EXPECT_TRUE(Tongrenquan::result_rows(site_page(QStringLiteral("search_none.html"))).isEmpty());
    EXPECT_TRUE(Tongrenquan::result_rows(page_of("<html><body><p>维护中</p></body></html>")).isEmpty());
}

TEST_F(TongrenquanTest, TheLastPageLinkCountsFromZero) {
    const std::optional<Tongrenquan::ResultPages> pages =
        Tongrenquan::result_pages(site_page(QStringLiteral("search.html")));
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->last, 5); // its page key is 4
    EXPECT_EQ(pages->search_id, 321);
    // Without page links there is no value at all, which is a different outcome from a link that
    // cannot be read.
    EXPECT_FALSE(Tongrenquan::result_pages(site_page(QStringLiteral("search_none.html"))).has_value());
    // The page key "a" is not a number, so the link is present but unreadable, and that must
    // throw.
    EXPECT_THROW(Tongrenquan::result_pages(page_of("<div class=\"page\"><a href=\"/x?page=a&amp;searchid=1\">2</a>"
                                                   "</div>")),
                 std::exception);
}

TEST_F(TongrenquanTest, BookPageGivesTheFactsAndTheList) {
    const Page page = page_of(site_bytes(QStringLiteral("book.html")));
    BookInfo expected;
    expected.source = QStringLiteral("同人圈");
    expected.title = QStringLiteral("星河尽头");
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2024-05-01");
    expected.latest_chapter = QStringLiteral("第3章 星门");
    // The indent in front of the description is part of the expected value.
    expected.description = QStringLiteral("  少年在港口的尽头望见星河，从此踏上漫长的归途。");
    expected.chapters = {{QStringLiteral("/tongren/1234/1.html"), QStringLiteral("第1章 出发")},
                         {QStringLiteral("/tongren/1234/2.html"), QStringLiteral("第2章 港口")},
                         {QStringLiteral("/tongren/1234/3.html"), QStringLiteral("第3章 星门")}};
    // The cover is expected as a full address, while the book and chapter links stay paths.
    expected.cover_url = base() + kCoverPath;
    expected.book_url = book.book_url;
    // Fields not set above are compared too, at their default values.
    EXPECT_EQ(adapter_as<Tongrenquan>()->book_info(page, book), expected);
}

// A chapter page: title, neighbours (never the chapter itself) and indented text.
struct ChapterCase {
    const char* name;
    int chapter;     // of the book's fixture; 0: the inline page
    QByteArray page; // the inline page
    // The texts here are UTF-8 and are converted with fromUtf8 before the comparison.
    const char* title;
    // An empty string means that the chapter has no neighbour on that side.
    const char* previous;
    const char* next;
    const char* text;
};

class TongrenquanChapterPage : public TongrenquanTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(TongrenquanChapterPage, GivesTitleNeighboursAndText) {
    const ChapterCase c = GetParam();
    // The inline page is read as chapter 9, so its link to 9.html counts as a link to the chapter
    // itself.
    const QString link = c.chapter ? chapter_path(c.chapter) : QStringLiteral("/tongren/1234/9.html");
    const Page page = page_of(c.chapter ? chapter_page(c.chapter) : c.page);
    // The title handed in matches none of the expected ones, so the result can only pass with the
    // title read from the page.
    const ChapterRef ref{QStringLiteral("同人圈"), link, QStringLiteral("第x章")};
    EXPECT_EQ(adapter_as<Tongrenquan>()->chapter_page(page, ref, base() + link),
              (ChapterPage{QStringLiteral("同人圈"), QString::fromUtf8(c.title), QString::fromUtf8(c.previous),
                           QString::fromUtf8(c.next), QString::fromUtf8(c.text), link, QString()}));
}

// In the inline case the next links are 7, 8 and 9. Address 8 replaces 7 and loses the blanks
// around it, 9 is the chapter itself and changes nothing, so 8 remains. The empty address of the
// previous link gives an empty neighbour.
INSTANTIATE_TEST_SUITE_P(
    Pages, TongrenquanChapterPage,
    ::testing::Values(
        ChapterCase{"Middle",
                    2,
                    {},
                    "第2章",
                    "/tongren/1234/1.html",
                    "/tongren/1234/3.html",
                    "<p>&nbsp;&nbsp;第2章的第一段，少年站在港口的尽头。</p><p>&nbsp;&nbsp;第二段&amp;话。</p>"},
        ChapterCase{"First",
                    1,
                    {},
                    "第1章",
                    "",
                    "/tongren/1234/2.html",
                    "<p>&nbsp;&nbsp;第1章的第一段，少年站在港口的尽头。</p><p>&nbsp;&nbsp;第二段&amp;话。</p>"},
        ChapterCase{"Last",
                    3,
                    {},
                    "第3章",
                    "/tongren/1234/2.html",
                    "",
                    "<p>&nbsp;&nbsp;第3章的第一段，少年站在港口的尽头。</p><p>&nbsp;&nbsp;第二段&amp;话。</p>"},
        // A later move replaces an earlier one, a move back to the chapter itself replaces none; a heading
        // without a blank is the title whole.
        ChapterCase{"LaterMoveWins", 0,
                    "<div class=\"read_chapterName tc\"><h1>终章</h1></div><div class=\"read_chapterDetail\">文</div>"
                    "<div class=\"pageNav\"><a href=\"/tongren/1234/7.html\">下一章</a><a href=\" /tongren/1234/8.html"
                    " \"> 下一章 </a><a href=\"/tongren/1234/9.html\">下一章</a><a href=\"\">上一章</a></div>",
                    "终章", "", "/tongren/1234/8.html", "文"}),
    test_support::ByName());

TEST_F(TongrenquanTest, SavedChapterIsTheDetailAsPlainText) {
    const auto saved = Tongrenquan::saved_chapter_of(page_of(chapter_page(2)));
    // Joins the pieces in file order and compares them with the same text the download tests
    // expect for each chapter.
    EXPECT_EQ(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text + saved.closing,
              saved_chapter_text(2));
    // This short name, without the chapter's own heading from the list, is also the form seen in
    // the progress text of a finished chapter.
    EXPECT_EQ(saved.done_name, QStringLiteral("第2章"));
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(TongrenquanTest, TheFirstPagePostsTheFormInGb2312) {
    server.route(QStringLiteral("POST"), QStringLiteral("/e/search/indexstart.php"),
                 Answer::bytes(site_bytes(QStringLiteral("search.html"))));
    // Pages 0 and 1 both mean the first page. The requests are cleared each round so that the
    // count of one and first() refer to this search alone.
    for (int page : {0, 1}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/e/search/indexstart.php"));
        // 星河 is the four GB2312 bytes D0 C7 BA D3, each percent-encoded; UTF-8 would give six
        // bytes.
        EXPECT_EQ(request.body, QByteArray("keyboard=%D0%C7%BA%D3&show=title&classid=0"));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        // The search sends the site address with a trailing "/", unlike the request for the book
        // page.
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.last, 5);
        // The search id goes back to the caller in the extras, which hands it in again when asking
        // for a later page.
        EXPECT_EQ(answer.extras, (ExtendParam{{QStringLiteral("Tongrenquan_search_id"), 321}}));
    }
}

TEST_F(TongrenquanTest, PageThreeIsAskedForWithPageKeyTwo) {
    server.route(QStringLiteral("/e/search/result/index.php"),
                 Answer::bytes(site_bytes(QStringLiteral("search.html"))));
    // The id comes from the extras of an earlier answer, so page 3 takes a single GET and the form
    // is not posted again.
    const SearchAnswer answer =
        adapter()->search(QStringLiteral("星河"), 3, {{QStringLiteral("Tongrenquan_search_id"), 321}});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().method, QStringLiteral("GET"));
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/e/search/result/index.php?page=2&searchid=321")});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
}

TEST_F(TongrenquanTest, AnAnswerWithoutRowsIsNoHitsUnderIdZero) {
    server.route(QStringLiteral("POST"), QStringLiteral("/e/search/indexstart.php"),
                 Answer::bytes(site_bytes(QStringLiteral("search_none.html"))));
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    // No results is an answer holding a message, not an empty list of hits; last falls back to 1
    // and the id to 0.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);
    EXPECT_EQ(answer.extras, (ExtendParam{{QStringLiteral("Tongrenquan_search_id"), 0}}));
}

TEST_F(TongrenquanTest, ANameTheSiteCannotEncodeFailsTheSearchWithoutARequest) {
    // Has to exist before the search so that it catches the line the failure logs.
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    // A failed search gives an empty list of hits, which sets it apart from a search without
    // results, where has_hits() is false. The emoji has no GB2312 form, so nothing is sent.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// ---- book information and chapter text -------------------------------------------------------------------------

TEST_F(TongrenquanTest, ReadOnlineAsksFromTheSiteAddressAndKeepsHostForTheCover) {
    cover_on_image_host();
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 3);
    EXPECT_EQ(answer->cover, cover_bytes());
    // The site is still asked for the cover first; the request that follows the redirect is
    // recorded by the image host and is missing from this list.
    EXPECT_EQ(targets(), (QStringList{book.book_url, kCoverPath}));
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base()); // no trailing "/"
    const RecordedRequest image = images.requests().first();
    EXPECT_EQ(image.header(QStringLiteral("Referer")), base() + book.book_url);
    EXPECT_EQ(image.header(QStringLiteral("Host")), server.host()); // the site's "Host" went along
}

TEST_F(TongrenquanTest, ReadContentAsksFromTheChapterDirectory) {
    const std::optional<Result<ChapterPage>> page =
        adapter()->read_content({QStringLiteral("同人圈"), chapter_path(3), QStringLiteral("第3章")});
    ASSERT_TRUE(page && page->ok());
    EXPECT_EQ(page->value().title, QStringLiteral("第3章"));
    // Chapter 3 is the last, and its next link points at itself, so no next chapter is reported.
    EXPECT_EQ(page->value().next, QString());
    // The chapter's address cut after its last "/": /tongren/1234/3.html gives /tongren/1234/.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/tongren/1234/"));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct LatestCase {
    const char* name;
    // How many of the newest chapters are asked for; it may exceed the three the book has.
    int chapter;
    // Number of the oldest chapter expected in the file: with 2 wanted of 3 it is 3 - 2 + 1 = 2,
    // and with 5 wanted it stays at 1.
    int first_written;
};

class TongrenquanLatest : public TongrenquanTest, public ::testing::WithParamInterface<LatestCase> {};

TEST_P(TongrenquanLatest, WritesTheNewestChaptersOldestFirst) {
    const LatestCase c = GetParam();
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, c.chapter);
    ASSERT_TRUE(result.ok);
    QString expected;
    for (int n = c.first_written; n <= 3; ++n)
        expected += saved_chapter_text(n);
    // The file name carries the number asked for, not the number written: with 5 wanted, the file
    // named for 5 holds three chapters.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter)), expected);
    // The size counts UTF-8 bytes, not characters; each Chinese character here takes three.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章下载完成"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TongrenquanLatest,
                         ::testing::Values(LatestCase{"FewerThanWanted", 5, 1}, LatestCase{"ExactlyWanted", 3, 1},
                                           LatestCase{"NewestOfTheList", 2, 2}),
                         test_support::ByName());

TEST_F(TongrenquanTest, NewestChaptersRequestsAndReferers) {
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book, 2).ok);
    // With 2 wanted, chapter 1 is not requested at all, and the cover is fetched before the first
    // chapter.
    EXPECT_EQ(targets(), (QStringList{book.book_url, kCoverPath, chapter_path(2), chapter_path(3)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base());
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + book.book_url);
    // The first chapter fetched names the book page as its referer and the following one names the
    // chapter before it, as a reader moving through the book would.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + book.book_url);
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + chapter_path(2));
    // Two pauses are expected for a run of two chapters.
    EXPECT_EQ(test_support::take_pauses().size(), 2);
}

TEST_F(TongrenquanTest, AChapterAnsweringOtherThan200IsReportedAndTheNextFollows) {
    server.route(chapter_path(2), Answer::status(404));
    EXPECT_TRUE(adapter()->latest_download(folder.path(), book, 3).ok);
    // The failure text uses the title from the book's list, 第2章 港口, because no chapter page was
    // read; the finished ones use the short name.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第1章下载完成"), QStringLiteral("第2章 港口下载失败：status_code=404"),
                           QStringLiteral("第3章下载完成")}));
    // The failed chapter leaves neither text nor a gap in the file, and the download as a whole
    // still counts as ok.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved_chapter_text(1) + saved_chapter_text(3));
}

TEST_F(TongrenquanTest, AStopBeforeTheFirstChapterWritesNothing) {
    auto site = adapter_as<Tongrenquan>();
    // Set on the same object that runs the download, before it starts.
    site->stop = true;
    EXPECT_FALSE(site->latest_download(folder.path(), book, 3).ok);
    // The file is not even created empty.
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/星河尽头最新3章.txt")));
}

} // namespace
