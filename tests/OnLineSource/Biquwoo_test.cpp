/*
 * Tests the Biquwoo adapter against a local server that plays the site, in two ways. Parsing
 * methods are fed pages built from fixtures and compared with whole expected values; then search,
 * book information, chapter text and the newest-chapters download run through the adapter, and the
 * requests the server recorded are checked for target, order and Referer. SetUp routes the search
 * page, the book page and fourteen chapters, and a test that needs another answer routes the same
 * path again before it calls the adapter. The download tests also read the written file and the
 * messages left in sinks.
 */
#include "OnLineSource/Biquwoo.h"

#include "Util/Util.h"
#include "support/GbkFixture.h"
#include "support/SampleBook.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::filled;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Fourteen chapter names, so chapters() is 14 and the numbers run from 1. Links, titles and words
// of a chapter are derived from its number, for the served pages and the expected values alike.
const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "星门", "远航", "迷雾", "故人", "孤岛", "潮汐",
                                      "群星", "回声", "彼岸", "归途"});

class BiquwooTest : public test_support::SiteTest {
protected:
    BiquwooTest() : SiteTest(QStringLiteral("Biquwoo"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The clock is fixed so that dates worked out against the current day come out the same on
        // every run.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
        server.route(QStringLiteral("/searchbook.php"), site_file(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), site_file(QStringLiteral("book.html")));
        for (int n = 1; n <= kBook.chapters(); ++n)
            server.route(kBook.link_of(n), Answer::bytes(chapter(n)));
    }
    void TearDown() override {
        // An empty date lifts the fixed time again, so that it does not carry over into the tests
        // that follow.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // Chapter n of fourteen; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // The caller's fills come first so that they win: once they have replaced a placeholder,
        // the chapter's own fill for it finds nothing left to replace.
        return filled(site_bytes(QStringLiteral("chapter.html")), more + kBook.chapter_fills(n));
    }
    // The address is relative to the site, as the search rows give it.
    BookRef book() const {
        return {QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("笔趣窝")};
    }
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(BiquwooTest, ReadsTheRowsAndTheLastPageOfASearchPage) {
    const auto biquwoo = adapter_as<Biquwoo>();
    const SearchHits both{{QStringLiteral("/book/1234/"), QStringLiteral("笔趣窝"), QStringLiteral("星河尽头"),
                           kBook.title_of(14), QStringLiteral("吴小舟"), QString(),
                           QStringLiteral("2026-03-28 00:00:00"), QStringLiteral("连载中")},
                          // Only "连载" is said otherwise; a date still ahead this year is last year's.
                          {QStringLiteral("/book/88/"), QStringLiteral("笔趣窝"), QStringLiteral("星河/归:途"),
                           QStringLiteral("第九十章 终"), QStringLiteral("李 白"), QString(),
                           QStringLiteral("2026-01-05 00:00:00"), QStringLiteral("完本")}};
    const QByteArray results = site_bytes(QStringLiteral("search.html"));
    // The third case renames the id of the page links in the same results page: the rows are still
    // read, and the last page falls back to 1 instead of 5.
    const struct {
        const char* name;
        QByteArray page;
        SearchHits hits;
        int last;
    } cases[] = {
        {"rows after the heading row", results, both, 5},
        {"no row but the heading", site_bytes(QStringLiteral("search_none.html")), {}, 1},
        {"no page links", filled(results, {{"id=\"pagelink\"", "id=\"pages\""}}), both, 1},
    };
    for (const auto& c : cases) {
        // Rows and last page are read from the same parsed page, first the rows one by one through
        // search_hit, then the page links.
        const Page page = page_of(c.page);
        SearchHits hits;
        for (const Node& row : biquwoo->search_rows(page))
            hits << biquwoo->search_hit(row);
        EXPECT_EQ(hits, c.hits) << c.name;
        EXPECT_EQ(biquwoo->last_search_page(page), c.last) << c.name;
    }
}

TEST_F(BiquwooTest, ReadsTheBookPageWithoutTheTwelveItOpensWith) {
    const auto biquwoo = adapter_as<Biquwoo>();
    BookInfo info;
    info.source = QStringLiteral("笔趣窝");
    info.title = QStringLiteral("星河尽头");
    info.status = QStringLiteral("连载中");
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = kBook.title_of(14);
    info.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    info.cover_url = QStringLiteral("https://127.0.0.1:1/cover/1234.jpg");
    info.book_url = book().book_url;
    // The page opens with twelve entries that are passed over; what remains must be chapters 1 to
    // 14 in reading order.
    for (int n = 1; n <= kBook.chapters(); ++n)
        info.chapters.append({kBook.link_of(n), QStringLiteral(" ") + kBook.title_of(n)}); // the dd's text, as written
    // Copied after the chapters were filled in, so the list has to be emptied again below.
    BookInfo short_list = info;
    // The short page lists chapters 6 down to 1 and then 1 up to 6. That is twelve entries, so
    // passing over twelve leaves none, while the latest chapter is still read.
    short_list.latest_chapter = kBook.title_of(6);
    short_list.chapters.clear(); // twelve entries or fewer are all passed over

    const struct {
        const char* name;
        const char* page;
        BookInfo info;
    } cases[] = {{"long list", "book.html", info}, {"twelve entries", "book_short.html", short_list}};
    for (const auto& c : cases)
        EXPECT_EQ(biquwoo->book_info(site_page(QString::fromUtf8(c.page)), book()), c.info) << c.name;
}

TEST_F(BiquwooTest, ReadsAChapterPage) {
    const auto biquwoo = adapter_as<Biquwoo>();
    // %1 takes the words of the chapter. The text for reading stays HTML: paragraphs, line breaks
    // and the leading blanks are kept as the page has them.
    const QString shown =
        QStringLiteral("<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁，海风吹过灯塔。</p><p>&nbsp;&nbsp;　　"
                       "少年背起行囊，\u00A0向着远方的归途走去。<br/>他没有回头。</p>");
    // The last case keeps the addresses of chapter 5 but changes the link texts, and both moves
    // come out empty: a link counts by what it says, not by where it leads.
    const struct {
        const char* name;
        int n;
        Fills more;
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 5, {}, kBook.link_of(4), kBook.link_of(6)},
        // The ends of the book link back to the chapter list, which is no chapter.
        {"the first", 1, {}, QString(), kBook.link_of(2)},
        {"the last", 14, {}, kBook.link_of(13), QString()},
        {"links named otherwise", 5, {{"{prev_text}", "上一页"}, {"{next_text}", "没有了"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        // The reference carries the bare title "章", while the expected page has the chapter's full
        // title, so the title must come from the page and not from the caller.
        const ChapterPage page = biquwoo->chapter_page(
            page_of(chapter(c.n, c.more)), {QStringLiteral("笔趣窝"), kBook.link_of(c.n), QStringLiteral("章")});
        EXPECT_EQ(page, (ChapterPage{QStringLiteral("笔趣窝"), kBook.title_of(c.n), c.previous, c.next,
                                     shown.arg(kBook.words_of(c.n)), kBook.link_of(c.n), QString()}))
            << c.name;
    }
}

TEST_F(BiquwooTest, SavesAChapterAsPlainText) {
    // Static, so no adapter is needed. The second argument is the name from the chapter list and
    // comes back unchanged as done_name, the name used in the progress messages.
    const auto saved = Biquwoo::saved_chapter_of(page_of(chapter(5)), QStringLiteral("条目"));
    EXPECT_EQ(saved.title_line, QStringLiteral(" ") + kBook.title_of(5) + QStringLiteral(" ")); // not stripped
    // The markup turns into line breaks: a br gives one, and the end of a paragraph gives two.
    EXPECT_EQ(saved.text,
              QStringLiteral("   　　第5章的文字，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊，"
                             " 向着远方的归途走去。\n他没有回头。\n\n"));
    EXPECT_EQ(saved.closing, QStringLiteral("\n\n"));
    EXPECT_EQ(saved.done_name, QStringLiteral("条目"));
}

// ---- requests ---------------------------------------------------------------------------------------------

TEST_F(BiquwooTest, SearchAsksForPagesAboveOneByNumber) {
    // Pages 0 and 1 ask for the same address, without a page number; from there on it is added, as
    // in "&page=3". The keyword is percent-encoded UTF-8, three bytes for each of the two
    // characters.
    const struct {
        int page;
        const char* target;
    } cases[] = {
        {0, "/searchbook.php?keyword=%E6%98%9F%E6%B2%B3"},
        {1, "/searchbook.php?keyword=%E6%98%9F%E6%B2%B3"},
        {3, "/searchbook.php?keyword=%E6%98%9F%E6%B2%B3&page=3"},
    };
    for (const auto& c : cases) {
        // The record is emptied for each case, so the size check below counts the requests of one
        // search.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.target(), QString::fromUtf8(c.target));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(
            request.header(QStringLiteral("Accept")),
            QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        // The last page comes from the links of the served page, so it is 5 whichever page was
        // asked for.
        EXPECT_EQ(answer.last, 5);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(BiquwooTest, ASearchWithoutRowsSaysSoAndAMissingListFails) {
    server.route(QStringLiteral("/searchbook.php"), site_file(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("无此书"), 0, {});
    // A results page with no rows gives a message in place of hits.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    // A page without the results list counts as a failure, which looks different to the caller:
    // has_hits() is true, the list is empty and the last page is 1.
    server.route(QStringLiteral("/searchbook.php"), Answer::bytes("<html><body><p>维护中</p></body></html>"));
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
}

TEST_F(BiquwooTest, BookInformationWithAnUnreachableCoverStillSucceeds) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 14);
    EXPECT_EQ(answer->info->cover_url, QStringLiteral("https://127.0.0.1:1/cover/1234.jpg"));
    // The cover's address leads to a port other than the test server's. Failing to load it leaves
    // the cover unset but does not spoil the book information.
    EXPECT_FALSE(answer->cover.has_value());
    // The server saw the book page alone, as the cover request went elsewhere.
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/searchbook.php"));
}

TEST_F(BiquwooTest, ChapterTextIsAskedForFromItsDirectory) {
    const auto answer = adapter()->read_content({QStringLiteral("笔趣窝"), kBook.link_of(5), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().next, kBook.link_of(6));
    ASSERT_EQ(targets(), QStringList{kBook.link_of(5)});
    // When a single chapter is read, the Referer is the directory of its link. The download
    // further down differs: there each chapter names the one written before it.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
}

// ---- newest chapters --------------------------------------------------------------------------------------

QString saved(int n, const QString& words) {
    // Built like the pieces of saved_chapter_of: a line break, the title line with its blanks, two
    // line breaks, the text and the closing. The text ends in two line breaks and the closing adds
    // two more, which makes the four at the end.
    return QStringLiteral("\n %1 \n\n   　　%2，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊， "
                          "向着远方的归途走去。\n他没有回头。\n\n\n\n")
        .arg(kBook.title_of(n), words);
}
QString saved(int n) {
    return saved(n, kBook.words_of(n));
}

TEST_F(BiquwooTest, NewestChaptersAreWrittenOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    // Three of fourteen are wanted, so the last three are taken, 12 to 14, and written in reading
    // order.
    const QString expected = saved(12) + saved(13) + saved(14);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size is in bytes of UTF-8, not in characters; with Chinese text the two differ widely.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral(" ") + kBook.title_of(12) + QStringLiteral("下载完成"),
                                        QStringLiteral(" ") + kBook.title_of(13) + QStringLiteral("下载完成"),
                                        QStringLiteral(" ") + kBook.title_of(14) + QStringLiteral("下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());
    // One pause for each of the three chapters.
    EXPECT_EQ(test_support::take_pauses().size(), 3);

    // The book page is read once and the chapters follow in the order they are written. The cover
    // does not show up, as its address is not this server's.
    ASSERT_EQ(targets(),
              (QStringList{QStringLiteral("/book/1234/"), kBook.link_of(12), kBook.link_of(13), kBook.link_of(14)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/searchbook.php"));
    // The chapters start from the book page, each asked for from the one before it.
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + kBook.link_of(12));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + kBook.link_of(13));
}

TEST_F(BiquwooTest, NewestChaptersOfAListOfTwelveOrFewerKeepEveryEntry) {
    server.route(QStringLiteral("/book/1234/"), site_file(QStringLiteral("book_short.html")));
    // Here the first twelve entries are not passed over as they are for the book information, so a
    // chapter listed twice is written twice. With 20 wanted, the whole list is taken in page
    // order, 6 down to 1 and 1 up to 6; with 2 wanted, the last two entries give 5 and 6.
    const struct {
        const char* name;
        int want;
        QList<int> written;
    } cases[] = {
        {"more wanted than listed", 20, {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"exactly as many as listed", 12, {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"fewer", 2, {5, 6}},
    };
    for (const auto& c : cases) {
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
        ASSERT_TRUE(result.ok) << c.name;
        QString expected;
        for (int n : c.written)
            expected += saved(n);
        // The file is named after the number wanted, not the number written: the first case writes
        // twelve chapters to the file for 20.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)), expected) << c.name;
    }
}

TEST_F(BiquwooTest, ARefusedChapterIsReportedAndTheNextFollows) {
    // Replaces the route from SetUp, so chapter 13 alone is refused.
    server.route(kBook.link_of(13), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    // One refused chapter does not fail the download; the file simply lacks it.
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved(12) + saved(14));
    EXPECT_EQ(sinks.texts.at(1),
              QStringLiteral(" ") + kBook.title_of(13) + QStringLiteral("下载失败：status_code=404"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // the pause follows the refused chapter too
    // Chapter 14 names chapter 12 as its Referer, because a refused chapter does not become the
    // one before it.
    EXPECT_EQ(server.requests_to(kBook.link_of(14)).first().header(QStringLiteral("Referer")),
              base() + kBook.link_of(12));
}

TEST_F(BiquwooTest, AStoppedDownloadWritesNothingMore) {
    auto biquwoo = adapter();
    // Set before the download starts. The book page is still fetched, and the flag then ends the
    // work before the first chapter is asked for.
    biquwoo->stop = true;
    LogCapture log;
    EXPECT_FALSE(biquwoo->latest_download(folder_path(), book(), 3).ok);
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
    // "<missing>" is what file_bytes gives here for a file that does not exist, so the stopped
    // download has not even created one.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头最新3章.txt")), QByteArrayLiteral("<missing>"));
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
}

} // namespace
