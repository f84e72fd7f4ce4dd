/*
 * Checks the Fanqianxs adapter with canned pages from two fixture servers, one for the site and
 * one for its cover images. SetUp routes the search, the book page, twenty chapters and the cover,
 * and tests replace a route where they need a different answer. Search rows, book page and
 * chapters are first read straight from page bytes; then adapter() makes real requests, whose
 * headers, bodies and order are compared. The download tests also look at the file written, the
 * messages and the pauses. Here the book page itself holds the chapter list, so one request brings
 * both.
 */
#include "OnLineSource/Fanqianxs.h"

#include "support/GbkFixture.h"
#include "support/SampleBook.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::filled;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Twenty chapters put the book above the limit of fifteen that the list reader works with;
// book_short.html stands for a book at that limit.
const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "星门", "远航", "迷雾", "故人", "孤岛", "潮汐",
                                      "群星", "回声", "彼岸", "尘埃", "晨光", "远山", "长河", "夜航", "灯火", "归途"});
const int kLast = 20; // the book's last chapter

// Both servers have to be running before pages are filled in, because the pages contain their
// addresses.
class FanqianxsTest : public test_support::SiteTest {
protected:
    FanqianxsTest() : SiteTest(QStringLiteral("Fanqianxs"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The search route names no method, and the POST of the search is answered by it all the
        // same.
        server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book.html")));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= kLast; ++n)
            server.route(kBook.link_of(n), Answer::bytes(chapter(n)));
    }

    // The two addresses point to different hosts on purpose. That is how the tests can tell
    // whether a cover request still carries the site's own "Host".
    Fills addresses() const {
        return {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), images.base_url() + "/cover/1234.jpg"}};
    }
    Answer page(const QString& name) const { return Answer::bytes(filled(site_bytes(name), addresses())); }
    // Chapter n; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // Extra fills come first so that they win over the book's own link texts, which the case
        // "links named otherwise" needs.
        return filled(site_bytes(QStringLiteral("chapter.html")), more + kBook.chapter_fills(n));
    }
    // The address is absolute here, and the book page's directory is also the Referer of the first
    // chapter of a download.
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("西红柿小说")};
    }

    // The covers come from a host of their own.
    test_support::FixtureServer images;
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(FanqianxsTest, ReadsTheRowsOfASearchPageWithoutTheOnesThatLinkNowhere) {
    const auto site = adapter_as<Fanqianxs>();
    const QByteArray results = filled(site_bytes(QStringLiteral("search.html")), addresses());
    // The size is the empty field for this site, and the time is a plain date. The second row's
    // latest chapter keeps its leading space.
    const SearchHits both{{base() + QStringLiteral("/book/1234/"), QStringLiteral("西红柿小说"),
                           QStringLiteral("星河尽头"), kBook.title_of(20), QStringLiteral("吴小舟"), QString(),
                           QStringLiteral("2026-03-28"), QStringLiteral("连载")},
                          // Texts as the page writes them, status words included.
                          {base() + QStringLiteral("/book/88/"), QStringLiteral("西红柿小说"),
                           QStringLiteral("星河/归:途"), QStringLiteral(" 第九十章 终"), QStringLiteral("李 白"),
                           QString(), QStringLiteral("2025-12-31"), QStringLiteral("完本")}};
    const struct {
        const char* name;
        QByteArray page;
        SearchHits hits;
    } cases[] = {
        {"rows after the heading row", results, both},
        {"no row but the heading", site_bytes(QStringLiteral("search_none.html")), {}},
    };
    for (const auto& c : cases) {
        const Page page = page_of(c.page);
        SearchHits hits;
        // The heading row and the rows without a link are left out by search_rows, so search_hit
        // can count on a real row.
        for (const Node& row : site->search_rows(page))
            hits << site->search_hit(row);
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(FanqianxsTest, ReadsTheBookPageWithoutTheFifteenItOpensWith) {
    const auto site = adapter_as<Fanqianxs>();
    BookInfo info;
    info.source = QStringLiteral("西红柿小说");
    info.title = QStringLiteral("星河尽头");
    info.status = QStringLiteral("连载");
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = kBook.title_of(20);
    info.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    info.cover_url = images.base_url() + QStringLiteral("/cover/1234.jpg");
    info.book_url = book().book_url;
    // The page opens with fifteen entries ahead of the full list. Once they are passed over,
    // chapters 1 to 20 must remain, each once and in order.
    for (int n = 1; n <= kLast; ++n)
        info.chapters.append({kBook.link_of(n), kBook.title_of(n)});
    // The short page still has a latest chapter, number 15, while its list comes out empty. The
    // latest chapter is therefore read from its own place on the page and not from the end of the
    // list.
    BookInfo short_list = info;
    short_list.latest_chapter = kBook.title_of(15);
    short_list.chapters.clear(); // fifteen entries or fewer are all passed over

    const struct {
        const char* name;
        const char* page;
        BookInfo info;
    } cases[] = {{"long list", "book.html", info}, {"fifteen entries", "book_short.html", short_list}};
    for (const auto& c : cases) {
        const Page page = page_of(filled(site_bytes(QString::fromUtf8(c.page)), addresses()));
        EXPECT_EQ(site->book_info(page, book()), c.info) << c.name;
    }
}

TEST_F(FanqianxsTest, ReadsAChapterPage) {
    const auto site = adapter_as<Fanqianxs>();
    // The %1 is replaced by the chapter's words. The indent and the non-breaking space are
    // expected to stay as they are in the text for display.
    const QString shown =
        QStringLiteral("<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁，海风吹过灯塔。</p><p>&nbsp;&nbsp;　　"
                       "少年背起行囊，\u00A0向着远方的归途走去。<br/>他没有回头。</p>");
    const struct {
        const char* name;
        int n;
        Fills more;
        // The two neighbours are found by the text of their links: with "上一页" and "没有了" in place
        // of the usual words, both are empty although the addresses are still on the page.
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 5, {}, kBook.link_of(4), kBook.link_of(6)},
        // The ends of the book link back to the chapter list, which is no chapter.
        {"the first", 1, {}, QString(), kBook.link_of(2)},
        {"the last", kLast, {}, kBook.link_of(19), QString()},
        {"links named otherwise", 5, {{"{prev_text}", "上一页"}, {"{next_text}", "没有了"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        // The title is expected without surrounding spaces here, while the saved title line of the
        // same page keeps one on either side.
        const ChapterPage page = site->chapter_page(
            page_of(chapter(c.n, c.more)), {QStringLiteral("西红柿小说"), kBook.link_of(c.n), QStringLiteral("章")});
        EXPECT_EQ(page, (ChapterPage{QStringLiteral("西红柿小说"), kBook.title_of(c.n), c.previous, c.next,
                                     shown.arg(kBook.words_of(c.n)), kBook.link_of(c.n), QString()}))
            << c.name;
    }
}

TEST_F(FanqianxsTest, SavesAChapterAsPlainText) {
    // The second argument is the title of the chapter's list entry. It is not written to the file;
    // it returns as done_name and ends up in the progress message.
    const auto saved = Fanqianxs::saved_chapter_of(page_of(chapter(5)), QStringLiteral("条目"));
    EXPECT_EQ(saved.title_line, QStringLiteral(" ") + kBook.title_of(5) + QStringLiteral(" ")); // not stripped
    EXPECT_EQ(saved.text,
              QStringLiteral("   　　第5章的文字，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊，"
                             " 向着远方的归途走去。\n他没有回头。\n\n"));
    // Two more line breaks follow the text, which already ends with an empty line, so four line
    // breaks stand between chapters.
    EXPECT_EQ(saved.closing, QStringLiteral("\n\n"));
    EXPECT_EQ(saved.done_name, QStringLiteral("条目"));
}

// ---- requests ---------------------------------------------------------------------------------------------

TEST_F(FanqianxsTest, SearchPostsTheNameAndAnswersOnePage) {
    // The site answers everything on one page, so the page number changes nothing: 0, 1 and 3 must
    // send the same request and report 1 as the last page.
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河 尽头"), page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/modules/article/search.php"));
        // The form body is UTF-8 with percent escapes, and the space becomes %20, not "+".
        EXPECT_EQ(request.body, QByteArrayLiteral("keyword=%E6%98%9F%E6%B2%B3%20%E5%B0%BD%E5%A4%B4"));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(
            request.header(QStringLiteral("Accept")),
            QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.last, 1);
        // No search id has to be carried to a later page, so the extras are absent and not merely
        // empty.
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(FanqianxsTest, ASearchWithoutRowsSaysSoAndAMissingListFails) {
    server.route(QStringLiteral("/modules/article/search.php"), site_file(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("无此书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    // This page has no result table at all. It is told apart from a search without results: the
    // answer carries an empty list in place of the message, so has_hits() alone does not promise a
    // hit.
    server.route(QStringLiteral("/modules/article/search.php"),
                 Answer::bytes("<html><body><p>维护中</p></body></html>"));
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
}

TEST_F(FanqianxsTest, BookInformationAsksForTheFullAddressAndTheCoverFromTheHomePage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), kLast);
    EXPECT_EQ(answer->cover, cover_bytes());
    // Details and chapters come from this one page; there is no separate list request.
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
    const RecordedRequest page = server.requests().first();
    EXPECT_EQ(page.header(QStringLiteral("Referer")), base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(page.header(QStringLiteral("Host")), server.host());
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    // The cover is asked for with the home page as Referer, although the book page before it was
    // asked for from the search address.
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's "Host" was dropped
}

TEST_F(FanqianxsTest, ChapterTextIsAskedForFromItsDirectory) {
    const auto answer = adapter()->read_content({QStringLiteral("西红柿小说"), kBook.link_of(5), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().next, kBook.link_of(6));
    ASSERT_EQ(targets(), QStringList{kBook.link_of(5)});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
}

// ---- newest chapters --------------------------------------------------------------------------------------

QString saved(int n) {
    // The title line brings a space on both sides of the title. The four line breaks at the end
    // are the text's own two and the two of the closing part.
    return QStringLiteral("\n %1 \n\n   　　%2，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊， "
                          "向着远方的归途走去。\n他没有回头。\n\n\n\n")
        .arg(kBook.title_of(n), kBook.words_of(n));
}

TEST_F(FanqianxsTest, NewestChaptersAreWrittenOldestFirst) {
    // Of twenty chapters the newest three are 18, 19 and 20. The list is in reading order, so the
    // file starts with 18.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    const QString expected = saved(18) + saved(19) + saved(20);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // The entry titles name the chapters done.
    EXPECT_EQ(sinks.texts, (QStringList{kBook.title_of(18) + QStringLiteral("下载完成"),
                                        kBook.title_of(19) + QStringLiteral("下载完成"),
                                        kBook.title_of(20) + QStringLiteral("下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());
    // One pause per chapter; neither the book page nor the cover adds one.
    EXPECT_EQ(test_support::take_pauses().size(), 3);

    // The chapters are requested one after another in the order in which they are written.
    ASSERT_EQ(targets(),
              (QStringList{QStringLiteral("/book/1234/"), kBook.link_of(18), kBook.link_of(19), kBook.link_of(20)}));
    EXPECT_EQ(images.requests().size(), 1);
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/modules/article/search.php"));
    // The chapters start from the book page, each asked for from the one before it.
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + kBook.link_of(18));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + kBook.link_of(19));
}

TEST_F(FanqianxsTest, NewestChaptersOfAListOfFifteenOrFewerKeepEveryEntry) {
    // Reading the book passes over a list of fifteen entirely, but the download must still find
    // chapters in it, so for this page the two give different results.
    server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book_short.html")));
    const struct {
        const char* name;
        int want;
        // The first chapter written is 15 - want + 1, and at least 1: wanting 2 starts at 14,
        // wanting 15 or 20 starts at 1.
        int first_written;
    } cases[] = {{"more wanted than listed", 20, 1}, {"exactly as many as listed", 15, 1}, {"fewer", 2, 14}};
    for (const auto& c : cases) {
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
        ASSERT_TRUE(result.ok) << c.name;
        QString expected;
        for (int n = c.first_written; n <= 15; ++n)
            expected += saved(n);
        // The number in the file name is the one asked for, so "最新20章" holds fifteen chapters
        // here.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)), expected) << c.name;
    }
}

TEST_F(FanqianxsTest, ARefusedChapterIsReportedAndTheNextFollows) {
    // One refused chapter does not fail the download: the result stays ok, and the file simply
    // lacks chapter 19.
    server.route(kBook.link_of(19), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved(18) + saved(20));
    // Messages come in chapter order, so index 1 belongs to 19, the second of the three.
    EXPECT_EQ(sinks.texts.at(1), kBook.title_of(19) + QStringLiteral("下载失败：status_code=404"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // the pause follows the refused chapter too
}

TEST_F(FanqianxsTest, AStoppedDownloadWritesNothingMore) {
    auto site = adapter();
    // The stop is set before the download begins, and the call has to respect it without resetting
    // it first.
    site->stop = true;
    LogCapture log;
    EXPECT_FALSE(site->latest_download(folder_path(), book(), 3).ok);
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
    // The text "<missing>" is how file_bytes reports a file that does not exist. A stop this early
    // must not leave even an empty file behind.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头最新3章.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
