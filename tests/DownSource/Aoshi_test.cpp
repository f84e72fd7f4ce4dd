/*
 * Drives the Aoshi adapter against a local test server and checks the requests it sends, the
 * values it returns, the files it writes and the messages it reports. The first group feeds saved
 * pages straight to the parsing methods; the later groups go through search, read_online,
 * read_content, latest_download and download, which build on that parsing. A fixture shared by all
 * tests sets up the cover, sixty chapters and a fixed clock, and each test then adds or replaces
 * the routes it needs before it calls the adapter. Requests, pauses and sink messages are recorded
 * as the calls run and compared afterwards.
 */
#include "DownSource/Aoshi.h"

#include "Adapter/Http.h"
#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Names the two settings the adapter depends on: url for the site's pages and down_url for the
// host of whole-book files. Single tests empty one of them to see which operations need it.
class AoshiTest : public test_support::SiteTest {
protected:
    AoshiTest() : SiteTest(QStringLiteral("Aoshi"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}
    // The base SetUp runs first because the routes below are added to its server. A test may route
    // the same path again later, and its answer then takes the place of the one given here.
    void SetUp() override {
        SiteTest::SetUp();
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        // Sixty chapters cover the longest list used, the one of five list pages whose newest
        // chapter is 60. Tests with shorter lists leave the rest unasked for.
        for (int n = 1; n <= 60; ++n)
            server.route(QStringLiteral("/1234/%1.html").arg(n), Answer::bytes(chapter_page(n)));
        // Relative dates on the result page are counted from this moment: 3天前 becomes 2026-03-28
        // 10:20:30, with the time of day kept. Without a fixed clock the expected value would
        // change with every run.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
    }
    void TearDown() override {
        // The null date takes back the moment fixed in SetUp, so it does not carry over into tests
        // that run later in the same process.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // A chapter page of the book 1234 numbered n.
    QByteArray chapter_page(int n) const {
        // One template serves every chapter number: for n = 7 the neighbours become 6 and 8. For n
        // = 1 the previous link would be numbered 0, which is why the first chapter's missing
        // neighbour is tested with a page of its own.
        return QString::fromUtf8(site_bytes(QStringLiteral("chapter.html")))
            .replace(QStringLiteral("{n}"), QString::number(n))
            .replace(QStringLiteral("{prev}"), QString::number(n - 1))
            .replace(QStringLiteral("{next}"), QString::number(n + 1))
            .toUtf8();
    }
    // Routes the first list page and, where names are given, pages 2 and 3. An empty name adds no
    // route. Lists of five pages need pages 4 and 5, which the tests concerned route themselves.
    void serve_list(const QString& first, const QString& page2 = {}, const QString& page3 = {}) {
        server.route(QStringLiteral("/1234/"), site_file(first));
        if (!page2.isEmpty())
            server.route(QStringLiteral("/1234/page-2.html"), site_file(page2));
        if (!page3.isEmpty())
            server.route(QStringLiteral("/1234/page-3.html"), site_file(page3));
    }

    // The address is left empty because it depends on the server's base address; book_ref() fills
    // it in on a copy.
    const BookRef book{QString(), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"), QStringLiteral("傲世中文网")};
    BookRef book_ref() const {
        BookRef ref = book;
        ref.book_url = base() + QStringLiteral("/book/1234.html");
        return ref;
    }
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(AoshiTest, ResultRowsGiveTheirHits) {
    // The parsing is tested on the page alone, with no request. result_rows and the other page
    // readers that are called without an object depend on the page only, while result_hit is
    // called on an adapter and gives full addresses that start with the site's base.
    const Page results = site_page(QStringLiteral("search.html"));
    const NodeList rows = Aoshi::result_rows(results);
    ASSERT_EQ(rows.size(), 2); // the advert box is no result
    const auto aoshi = adapter_as<Aoshi>();
    EXPECT_EQ(
        aoshi->result_hit(rows.first()),
        (SearchHit{base() + QStringLiteral("/book/1234.html"), QStringLiteral("傲世中文网"), QStringLiteral("星河尽头"),
                   QStringLiteral("最新：第一百二十章 星海归途"), QStringLiteral("吴小舟"), QString(),
                   QStringLiteral("2026-03-28 10:20:30") /* 3天前 */, QString()}));
    // The second row holds the odd forms: a blank is put after each 章, so a title ending in that
    // character keeps a trailing blank, and the inner blank of the author's name stays. The update
    // field without a colon label is taken whole.
    EXPECT_EQ(
        aoshi->result_hit(rows.second()),
        (SearchHit{base() + QStringLiteral("/book/88.html"), QStringLiteral("傲世中文网"), QStringLiteral("星河/归:途"),
                   QStringLiteral("第9章  终章 ") /* every 章 */, QStringLiteral("李 白"), QString(),
                   QStringLiteral("2023-05-01") /* no "：", a date already */, QString()}));
    EXPECT_TRUE(Aoshi::result_rows(site_page(QStringLiteral("search_none.html"))).empty());
}

// book_info reads the facts of the book from the list page but no chapters, which read_online adds
// afterwards. The book's address comes from the reference passed in.
TEST_F(AoshiTest, ListPageGivesTheBookFacts) {
    const BookInfo info = adapter_as<Aoshi>()->book_info(site_page(QStringLiteral("list_single.html")), book_ref());
    BookInfo expected;
    expected.source = QStringLiteral("傲世中文网");
    expected.title = QStringLiteral("星河尽头");
    expected.status = QStringLiteral("连载中");
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2026-12-01 08:30:00");
    expected.latest_chapter = QStringLiteral("第一百二十章 星海归途");
    // The description is kept as the page has it, including the leading blanks, the no-break space
    // and the trailing blank. Trimming it would fail this comparison.
    expected.description = QStringLiteral("  一个关于星海的故事。\u00A0少年踏上归途。 ");
    // The cover address stays relative to the site here; it is the fetch in read_online that has
    // to complete it.
    expected.cover_url = QStringLiteral("/cover/1234.jpg");
    expected.book_url = book_ref().book_url;
    EXPECT_EQ(info, expected);
}

// A list page: its page links and its entries, from the first to the last.
struct ListPageCase {
    const char* name;
    const char* fixture;
    int first_page;
    int last_page;
    int entries;
    const char* first_href;
    const char* last_href;
};

class AoshiListPage : public AoshiTest, public ::testing::WithParamInterface<ListPageCase> {};

TEST_P(AoshiListPage, GivesItsPageLinksAndEntries) {
    const ListPageCase c = GetParam();
    const Page list = site_page(QString::fromUtf8(c.fixture));
    const Aoshi::ListPages pages = Aoshi::list_pages(list);
    EXPECT_EQ(pages.first, c.first_page);
    EXPECT_EQ(pages.last, c.last_page);
    const QList<TakenChapter> newest = Aoshi::newest_entries(list);
    const ChapterEntries entries = Aoshi::chapter_entries(list);
    // Both sizes are asserted, not just expected, because first() and last() below must not be
    // called on an empty list.
    ASSERT_EQ(newest.size(), c.entries);
    ASSERT_EQ(entries.size(), c.entries);
    // An empty list has no first or last entry and its case carries null hrefs, so the comparisons
    // below do not apply.
    if (c.entries == 0)
        return;
    EXPECT_EQ(newest.first().href, QString::fromUtf8(c.first_href));
    EXPECT_EQ(newest.last().href, QString::fromUtf8(c.last_href));
    EXPECT_EQ(entries.last().href, QString::fromUtf8(c.last_href));
}

// The page range is the same wherever it is read: the first and the last page of a three-page book
// both give 1 to 3. A book without further pages gives 1 to 1, so callers need no special case for
// it. The three-page book has ten entries on its first page and chapters 21 to 23 on its last, 23
// in all.
INSTANTIATE_TEST_SUITE_P(
    Pages, AoshiListPage,
    ::testing::Values(ListPageCase{"OnePage", "list_single.html", 1, 1, 3, "/1234/1.html", "/1234/3.html"},
                      ListPageCase{"FirstOfThree", "list_page1.html", 1, 3, 10, "/1234/1.html", "/1234/10.html"},
                      ListPageCase{"LastOfThree", "list_page3.html", 1, 3, 3, "/1234/21.html", "/1234/23.html"},
                      ListPageCase{"FirstOfFive", "list5_page1.html", 1, 5, 10, "/1234/1.html", "/1234/10.html"},
                      // The list of the newest chapters above the book's own list is passed over.
                      ListPageCase{"EmptyList", "list_empty.html", 1, 1, 0, nullptr, nullptr}),
    test_support::ByName());

TEST_F(AoshiTest, ListEntriesAreStrippedForReadingOnly) {
    // The blank stands before the link and the line break after it, both inside the dd. This tells
    // a title taken from the whole entry from one taken from the link alone.
    const Page list =
        page_of("<div class=\"novel-list\"><dl><dd> <a href=\"/1234/1.html\">第1章</a>\n</dd></dl></div>");
    EXPECT_EQ(Aoshi::chapter_entries(list),
              (ChapterEntries{{QStringLiteral("/1234/1.html"), QStringLiteral("第1章")}}));
    // The same entry keeps its surrounding white space when taken for a download. Anything that
    // compares titles from the two readers has to allow for this difference.
    const QList<TakenChapter> newest = Aoshi::newest_entries(list);
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first().title, QStringLiteral(" 第1章\n"));
}

// A missing list means different things to the two readers. For the newest chapters it is an empty
// selection, which the caller reports as such; for the book information it is an error, thrown as
// LookupError. The page range falls back to a single page, so no further list pages would be asked
// for.
TEST_F(AoshiTest, APageWithoutAListHasNoNewestEntriesButFailsTheReading) {
    const Page page = page_of("<html><body><p>维护中</p></body></html>");
    EXPECT_TRUE(Aoshi::newest_entries(page).isEmpty());
    EXPECT_THROW(Aoshi::chapter_entries(page), LookupError);
    EXPECT_EQ(Aoshi::list_pages(page).last, 1);
}

// A chapter page, for the reading window and as saved.
struct ChapterCase {
    const char* name;
    const char* fixture; // nullptr: chapter.html for chapter 7
    const char* title;
    const char* previous;
    const char* next;
    const char* text;
    const char* saved;
};

class AoshiChapterPage : public AoshiTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(AoshiChapterPage, GivesTitleNeighboursAndText) {
    const ChapterCase c = GetParam();
    const Page page = c.fixture ? site_page(QString::fromUtf8(c.fixture)) : page_of(chapter_page(7));
    // The title 第x章 differs from every heading in the cases, so a match below proves that the
    // title comes from the page. The link, in contrast, is handed through from the reference.
    const ChapterRef ref{QStringLiteral("傲世中文网"), QStringLiteral("/1234/x.html"), QStringLiteral("第x章")};
    const ChapterPage chapter = adapter_as<Aoshi>()->chapter_page(page, ref);
    EXPECT_EQ(chapter.source, QStringLiteral("傲世中文网"));
    EXPECT_EQ(chapter.link, ref.link);
    EXPECT_EQ(chapter.title, QString::fromUtf8(c.title));
    EXPECT_EQ(chapter.previous, QString::fromUtf8(c.previous));
    EXPECT_EQ(chapter.next, QString::fromUtf8(c.next));
    EXPECT_EQ(chapter.text, QString::fromUtf8(c.text));

    // The title line of a saved chapter is the one from the list, passed in here with a text no
    // page contains. done_name is the page's own heading instead, and serves the progress message.
    const auto saved = Aoshi::saved_chapter_of(page, QStringLiteral("目录里的标题"));
    EXPECT_EQ(saved.title_line, QStringLiteral("目录里的标题"));
    EXPECT_EQ(saved.text, QString::fromUtf8(c.saved));
    EXPECT_EQ(saved.closing, QString());
    EXPECT_EQ(saved.done_name, QString::fromUtf8(c.title));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AoshiChapterPage,
    ::testing::Values(ChapterCase{"Middle", nullptr, "第7章 标题7", "/1234/6.html", "/1234/8.html",
                                  "<p>&nbsp;&nbsp;第7章的第一段&amp;话。</p><p>&nbsp;&nbsp;第二段<br/>换行</p>"
                                  "<p>&nbsp;&nbsp;本章完</p>",
                                  "   第7章的第一段&amp;话。\n\n   第二段<br/>换行\n\n   本章完\n\n"},
                      // Without a script the whole inner markup stays.
                      ChapterCase{"WithoutScript", "chapter_noscript.html", "第5章 标题5", "/1234/4.html",
                                  "/1234/6.html",
                                  "<p>&nbsp;&nbsp;第5章的第一段&amp;话。</p><p>&nbsp;&nbsp;第二段<br/>换行</p>"
                                  "<p>&nbsp;&nbsp;本章完</p>",
                                  "   第5章的第一段&amp;话。\n\n   第二段<br/>换行\n\n   本章完\n\n"},
                      // The first chapter's left cell leads to the list: no previous chapter.
                      ChapterCase{"First", "chapter_first.html", "第1章 标题1", "", "/1234/2.html",
                                  "<p>&nbsp;&nbsp;第1章的第一段&amp;话。</p><p>&nbsp;&nbsp;第二段<br/>换行</p>"
                                  "<p>&nbsp;&nbsp;本章完</p>",
                                  "   第1章的第一段&amp;话。\n\n   第二段<br/>换行\n\n   本章完\n\n"}),
    test_support::ByName());

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(AoshiTest, SearchAsksTheFirstResultPageWhateverPageIsWanted) {
    // The three rounds ask for different pages and pass an extra value, yet the target must be the
    // same each time: neither the page number nor the extra reaches the request.
    server.route(QStringLiteral("/search.php"), site_file(QStringLiteral("search.html")));
    for (int page : {0, 1, 3}) {
        // Clearing the record lets each round count its own request, so that a second request in
        // any round would be noticed.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        // The search word goes out as percent-encoded UTF-8: 星 is E6 98 9F and 河 is E6 B2 B3.
        EXPECT_EQ(request.target(), QStringLiteral("/search.php?q=%E6%98%9F%E6%B2%B3"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(request.header(QStringLiteral("Connection")), QStringLiteral("keep-alive"));
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        // The answer reports a single result page whatever was asked for, so a caller has no
        // second page to move on to.
        EXPECT_EQ(answer.last, 1) << page;
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        ASSERT_EQ(answer.hits().size(), 2) << page;
        EXPECT_EQ(answer.hits().first().book_url, base() + QStringLiteral("/book/1234.html"));
    }
}

// The two outcomes have different shapes. A search that worked but found nothing has no hits and
// carries a message; a search that failed has hits, but an empty list of them, and its reason goes
// to the log. Code that checks has_hits() alone cannot tell a failure from a success.
TEST_F(AoshiTest, SearchTellsNoHitsFromFailure) {
    server.route(QStringLiteral("/search.php"), site_file(QStringLiteral("search_none.html")));
    LogCapture log;
    const SearchAnswer none = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(none.has_hits());
    EXPECT_EQ(none.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(none.last, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("--->书源：傲世中文网，搜索：不存在的书，分页：0")));

    // The body breaks off after 3 bytes, so the request fails while it is being read, not by its
    // status.
    server.route(QStringLiteral("/search.php"), Answer::bytes("partial").as_cut_after(3));
    const SearchAnswer failed = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(failed.has_hits());
    EXPECT_TRUE(failed.hits().isEmpty());
    EXPECT_EQ(failed.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// A search page that unpacks into far more than any page (here 128 MB of zeros from 128 KB) is not read to its end:
// the search fails like any other, naming the reason in its log line.
TEST_F(AoshiTest, ASearchPageBeyondThePageLimitFailsTheSearch) {
    // 128 << 10 is 131072 bytes of compressed data. A chunked answer announces no length, so the
    // size can be noticed only while the data is read and unpacked.
    server.route(QStringLiteral("/search.php"), Answer::gzip_bomb(128 << 10).as_chunked());
    LogCapture log;
    const SearchAnswer failed = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(failed.has_hits());
    EXPECT_TRUE(failed.hits().isEmpty());
    EXPECT_EQ(failed.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(
        QStringLiteral("<---搜索小说异常：The answer is too large: more than 32 MB from %1/search.php?q=").arg(base())))
        << log.lines().last().toStdString();
}

TEST_F(AoshiTest, SearchWithoutAnAddressFailsAtOnce) {
    // The address is emptied before the adapter is asked for, because an adapter reads its
    // addresses when it is made.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QString());
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    // A missing address has the shape of a failed search, not of one without results. It is found
    // before anything is sent, and the log names the setting to fill in.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().last().contains(QStringLiteral("sources/Aoshi_url")));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(AoshiTest, BookInformationOnOneListPage) {
    // The reference holds /book/1234.html, but the adapter works from the list page /1234/, which
    // it derives from the number in that address. The list page alone supplies both the facts and
    // the chapters.
    serve_list(QStringLiteral("list_single.html"));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("傲世中文网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-12-01 08:30:00"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第一百二十章 星海归途"));
    EXPECT_EQ(info.description, QStringLiteral("  一个关于星海的故事。\u00A0少年踏上归途。 "));
    EXPECT_EQ(info.cover_url, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(info.book_url, book_ref().book_url);
    ASSERT_EQ(info.chapters.size(), 3);
    EXPECT_EQ(info.chapters.first(), (ChapterEntry{QStringLiteral("/1234/1.html"), QStringLiteral("第1章 标题1")}));
    EXPECT_EQ(answer->cover, cover_bytes());
    // Pauses lie between list pages, so a book with one list page is read without any.
    EXPECT_TRUE(test_support::take_pauses().isEmpty());

    // The list page is asked for as if reached from the search, the cover as if from the front
    // page. The Referer therefore has to be set anew for each kind of request.
    const RecordedRequest list = server.requests_to(QStringLiteral("/1234/")).first();
    EXPECT_EQ(list.header(QStringLiteral("Referer")), base() + QStringLiteral("/search.php"));
    const RecordedRequest cover = server.requests_to(QStringLiteral("/cover/1234.jpg")).first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
}

TEST_F(AoshiTest, BookInformationReadsEveryListPageInOrderWithPauses) {
    serve_list(QStringLiteral("list_page1.html"), QStringLiteral("list_page2.html"), QStringLiteral("list_page3.html"));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok());

    // The cover is fetched right after the first list page, which names it, and before the
    // remaining pages. The book page itself is not requested.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/1234/"), QStringLiteral("/cover/1234.jpg"),
                                      QStringLiteral("/1234/page-2.html"), QStringLiteral("/1234/page-3.html")}));
    const QList<int> pauses = test_support::take_pauses();
    // Three list pages need two pauses, one for each page after the first, of 1000 to 2000
    // milliseconds each.
    ASSERT_EQ(pauses.size(), 2);
    for (int pause : pauses) {
        EXPECT_GE(pause, 1000);
        EXPECT_LE(pause, 2000);
    }
    const ChapterEntries& chapters = answer->info.value().chapters;
    ASSERT_EQ(chapters.size(), 23);
    // 10 + 10 + 3 entries make 23, and the entry at index i must be chapter i + 1. A page added
    // out of order or twice would break the sequence.
    for (int i = 0; i < chapters.size(); ++i)
        EXPECT_EQ(chapters.at(i).href, QStringLiteral("/1234/%1.html").arg(i + 1));
    const RecordedRequest page2 = server.requests_to(QStringLiteral("/1234/page-2.html")).first();
    EXPECT_EQ(page2.header(QStringLiteral("Referer")), base() + QStringLiteral("/1234/"));
    EXPECT_EQ(page2.header(QStringLiteral("Host")), server.host()); // named again after the cover fetch
}

TEST_F(AoshiTest, FailingCoverLeavesTheBookInformation) {
    serve_list(QStringLiteral("list_single.html"));
    // The cover breaks off after 4 bytes. The incomplete picture must be dropped, not handed on,
    // while the book information and the cover's address stay valid.
    server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes()).as_cut_after(4));
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_FALSE(answer->cover.has_value());
    EXPECT_EQ(answer->info.value().cover_url, QStringLiteral("/cover/1234.jpg"));
}

// The exception raised on an unreadable page does not leave read_online. It comes back as a filled
// optional whose info holds an error text, and the log line carries the book's title.
TEST_F(AoshiTest, BookInformationFailureIsAValue) {
    server.route(QStringLiteral("/1234/"), Answer::bytes("<html><body>维护中</body></html>"));
    LogCapture log;
    const std::optional<BookAnswer> answer = adapter()->read_online(book_ref());
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->info.ok());
    EXPECT_FALSE(answer->info.error().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(AoshiTest, ChapterIsAskedForFromItsListPage) {
    const std::optional<Result<ChapterPage>> answer = adapter()->read_content(
        {QStringLiteral("傲世中文网"), QStringLiteral("/1234/7.html"), QStringLiteral("第7章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    // The expected page is built from a reference with an empty source and title. Equality shows
    // that the adapter supplies the source itself and takes the title from the page.
    EXPECT_EQ(answer->value(),
              adapter_as<Aoshi>()->chapter_page(page_of(chapter_page(7)), {{}, QStringLiteral("/1234/7.html"), {}}));
    const RecordedRequest request = server.requests_to(QStringLiteral("/1234/7.html")).first();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    // The Referer is the chapter's address cut back to its folder: /1234/7.html gives /1234/.
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/1234/"));
    EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
}

TEST_F(AoshiTest, ChapterBytesWithoutANamedCharsetAreReadAsUtf8) {
    // Undecorated bytes the detector cannot name; the chapter rule falls back to UTF-8.
    const QByteArray page = "<div class=\"book-title text-center py-4 mb-3\"><h1>T</h1></div>"
                            "<div class=\"chapter-content\"><p>\xE6\x98\x9F x</p></div>"
                            "<div class=\"col-auto text-gray\"><a href=\"/1234/1.html\">a</a></div>"
                            "<div class=\"col-auto text-gray\"><a href=\"/1234/3.html\">b</a></div>";
    server.route(QStringLiteral("/1234/2.html"), Answer::bytes(page));
    const auto answer = adapter()->read_content({QStringLiteral("傲世中文网"), QStringLiteral("/1234/2.html"), {}});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    // The paragraph in the served page has no indent, so the two &nbsp; at its start are added by
    // the adapter.
    EXPECT_EQ(answer->value().text, QStringLiteral("<p>&nbsp;&nbsp;星 x</p>"));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct LatestCase {
    const char* name;
    const char* list_page1;
    const char* list_page4; // only for five list pages
    const char* list_page5;
    int chapter;
    bool ok;
    int first_written; // chapter numbers written, oldest first
    int last_written;
    const char* error;
};

class AoshiLatest : public AoshiTest, public ::testing::WithParamInterface<LatestCase> {};

TEST_P(AoshiLatest, SelectsAndWritesTheNewestChapters) {
    const LatestCase c = GetParam();
    serve_list(QString::fromUtf8(c.list_page1));
    if (c.list_page4) {
        server.route(QStringLiteral("/1234/page-4.html"), site_file(QString::fromUtf8(c.list_page4)));
        server.route(QStringLiteral("/1234/page-5.html"), site_file(QString::fromUtf8(c.list_page5)));
    }
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), c.chapter);

    EXPECT_EQ(result.ok, c.ok);
    const QString name = QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter);
    if (!c.ok) {
        // A selection that fails must leave no file behind and report exactly one error, so the
        // user does not see several messages for one cause.
        EXPECT_FALSE(QFile::exists(folder.path() + QLatin1Char('/') + name));
        ASSERT_EQ(sinks.errors.size(), 1);
        EXPECT_EQ(sinks.errors.first(), QString::fromUtf8(c.error));
        return;
    }
    EXPECT_TRUE(sinks.errors.isEmpty());
    // Each chapter is its title line, set between line breaks, followed by its saved text. A
    // single arg() replaces every %1 in the pattern, so one number fills all three places.
    QString expected;
    for (int n = c.first_written; n <= c.last_written; ++n)
        expected +=
            QStringLiteral("\n第%1章 标题%1\n\n   第%1章的第一段&amp;话。\n\n   第二段<br/>换行\n\n   本章完\n\n")
                .arg(n);
    EXPECT_EQ(file_text(name), expected);
    // The size is in bytes of UTF-8, not in characters; a Chinese character counts three.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // One progress text is sent per chapter written: for 31 to 60 that is 60 - 31 + 1 = 30.
    EXPECT_EQ(sinks.texts.size(), c.last_written - c.first_written + 1);
}

// With one list page, a book shorter than the wanted count is saved whole: 5 wanted and 3 found
// writes 1 to 3. With several pages, the last two must together hold the wanted number, else the
// download is refused. When there are more than enough, the newest are taken: 2 of 3 gives
// chapters 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, AoshiLatest,
    ::testing::Values(LatestCase{"FewerThanWantedOnOnePage", "list_single.html", nullptr, nullptr, 5, true, 1, 3, ""},
                      LatestCase{"ExactlyWanted", "list_single.html", nullptr, nullptr, 3, true, 1, 3, ""},
                      LatestCase{"NewestOfOnePage", "list_single.html", nullptr, nullptr, 2, true, 2, 3, ""},
                      LatestCase{"TwoListPages", "list5_page1.html", "list5_page4.html", "list5_page5.html", 30, true,
                                 31, 60, ""},
                      LatestCase{"NotEnoughOnTwoPages", "list5_page1.html", "list5_page4_short.html",
                                 "list5_page5.html", 30, false, 0, 0, "下载《星河尽头》最新30章节失败：获取章节错误！"},
                      LatestCase{"NoEntries", "list_empty.html", nullptr, nullptr, 5, false, 0, 0,
                                 "下载《星河尽头》最新5章节失败：没有章节内容！"}),
    [](const ::testing::TestParamInfo<LatestCase>& info) { return std::string(info.param.name); });

// The messages have two wordings: 失败 for a selection that is refused and 异常 for an exception. A
// count of zero takes the second way, although the list itself has entries.
TEST_F(AoshiTest, NoChapterWantedIsAnExceptionFailure) {
    serve_list(QStringLiteral("list_single.html"));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 0);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》最新0章节异常：")));
}

TEST_F(AoshiTest, NewestChaptersRequestsAndPauses) {
    serve_list(QStringLiteral("list5_page1.html"));
    server.route(QStringLiteral("/1234/page-4.html"), site_file(QStringLiteral("list5_page4.html")));
    server.route(QStringLiteral("/1234/page-5.html"), site_file(QStringLiteral("list5_page5.html")));
    // With 60 chapters the newest 14 start at 60 - 14 + 1 = 47. They do not fit on the last list
    // page, so the one before it is needed too.
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book_ref(), 14).ok);

    // The last list page is read before the one preceding it, and pages 2 and 3 are passed over.
    // The chapters are nevertheless fetched and written from the oldest to the newest.
    QStringList expected{QStringLiteral("/1234/"), QStringLiteral("/cover/1234.jpg"),
                         QStringLiteral("/1234/page-5.html"), QStringLiteral("/1234/page-4.html")};
    for (int n = 47; n <= 60; ++n)
        expected << QStringLiteral("/1234/%1.html").arg(n);
    EXPECT_EQ(targets(), expected);
    // Here the list page is asked for as if reached from the book page, unlike in read_online,
    // which names the search.
    EXPECT_EQ(server.requests_to(QStringLiteral("/1234/")).first().header(QStringLiteral("Referer")),
              base() + QStringLiteral("/book/1234.html"));
    // The Referer follows a reader's path: the first chapter names the list page, and each
    // following one the chapter before it.
    EXPECT_EQ(server.requests_to(QStringLiteral("/1234/47.html")).first().header(QStringLiteral("Referer")),
              base() + QStringLiteral("/1234/"));
    EXPECT_EQ(server.requests_to(QStringLiteral("/1234/48.html")).first().header(QStringLiteral("Referer")),
              base() + QStringLiteral("/1234/47.html"));

    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 2 + 14); // two list pages, then one after every chapter
    // List pages are paced by at least a second, chapters by half a second at most. Index 2 is the
    // first pause that belongs to a chapter.
    EXPECT_GE(pauses.at(0), 1000);
    EXPECT_LE(pauses.at(2), 500);
    EXPECT_EQ(sinks.texts.first(), QStringLiteral("第47章 标题47下载完成"));
}

TEST_F(AoshiTest, ANon200ChapterEndsTheLoopWithWhatWasWritten) {
    serve_list(QStringLiteral("list_single.html"));
    // This replaces the route from SetUp, so chapters 1 and 2 still answer normally and are
    // written before the refusal.
    server.route(QStringLiteral("/1234/3.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 3);
    // The download counts as successful because something was written. The refused chapter is told
    // among the progress texts with its status code, not as an error.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第1章 标题1下载完成"), QStringLiteral("第2章 标题2下载完成"),
                                        QStringLiteral("第3章 标题3下载失败：status_code=404")}));
    EXPECT_TRUE(file_text(QStringLiteral("星河尽头最新3章.txt")).contains(QStringLiteral("第2章 标题2")));
}

TEST_F(AoshiTest, AnEarlierFileOfTheSameNameDoesNotPassForThisDownload) {
    serve_list(QStringLiteral("list_single.html"));
    // The very first chapter is refused, so this run writes nothing, while a file of the expected
    // name is already there.
    server.route(QStringLiteral("/1234/1.html"), Answer::status(404));
    QFile earlier(folder.path() + QStringLiteral("/星河尽头最新3章.txt"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier download");
    earlier.close();

    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 3);
    // Success must rest on what this run wrote. A check for an existing file would wrongly accept
    // the earlier one.
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》最新3章节异常：")));
    // The old content is untouched, so the file must not be opened for writing or emptied before
    // there is a chapter to put into it.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), QStringLiteral("an earlier download"));
}

TEST_F(AoshiTest, TitlesWithPercentSignsStayAsTheyAre) {
    serve_list(QStringLiteral("list_empty.html"));
    BookRef ref = book_ref();
    // The title looks like arg() markers. If the message were filled by one arg() call after
    // another, the count 5 could land inside the title instead of in its own place.
    ref.title = QStringLiteral("百分之%2%1");
    EXPECT_FALSE(adapter()->latest_download(folder.path(), ref, 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《百分之%2%1》最新5章节失败：没有章节内容！")});
}

TEST_F(AoshiTest, EveryChapterFailingLeavesNoFile) {
    serve_list(QStringLiteral("list_single.html"));
    // Broken connections are treated differently from a refused status: each is reported as an
    // error and the loop goes on to the next chapter.
    for (int n = 1; n <= 3; ++n)
        server.route(QStringLiteral("/1234/%1.html").arg(n), Answer::bytes(chapter_page(n)).as_cut_after(10));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 3);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/星河尽头最新3章.txt")));
    // Three errors for the chapters and a closing one for the download, which has written nothing.
    ASSERT_EQ(sinks.errors.size(), 4);
    EXPECT_TRUE(sinks.errors.at(0).startsWith(QStringLiteral("下载第1章 标题1失败：")));
    EXPECT_TRUE(sinks.errors.at(3).startsWith(QStringLiteral("下载《星河尽头》最新3章节异常：")));
}

TEST_F(AoshiTest, StopBeforeTheFirstChapter) {
    serve_list(QStringLiteral("list_single.html"));
    LogCapture log;
    // The adapter is kept in a variable because the stop flag belongs to this object and must be
    // set on the one that downloads.
    auto aoshi = adapter();
    aoshi->stop = true;
    const LatestDownloadResult result = aoshi->latest_download(folder.path(), book_ref(), 3);
    // Stopping is the user's own wish: the result is not ok, but no error is reported, just a log
    // line. The flag is checked before the first chapter is requested, so neither a request nor a
    // file results.
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(sinks.errors.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(server.requests_to(QStringLiteral("/1234/1.html")).isEmpty());
}

// ---- whole book ---------------------------------------------------------------------------------------------

class AoshiWholeBook : public AoshiTest {
protected:
    // download reads the list page as well, which leads it to the cover, so that page is served
    // here. The action address answers with a redirect to the file; tests choose what lies at its
    // target or replace the redirect itself.
    void SetUp() override {
        AoshiTest::SetUp();
        serve_list(QStringLiteral("list_single.html"));
        server.route(QStringLiteral("/main.php?action-downtxt-id-1234"),
                     Answer::redirect(QStringLiteral("/down/1234.txt")));
    }
    // Builds a text of exactly the given number of bytes. Each line carries its own byte offset,
    // so lost, repeated or swapped pieces change the content. The cut may fall inside a character,
    // which does no harm as the result is compared as bytes.
    QByteArray body(int size) const {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += QStringLiteral("第%1行，星河尽头。\n").arg(bytes.size()).toUtf8();
        return bytes.left(size);
    }
};

TEST_F(AoshiWholeBook, FollowsTheRedirectToTheDownloadHostWithItsHeaders) {
    const QByteArray text = body(5000);
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(text, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book_ref());

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, text.size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_FALSE(result.charset.has_value());
    QFile file(folder.path() + QStringLiteral("/星河尽头.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    // 5000 bytes make four pieces of 1024 and one of 904, so five reports are sent. Each gives the
    // running total in units of 1048576 bytes, and the last one therefore equals the whole size.
    EXPECT_EQ(sinks.numbers.size(), 5); // one per piece of at most 1024 bytes
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), text.size() / 1048576.0);

    const RecordedRequest action = server.requests_to(QStringLiteral("/main.php")).first();
    // The action request names the book's download page as its Referer, built from the same number
    // 1234. That page itself is not needed as a route.
    EXPECT_EQ(action.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/xiazai1234.html"));
    EXPECT_EQ(action.header(QStringLiteral("Host")), server.host());
    const RecordedRequest down = server.requests_to(QStringLiteral("/down/1234.txt")).first();
    // After the redirect the Referer changes to the action address. The redirect is thus followed
    // with headers set for the new request, not with those of the first.
    EXPECT_EQ(down.header(QStringLiteral("Referer")), base() + QStringLiteral("/main.php?action-downtxt-id-1234"));
    EXPECT_EQ(down.header(QStringLiteral("Host")), server.host());
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

// Whole books stream to the file in pieces: the limit on pages does not apply to them.
TEST_F(AoshiWholeBook, ABookLargerThanThePageLimitIsSavedWhole) {
    // One mebibyte beyond the limit is enough to show that the limit does not apply, while the
    // amount of data stays small.
    const qint64 size = HttpClient::kMaxPageBytes + (1 << 20);
    server.route(QStringLiteral("/down/1234.txt"), Answer::generated(size));
    const DownloadResult result = adapter()->download(folder.path(), book_ref());

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.bytes, size);
    EXPECT_EQ(QFileInfo(folder.path() + QStringLiteral("/星河尽头.txt")).size(), size);
}

TEST_F(AoshiWholeBook, BrokenConnectionDeletesTheFileAndNamesTheTitle) {
    // Of 8000 bytes 3000 arrive, so part of the book has already been received when the connection
    // breaks. That incomplete file is removed, since it could be taken for a whole book.
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body(8000)).as_cut_after(3000));
    const DownloadResult result = adapter()->download(folder.path(), book_ref());
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/星河尽头.txt")));
    EXPECT_EQ(sinks.errors,
              QStringList{QStringLiteral("下载《星河尽头》数据连接中断，文件已删除！请切换其他书源下载")});
}

TEST_F(AoshiWholeBook, StopMidwayKeepsThePartialFileWithoutMessage) {
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body(8000)));
    // The callback has to reach the adapter that is created with it, so it captures this pointer
    // by reference. The pointer is set before download() starts and is valid by the time the first
    // progress report arrives.
    SourceAdapter* raw = nullptr;
    auto aoshi = adapter_with(AdapterSinks{[this](const QString& text) { sinks.errors << text; },
                                           [&raw](double) { raw->stop = true; }, nullptr});
    raw = aoshi.get();
    const DownloadResult result = aoshi->download(folder.path(), book_ref());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(sinks.errors.isEmpty());
    // The flag is set by the report on the first piece, and the loop ends before the second is
    // written: 1024 bytes remain. A stop keeps the partial file, unlike a broken connection, which
    // deletes it.
    EXPECT_EQ(QFileInfo(folder.path() + QStringLiteral("/星河尽头.txt")).size(), 1024);
}

TEST_F(AoshiWholeBook, WithoutADownloadHostTheDownloadFailsNamingItsSetting) {
    // Just the download host is emptied; the site's address stays, so the list page can still be
    // read. The failure surfaces in download() as an exception message that names the setting.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("down_url"), QString());
    const DownloadResult result = adapter()->download(folder.path(), book_ref());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors,
              QStringList{QStringLiteral("下载《星河尽头》异常：书源地址未设置：sources/Aoshi_down_url")});
    EXPECT_TRUE(server.requests_to(QStringLiteral("/down/1234.txt")).isEmpty());
}

TEST_F(AoshiWholeBook, ARefusedFileNamesTheStatus) {
    // The refusal takes the place of the redirect, so the file's address is never learned. The
    // user is told the bare status code, while the log has a line of its own for the failed
    // request.
    server.route(QStringLiteral("/main.php?action-downtxt-id-1234"), Answer::status(404));
    LogCapture log;
    const DownloadResult result = adapter()->download(folder.path(), book_ref());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
}

TEST_F(AoshiWholeBook, UnsafeTitlesLandInTheChosenFolder) {
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes("text"));
    BookRef ref = book_ref();
    // Each of the four characters / : * ? becomes one underscore, so the two at the end give two.
    // An unchanged slash would make 星河 a subfolder, and the listing of the chosen folder would not
    // show the file.
    ref.title = QStringLiteral("星河/归:途*?");
    ASSERT_TRUE(adapter()->download(folder.path(), ref).ok);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("星河_归_途__.txt")});
}

} // namespace
