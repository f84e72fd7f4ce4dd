/*
 * Tests the Bxwx adapter, whose chapters may run over several pages, against a local server that
 * serves GBK pages. ServedPage is the model behind it: from a chapter and a page number it gives
 * the path, the text as served and the text expected after cleaning, so that routes and
 * expectations share one source. The first tests feed built pages to the parsing methods; the
 * later ones run search, book information, chapter text and the newest-chapters download, then
 * check results, files, messages and the requests recorded by the server. Link texts matter
 * throughout, as they tell a further page of a chapter from the next chapter.
 */
#include "OnLineSource/Bxwx.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Fills the {notice} place of the chapter page, which chapter_page leaves empty unless a test asks
// for it.
const QString kNotice = QStringLiteral("<p class=\"text-danger text-center mg0\">本站域名已更换，请记住新域名。</p>");

// Names chapter and page, so that a page missing from a joined text, or put in the wrong order,
// shows in the comparison.
QString first_line(int n, int page) {
    return QStringLiteral("第%1章第%2页，星河在港口的尽头闪烁。").arg(n).arg(page);
}
const QString kSecondLine = QStringLiteral("少年背起行囊走向归途。");

// One page of a chapter of book 1234: chapter 2 runs over 2.html and 2_2.html; chapter 3 is the last. The pages
// link relative to the chapter list, as the site writes them.
struct ServedPage {
    // The chapter, 1 to 3 in these tests.
    int n;
    // The page within the chapter, counted from 1.
    int page;
    // True for the first page of chapter 2 alone, the one page that a further page follows.
    bool more() const { return n == 2 && page == 1; }
    // The first page has no page number in its name: chapter 2 gives "2.html" and then "2_2.html".
    QString file() const {
        return page == 1 ? QStringLiteral("%1.html").arg(n) : QStringLiteral("%1_%2.html").arg(n).arg(page);
    }
    QString path() const { return QStringLiteral("/book/1234/") + file(); }
    // The text as served, with the site's promotional line and the pointer to the next page.
    QString body(const QString& host) const {
        // The host goes into the promotional line, so that line depends on where the test server
        // runs. The pointer at the end is added just where a further page follows.
        return QStringLiteral("\n　　%1<br/>\n<br/>\n　　笔下文学 %2，最快更新星河尽头最新章节！<br/>\n　　%3<br/>\n")
                   .arg(first_line(n, page), host, kSecondLine) +
               (more() ? QStringLiteral("... -->>") : QString());
    }
    // The same without them.
    QString cleaned() const {
        // The promotional line is not dropped whole. The words before and after the book's name
        // go, while the name, its indent and its line break stay. A change to body() has to be
        // matched here.
        return QStringLiteral("\n　　%1<br/>\n<br/>\n　　星河尽头<br/>\n　　%2<br/>\n")
            .arg(first_line(n, page), kSecondLine);
    }
};
// In reading order. SetUp routes these pages, and the download test expects its requests in the
// same order.
const QList<ServedPage> kPages{{1, 1}, {2, 1}, {2, 2}, {3, 1}};

class BxwxTest : public test_support::SiteTest {
protected:
    BxwxTest() : SiteTest(QStringLiteral("Bxwx"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book.html")));
        // The cover is on the test server, so the requests for it are recorded among the others.
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (const ServedPage& served : kPages)
            server.route(served.path(), Answer::bytes(chapter_page(served)));
    }

    // A fixture page with the server's and the cover's addresses filled in.
    Answer page(const QString& name, const Fills& more = {}) const {
        // The caller's fills come first and so win over the addresses filled in here.
        return Answer::bytes(site_gbk_page(
            name, more + Fills{{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}}));
    }
    QByteArray chapter_page(const ServedPage& served, const Fills& more = {}) const {
        const bool first = served.page == 1;
        // The last chapter links to "./", the chapter list itself, which the adapter must not take
        // for a chapter.
        QString next = served.n < 3 ? QStringLiteral("%1.html").arg(served.n + 1) : QStringLiteral("./");
        if (served.more())
            next = QStringLiteral("2_2.html");
        // The active entry holds the plain title and the read title adds the page, as in "第2章 标题2
        // (1)". Reading uses the first; the download's messages use the second. Backwards,
        // 2_2.html links to 2.html under "上一页", 2.html links to 1.html under "上一章", and chapter 1
        // links to the list.
        const Fills fills{
            {QStringLiteral("{index}"), index()},
            {QStringLiteral("{active}"), QStringLiteral("第%1章 标题%1").arg(served.n)},
            {QStringLiteral("{read_title}"), QStringLiteral("第%1章 标题%1 (%2)").arg(served.n).arg(served.page)},
            {QStringLiteral("{notice}"), QString()},
            {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
            {QStringLiteral("{prev}"), first && served.n > 1 ? QStringLiteral("%1.html").arg(served.n - 1)
                                       : first               ? QStringLiteral("./")
                                                             : QStringLiteral("%1.html").arg(served.n)},
            {QStringLiteral("{next_text}"), served.more() ? QStringLiteral("下一页") : QStringLiteral("下一章")},
            {QStringLiteral("{next}"), next},
            {QStringLiteral("{body}"), served.body(server.host())}};
        // With the caller's fills in front, a test can replace a stretch of the template that
        // still contains placeholders, before these are filled.
        return site_gbk_page(QStringLiteral("chapter.html"), more + fills);
    }
    QString index() const { return base() + QStringLiteral("/book/1234/"); }
    QString cover_url() const { return base() + QStringLiteral("/cover/1234.jpg"); }
    // Expects exactly one request for the path. If there is none, value(0) gives an empty request,
    // so the checks that follow fail without reading past the end of the list.
    RecordedRequest only(const QString& path) const {
        const QList<RecordedRequest> requests = server.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }
    // The address is absolute here, since the server's base is part of it.
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("笔下文学")};
    }
    Page served(const ServedPage& which) const { return page_of(chapter_page(which)); }
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(BxwxTest, SearchPagesGiveTheirRowsAndLastPage) {
    // The base address has to be filled in, because the expected hits carry absolute links.
    const Page results = page_of(site_gbk_page(QStringLiteral("search.html"), {{QStringLiteral("{base}"), base()}}));
    EXPECT_FALSE(Bxwx::is_book_page(results));
    SearchHits hits;
    for (const Node& row : Bxwx::result_rows(results))
        hits.append(Bxwx::found_book(row, SearchHit{}));
    // Lists the eight fields of a hit and leaves empty those that a result row does not give. The
    // source is empty too, since found_book is handed a blank hit; in a real search the adapter
    // supplies it.
    const auto hit = [](const QString& url, const char* title, const char* author) {
        return SearchHit{
            url,       QString(), QString::fromUtf8(title), QString(), QString::fromUtf8(author), QString(),
            QString(), QString()};
    };
    EXPECT_EQ(hits, (SearchHits{hit(base() + QStringLiteral("/book/1234/"), "星河尽头", "吴小舟"),
                                hit(base() + QStringLiteral("/book/88/"), "星河归途", "李 白"),
                                // An author cell without "/" holds the author alone.
                                hit(base() + QStringLiteral("/book/90/"), "无名之书", "佚名")}));
    EXPECT_EQ(Bxwx::last_page(results), 3);

    const Page none = site_page(QStringLiteral("search_none.html"));
    // The page without results still has its page links, and they give 1 as the last page.
    EXPECT_TRUE(Bxwx::result_rows(none).empty());
    EXPECT_EQ(Bxwx::last_page(none), 1);
}

TEST_F(BxwxTest, TheBookPageIsTheOneHitOfAOneBookAnswer) {
    const Page book_page = page_of(site_gbk_page(QStringLiteral("book.html"), {{QStringLiteral("{base}"), base()}}));
    ASSERT_TRUE(Bxwx::is_book_page(book_page));
    // When a search finds a single book, the site may answer with the book's own page, which has
    // to yield the same kind of hit as a row. It gives more than a row does: latest chapter,
    // update time and status.
    EXPECT_EQ(Bxwx::book_page_hit(book_page, SearchHit{}),
              (SearchHit{base() + QStringLiteral("/book/1234/"), QString(), QStringLiteral("星河尽头"),
                         QStringLiteral("第3章 标题3"), QStringLiteral("吴小舟"), QString(),
                         QStringLiteral("2026-03-28 10:20:30"), QStringLiteral("连载中")}));
    // An arbitrary page must not pass for a book page, or a failed search would turn into a hit.
    EXPECT_FALSE(Bxwx::is_book_page(page_of("<html><head><title>x</title></head><body></body></html>")));
}

TEST_F(BxwxTest, ChapterPagesGiveTheirPieceMovesAndSavedText) {
    const auto bxwx = adapter_as<Bxwx>();
    // An empty string means that there is no such move. The first page of chapter 2 has no next
    // chapter because its forward link leads to 2_2.html, which goes into next_page. The later
    // page has no previous chapter because its back link leads to the first page of the same
    // chapter.
    const struct {
        const char* name;
        ServedPage page;
        const char* previous;
        const char* next;
        const char* next_page;
    } cases[] = {
        {"first", {1, 1}, "", "2.html", ""},
        {"a page with more", {2, 1}, "1.html", "", "2_2.html"},
        {"its later page", {2, 2}, "", "3.html", ""},
        {"the last", {3, 1}, "2.html", "", ""},
    };
    for (const auto& c : cases) {
        const Page page = served(c.page);
        const ReadingPage read = bxwx->reading_page(page);
        // The text for reading keeps the div and its br tags and gets a "</br>" behind it, so the
        // pages of a chapter can simply be put one after another.
        EXPECT_EQ(read.text, QStringLiteral("<div class=\"panel-body\" id=\"htmlContent\" >") + c.page.cleaned() +
                                 QStringLiteral("</div></br>"))
            << c.name;
        // The title comes without the "(1)" or "(2)" that the page's heading has.
        EXPECT_EQ(read.title, QStringLiteral("第%1章 标题%1").arg(c.page.n)) << c.name;
        // The served links are relative and the expected ones absolute, so the file name is put
        // behind the address of the chapter list. An empty name gives an empty string, not the
        // bare list address.
        const auto on_index = [this](const char* file) {
            return *file ? index() + QString::fromUtf8(file) : QString();
        };
        EXPECT_EQ(read.previous, on_index(c.previous)) << c.name;
        EXPECT_EQ(read.next, on_index(c.next)) << c.name;
        EXPECT_EQ(read.next_page, on_index(c.next_page)) << c.name;
        // Reading and saving find the further page by separate methods, which agree on these
        // pages.
        EXPECT_EQ(Bxwx::next_saved_page(page), on_index(c.next_page)) << c.name;
        QString saved = c.page.cleaned();
        // The saved text is the cleaned text with a line break for each br. replace() changes the
        // copy in place and returns it, so the copy made above is needed.
        EXPECT_EQ(bxwx->saved_text(page), saved.replace(QStringLiteral("<br/>"), QStringLiteral("\n"))) << c.name;
    }
}

TEST_F(BxwxTest, OnlyNoticesThatAreThereAreRemoved) {
    const auto bxwx = adapter_as<Bxwx>();
    // The same text is expected with the notice, and without the app line and the link, so
    // removing them must leave no trace in the text.
    const QString piece = QStringLiteral("<div class=\"panel-body\" id=\"htmlContent\" >") +
                          ServedPage{3, 1}.cleaned() + QStringLiteral("</div></br>");
    // The red notice, when the page has one.
    EXPECT_EQ(bxwx->reading_page(page_of(chapter_page({3, 1}, {{QStringLiteral("{notice}"), kNotice}}))).text, piece);
    // Neither the app line nor a link in the text: nothing to remove, no failure.
    const Fills bare{{QStringLiteral("<div class=\"show-app2\">下载笔下文学APP，阅读无广告</div>"), QString()},
                     {QStringLiteral("<a href=\"{index}\">星河尽头</a>{body}"), QStringLiteral("{body}")}};
    // The second fill replaces the link together with {body} and puts {body} back. That works
    // because it runs before {index} and {body} are filled in.
    EXPECT_EQ(bxwx->reading_page(page_of(chapter_page({3, 1}, bare))).text, piece);
}

TEST_F(BxwxTest, OnlyALinkReadingExactlyNextPageContinuesASavedChapter) {
    // The link leads to the same place as before; the blanks around its text are the one
    // difference.
    const Page spaced = page_of(chapter_page({2, 1}, {{QStringLiteral("{next_text}"), QStringLiteral(" 下一页 ")}}));
    // Without an exact match the saved chapter ends with this page, although reading goes on to
    // the next one.
    EXPECT_EQ(Bxwx::next_saved_page(spaced), QString());
    EXPECT_EQ(adapter_as<Bxwx>()->reading_page(spaced).next_page, index() + QStringLiteral("2_2.html"));
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(BxwxTest, SearchAsksForEveryPageButTheFirstSearchByNumber) {
    // Page 0 is the first search and carries no page number, while page 1 does, unlike a site that
    // treats both alike. The search key is percent-encoded GB2312, two bytes for each character:
    // D0C7 for 星 and BAD3 for 河.
    const struct {
        int page;
        const char* target;
    } cases[] = {
        {0, "/modules/article/search.php?searchkey=%D0%C7%BA%D3"},
        {1, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=1"},
        {3, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=3"},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        // The extra parameter must leave no trace: the target does not contain it and the answer
        // has no extras.
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {{QStringLiteral("x"), 9}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.target(), QString::fromUtf8(c.target));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 3);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 3);
        // result_rows and found_book leave the source empty when given a blank hit, so this shows
        // that search() supplies it.
        EXPECT_EQ(answer.hits().first().source, QStringLiteral("笔下文学"));
    }
}

TEST_F(BxwxTest, AOneBookAnswerGivesOneHitWithLastPageOne) {
    // Answers the search address with a book page, as the site does for a single find.
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("book.html")));
    LogCapture log;
    // Page 2 is asked for, yet the last page below is 1, as a book page has no page links to
    // follow.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河尽头"), 2, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    EXPECT_EQ(answer.hits().first().book_url, book().book_url);
    EXPECT_EQ(answer.hits().first().source, QStringLiteral("笔下文学"));
    EXPECT_EQ(answer.last, 1);
    // Hits are logged with a number that starts at 1.
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(answer.hits().first())));
}

TEST_F(BxwxTest, PageLinksAreReadBeforeTheNoHitTest) {
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // With the page links in place, an empty result is an ordinary answer with a message.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    // No page links and no rows: the failure path, with an empty list.
    server.route(QStringLiteral("/modules/article/search.php"),
                 page(QStringLiteral("search_none.html"), {{QStringLiteral("id=\"pagelink\""), QString()}}));
    // Started after the first search, so the last line belongs to the second one.
    LogCapture log;
    answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // The failure path reports an empty list of hits, not the message for a search without
    // results, so a caller can tell the two apart.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(BxwxTest, ANameOutsideGb2312FailsBeforeAnyRequest) {
    // The search key has to be turned into GB2312 first, and the emoji has no code there. The
    // search fails at that step, so the server is never asked.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(BxwxTest, BookInformationPutsTheEntriesAfterTheBookPagesFinalAddress) {
    // The book URL redirects: the chapter links follow the address the page came from.
    server.route(QStringLiteral("/b/1234"), Answer::redirect(QStringLiteral("/book/1234/")));
    BookRef ref = book();
    // Sets a short address that redirects, while book() holds the final one, so the two can be
    // told apart below.
    ref.book_url = base() + QStringLiteral("/b/1234");
    const std::optional<BookAnswer> answer = adapter()->read_online(ref);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("笔下文学"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    // Taken as the page's text with its blanks and the words behind the title. The hit made from
    // the same page differs: there the field is just "第3章 标题3".
    EXPECT_EQ(info.latest_chapter, QStringLiteral(" 第3章 标题3章节目录 "));
    EXPECT_EQ(info.description, QStringLiteral("  少年在港口的尽头望见星河，从此踏上漫长的归途。 "));
    EXPECT_EQ(info.cover_url, cover_url());
    // The book keeps the address it was asked for with, although its chapter links are built on
    // the address after the redirect.
    EXPECT_EQ(info.book_url, ref.book_url);
    // The volume lines without a link are passed over; the first list (the newest chapters) is not the book's.
    EXPECT_EQ(info.chapters, (ChapterEntries{{index() + QStringLiteral("1.html"), QStringLiteral("第1章 标题1")},
                                             {index() + QStringLiteral("2.html"), QStringLiteral("第2章 标题2")},
                                             {index() + QStringLiteral("3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, cover_bytes());

    EXPECT_EQ(only(QStringLiteral("/b/1234")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest cover = only(QStringLiteral("/cover/1234.jpg"));
    // The cover names the address that was asked for, not the one the redirect led to.
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), ref.book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's "Host" stays
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(BxwxTest, ChapterTextJoinsThePagesOfAChapter) {
    // The previous chapter comes from the first page and the next from the last. For chapter 2
    // that is 1.html from 2.html and 3.html from 2_2.html; taken from one page alone, one of the
    // two would be empty.
    const struct {
        const char* name;
        QList<ServedPage> pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {"two pages", {{2, 1}, {2, 2}}, "1.html", "3.html"},
        // The ends of the book link to the chapter list, which is no chapter.
        {"the first", {{1, 1}}, "", "2.html"},
        {"the last", {{3, 1}}, "2.html", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = base() + c.pages.first().path();
        const auto answer = adapter()->read_content({QStringLiteral("笔下文学"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        // The expected text joins the pages in order, each with its own div.
        QString text;
        QStringList paths;
        for (const ServedPage& served : c.pages) {
            text += QStringLiteral("<div class=\"panel-body\" id=\"htmlContent\" >") + served.cleaned() +
                    QStringLiteral("</div></br>");
            paths << served.path();
        }
        EXPECT_EQ(page.text, text) << c.name;
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.pages.first().n));
        // The test on the first character tells an empty name from a file name, so an end of the
        // book expects an empty string and not the list address.
        EXPECT_EQ(page.previous, *c.previous ? index() + QString::fromUtf8(c.previous) : QString()) << c.name;
        EXPECT_EQ(page.next, *c.next ? index() + QString::fromUtf8(c.next) : QString()) << c.name;
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), paths) << c.name;
        // The first page is asked for from the chapter list and each later page from the page
        // before it. The download handles the Referer differently.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), index());
        for (int p = 1; p < paths.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + paths.at(p - 1));
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

// A page as the newest-chapters file holds it.
QString saved_page(const ServedPage& served) {
    // Each page, not each chapter, gets the line break and four blanks in front and the line break
    // behind.
    return QStringLiteral("\n    ") + served.cleaned().replace(QStringLiteral("<br/>"), QStringLiteral("\n")) +
           QStringLiteral("\n");
}
// Written once for a chapter, before its first page, with the title from the chapter list and so
// without a page number.
QString heading(int n) {
    return QStringLiteral("\n\n第%1章 标题%1\n\n").arg(n);
}

TEST_F(BxwxTest, NewestChaptersWriteEveryPageOfEachChapterOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Chapter 2 has one heading and then both its pages, which gives four pieces of text under
    // three headings.
    const QString expected = heading(1) + saved_page({1, 1}) + heading(2) + saved_page({2, 1}) + saved_page({2, 2}) +
                             heading(3) + saved_page({3, 1});
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // Counted in bytes of UTF-8, not in characters.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // One message for each page, not for each chapter, with the page's own heading, so chapter 2
    // appears twice.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第1章 标题1 (1)下载完成"), QStringLiteral("第2章 标题2 (1)下载完成"),
                           QStringLiteral("第2章 标题2 (2)下载完成"), QStringLiteral("第3章 标题3 (1)下载完成")}));
    EXPECT_TRUE(sinks.errors.isEmpty());

    // The cover is fetched after the book page and before the first chapter.
    QStringList expected_targets{QStringLiteral("/book/1234/"), QStringLiteral("/cover/1234.jpg")};
    for (const ServedPage& served : kPages)
        expected_targets << served.path();
    EXPECT_EQ(targets(), expected_targets);
    // The first chapter is asked for from the book page, each later one from the chapter written before it; the
    // pages of one chapter share its Referer.
    for (const ServedPage& served : kPages) {
        // For chapter 3 this gives 2.html, the first page of chapter 2, and not 2_2.html, which
        // was the last page fetched. Both pages of chapter 2 name 1.html.
        const QString referer = served.n == 1 ? book().book_url : base() + ServedPage{served.n - 1, 1}.path();
        EXPECT_EQ(only(served.path()).header(QStringLiteral("Referer")), referer) << served.path().toStdString();
    }
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after every chapter, none between pages
}

// Five dd elements, two of them volume lines without a link.
TEST_F(BxwxTest, EntriesWithoutALinkCountTowardsTheListSize) {
    // The list has five entries, three with links. With 4 wanted, five are listed, which is more
    // than enough, but the three linked ones fall short and the download fails. With 5 wanted, the
    // list is no longer than that, so what is linked is taken from chapter 1 on. With 2 wanted,
    // chapters 2 and 3 are taken.
    const struct {
        const char* name;
        int chapter;
        bool ok;
        // The first chapter in the file; unused where the download is expected to fail.
        int first_written;
    } cases[] = {
        {"more listed than wanted, too few linked", 4, false, 0},
        {"exactly as many listed as wanted", 5, true, 1},
        {"enough linked", 2, true, 2},
    };
    for (const auto& c : cases) {
        // Emptied for each case, since the messages of an earlier case would otherwise stay in the
        // list that is compared.
        sinks = {};
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.chapter);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(sinks.errors,
                      QStringList{QStringLiteral("下载《星河尽头》最新%1章节失败：获取章节错误！").arg(c.chapter)});
            continue;
        }
        const QString text = file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter));
        // The start shows where the selection begins, and the next line shows that it reaches the
        // last chapter.
        EXPECT_TRUE(text.startsWith(heading(c.first_written))) << c.name;
        EXPECT_TRUE(text.contains(heading(3))) << c.name;
    }
}

TEST_F(BxwxTest, ANon200PageEndsItsChapterAndTheNextChapterFollows) {
    // The first page of chapter 2 still points to this one, so the failure comes in the middle of
    // a chapter.
    server.route(QStringLiteral("/book/1234/2_2.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 2);
    ASSERT_TRUE(result.ok);
    // The page already read stays in the file, and the rest of the chapter is left out without a
    // mark.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")),
              heading(2) + saved_page({2, 1}) + heading(3) + saved_page({3, 1}));
    // The failure message uses the title from the chapter list without a page number, as the
    // refused page gives no heading to read.
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第2章 标题2 (1)下载完成"),
                                        QStringLiteral("第2章 标题2下载失败：status_code=404"),
                                        QStringLiteral("第3章 标题3 (1)下载完成")}));
}

TEST_F(BxwxTest, AListWithoutEntriesHasNoChapters) {
    // Turns the dd elements into dt. The opening tag is matched without its closing bracket, so
    // one with attributes is caught as well.
    server.route(QStringLiteral("/book/1234/"),
                 page(QStringLiteral("book.html"), {{QStringLiteral("<dd"), QStringLiteral("<dt")},
                                                    {QStringLiteral("</dd>"), QStringLiteral("</dt>")}}));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 5).ok);
    // An empty list has a message of its own, different from the one for a list with too few
    // linked chapters.
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

} // namespace
