/*
 * Tests the Hben adapter, whose chapters can run over several pages. ServedPage models one such
 * page: it gives the address, heading and links that fill the template as well as the text
 * expected after reading. SetUp serves a book of six chapters with chapter 4 split into three
 * pages, puts the cover on a second server and pins the clock. The tests go from parsing single
 * pages, through joined reading, to downloads that are refused or stopped between the pages of one
 * chapter. Compared file texts, request orders and Referers show how chapter and page steps
 * interlock.
 */
#include "OnLineSource/Hben.h"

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

// Six chapters keep the numbers easy to follow: the newest three are 4, 5 and 6, so a download of
// three includes the chapter with several pages.
const test_support::SampleBook kBook({"启程", "港口", "灯塔", "风暴", "星门", "远航"});
const int kLast = 6;      // the book's last chapter
const int kLong = 4;      // the chapter that runs over pages
const int kLongPages = 3; // ... this many

// One page of a chapter of book 1234.
struct ServedPage {
    // The order of these two fields matters, because the struct is filled by position: {4} is the
    // first page of chapter 4 and {4, 2} its second.
    int n;
    int page = 1;
    int pages() const { return n == kLong ? kLongPages : 1; }
    bool last_page() const { return page == pages(); }
    QString path() const {
        // The first page has no page number in its address: chapter 4 is at "4.html", "4_2.html"
        // and "4_3.html".
        return page == 1 ? QStringLiteral("/book/1234/%1.html").arg(n)
                         : QStringLiteral("/book/1234/%1_%2.html").arg(n).arg(page);
    }
    // The heading names the page in a chapter of several; the chapter name of a later page does too.
    QString heading() const {
        // For page 2 of chapter 4 this gives "第4章 风暴（2/3）"; a chapter of one page has its bare
        // title.
        return pages() == 1 ? kBook.title_of(n)
                            : QStringLiteral("%1（%2/%3）").arg(kBook.title_of(n)).arg(page).arg(pages());
    }
    QString chapter_name() const { return page == 1 ? kBook.title_of(n) : heading(); }
    // These words differ for each page, so a page that is missing, doubled or out of order shows
    // up in the joined text.
    QString words() const { return QStringLiteral("第%1章第%2页").arg(n).arg(page); }
    // The piece for the reader and the piece for the file below describe the same page. Here tags
    // and non-breaking spaces stay; saved() has line breaks and plain spaces in their place.
    QString read_piece() const {
        return QStringLiteral("<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁。</p><p>&nbsp;&nbsp;　　少年背起行囊，"
                              "\u00A0向着远方走去。<br/>他没有回头。</p>")
            .arg(words());
    }
    QString saved() const {
        return QStringLiteral(
                   "   　　%1，星河在港口的尽头闪烁。\n\n   　　少年背起行囊， 向着远方走去。\n他没有回头。\n\n")
            .arg(words());
    }
    // The navigation: the chapter or page before, the list, the chapter or page after; the ends of the book link
    // back to the list.
    Fills navigation() const {
        // Leaving a page goes to the neighbouring page first and to the neighbouring chapter only
        // at the chapter's edge. Page {4, 2} links to 4.html and 4_3.html; page {4, 3} links to
        // 4_2.html and 5.html.
        const bool first = page == 1;
        const QString prev = !first  ? ServedPage{n, page - 1}.path()
                             : n > 1 ? ServedPage{n - 1}.path()
                                     : QStringLiteral("/book/1234/");
        // The page test comes before the chapter test: page {4, 1} is not the last of its chapter,
        // so it leads to 4_2.html although chapter 5 exists.
        const QString next = !last_page() ? ServedPage{n, page + 1}.path()
                             : n < kLast  ? ServedPage{n + 1}.path()
                                          : QStringLiteral("/book/1234/");
        // The texts are chosen by the same conditions as the addresses above. Change both
        // together, or a link would say "下一章" and lead to a page.
        return {{"{prev_text}", !first  ? "上一页"
                                : n > 1 ? "上一章"
                                        : "没有了"},
                {"{prev}", prev},
                {"{next_text}", !last_page() ? "下一页"
                                : n < kLast  ? "下一章"
                                             : "没有了"},
                {"{next}", next}};
    }
};

// Lists a chapter's pages in reading order, from 1 up to its page count. Routes, expected texts
// and expected requests are built from this list.
QList<ServedPage> pages_of(int n) {
    QList<ServedPage> pages;
    for (int page = 1; page <= ServedPage{n}.pages(); ++page)
        pages.append({n, page});
    return pages;
}

class HbenTest : public test_support::SiteTest {
protected:
    HbenTest() : SiteTest(QStringLiteral("Hben"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The expected times of the search rows depend on the current time, so it is fixed. From
        // 10:20:30 on 31 March, 08:20:30 is two hours back and 28 March at the same hour is three
        // days back.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
        server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), Answer::bytes(book_page()));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= kLast; ++n) {
            for (const ServedPage& served : pages_of(n))
                server.route(served.path(), Answer::bytes(chapter(served)));
        }
    }
    void TearDown() override {
        // The fixed time is set outside this object, so it is handed back here with a null date;
        // otherwise it would reach the tests that run afterwards.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // The status is a parameter so that one page can be read with different status words.
    QByteArray book_page(const QString& status = QStringLiteral("连载")) const {
        return filled(site_bytes(QStringLiteral("book.html")),
                      {{"{cover}", images.base_url() + "/cover/1234.jpg"}, {"{status}", status}});
    }
    QByteArray chapter(const ServedPage& served, const Fills& more = {}) const {
        // A test's own fills stand in front of the standard ones so that they take effect first.
        return filled(site_bytes(QStringLiteral("chapter.html")), more + served.navigation() +
                                                                      Fills{{"{heading}", served.heading()},
                                                                            {"{chapter_name}", served.chapter_name()},
                                                                            {"{words}", served.words()}});
    }
    // This book's address is a site path without a host, so the adapter has to add the base
    // address before it can ask for the page.
    BookRef book() const {
        return {QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("红本小说网")};
    }
    // An empty path stays empty. Without this check "no next page" would turn into the bare base
    // address and never match the empty string the adapter returns.
    QString on_base(const QString& path) const { return path.isEmpty() ? path : base() + path; }

    // The covers come from a host of their own.
    FixtureServer images;
};

// ---- reading the pages ------------------------------------------------------------------------------------

TEST_F(HbenTest, ReadsTheRowsOfASearchPage) {
    const auto hben = adapter_as<Hben>();
    const struct {
        const char* name;
        const char* page;
        // The addresses of the hits are site paths, as in the page. The size is worked out from
        // the number of characters: 35万字 gives 350000 / 1024 / 1024, about 0.33 MB. The status is
        // empty for these rows.
        SearchHits hits;
    } cases[] = {
        {"two books",
         "search.html",
         {// The grey note gives the size and the time; the author is what is left of the line.
          {QStringLiteral("/book/1234/"), QStringLiteral("红本小说网"), QStringLiteral("星河尽头"), kBook.title_of(6),
           QStringLiteral("吴小舟"), QStringLiteral("0.33 MB"), QStringLiteral("2026-03-31 08:20:30"), QString()},
          {QStringLiteral("/book/88/"), QStringLiteral("红本小说网"), QStringLiteral("星河/归:途"),
           QStringLiteral("第九十章 终"), QStringLiteral("李 白"), QStringLiteral("1.14 MB"),
           QStringLiteral("2026-03-28 10:20:30"), QString()}}},
        {"no result", "search_none.html", {}},
    };
    for (const auto& c : cases) {
        const Page page = site_page(QString::fromUtf8(c.page));
        SearchHits hits;
        for (const Node& row : Hben::result_rows(page))
            hits << hben->result_hit(row);
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(HbenTest, ReadsTheBookPageWithItsStatusInOurWords) {
    const auto hben = adapter_as<Hben>();
    BookInfo info;
    info.source = QStringLiteral("红本小说网");
    info.title = QStringLiteral("星河尽头");
    info.author = QStringLiteral("吴小舟");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = kBook.title_of(6); // under the site's own property name
    info.description = QStringLiteral("\n  少年在港口的尽头望见星河，从此踏上漫长的归途。\n"); // not stripped
    info.cover_url = images.base_url() + QStringLiteral("/cover/1234.jpg");
    info.book_url = book().book_url;
    for (int n = 1; n <= kLast; ++n)
        info.chapters.append({ServedPage{n}.path(), kBook.title_of(n)}); // the whole list, nothing dropped
    // Two of the site's words are translated and any other must pass through: "暂停" is the case
    // without a translation.
    const struct {
        const char* site_word;
        const char* ours;
    } cases[] = {{"连载", "连载中"}, {"全本", "已完结"}, {"暂停", "暂停"}};
    for (const auto& c : cases) {
        // Only the status changes between the cases; the remaining expected fields are compared
        // again each time.
        info.status = QString::fromUtf8(c.ours);
        EXPECT_EQ(hben->book_info(page_of(book_page(QString::fromUtf8(c.site_word))), book()), info) << c.site_word;
    }
}

TEST_F(HbenTest, ChapterPagesGiveTheirPieceTitleAndMoves) {
    const auto hben = adapter_as<Hben>();
    const struct {
        const char* name;
        // One forward link serves two purposes. On {4, 1} it leads to another page, so next_page
        // is set and next is empty; on {4, 3} it leads to chapter 5, so it is the other way round.
        ServedPage page;
        const char* previous;
        const char* next;
        const char* next_page;
    } cases[] = {
        // The first chapter's "没有了" leads back to the list: no previous chapter.
        {"the first", {1}, "", "/book/1234/2.html", ""},
        {"a page with more", {kLong, 1}, "/book/1234/3.html", "", "/book/1234/4_2.html"},
        {"a middle page", {kLong, 2}, "", "", "/book/1234/4_3.html"},
        {"its last page", {kLong, 3}, "", "/book/1234/5.html", ""},
        // The last chapter: no next chapter and no failure.
        {"the last", {kLast}, "/book/1234/5.html", "", ""},
    };
    for (const auto& c : cases) {
        const Page page = page_of(chapter(c.page));
        const ReadingPage read = hben->reading_page(page);
        EXPECT_EQ(read.text, c.page.read_piece()) << c.name;
        EXPECT_EQ(read.title, c.page.chapter_name()) << c.name;
        EXPECT_EQ(read.previous, QString::fromUtf8(c.previous)) << c.name;
        EXPECT_EQ(read.next, QString::fromUtf8(c.next)) << c.name;
        // The next page is a full address ready to be requested, whereas the neighbouring chapters
        // stay site paths. The table holds paths, and on_base adds the host where one is due.
        EXPECT_EQ(read.next_page, on_base(QString::fromUtf8(c.next_page))) << c.name;
        // The address is also available without reading the text, and both ways have to agree
        // about where a chapter ends.
        EXPECT_EQ(hben->next_page_address(page), on_base(QString::fromUtf8(c.next_page))) << c.name;
    }
}

TEST_F(HbenTest, TheOuterParagraphsOfAPageAreLeftOut) {
    const auto hben = adapter_as<Hben>();
    // The first and the last paragraph are cut off. From 题, 甲, the address line, 乙 and 尾 the outer
    // two go. A single paragraph is both first and last, so nothing is left; text without any
    // paragraph is kept whole.
    const struct {
        const char* name;
        const char* article;
        const char* shown;
        // The two texts treat the site's address line differently: it is taken out of the text for
        // display and stays in the saved one.
        const char* saved;
    } cases[] = {
        {"the site's address line in the middle", "<p>题</p><p>甲</p><p>最新网址：www.</p><p>乙</p><p>尾</p>",
         "<p>&nbsp;&nbsp;甲</p><p>&nbsp;&nbsp;<p>&nbsp;&nbsp;乙</p>", "   甲\n\n   最新网址：www.\n\n   乙\n\n"},
        {"one paragraph", "<p>只有一段</p>", "", ""},
        {"no paragraph", "文字", "文字", "文字"},
    };
    for (const auto& c : cases) {
        // A page reduced to the chapter name, the heading and the article. It has no navigation,
        // which lets the same cases check that a missing link ends the chapter.
        const QString html = QStringLiteral("<html><head><meta property=\"og:novel:chapter_name\" content=\"章\">"
                                            "</head><body><h1 class=\"style_h1\">章</h1><div id=\"article\">%1</div>"
                                            "</body></html>")
                                 .arg(QString::fromUtf8(c.article));
        const Page page = page_of(html.toUtf8());
        EXPECT_EQ(hben->reading_page(page).text, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(Hben::saved_page(page).text, QString::fromUtf8(c.saved)) << c.name;
        EXPECT_EQ(hben->next_page_address(page), QString()) << c.name; // no navigation: the chapter ends
    }
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(HbenTest, SearchPostsTheFormAndAnswersOnePage) {
    // The results come on one page, so the page number does not change the request.
    for (int page : {0, 1, 2}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河&归途"), page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/search/"));
        // The "&" in the name must become %26, or it would end the field and the rest of the name
        // would be read as another field. The other two fields are the same for each search,
        // Submit with an empty value.
        EXPECT_EQ(request.body,
                  QByteArrayLiteral("searchkey=%E6%98%9F%E6%B2%B3%26%E5%BD%92%E9%80%94&searchtype=all&Submit="));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(HbenTest, SearchOutcomes) {
    server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("无此书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    // A grey note without "字" cannot be read: the search fails.
    server.route(QStringLiteral("/search/"),
                 Answer::bytes(filled(site_bytes(QStringLiteral("search.html")), {{"35万字", "35万"}})));
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    // A failed search gives an empty list and no message, which sets it apart from the search
    // without results above. One unreadable row is enough to lose the other hits as well.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(HbenTest, BookInformationKeepsItsRefererForTheCover) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info->chapters.size(), kLast);
    EXPECT_EQ(answer->cover, cover_bytes());
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/book/1234/")});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/search/"));
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    // Reading a book keeps the search address as Referer for the cover. The newest-chapter
    // download uses a different one for the same image, so the two need separate checks.
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/search/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's "Host" was dropped
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(HbenTest, ChapterTextJoinsThePagesOfAChapter) {
    const struct {
        const char* name;
        int n;
        const char* previous;
        const char* next;
    } cases[] = {
        {"three pages", kLong, "/book/1234/3.html", "/book/1234/5.html"},
        {"the first", 1, "", "/book/1234/2.html"},
        {"the last", kLast, "/book/1234/5.html", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = ServedPage{c.n}.path();
        // The link names the chapter's first page; the adapter has to find the further pages by
        // itself.
        const auto answer = adapter()->read_content({QStringLiteral("红本小说网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        QStringList paths;
        // The expected text and the expected requests grow from the same list, which ties the
        // order of the joined pieces to the order of the requests.
        for (const ServedPage& served : pages_of(c.n)) {
            text += served.read_piece(); // no separator between pages
            paths << served.path();
        }
        EXPECT_EQ(page.text, text) << c.name;
        EXPECT_EQ(page.title, pages_of(c.n).last().chapter_name()) << c.name; // the last page's name stands
        // The way back comes from the chapter's first page and the way forward from its last. For
        // chapter 4 these are 3.html, found on page 1, and 5.html, found on page 3.
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.name;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.name;
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), paths) << c.name;
        // The first page is asked for from the chapter's directory, each later one from the page before it.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
        // The count starts at 1 because the first page was checked above. Page 4_2.html names
        // 4.html and page 4_3.html names 4_2.html.
        for (int p = 1; p < paths.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + paths.at(p - 1));
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_chapter(int n) {
    // The title stands once per chapter, without a page mark and without a leading space, and the
    // pages follow it with nothing between them.
    QString text = QStringLiteral("\n") + kBook.title_of(n) + QStringLiteral("\n\n");
    for (const ServedPage& served : pages_of(n))
        text += served.saved();
    return text;
}

TEST_F(HbenTest, NewestChaptersWriteTheTitleBeforeTheFirstPageOnly) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    const QString expected = saved_chapter(4) + saved_chapter(5) + saved_chapter(6);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // Each page is named by its heading.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第4章 风暴（1/3）下载完成"), QStringLiteral("第4章 风暴（2/3）下载完成"),
                           QStringLiteral("第4章 风暴（3/3）下载完成"), kBook.title_of(5) + "下载完成",
                           kBook.title_of(6) + "下载完成"}));

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234/"), ServedPage{4}.path(), ServedPage{4, 2}.path(),
                                      ServedPage{4, 3}.path(), ServedPage{5}.path(), ServedPage{6}.path()}));
    // The book page is asked for from the home page without "/", and so is the cover; the chapters start from the
    // book page, each asked for from the one before it; the pages of one chapter share its Referer.
    const QStringList referers{base(),
                               base() + QStringLiteral("/book/1234/"),
                               base() + QStringLiteral("/book/1234/"),
                               base() + QStringLiteral("/book/1234/"),
                               base() + ServedPage{4}.path(),
                               base() + ServedPage{5}.path()};
    QStringList sent;
    for (const RecordedRequest& request : server.requests())
        sent << request.header(QStringLiteral("Referer"));
    EXPECT_EQ(sent, referers);
    ASSERT_EQ(images.requests().size(), 1);
    EXPECT_EQ(images.requests().first().header(QStringLiteral("Referer")), base());
    // The pause belongs to the chapter: five pages were fetched, but there are three pauses.
    EXPECT_EQ(test_support::take_pauses().size(), 3);
}

TEST_F(HbenTest, NewestChaptersTakeWhatTheListHoldsAndExactlyN) {
    const struct {
        const char* name;
        int chapter;
        // The first chapter written is 6 - wanted + 1, and at least 1: wanting 1 starts at 6,
        // wanting 6 or 20 starts at 1.
        int first_written;
    } cases[] = {{"fewer than wanted", 20, 1}, {"exactly wanted", kLast, 1}, {"the newest", 1, kLast}};
    for (const auto& c : cases) {
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.chapter).ok) << c.name;
        QString expected;
        for (int n = c.first_written; n <= kLast; ++n)
            expected += saved_chapter(n);
        // The file name uses the number asked for even when the list holds fewer chapters.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter)), expected) << c.name;
    }
}

TEST_F(HbenTest, ARefusedPageIsReportedOnceAndTheDownloadGoesOn) {
    const struct {
        const char* name;
        ServedPage refused;
        // A refused first page leaves no trace of the chapter, not even its title. A refused later
        // page leaves the title and the pages already written.
        QString written;
    } cases[] = {
        {"a chapter's first page", {kLong, 1}, saved_chapter(5) + saved_chapter(6)},
        // The pages before it stay; the chapter's later pages are not asked for.
        {"a later page",
         {kLong, 2},
         QStringLiteral("\n") + kBook.title_of(4) + "\n\n" + ServedPage{kLong, 1}.saved() + saved_chapter(5) +
             saved_chapter(6)},
    };
    for (const auto& c : cases) {
        // Requests and sinks are emptied for each case because the checks below count messages and
        // look for requests that must not have happened.
        server.clear_requests();
        server.route(c.refused.path(), Answer::status(404));
        sinks = {};
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
        ASSERT_TRUE(result.ok) << c.name;
        // Both cases write to the same file name, so this also shows that a new download replaces
        // the old file and does not append to it.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), c.written) << c.name;
        // The message names the chapter by its list title even when page 2 was refused; the page
        // mark of the done messages is missing.
        EXPECT_EQ(sinks.texts.filter(QStringLiteral("status_code")),
                  QStringList{kBook.title_of(4) + QStringLiteral("下载失败：status_code=404")})
            << c.name;
        EXPECT_TRUE(server.requests_to(ServedPage{kLong, 3}.path()).isEmpty()) << c.name;
        EXPECT_EQ(test_support::take_pauses().size(), 3) << c.name; // the pause follows the refused chapter too
        // The refused page is put back so that the next case starts with a complete book.
        server.route(c.refused.path(), Answer::bytes(chapter(c.refused)));
    }
}

TEST_F(HbenTest, AStopBetweenThePagesOfAChapterEndsTheDownload) {
    // The pointer exists before the adapter because the callback needs it and the adapter is
    // created with the callback. The callback captures it by reference, so it sees the value
    // assigned below, which must be in place before the download starts.
    SourceAdapter* running = nullptr;
    const std::unique_ptr<SourceAdapter> hben =
        adapter_with({{}, {}, [&running](const QString&) { running->stop = true; }}); // after the first page
    running = hben.get();
    LogCapture log;
    EXPECT_FALSE(hben->latest_download(folder_path(), book(), 3).ok);
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
    // What was written before the stop remains, although the result is not ok. A stop set before
    // the start would leave nothing; here the title and the first page of chapter 4 stay.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")),
              QStringLiteral("\n") + kBook.title_of(4) + "\n\n" + (ServedPage{kLong, 1}).saved());
    // The stop is noticed between two pages of a chapter, not just between chapters, and it ends
    // the later chapters too.
    EXPECT_TRUE(server.requests_to(ServedPage{kLong, 2}.path()).isEmpty());
    EXPECT_TRUE(server.requests_to(ServedPage{5}.path()).isEmpty());
}

} // namespace
