/*
 * Tests the Yongs site adapter against a fixture server that plays the site, from single pages up
 * to the saved file. Page templates are filled with the server's address and with fragments in
 * shuffled places, and the expected markup and file text are built from the same sample book. Some
 * tests hand parsed pages straight to the adapter; others run whole searches, reads and downloads,
 * then check the recorded requests, the messages and the file. They share the routes and watermark
 * settings made in SetUp, which a test may replace, and the watermarks must be set before an
 * adapter is made.
 */
#include "OnLineSource/Yongs.h"

#include "Util/Util.h"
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

const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "归途"});
// The site's two watermarks, web addresses in full-width and ASCII characters.
const QString kTextMark = QStringLiteral("ｗｗｗ.yss.ｃｏｍ");
// Differs from kTextMark, so code that took the wrong one of the two settings would leave a mark
// in a title or a paragraph.
const QString kNameMark = QStringLiteral("ｗｗｗ.ysm.ｎｅｔ");

// The chapter list as the site shuffles it: places 10, 2 and 1, some names carrying the watermark.
const QString kListFragments =
    QStringLiteral("<div data-id=\"10\"><a href=\"4.html\">第4章 风暴%1</a><a href=\"5.html\">第5章 归途</a></div>\n"
                   "<div data-id=\"2\"><a href=\"3.html\"> 第3章 灯塔%1 </a></div>\n"
                   "<div data-id=\"1\"><a href=\"1.html\">第1章 启程</a><a href=\"2.html\">第2章 港口%1</a></div>")
        .arg(kNameMark);
// A chapter's text as the site shuffles it: places 10, 3 (the site's own line), 2 and 1, the watermark inside one.
QString chapter_fragments(int n) {
    // The places tell a numeric order from a textual one: sorted as text they would run 1, 10, 2,
    // 3. Both values are filled in by a single arg call, so a percent sign inside one of them is
    // not taken for a further placeholder.
    return QStringLiteral("<p data-id=\"10\" style=\"\">海风吹过%1灯塔。</p>\n"
                          "<p data-id=\"3\" style=\"\">舞文小说网 最快更新，请收藏。</p>\n"
                          "<p data-id=\"2\" style=\"\">少年背起行囊，\u00A0走向远方。<br/>他没有回头。</p>\n"
                          "<p data-id=\"1\" style=\"\">%2，星河在港口的尽头闪烁。</p>")
        .arg(kTextMark, kBook.words_of(n));
}
// The reader markup of chapter n: in its places, each paragraph indented, the site's line and watermark left out.
QString shown(int n) {
    // Place 3 is left out, so the paragraphs run 1, 2, 10. The no-break space and the line break
    // inside the second paragraph stay as the page has them.
    return QStringLiteral("<p>&nbsp;&nbsp;%1，星河在港口的尽头闪烁。</p><p>&nbsp;&nbsp;少年背起行囊，\u00A0走向远方。"
                          "<br/>他没有回头。</p><p>&nbsp;&nbsp;海风吹过灯塔。</p>")
        .arg(kBook.words_of(n));
}
// One chapter's block in a saved file: three blanks for each indent, a plain blank for the
// no-break space and a new line for the break inside a paragraph. The block carries its own line
// breaks at both ends, so a file of several chapters is simply saved(3) + saved(4) + saved(5).
QString saved(int n) {
    return QStringLiteral("\n%1\n\n   %2，星河在港口的尽头闪烁。\n\n   少年背起行囊， 走向远方。\n他没有回头。\n\n"
                          "   海风吹过灯塔。\n\n")
        .arg(kBook.title_of(n), kBook.words_of(n));
}

class YongsTest : public test_support::SiteTest {
protected:
    YongsTest() : SiteTest(QStringLiteral("Yongs"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        test_support::point_source(class_key(), QStringLiteral("text_watermark"), kTextMark);
        test_support::point_source(class_key(), QStringLiteral("name_watermark"), kNameMark);
        server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/book/1234.html"), Answer::bytes(page(QStringLiteral("book.html"))));
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/read/1234/"), Answer::bytes(list_page(kListFragments)));
        for (int n = 1; n <= kBook.chapters(); ++n)
            server.route(chapter_path(n), Answer::bytes(chapter(n)));
    }
    void TearDown() override {
        // Both marks are emptied again so that the next test does not start with them.
        test_support::point_source(class_key(), QStringLiteral("text_watermark"), QString());
        test_support::point_source(class_key(), QStringLiteral("name_watermark"), QString());
        SiteTest::TearDown();
    }

    QByteArray page(const QString& name) const { return filled(site_bytes(name), {{"{base}", base()}}); }
    QByteArray list_page(const QString& fragments) const {
        return filled(page(QStringLiteral("list.html")), {{"{fragments}", fragments}});
    }
    static QString chapter_path(int n) { return QStringLiteral("/read/1234/%1.html").arg(n); }
    QString chapter_link(int n) const { return base() + chapter_path(n); }
    // Chapter n of five; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // The caller's fills stand in front of the defaults: once a value from more has replaced
        // {prev_text}, the default finds nothing left to replace. For n = 3 the links are 2.html
        // and 4.html; for n = 1 the previous one is the bare directory, for n = 5 the next one.
        return filled(page(QStringLiteral("chapter.html")),
                      more + Fills{{"{fragments}", chapter_fragments(n)},
                                   {"{heading}", kBook.title_of(n)},
                                   {"{prev_text}", QStringLiteral("上一页")},
                                   {"{prev}", n > 1 ? QStringLiteral("%1.html").arg(n - 1) : QStringLiteral("./")},
                                   {"{next_text}", QStringLiteral("下一页")},
                                   {"{next}", n < kBook.chapters() ? QStringLiteral("%1.html").arg(n + 1)
                                                                   : QStringLiteral("./")}});
    }
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("永生文学")};
    }
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(YongsTest, ReadsTheResultBlocksOfASearchPage) {
    const auto yongs = adapter_as<Yongs>();
    const SearchHits both{{base() + QStringLiteral("/book/1234.html"), QStringLiteral("永生文学"),
                           QStringLiteral("星河尽头"), kBook.title_of(5), QStringLiteral("吴小舟"), QString(),
                           QStringLiteral("2026-03-28"), QStringLiteral("连载中")},
                          {base() + QStringLiteral("/book/88.html"), QStringLiteral("永生文学"),
                           QStringLiteral("星河&归途"), QStringLiteral("第九十章 终"), QStringLiteral("李 白"),
                           QString(), QStringLiteral("2025-12-30"), QStringLiteral("已完结")}};
    const struct {
        const char* name;
        QByteArray page;
        SearchHits hits;
    } cases[] = {
        {"two blocks", page(QStringLiteral("search.html")), both},
        {"no block", site_bytes(QStringLiteral("search_none.html")), {}},
    };
    for (const auto& c : cases) {
        const Page results = page_of(c.page);
        SearchHits hits;
        // A page without result blocks yields no rows, so the loop body never runs and the list
        // stays empty, as the second case expects.
        for (const Node& row : Yongs::result_rows(results))
            hits << yongs->result_hit(row);
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(YongsTest, ReadsTheBookPage) {
    BookInfo info;
    info.source = QStringLiteral("永生文学");
    info.title = QStringLiteral("星河尽头");
    info.status = QStringLiteral("连载"); // as the page says it
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = kBook.title_of(5);
    info.description = QStringLiteral("少年在港口的尽头望见星河，\n  从此踏上漫长的归途。");
    info.cover_url = base() + QStringLiteral("/cover/1234.jpg");
    info.book_url = book().book_url;
    const Page book_page = page_of(page(QStringLiteral("book.html")));
    const auto yongs = adapter_as<Yongs>();
    EXPECT_EQ(yongs->book_info(book_page, book()), info);
    // The book page only points to the chapter list, which has an address of its own; reading a
    // book online and downloading both request it next.
    EXPECT_EQ(yongs->chapter_list_address(book_page), base() + QStringLiteral("/read/1234/"));
}

TEST_F(YongsTest, PutsTheChapterListInItsPlacesWithoutTheWatermark) {
    // The closing slash matters: the list's links are bare names such as 4.html, which resolve to
    // /read/1234/4.html only against a directory.
    const QString list = base() + QStringLiteral("/read/1234/");
    QList<TakenChapter> ordered;
    for (int n = 1; n <= kBook.chapters(); ++n)
        ordered.append({list + QStringLiteral("%1.html").arg(n), kBook.title_of(n)});
    QList<TakenChapter> marked = ordered; // no watermark set: the names keep it
    // Indexes 1 to 3 are chapters 2 to 4, the ones with a placeholder in kListFragments. Chapter 3
    // also has blanks around its name there, which must be gone in both cases.
    marked[1].title += kNameMark;
    marked[2].title += kNameMark;
    marked[3].title += kNameMark;

    const auto yongs = adapter_as<Yongs>();
    // Only the setting changes between the two adapters. The first is still expected to remove the
    // mark after this line, so an adapter keeps the name watermark it was made with.
    test_support::point_source(class_key(), QStringLiteral("name_watermark"), QString());
    const auto unmarked = adapter_as<Yongs>();
    const struct {
        const char* name;
        const Yongs* adapter;
        QList<TakenChapter> entries;
    } cases[] = {{"watermark set", yongs.get(), ordered}, {"no watermark set", unmarked.get(), marked}};
    for (const auto& c : cases) {
        // The fragments hold chapters 4 and 5, then 3, then 1 and 2. Ordering them by place gives
        // 1 to 5, with the links inside one fragment left in their own order.
        const QList<TakenChapter> entries = c.adapter->chapter_list(page_of(list_page(kListFragments)), list);
        // This has to end the test on a difference, as the loop below indexes both lists by the
        // size of the first.
        ASSERT_EQ(entries.size(), c.entries.size()) << c.name;
        for (int i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].href, c.entries[i].href) << c.name << i;
            EXPECT_EQ(entries[i].title, c.entries[i].title) << c.name << i;
        }
    }
}

TEST_F(YongsTest, ReadsAChapterPageInItsPlaces) {
    const auto yongs = adapter_as<Yongs>();
    const QString directory = base() + QStringLiteral("/read/1234/");
    // In the last case more renames the two links. Their targets are still 2.html and 4.html, yet
    // both expected addresses are empty: a link counts by its text, 上一页 or 下一页, not by where it
    // leads.
    const struct {
        const char* name;
        int n;
        Fills more;
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 3, {}, directory + "2.html", directory + "4.html"},
        // The ends of the book link back to the chapter list, which is no chapter.
        {"the first", 1, {}, QString(), directory + "2.html"},
        {"the last", 5, {}, directory + "4.html", QString()},
        {"links named otherwise", 3, {{"{prev_text}", "上一章"}, {"{next_text}", "没有了"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        const ChapterPage page = yongs->chapter_page(
            page_of(chapter(c.n, c.more)), {QStringLiteral("永生文学"), chapter_link(c.n), QStringLiteral("章")});
        EXPECT_EQ(page, (ChapterPage{QStringLiteral("永生文学"), kBook.title_of(c.n), c.previous, c.next, shown(c.n),
                                     chapter_link(c.n), QString()}))
            << c.name;
    }
}

TEST_F(YongsTest, SavesAChapterWithThreeBlanksForEachIndent) {
    const auto yongs = adapter_as<Yongs>();
    const auto saved_chapter = yongs->saved_chapter_of(page_of(chapter(3)));
    // The adapter returns the chapter in parts; the line breaks around the title are added here so
    // that the sum can be compared with saved().
    EXPECT_EQ("\n" + saved_chapter.title_line + "\n\n" + saved_chapter.text + saved_chapter.closing, saved(3));
    EXPECT_EQ(saved_chapter.done_name, kBook.title_of(3));
}

// ---- requests ---------------------------------------------------------------------------------------------

TEST_F(YongsTest, SearchPostsTheNameOnce) {
    // Pages 0 and 1 must both lead to the same single request and to 1 as the last page, since the
    // form sends no page number.
    for (int page : {0, 1}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/modules/article/search.php"));
        // The name goes out as percent-encoded UTF-8: 星 is E6 98 9F and 河 is E6 B2 B3.
        EXPECT_EQ(request.body, QByteArrayLiteral("searchtype=articlename&searchkey=%E6%98%9F%E6%B2%B3"));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(request.header(QStringLiteral("Accept")),
                  QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                                 "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9"));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.last, 1);
    }

    // Replaces the route from SetUp. A search that finds nothing has to come back as a message for
    // the user, not as an empty list of hits.
    server.route(QStringLiteral("/modules/article/search.php"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer none = adapter()->search(QStringLiteral("无此书"), 0, {});
    ASSERT_FALSE(none.has_hits());
    EXPECT_EQ(none.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

TEST_F(YongsTest, BookInformationReadsTheListPageFromTheBookPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), kBook.chapters());
    EXPECT_EQ(answer->info->chapters.first().title, kBook.title_of(1));
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));
    // Fixing the number and order of requests first makes at(0), at(1) and at(2) below exist and
    // mean book page, cover and list page.
    ASSERT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), QStringLiteral("/cover/1234.jpg"),
                                      QStringLiteral("/read/1234/")}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Host")), server.host()); // the cover keeps the site's Host
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), book().book_url);
}

TEST_F(YongsTest, ChapterTextIsAskedForFromItsDirectoryAndAFragmentWithoutAPlaceFails) {
    auto answer = adapter()->read_content({QStringLiteral("永生文学"), chapter_link(3), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().text, shown(3));
    ASSERT_EQ(targets(), QStringList{chapter_path(3)});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234/"));

    // Only the second place becomes a character instead of digits. The whole chapter has to fail
    // then, rather than appear with a paragraph missing or out of place.
    server.route(chapter_path(3), Answer::bytes(filled(chapter(3), {{"data-id=\"2\"", "data-id=\"二\""}})));
    answer = adapter()->read_content({QStringLiteral("永生文学"), chapter_link(3), QStringLiteral("章")});
    // An answer is still present; the failure is carried inside it.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
}

// ---- newest chapters --------------------------------------------------------------------------------------

TEST_F(YongsTest, NewestChaptersAreTakenFromTheHighestPlaceDown) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    // The newest three of five are chapters 3, 4 and 5, and the file holds them in reading order,
    // not newest first.
    const QString expected = saved(3) + saved(4) + saved(5);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size counts UTF-8 bytes; each Chinese character here takes three, so the string's own
    // length would be too small.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));
    EXPECT_EQ(sinks.texts, (QStringList{kBook.title_of(3) + QStringLiteral("下载完成"),
                                        kBook.title_of(4) + QStringLiteral("下载完成"),
                                        kBook.title_of(5) + QStringLiteral("下载完成")}));
    EXPECT_EQ(test_support::take_pauses().size(), 4); // before the list page, then after every chapter

    ASSERT_EQ(targets(),
              (QStringList{QStringLiteral("/book/1234.html"), QStringLiteral("/cover/1234.jpg"),
                           QStringLiteral("/read/1234/"), chapter_path(3), chapter_path(4), chapter_path(5)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), book().book_url);
    // The chapters start from the list page, each asked for from the one before it.
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234/"));
    EXPECT_EQ(requests.at(4).header(QStringLiteral("Referer")), chapter_link(3));
    EXPECT_EQ(requests.at(5).header(QStringLiteral("Referer")), chapter_link(4));
}

TEST_F(YongsTest, NewestChaptersOfAShortListOrWithARefusedChapter) {
    // One refused chapter must not end the download: the result stays ok, the file goes from
    // chapter 1 straight to 3, and a message tells of chapter 2.
    server.route(chapter_path(2), Answer::status(404));
    const struct {
        const char* name;
        int want;
        QString file;
    } cases[] = {
        {"more wanted than listed", 8, saved(1) + saved(3) + saved(4) + saved(5)},
        {"exactly as many as listed", 5, saved(1) + saved(3) + saved(4) + saved(5)},
    };
    for (const auto& c : cases) {
        // Drops the messages of the case before, as at(1) below has to be the second chapter of
        // this run.
        sinks = {};
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.want).ok) << c.name;
        // The file name carries the number asked for, 8 in the first case, although the list has
        // only five chapters.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)), c.file) << c.name;
        EXPECT_EQ(sinks.texts.at(1), kBook.title_of(2) + QStringLiteral("下载失败：status_code=404")) << c.name;
    }
}

TEST_F(YongsTest, AListPageWithoutFragmentsOrAStoppedDownloadWritesNothing) {
    auto stopped = adapter();
    stopped->stop = true;
    LogCapture log;
    EXPECT_FALSE(stopped->latest_download(folder_path(), book(), 3).ok);
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));

    server.route(QStringLiteral("/read/1234/"), Answer::bytes(list_page(QString())));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 3).ok);
    // The sinks are not emptied between the two downloads, so finding this error first also shows
    // that the stopped one reported none. On an empty list value(0) gives an empty string instead
    // of reading out of range.
    EXPECT_EQ(sinks.errors.value(0), QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！"));
    // The marker stands for a file that does not exist. Both downloads would have used this name,
    // so one check covers the two.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头最新3章.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
