/*
 * Checks the XiBiquge adapter against a sample book whose titles, links and page fills come from
 * one shared object. The fixture fixes the clock, since the dates of search rows are completed
 * from the current day, and serves the pages from one server and the cover from another. Here the
 * book page itself holds the chapter list, so reading a book takes one request to the site and a
 * download goes straight from there to the chapters. Many tests run a table of cases in a loop and
 * name the case in the failure message.
 */
#include "OnLineSource/XiBiquge.h"

#include "Util/Util.h"
#include "support/GbkFixture.h"
#include "support/SampleBook.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::filled;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// One word per chapter, and with them the number of chapters. Titles, links and fills are asked of
// this object, so pages and expected values change together.
const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "归途"});
const QString kSearchPath = QStringLiteral("/modules/article/waps.php");

// The reader markup of chapter n: the content after its start tag and before the site's closing paragraph, the
// site's own indentation kept as it stands.
QString shown(int n) {
    // The <em> element and the doubled line breaks are part of what is expected: the reader markup
    // is passed on and not rebuilt.
    return QStringLiteral("\u00A0\u00A0\u00A0\u00A0%1，星河在港口的尽头闪烁。<br/><br/>\u00A0\u00A0\u00A0\u00A0"
                          "少年背起行囊，向着 <em>远方</em> 走去。<br/><br/>")
        .arg(kBook.words_of(n));
}
// The same as the newest-chapters file holds it: line breaks and no-break spaces written plainly, nothing else.
QString saved_text(int n) {
    // Two <br/> in a row give two newlines and so an empty line. The <em> tags stay in the text,
    // because this site's saved form replaces breaks and spaces and strips no other markup.
    return QStringLiteral("    %1，星河在港口的尽头闪烁。\n\n    少年背起行囊，向着 <em>远方</em> 走去。\n\n")
        .arg(kBook.words_of(n));
}
// One whole chapter as the file holds it: newline, title, empty line, text, closing. As
// saved_text() already ends with two newlines, the closing makes it four before the next chapter
// starts.
QString saved(int n) {
    return "\n" + kBook.title_of(n) + "\n\n" + saved_text(n) + "\n\n";
}

// Fixture for the book of five chapters, with the fixed clock and the cover server.
class XiBiqugeTest : public test_support::SiteTest {
protected:
    XiBiqugeTest() : SiteTest(QStringLiteral("XiBiquge"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The years expected in ReadsTheRowsOfASearchPage hang on this day. Seen from 31 March, 28
        // March belongs to the current year, while 30 December is still ahead and falls to the
        // year before.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(kSearchPath, Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/book/1234/"), Answer::bytes(page(QStringLiteral("book.html"))));
        // The links are paths on the site, so they serve as routes here and need base() in front
        // when compared with a Referer.
        for (int n = 1; n <= kBook.chapters(); ++n)
            server.route(kBook.link_of(n), Answer::bytes(chapter(n)));
    }
    void TearDown() override {
        // Passes a null time to end the fixed clock before the base tear-down, so that the set day
        // does not stay in force after the test.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // Search page and book page go through the same fills. The badge is the class of the status
    // mark on the book page and defaults to "b", which reads as a running book.
    QByteArray page(const QString& name, const QString& badge = QStringLiteral("b")) const {
        return filled(site_bytes(name), {{"{base}", base()}, {"{cover}", cover_url()}, {"{badge}", badge}});
    }
    // Chapter n of five; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // The caller's fills stand before the book's own. The case "links named otherwise" needs
        // its texts for the two links to take effect over the usual ones.
        return filled(site_bytes(QStringLiteral("chapter.html")), more + kBook.chapter_fills(n));
    }
    // The address is absolute, while the sample book's chapter links are paths; the checks below
    // add base() to the latter only.
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("新笔趣阁")};
    }

    FixtureServer images; // the cover's own host
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(XiBiqugeTest, ReadsTheRowsOfASearchPage) {
    const auto xibiquge = adapter_as<XiBiquge>();
    // Rows of this site give neither size nor status, so both fields are expected empty. The first
    // row's date comes back with a midnight time.
    const SearchHits both{
        {base() + QStringLiteral("/book/1234/"), QStringLiteral("新笔趣阁"), QStringLiteral("星河尽头"),
         kBook.title_of(5), QStringLiteral("吴小舟"), QString(), QStringLiteral("2026-03-28 00:00:00"), QString()},
        // A date still ahead this year is last year's, without a time.
        {base() + QStringLiteral("/book/88/"), QStringLiteral("新笔趣阁"), QStringLiteral("星河/归:途"),
         QStringLiteral("第九十章 终"), QStringLiteral("李 白"), QString(), QStringLiteral("2025-12-30"), QString()}};
    const struct {
        const char* name;
        QByteArray page;
        SearchHits hits;
    } cases[] = {
        {"rows after the heading row", page(QStringLiteral("search.html")), both},
        {"no row but the heading", site_bytes(QStringLiteral("search_none.html")), {}},
    };
    for (const auto& c : cases) {
        // The parsed page has a name so that it lives through the loop. As a temporary inside the
        // range expression it would, before C++23, be destroyed ahead of the first row.
        const Page results = page_of(c.page);
        SearchHits hits;
        // The heading row must already be left out by search_rows(); a page with nothing but the
        // heading then gives no hits without an error.
        for (const Node& row : xibiquge->search_rows(results))
            hits << xibiquge->search_hit(row);
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(XiBiqugeTest, ReadsTheBookPageWithItsStatusFromTheCoverBadge) {
    const auto xibiquge = adapter_as<XiBiquge>();
    BookInfo info;
    info.source = QStringLiteral("新笔趣阁");
    info.title = QStringLiteral("星河尽头");
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = kBook.title_of(5);
    info.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    info.cover_url = cover_url();
    info.book_url = book().book_url;
    // The chapters belong to the expected book facts here, because the book page carries the list.
    // The links stay as the site's paths.
    for (int n = 1; n <= kBook.chapters(); ++n)
        info.chapters.append({kBook.link_of(n), kBook.title_of(n)}); // nothing dropped
    // The status is derived from the first class of the badge: "a" and "b" have words of their
    // own, "b hot" counts as "b", and an unknown class such as "c" is passed through as text.
    const struct {
        const char* name;
        const char* badge;
        const char* status;
    } cases[] = {
        {"finished", "a", "已完结"},
        {"running", "b", "连载中"},
        {"the first class counts", "b hot", "连载中"},
        {"another class as it stands", "c", "c"},
    };
    for (const auto& c : cases) {
        // Only the status changes from case to case; the other expected facts are shared, so a
        // badge that disturbs another field would be noticed.
        info.status = QString::fromUtf8(c.status);
        EXPECT_EQ(xibiquge->book_info(page_of(page(QStringLiteral("book.html"), QString::fromUtf8(c.badge))), book()),
                  info)
            << c.name;
    }
}

TEST_F(XiBiqugeTest, ReadsAChapterPageWithoutItsClosingParagraph) {
    const auto xibiquge = adapter_as<XiBiquge>();
    const struct {
        const char* name;
        int n;
        // Replaces the wording of the two links. In the last case the addresses still lead to
        // chapters 2 and 4, yet no neighbours are expected: the text of a link decides whether it
        // counts, not just its address.
        Fills more;
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 3, {}, kBook.link_of(2), kBook.link_of(4)},
        // The ends of the book link back to the chapter list, which is no chapter.
        {"the first", 1, {}, QString(), kBook.link_of(2)},
        {"the last", 5, {}, kBook.link_of(4), QString()},
        {"links named otherwise", 3, {{"{prev_text}", "上一页"}, {"{next_text}", "没有了"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        // The entry's title is deliberately not the page's, so the title compared below must come
        // from the page.
        const ChapterPage page = xibiquge->chapter_page(
            page_of(chapter(c.n, c.more)), {QStringLiteral("新笔趣阁"), kBook.link_of(c.n), QStringLiteral("章")});
        // The page is compared as a whole, so a change in any of its fields shows up. Source and
        // link are handed through from the reference.
        EXPECT_EQ(page, (ChapterPage{QStringLiteral("新笔趣阁"), kBook.title_of(c.n), c.previous, c.next, shown(c.n),
                                     kBook.link_of(c.n), QString()}))
            << c.name;
    }
}

TEST_F(XiBiqugeTest, SavesAChapterWithOnlyLineBreaksAndSpacesMadePlain) {
    // The entry has a name unlike the page's title, which separates the two: the title line is
    // read from the page and the progress line uses the entry.
    const auto saved = XiBiquge::saved_chapter_of(page_of(chapter(3)), QStringLiteral("条目"));
    EXPECT_EQ(saved.title_line, kBook.title_of(3)); // without the volume word, stripped
    EXPECT_EQ(saved.text, saved_text(3));
    EXPECT_EQ(saved.closing, QStringLiteral("\n\n"));
    EXPECT_EQ(saved.done_name, QStringLiteral("条目"));
}

// ---- requests ---------------------------------------------------------------------------------------------

TEST_F(XiBiqugeTest, SearchPostsItsFirstPageAndAsksForLaterOnesByNumber) {
    // The name travels in the address even when the request is a POST; that is why the body is
    // expected empty below.
    const QString query = kSearchPath + QStringLiteral("?searchkey=%E6%98%9F%E6%B2%B3");
    const struct {
        // 0 and 1 both stand for the first page and give the same request. From there on the
        // number is added to the address, as in "&page=3".
        int page;
        const char* method;
        QString target;
    } cases[] = {
        {0, "POST", query},
        {1, "POST", query},
        {3, "GET", query + QStringLiteral("&page=3")},
    };
    for (const auto& c : cases) {
        // Without this the second round would find the first round's request as well, and the
        // count below would be wrong.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QString::fromUtf8(c.method)) << c.page;
        EXPECT_EQ(request.target(), c.target);
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(
            request.header(QStringLiteral("Accept")),
            QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        // Page 3 was asked for in the last case, yet the answer still names 1 as the last page:
        // the number asked for does not influence it.
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(XiBiqugeTest, ASearchWithoutRowsSaysSoAndAMissingTableFails) {
    server.route(kSearchPath, site_file(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("无此书"), 0, {});
    // No hits plus a message is the answer for a table without rows. The page routed next has no
    // table, and that failure comes back as an empty list of hits instead.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    server.route(kSearchPath, Answer::bytes("<html><body><p>维护中</p></body></html>"));
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
}

TEST_F(XiBiqugeTest, BookInformationFetchesTheCoverFromTheSiteKeepingItsHost) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->status, QStringLiteral("连载中"));
    EXPECT_EQ(answer->info->chapters.size(), kBook.chapters());
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));
    // A single request to the site gives facts and chapters together; the cover is recorded by the
    // other server.
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + kSearchPath);
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's Host entry stays
}

TEST_F(XiBiqugeTest, ABookPageWithoutAStatusBadgeFails) {
    // Uses the fill function as a plain replacement to take the badge out. The text must match the
    // page built with the default badge "b" to the letter, otherwise nothing is removed and the
    // test checks an intact page.
    server.route(QStringLiteral("/book/1234/"),
                 Answer::bytes(filled(page(QStringLiteral("book.html")), {{"<span class=\"b\"></span>", ""}})));
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    // The answer itself exists and the failure sits in its info. A caller has to check both
    // levels.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->info.ok());
}

TEST_F(XiBiqugeTest, ChapterTextIsAskedForFromItsDirectory) {
    const auto answer = adapter()->read_content({QStringLiteral("新笔趣阁"), kBook.link_of(3), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().text, shown(3));
    ASSERT_EQ(targets(), QStringList{kBook.link_of(3)});
    // The chapter's link cut after its last slash, which on this site is the book page.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
}

// ---- newest chapters --------------------------------------------------------------------------------------

TEST_F(XiBiqugeTest, NewestChaptersAreWrittenOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    // The newest three of five, which is 3 to 5, written in reading order and not newest first.
    const QString expected = saved(3) + saved(4) + saved(5);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size counts bytes of UTF-8 and not characters; a Chinese character takes three bytes, so
    // the length of the string would be too small.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));
    // The "下载完成" lines name the list's entries.
    EXPECT_EQ(sinks.texts, (QStringList{kBook.title_of(3) + QStringLiteral("下载完成"),
                                        kBook.title_of(4) + QStringLiteral("下载完成"),
                                        kBook.title_of(5) + QStringLiteral("下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());
    // One pause per chapter. There is no separate list page to wait for, so three chapters give
    // three pauses.
    EXPECT_EQ(test_support::take_pauses().size(), 3);

    ASSERT_EQ(targets(),
              (QStringList{QStringLiteral("/book/1234/"), kBook.link_of(3), kBook.link_of(4), kBook.link_of(5)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + kSearchPath);
    // The chapters start from the book page, each asked for from the one before it; the Host stays the site's.
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
    // From the second chapter on, each request names the chapter before it.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + kBook.link_of(3));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + kBook.link_of(4));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Host")), server.host());
}

TEST_F(XiBiqugeTest, NewestChaptersOfAShortListKeepEveryEntry) {
    const struct {
        const char* name;
        int want;
    } cases[] = {{"more wanted than listed", 8}, {"exactly as many as listed", 5}};
    for (const auto& c : cases) {
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.want).ok) << c.name;
        // The file is named after the number wanted, so eight wanted gives a file for eight that
        // holds five chapters.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)),
                  saved(1) + saved(2) + saved(3) + saved(4) + saved(5))
            << c.name;
    }
}

TEST_F(XiBiqugeTest, ARefusedChapterIsReportedAndTheNextFollows) {
    // Replaces the route the fixture made for this chapter; its neighbours still answer.
    server.route(kBook.link_of(4), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved(3) + saved(5));
    // The report stands at index 1, between the lines of chapters 3 and 5, since progress follows
    // the order of downloading.
    EXPECT_EQ(sinks.texts.at(1), kBook.title_of(4) + QStringLiteral("下载失败：status_code=404"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // the pause follows the refused chapter too
}

TEST_F(XiBiqugeTest, ABookWithoutChaptersOrAStoppedDownloadWritesNothing) {
    // The adapter is held in a variable because the flag must be set before the download begins on
    // the same object.
    auto stopped = adapter();
    stopped->stop = true;
    LogCapture log;
    EXPECT_FALSE(stopped->latest_download(folder_path(), book(), 3).ok);
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
    // The flag is looked at after the book page and before the first chapter: the page is still
    // fetched, no chapter is.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});

    // Turning the entries' tags into others leaves a complete page whose chapter list is empty,
    // which tests the empty list and not a broken page.
    server.route(QStringLiteral("/book/1234/"),
                 Answer::bytes(filled(page(QStringLiteral("book.html")), {{"<dd>", "<dt>"}, {"</dd>", "</dt>"}})));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 3).ok);
    // value() gives an empty string when there is no error, so a missing message fails the
    // comparison and does not end the run.
    EXPECT_EQ(sinks.errors.value(0), QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！"));
    // Both downloads above would have used this file name, so one look covers the stopped one and
    // the empty one.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头最新3章.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
