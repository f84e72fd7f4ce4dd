/*
 * Runs the Dstiejuan adapter against canned pages and checks what it reads, what it asks for and
 * what it writes. SetUp gives the fixture server an answer for the search, the book, its chapter
 * list and its chapters; a test that needs another answer routes the same path again before it
 * calls the adapter. The first tests hand pages straight to the parsing functions. Later ones go
 * through adapter() and compare the recorded requests, the written file and the messages in sinks.
 * Chapter pages and expected texts both come from kBook, so the two stay in step.
 */
#include "OnLineSource/Dstiejuan.h"

#include "support/GbkFixture.h"
#include "support/SampleBook.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::filled;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Chapter numbers count from 1, so the words stand for chapters 1 to 14. The length matters: the
// list reader treats a list of more than twelve entries differently from one of twelve, and
// list_short.html covers the other side.
const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "星门", "远航", "迷雾", "故人", "孤岛", "潮汐",
                                      "群星", "回声", "彼岸", "归途"});
// The first search returns the site's search id in its extras under this key, and a call for a
// later page has to pass it back under the same key.
const QString kSearchKey = QStringLiteral("Dstiejuan_search_id");
// These are the full link texts with the keyboard hint. The reader recognises the links by them: a
// page that says just "上一章" gives no previous chapter, as ReadsAChapterPage shows.
const QString kPrevious = QStringLiteral("上一章【快捷键：←】");
const QString kNext = QStringLiteral("下一章【快捷键：→】");

class DstiejuanTest : public test_support::SiteTest {
protected:
    DstiejuanTest() : SiteTest(QStringLiteral("Dstiejuan"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The route is given by path alone although the search puts the name into the query
        // string, so one route answers whatever is searched for.
        server.route(QStringLiteral("POST"), QStringLiteral("/search.html"),
                     Answer::bytes(page(QStringLiteral("search.html"))));
        // The book's details and its chapters are on two pages, "1234.html" and the directory
        // "1234/". Reading a book therefore needs both routes.
        server.route(QStringLiteral("/book/1234.html"), site_file(QStringLiteral("book.html")));
        server.route(QStringLiteral("/book/1234/"), site_file(QStringLiteral("list.html")));
        for (int n = 1; n <= kBook.chapters(); ++n)
            server.route(kBook.link_of(n), Answer::bytes(chapter(n)));
    }

    // Extra fills go in front of the standard ones here and in chapter(), because a test's own
    // value for a placeholder has to win. The case without the key hint relies on this: it sets
    // {prev_text} although chapter_fills is given kPrevious.
    QByteArray page(const QString& name, const Fills& more = {}) const {
        return filled(site_bytes(name), more + Fills{{"{base}", base()}});
    }
    // Chapter n of fourteen; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        return filled(site_bytes(QStringLiteral("chapter.html")), more + kBook.chapter_fills(n, kPrevious, kNext));
    }
    // The order is address, title, author, source. This is a function and not a constant because
    // base() belongs to the running fixture server.
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("丹书铁卷")};
    }
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(DstiejuanTest, ReadsTheRowsAndTheSearchIdOfASearchPage) {
    const auto dstiejuan = adapter_as<Dstiejuan>();
    // A hit lists address, source, book name, latest chapter, author, size, time and status. The
    // time is expected empty for these rows. The second name keeps its "/" and ":", so making a
    // name fit for a file is not the row reader's work.
    const SearchHits three{{base() + QStringLiteral("/book/1234.html"), QStringLiteral("丹书铁卷"),
                            QStringLiteral("星河尽头"), kBook.title_of(14), QStringLiteral("吴小舟"),
                            QStringLiteral("1.14 MB"), QString(), QStringLiteral("连载中")},
                           {base() + QStringLiteral("/book/88.html"), QStringLiteral("丹书铁卷"),
                            QStringLiteral("星河/归:途"), QStringLiteral("第九十章 终"), QStringLiteral("李 白"),
                            QStringLiteral("0.33 MB"), QString(), QStringLiteral("已完结")},
                           {base() + QStringLiteral("/book/77.html"), QStringLiteral("丹书铁卷"),
                            QStringLiteral("沧海"), QStringLiteral("第8章 潮"), QStringLiteral("张 三"),
                            QStringLiteral("0.08 MB"), QString(), QStringLiteral("暂停")}};
    const QByteArray results = page(QStringLiteral("search.html"));
    // Each case is the same result page with one piece of its markup changed, since filled()
    // replaces ordinary text as well as placeholders. Renaming a class is enough to hide that
    // block from the reader.
    const struct {
        const char* name;
        QByteArray page;
        SearchHits hits;
        // The last page and the id come from the page links, not from the rows. Without links they
        // fall back to 1 and 0, while a page that has links but no result list still gives 4 and
        // 123.
        int last;
        int id;
    } cases[] = {
        {"rows and page links", results, three, 4, 123},
        {"page links as site paths", filled(results, {{base() + "/search/", "/search/"}}), three, 4, 123},
        {"no page links", filled(results, {{"class=\"page\"", "class=\"pages\""}}), three, 1, 0},
        {"an empty result list", page(QStringLiteral("search_none.html")), {}, 1, 0},
        {"no result list", filled(results, {{"class=\"library\"", "class=\"shelf\""}}), {}, 4, 123},
    };
    for (const auto& c : cases) {
        const Page parsed = page_of(c.page);
        SearchHits hits;
        for (const Node& row : Dstiejuan::result_rows(parsed))
            hits << dstiejuan->result_hit(row);
        // Comparing the whole list also checks the number of rows and their order.
        EXPECT_EQ(hits, c.hits) << c.name;
        EXPECT_EQ(Dstiejuan::result_pages(parsed).last, c.last) << c.name;
        EXPECT_EQ(Dstiejuan::result_pages(parsed).search_id, c.id) << c.name;
    }
}

TEST_F(DstiejuanTest, ReadsTheBookAndItsChapterListPage) {
    const auto dstiejuan = adapter_as<Dstiejuan>();
    const Page book_page = site_page(QStringLiteral("book.html"));
    // These details come from the book page alone; the chapters are read from the list page
    // further down.
    const BookInfo info = dstiejuan->book_info(book_page, book());
    EXPECT_EQ(info.title, QStringLiteral("星河尽头")); // the book name, not the page title
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("连载"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, kBook.title_of(14));
    EXPECT_EQ(info.description, QStringLiteral("  少年在港口的尽头望见星河，从此踏上漫长的归途。"));
    EXPECT_FALSE(info.cover_url.has_value());
    // The link comes back as the page writes it, a site path without the host, so whoever requests
    // it must put the base address in front.
    EXPECT_EQ(Dstiejuan::list_link(book_page), QStringLiteral("/book/1234/"));

    // The long list has to come out as chapters 1 to 14 in reading order, each once.
    QList<TakenChapter> all;
    for (int n = 1; n <= kBook.chapters(); ++n)
        all.append({kBook.link_of(n), kBook.title_of(n)});
    // The short page holds exactly twelve entries: 6 down to 1, then 1 up to 6. At that length
    // nothing is dropped and repeats are not merged, so the expected list holds every chapter
    // twice.
    QList<TakenChapter> twelve;
    for (int n : {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6})
        twelve.append({kBook.link_of(n), kBook.title_of(n)});
    const struct {
        const char* name;
        const char* page;
        QList<TakenChapter> entries;
    } cases[] = {{"more than twelve", "list.html", all}, {"twelve are all kept", "list_short.html", twelve}};
    for (const auto& c : cases) {
        const QList<TakenChapter> entries = Dstiejuan::list_of(site_page(QString::fromUtf8(c.page)));
        // The sizes are asserted first because at(i) on the shorter of two lists would be out of
        // range.
        ASSERT_EQ(entries.size(), c.entries.size()) << c.name;
        for (int i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries.at(i).href, c.entries.at(i).href) << c.name << i;
            EXPECT_EQ(entries.at(i).title, c.entries.at(i).title) << c.name << i;
        }
    }
}

TEST_F(DstiejuanTest, ReadsAChapterPage) {
    const auto dstiejuan = adapter_as<Dstiejuan>();
    // The %1 takes the chapter's own words. The non-breaking space inside the second paragraph
    // survives in the text for display, whereas the saved text turns it into a plain space.
    const QString shown =
        QStringLiteral("<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁，海风吹过灯塔。</p><p>&nbsp;&nbsp;　　"
                       "少年背起行囊，\u00A0向着远方的归途走去。<br/>他没有回头。</p>");
    const struct {
        const char* name;
        int n;
        Fills more;
        // Empty means there is no chapter to move to. Chapter 1 links back and chapter 14 links
        // forward to the chapter list, which does not count as a chapter; chapter 5 gives 4 and 6
        // unless its link texts lack the hint.
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 5, {}, kBook.link_of(4), kBook.link_of(6)},
        {"the first", 1, {}, QString(), kBook.link_of(2)},
        {"the last", 14, {}, kBook.link_of(13), QString()},
        {"links without the key hint", 5, {{"{prev_text}", "上一章"}, {"{next_text}", "下一章"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        // The request carries the title "章", but the expected title is the one on the page. Source
        // and link are taken over from the request unchanged.
        const ChapterPage page = dstiejuan->chapter_page(
            page_of(chapter(c.n, c.more)), {QStringLiteral("丹书铁卷"), kBook.link_of(c.n), QStringLiteral("章")});
        // The title keeps the leading space that the page puts before it.
        EXPECT_EQ(page, (ChapterPage{QStringLiteral("丹书铁卷"), QStringLiteral(" ") + kBook.title_of(c.n), c.previous,
                                     c.next, shown.arg(kBook.words_of(c.n)), kBook.link_of(c.n), QString()}))
            << c.name;
    }
}

TEST_F(DstiejuanTest, SavesAChapterAsPlainText) {
    const auto saved = Dstiejuan::saved_chapter_of(page_of(chapter(5)));
    EXPECT_EQ(saved.title_line, QStringLiteral(" ") + kBook.title_of(5));
    // Set against the text for display, a paragraph's end becomes an empty line, <br/> becomes a
    // single line break, and the non-breaking spaces become plain ones. The wide spaces of the
    // indent stay.
    EXPECT_EQ(saved.text,
              QStringLiteral("   　　第5章的文字，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊，"
                             " 向着远方的归途走去。\n他没有回头。\n\n"));
    // Nothing is added after the text, so a saved chapter ends with the empty line of its last
    // paragraph.
    EXPECT_EQ(saved.closing, QString());
    // The name reported as done is the title line itself, leading space included. The messages
    // checked in NewestChaptersAreWrittenOldestFirst start with that space for this reason.
    EXPECT_EQ(saved.done_name, saved.title_line);
}

// ---- requests ---------------------------------------------------------------------------------------------

TEST_F(DstiejuanTest, TheFirstSearchPostsTheNameAsTypedAndAnswersItsId) {
    // Pages 0 and 1 both mean a first search. Neither needs an id, so both must send the same
    // POST.
    for (int page : {0, 1}) {
        server.clear_requests();
        LogCapture log;
        // An extra under a foreign key must neither disturb the request nor come back: the
        // answer's extras hold the search id and nothing else.
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河 A+B"), page, {{QStringLiteral("Other"), 7}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        // Raw: only what an address cannot carry is escaped, the "+" stays.
        EXPECT_EQ(request.target(), QStringLiteral("/search.html?searchkey=%E6%98%9F%E6%B2%B3%20A+B"));
        // The name travels in the address and the body stays empty, although the request still
        // declares a form content type.
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 3);
        EXPECT_EQ(answer.last, 4);
        EXPECT_EQ(answer.extras, (ExtendParam{{kSearchKey, 123}}));
        EXPECT_TRUE(log.contains(
            QStringLiteral("--->书源：丹书铁卷，搜索：星河 A+B，分页：%1，扩展参数：{'Other': 7}").arg(page)));
    }
}

TEST_F(DstiejuanTest, LaterPagesAreAskedForUnderTheSearchId) {
    // The address is made of the id and the page number, here 123 and 2. Had the adapter used
    // another value, the request would miss this route and the target check would fail.
    server.route(QStringLiteral("/search/123/2.html"), Answer::bytes(page(QStringLiteral("search.html"))));
    const SearchAnswer answer =
        adapter()->search(QStringLiteral("星河"), 2, {{kSearchKey, 123}, {QStringLiteral("Other"), 7}});
    // One GET is the whole exchange: with the id at hand, the first search is not posted again.
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/search/123/2.html")});
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 3);
    // The id is handed on with later pages too, so the caller can go on to page 3 with the extras
    // of this answer.
    EXPECT_EQ(answer.extras, (ExtendParam{{kSearchKey, 123}}));
}

TEST_F(DstiejuanTest, AFirstSearchWithoutHitsAnswersIdZero) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"),
                 Answer::bytes(page(QStringLiteral("search_none.html"))));
    const SearchAnswer answer = adapter()->search(QStringLiteral("无此书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);
    // The key is present with the value 0 even when nothing was found; the extras are not left
    // out.
    EXPECT_EQ(answer.extras, (ExtendParam{{kSearchKey, 0}}));
}

TEST_F(DstiejuanTest, BookInformationReadsTheListPageAndHasNoCover) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), 14);
    EXPECT_EQ(answer->info->chapters.first(), (ChapterEntry{kBook.link_of(1), kBook.title_of(1)}));
    EXPECT_EQ(answer->info->book_url, book().book_url);
    EXPECT_FALSE(answer->info->cover_url.has_value());
    // No cover address means no cover request: the two targets checked next are all that is asked
    // for.
    EXPECT_FALSE(answer->cover.has_value());
    ASSERT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), QStringLiteral("/book/1234/")}));
    // The book page is asked for as if coming from the search, the list page as if coming from the
    // book page.
    EXPECT_EQ(server.requests().at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/search.html"));
    EXPECT_EQ(server.requests().at(1).header(QStringLiteral("Referer")), book().book_url);
}

TEST_F(DstiejuanTest, ChapterTextIsAskedForFromItsDirectory) {
    const auto answer = adapter()->read_content({QStringLiteral("丹书铁卷"), kBook.link_of(5), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().previous, kBook.link_of(4));
    ASSERT_EQ(targets(), QStringList{kBook.link_of(5)});
    // The Referer is the directory part of the chapter's address, not the book page and not the
    // chapter before it.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
}

// ---- newest chapters --------------------------------------------------------------------------------------

QString saved(int n) {
    // What one chapter adds to the file: a line break, the title line with its leading space, an
    // empty line and then the saved text. The closing part is empty for this site, so the next
    // chapter follows directly.
    return QStringLiteral("\n %1\n\n   　　%2，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊， "
                          "向着远方的归途走去。\n他没有回头。\n\n")
        .arg(kBook.title_of(n), kBook.words_of(n));
}

TEST_F(DstiejuanTest, NewestChaptersAreWrittenOldestFirst) {
    // Three of fourteen chapters are 12, 13 and 14, and they are written in reading order.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    const QString expected = saved(12) + saved(13) + saved(14);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size counts UTF-8 bytes, not characters; a Chinese character of this text takes three
    // bytes.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral(" ") + kBook.title_of(12) + QStringLiteral("下载完成"),
                                        QStringLiteral(" ") + kBook.title_of(13) + QStringLiteral("下载完成"),
                                        QStringLiteral(" ") + kBook.title_of(14) + QStringLiteral("下载完成")}));
    // One pause belongs to each chapter requested; the book page and the list page add none.
    EXPECT_EQ(test_support::take_pauses().size(), 3);

    ASSERT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), QStringLiteral("/book/1234/"),
                                      kBook.link_of(12), kBook.link_of(13), kBook.link_of(14)}));
    const QList<RecordedRequest> requests = server.requests();
    // The chapters start from the list page, each asked for from the one before it; the site's "Host" stays.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + kBook.link_of(12));
    EXPECT_EQ(requests.at(4).header(QStringLiteral("Referer")), base() + kBook.link_of(13));
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
}

TEST_F(DstiejuanTest, NewestChaptersOfShortAndExactLists) {
    // The short list names its chapters twice, and the download follows the list as it stands, so
    // a repeated chapter is fetched and written again.
    server.route(QStringLiteral("/book/1234/"), site_file(QStringLiteral("list_short.html")));
    const struct {
        const char* name;
        int want;
        QList<int> written;
    } cases[] = {
        {"more wanted than listed", 20, {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6}},
        {"exactly as many as listed", 12, {6, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.want).ok) << c.name;
        QString expected;
        for (int n : c.written)
            expected += saved(n);
        // The file name carries the number asked for, not the number written: asking for 20 gives
        // "最新20章" with twelve entries in it.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)), expected) << c.name;
    }
}

TEST_F(DstiejuanTest, ARefusedChapterIsReportedAndTheNextFollows) {
    server.route(kBook.link_of(13), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved(12) + saved(14));
    // A refused chapter has no page to take a title from, so the message uses the title of the
    // list entry, without the leading space of the done messages.
    EXPECT_EQ(sinks.texts.at(1), kBook.title_of(13) + QStringLiteral("下载失败：status_code=404"));
}

TEST_F(DstiejuanTest, AListWithoutLinksHasNoChapters) {
    QByteArray list = site_bytes(QStringLiteral("list.html"));
    // Turning the chapter links into other tags leaves a list page that loads normally but holds
    // no chapter. This is a different failure from a refused request, and it has its own message.
    server.route(QStringLiteral("/book/1234/"), Answer::bytes(list.replace("<a href=\"/book/1234/", "<b data=\"")));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 3).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！")});
}

} // namespace
