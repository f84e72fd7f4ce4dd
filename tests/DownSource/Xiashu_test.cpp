/*
 * Runs the Xiashu adapter against local servers playing the site, its cover host and its download
 * host, and checks both what it returns and what it asked for. SetUp routes a twelve-chapter book
 * whose newest three chapters can be fetched; a test then replaces a route where it needs another
 * answer. One group hands parsed pages straight to the adapter's static readers, while the others
 * go through search, reading and downloading and compare results, files, sink messages and
 * recorded requests. Expected values are built by shared helpers, so a changed fixture page has to
 * be matched there.
 */
#include "DownSource/Xiashu.h"

#include "Adapter/Charset.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::RecordedRequest;

namespace {

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    // No charset is passed in: it is found from the bytes themselves, and the decoded text is what
    // gets parsed. Readers called directly therefore see the same text as after a real request.
    return Page::parse(decode_detected(gbk_bytes).value());
}

// Takes text and not a number because a chapter's second page has an address of its own: "11_2"
// gives /read/1234/11_2.html.
QString chapter_link(const QString& page) {
    return QStringLiteral("/read/1234/%1.html").arg(page);
}

// The inherited server plays the site, images the cover host and down the host of the whole-book
// file. Each keeps its own record of requests, so targets() lists the site's pages without covers
// or book files among them.
class XiashuTest : public test_support::SiteTest {
protected:
    XiashuTest() : SiteTest(QStringLiteral("Xiashu"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // Gives the default book page, with a long chapter list. Tests that need another list or
        // download link call serve_book again, and the later route then answers in place of this
        // one.
        serve_book(QStringLiteral("book.html"));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        // Chapters 10 to 12 of twelve; chapter 11 spans two pages.
        server.route(chapter_link(QStringLiteral("10")),
                     Answer::bytes(chapter_page(QStringLiteral("第10章 标题10（1/1）"), QStringLiteral("第10章"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("9")),
                                                QStringLiteral("下一章"), chapter_link(QStringLiteral("11")))));
        // Page one of two: its next link says "下一页", so it continues the chapter and does not name
        // a neighbour. The blanks around the address are deliberate; they have to be trimmed
        // before the link is followed.
        server.route(chapter_link(QStringLiteral("11")),
                     Answer::bytes(chapter_page(QStringLiteral("第11章 标题11（1/2）"), QStringLiteral("第11章上"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("10")),
                                                QStringLiteral("下一页"), QStringLiteral(" /read/1234/11_2.html "))));
        // The second page's previous link leads back to page one of the same chapter, and only its
        // next link, again with blanks around it, names chapter 12.
        server.route(chapter_link(QStringLiteral("11_2")),
                     Answer::bytes(chapter_page(QStringLiteral("第11章 标题11（2/2）"), QStringLiteral("第11章下"),
                                                QStringLiteral("上一页"), chapter_link(QStringLiteral("11")),
                                                QStringLiteral("下一章"), QStringLiteral(" /read/1234/12.html "))));
        // The last chapter still has a link in the next position, but it says "没有了" and leads to
        // the book page, so the adapter must judge by the link's text and not by there being an
        // address.
        server.route(chapter_link(QStringLiteral("12")),
                     Answer::bytes(chapter_page(QStringLiteral("第12章 标题12（1/1）"), QStringLiteral("第12章"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("11")),
                                                QStringLiteral("没有了"), QStringLiteral("/book/1234.html"))));
    }

    // A book page; its status mark is "连载" unless more says otherwise.
    QByteArray book_page(const QString& name, const Fills& more = {}) const {
        // The extra fills stand before the defaults, so they reach a placeholder first: with
        // {status} given as "完本", the default "连载" finds nothing left to fill. Swapping the
        // operands would make overrides useless.
        return site_gbk_page(name, more + Fills{{QStringLiteral("{cover}"), cover_url()},
                                                {QStringLiteral("{status}"), QStringLiteral("连载")},
                                                {QStringLiteral("{down}"), down.base_url()}});
    }
    void serve_book(const QString& name, const Fills& more = {}) {
        server.route(QStringLiteral("/book/1234.html"), Answer::bytes(book_page(name, more)));
    }
    // One page of a chapter: its heading, and where its previous and next links lead.
    QByteArray chapter_page(const QString& heading, const QString& words, const QString& prev_text, const QString& prev,
                            const QString& next_text, const QString& next, const Fills& more = {}) const {
        // As in book_page, the caller's fills go first. That lets a fill replace a larger piece of
        // the template, such as a whole href attribute, before the plain {next} fill would break
        // it up.
        return site_gbk_page(QStringLiteral("chapter.html"), more + Fills{{QStringLiteral("{heading}"), heading},
                                                                          {QStringLiteral("{words}"), words},
                                                                          {QStringLiteral("{prev_text}"), prev_text},
                                                                          {QStringLiteral("{prev}"), prev},
                                                                          {QStringLiteral("{next_text}"), next_text},
                                                                          {QStringLiteral("{next}"), next}});
    }
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // Returns the one request made to a path. A wrong count is reported without ending the test,
    // since ASSERT cannot be used in a function that returns a value; value(0) then yields an
    // empty request where first() would be invalid on an empty list.
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    FixtureServer down;
    FixtureServer images;
    // The address is relative to the site, as this site's own links are; the checks on Referer
    // therefore put base() in front of it. The order is address, title, author, source.
    const BookRef book{QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("下书网")};
};

// What the search page search.html holds.
SearchHits hits_of_the_search_page() {
    // The empty strings are the newest chapter, the size and the update time, which stay empty in
    // hits from this site. The second title keeps its slash and colon, and the author the blank
    // inside the name: a hit carries the names as shown, not made fit for a file.
    return {{QStringLiteral("/book/1234.html"), QStringLiteral("下书网"), QStringLiteral("星河尽头"), QString(),
             QStringLiteral("吴小舟"), QString(), QString(), QStringLiteral("连载中")},
            {QStringLiteral("/book/88.html"), QStringLiteral("下书网"), QStringLiteral("星河/归:途"), QString(),
             QStringLiteral("李 白"), QString(), QString(), QStringLiteral("已完结")}};
}

// What the book page book.html holds with the status mark "连载": the list passes over the ten newest it opens with.
BookInfo info_of_the_book_page() {
    // cover_url is left empty here. The test that goes through read_online sets it before
    // comparing, because the image server's address is known only at run time.
    BookInfo info;
    info.source = QStringLiteral("下书网");
    info.title = QStringLiteral("星河尽头");
    info.author = QStringLiteral("吴小舟");
    info.status = QStringLiteral("连载中");
    info.update_time = QStringLiteral("2026-03-28 10:20:30");
    info.latest_chapter = QStringLiteral("第12章 标题12");
    info.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？");
    info.book_url = QStringLiteral("/book/1234.html");
    // Both places marked %1 take the same number, since arg() replaces every occurrence of the
    // lowest marker: n = 3 gives "第3章 标题3". The order is oldest first.
    for (int n = 1; n <= 12; ++n)
        info.chapters.append({chapter_link(QString::number(n)), QStringLiteral("第%1章 标题%1").arg(n)});
    return info;
}

// ---- reading the pages -------------------------------------------------------------------------------------

TEST_F(XiashuTest, ReadsTheResultsOfASearchPage) {
    // Each case names a page and the complete list expected from it. The page without books has no
    // element of class book-li, so the loop below never runs and the list stays empty.
    const struct {
        const char* name;
        const char* page;
        SearchHits hits;
    } cases[] = {
        {"each book with its status", "search.html", hits_of_the_search_page()},
        {"no book", "search_none.html", {}},
    };
    for (const auto& c : cases) {
        const Page page = parsed(site_bytes(QString::fromUtf8(c.page)));
        SearchHits hits;
        for (const Node& result : page.all(cls("book-li"))) {
            SearchHit hit;
            // The source is set before the call because found_book adds what the result element
            // holds to the hit it is given; the page is not where the source's name comes from.
            hit.source = QStringLiteral("下书网");
            hits << Xiashu::found_book(result, hit);
        }
        EXPECT_EQ(hits, c.hits) << c.name;
    }
}

TEST_F(XiashuTest, ReadsTheBookPage) {
    // Every expected value starts from the full book and changes just what the case is about, so
    // the other fields are checked to be unaffected by the list's length or the status mark.
    BookInfo finished = info_of_the_book_page();
    finished.status = QStringLiteral("已完结");
    // Ten links or fewer are all kept, the newest among them.
    BookInfo short_list = info_of_the_book_page();
    // The short page opens with its newest chapters 3, 2, 1 and then lists 1, 2, 3. That makes six
    // links, not more than ten, so none is passed over and the repeated chapters remain in page
    // order.
    short_list.latest_chapter = QStringLiteral("第3章 标题3");
    short_list.chapters = {{chapter_link(QStringLiteral("3")), QStringLiteral("第3章 标题3")},
                           {chapter_link(QStringLiteral("2")), QStringLiteral("第2章 标题2")},
                           {chapter_link(QStringLiteral("1")), QStringLiteral("第1章 标题1")},
                           {chapter_link(QStringLiteral("1")), QStringLiteral("第1章 标题1")},
                           {chapter_link(QStringLiteral("2")), QStringLiteral("第2章 标题2")},
                           {chapter_link(QStringLiteral("3")), QStringLiteral("第3章 标题3")}};
    BookInfo empty_list = info_of_the_book_page();
    // The newest chapter is still known although the list is empty, which shows that it is read
    // from its own place on the page and not taken from the last list entry.
    empty_list.latest_chapter = QStringLiteral("第0章 标题0");
    empty_list.chapters.clear();
    const struct {
        const char* name;
        QByteArray page;
        BookInfo info;
    } cases[] = {
        {"serialised, passing over the ten newest of a long list", book_page(QStringLiteral("book.html")),
         info_of_the_book_page()},
        {"any other mark is finished",
         book_page(QStringLiteral("book.html"), {{QStringLiteral("{status}"), QStringLiteral("完本")}}), finished},
        {"ten links or fewer", book_page(QStringLiteral("book_short.html")), short_list},
        {"no link", book_page(QStringLiteral("book_empty.html")), empty_list},
    };
    for (const auto& c : cases) {
        // The reader completes a record that already knows its source and address. Both must come
        // through unchanged, as the comparison covers them too.
        BookInfo start;
        start.source = QStringLiteral("下书网");
        start.book_url = QStringLiteral("/book/1234.html");
        EXPECT_EQ(Xiashu::book_info(parsed(c.page), start), c.info) << c.name;
    }
}

// Text for display keeps the page's markup: paragraphs, the &nbsp; entities and the <br/> are all
// still there, unlike in saved_page. The words set each page apart, so joined pages can be told
// from one another.
QString shown_page(const QString& words) {
    return QStringLiteral(
               "<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁，海风吹过灯塔。</p><p>&nbsp;&nbsp;　　少年背起行囊，"
               "\u00A0向着远方的归途走去。<br/>他没有回头。</p>")
        .arg(words);
}

// The same paragraphs as plain text for the file: the end of a paragraph becomes two line breaks
// and a <br/> one. Each page thus ends with a blank line, and the pages of a chapter can be joined
// with nothing added between them.
QString saved_page(const QString& words) {
    return QStringLiteral("   　　%1，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊， "
                          "向着远方的归途走去。\n他没有回头。\n\n")
        .arg(words);
}

// One chapter page to build and what is to be read from it. The strings are UTF-8 literals, turned
// into QString only inside the test. An empty expectation means that no such neighbour or further
// page is reported.
struct ChapterPageCase {
    const char* name;
    // The page: its heading and its jump links; without a next address the next link has no href at all.
    const char* heading;
    const char* prev_text;
    const char* prev;
    const char* next_text;
    const char* next;
    // What is read of it; "{base}" is the site's address.
    const char* title;
    const char* previous;
    const char* next_chapter;
    const char* next_page;
};

// Inherits the page builders and servers as well, so SetUp runs anew for each case, though the
// pages here are parsed directly and not requested.
class XiashuChapterPage : public XiashuTest, public ::testing::WithParamInterface<ChapterPageCase> {};

// Only "上一章" and "下一章" name a neighbour chapter and "下一页" the chapter's next page; the heading names the
// page and, without its page count, the chapter.
TEST_P(XiashuChapterPage, ReadsAChapterPage) {
    const ChapterPageCase c = GetParam();
    const QString next = QString::fromUtf8(c.next);
    // Removes the whole attribute, not just its value: filling {next} with nothing would leave
    // href="", which is a link with an address that happens to be empty. It works because
    // chapter_page applies these fills first.
    const Fills without_next_address{{QStringLiteral("href=\"{next}\""), QString()}};
    const Page page = parsed(chapter_page(
        QString::fromUtf8(c.heading), QStringLiteral("字句"), QString::fromUtf8(c.prev_text), QString::fromUtf8(c.prev),
        QString::fromUtf8(c.next_text), next, next.isEmpty() ? without_next_address : Fills{}));
    // The server's address is not known when the case table is built, so the table writes "{base}"
    // and it is put in here.
    const auto filled = [this](const char* text) {
        return QString::fromUtf8(text).replace(QStringLiteral("{base}"), base());
    };
    // The base address is needed for next_page alone: that is fetched at once and comes back
    // absolute, while previous and next stay relative as the page has them. For "FirstOfTwo",
    // next_page is the base followed by /read/1234/11_2.html and next is empty.
    const ReadingPage read = Xiashu::reading_page(page, base());
    EXPECT_EQ(read.text, shown_page(QStringLiteral("字句")));
    EXPECT_EQ(read.title, QString::fromUtf8(c.title));
    EXPECT_EQ(read.previous, filled(c.previous));
    EXPECT_EQ(read.next, filled(c.next_chapter));
    EXPECT_EQ(read.next_page, filled(c.next_page));

    // The heading keeps its page count, which the title drops: "第11章 标题11（1/2）" against "第11章
    // 标题11". The download messages use the longer form to tell a chapter's pages apart.
    EXPECT_EQ(Xiashu::page_heading(page), QString::fromUtf8(c.heading));
    EXPECT_EQ(Xiashu::saved_text(page), saved_page(QStringLiteral("字句")));
}

// The first three cases cover one page, the first of two and the second of two; the last two end
// the book, with and without an address on the "没有了" link. ByName supplies the test name suffixes,
// which GoogleTest requires to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, XiashuChapterPage,
    ::testing::Values(ChapterPageCase{"OnePage", "第10章 标题10（1/1）", "上一章", "/read/1234/9.html", "下一章",
                                      "/read/1234/11.html", "第10章 标题10", "/read/1234/9.html", "/read/1234/11.html",
                                      ""},
                      ChapterPageCase{"FirstOfTwo", "第11章 标题11（1/2）", "上一章", "/read/1234/10.html", "下一页",
                                      " /read/1234/11_2.html ", "第11章 标题11", "/read/1234/10.html", "",
                                      "{base}/read/1234/11_2.html"},
                      ChapterPageCase{"SecondOfTwo", "第11章 标题11（2/2）", "上一页", "/read/1234/11.html", "下一章",
                                      " /read/1234/12.html ", "第11章 标题11", "", "/read/1234/12.html", ""},
                      ChapterPageCase{"LastChapter", "第12章 标题12（1/1）", "上一章", "/read/1234/11.html", "没有了",
                                      "/book/1234.html", "第12章 标题12", "/read/1234/11.html", "", ""},
                      ChapterPageCase{"LastLinkWithoutAddress", "第12章 标题12（1/1）", "上一章", "/read/1234/11.html",
                                      "没有了", "", "第12章 标题12", "/read/1234/11.html", "", ""}),
    ByName());

// The page count is what marks the end of the title, so a heading without one is an error and is
// not used whole. reading_page needs the title and so fails as well, even though the text and
// links of this page are in order.
TEST_F(XiashuTest, AHeadingWithoutItsPageCountNamesNoChapter) {
    const Page page = parsed(chapter_page(QStringLiteral("第10章 标题10"), QStringLiteral("字句"),
                                          QStringLiteral("上一章"), chapter_link(QStringLiteral("9")),
                                          QStringLiteral("下一章"), chapter_link(QStringLiteral("11"))));
    EXPECT_THROW(Xiashu::chapter_title(Xiashu::page_heading(page)), std::exception);
    EXPECT_THROW(Xiashu::reading_page(page, base()), std::exception);
}

TEST_F(XiashuTest, TheDownloadHostIsTheLinksHostWithoutItsPort) {
    const struct {
        const char* link;
        std::optional<QString> host; // none: the link fails
    } cases[] = {
        {"http://127.0.0.1:8080/down/txt/1234.txt", QStringLiteral("127.0.0.1")},
        {"https://down.example:81/1234.txt", QStringLiteral("down.example")},
        {"http://localhost/down/txt/1234.txt", std::nullopt},
        {"/down/txt/1234.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays empty when the call throws. Comparing the two optionals then checks in one step
        // both whether the link fails and which host it gives.
        std::optional<QString> host;
        try {
            host = Xiashu::download_host(QString::fromUtf8(c.link));
        } catch (const std::exception&) {
        }
        EXPECT_EQ(host, c.host) << c.link;
    }
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(XiashuTest, SearchPostsTheQueryAndReadsEachBook) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search/"), site_file(QStringLiteral("search.html")));
    // The site's search has a single page, so whichever page is asked for, the same request goes
    // out and the answer's last page is 1.
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {});
        // Stops the test on any other count, since first() on an empty list is invalid.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        // The name is percent-encoded UTF-8, three bytes a character: 星 is E6 98 9F and 河 is E6 B2
        // B3. It travels in the address even though the method is POST, which is why the body is
        // empty while the form content type is still sent.
        EXPECT_EQ(request.target(), QStringLiteral("/search/?searchtype=all&searchkey=%E6%98%9F%E6%B2%B3"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(), hits_of_the_search_page());
    }
}

TEST_F(XiashuTest, NoBookIsNoHit) {
    server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // An answer holds either hits or a message, and finding nothing is told by the message and not
    // by an empty list. message() is read only after this check.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(XiashuTest, BookInformationWithItsCover) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    BookInfo expected = info_of_the_book_page();
    expected.cover_url = cover_url();
    EXPECT_EQ(answer->info.value(), expected);
    EXPECT_EQ(answer->cover, cover_bytes());

    // One page gives both the information and the chapter list. The cover is fetched from the
    // other server and so does not show up here.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234.html")});
    // The book is asked for as if reached from the search page, the cover below as if from the
    // site's front page.
    EXPECT_EQ(only(server, QStringLiteral("/book/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
}

TEST_F(XiashuTest, TheCoverCountsWhateverItsStatus) {
    // A 404 that still carries an image: the body is kept as the cover without a look at the
    // status.
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, cover_bytes()));
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(XiashuTest, ChapterTextJoinsItsPagesAndNamesItsNeighbours) {
    // For chapter 11 the parts come from different pages: the text from both in order, the
    // previous chapter from the first page and the next chapter from the second. read lists the
    // addresses to be requested, in order.
    const struct {
        const char* page;
        QString text;
        const char* title;
        const char* previous;
        const char* next;
        QStringList read;
    } cases[] = {
        {"10",
         shown_page(QStringLiteral("第10章")),
         "第10章 标题10",
         "/read/1234/9.html",
         "/read/1234/11.html",
         {chapter_link(QStringLiteral("10"))}},
        {"11",
         shown_page(QStringLiteral("第11章上")) + shown_page(QStringLiteral("第11章下")),
         "第11章 标题11",
         "/read/1234/10.html",
         "/read/1234/12.html",
         {chapter_link(QStringLiteral("11")), chapter_link(QStringLiteral("11_2"))}},
        {"12",
         shown_page(QStringLiteral("第12章")),
         "第12章 标题12",
         "/read/1234/11.html",
         "",
         {chapter_link(QStringLiteral("12"))}},
    };
    for (const auto& c : cases) {
        // The server's record would otherwise grow from case to case, and both targets() and
        // first() below would show earlier chapters.
        server.clear_requests();
        const QString link = chapter_link(QString::fromUtf8(c.page));
        // The name passed in, "章", is not what comes back as the title; that is read from the
        // heading.
        const auto answer = adapter()->read_content({QStringLiteral("下书网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.page << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        EXPECT_EQ(page.text, c.text) << c.page;
        EXPECT_EQ(page.title, QString::fromUtf8(c.title));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.page;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.page;
        EXPECT_EQ(targets(), c.read);
        // The reference passed in has no book address, so the adapter works out the book page from
        // the number in the link: /read/1234/10.html leads to /book/1234.html.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/book/1234.html"));
        // The second page is asked for as if coming from the first page of the chapter, not from
        // the book.
        if (c.read.size() == 2) {
            EXPECT_EQ(server.requests().last().header(QStringLiteral("Referer")), base() + c.read.first());
        }
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(XiashuTest, NewestChaptersFollowTheirPagesOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Three of twelve are chapters 10 to 12. The title is written once for each chapter and not
    // for each page, so chapter 11 has its two pages one after the other under one heading.
    const QString expected = QStringLiteral("\n第10章 标题10\n\n") + saved_page(QStringLiteral("第10章")) +
                             QStringLiteral("\n第11章 标题11\n\n") + saved_page(QStringLiteral("第11章上")) +
                             saved_page(QStringLiteral("第11章下")) + QStringLiteral("\n第12章 标题12\n\n") +
                             saved_page(QStringLiteral("第12章"));
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    EXPECT_EQ(result.cover, cover_bytes());
    // Progress is told by page, with the full heading, so the three chapters give four messages.
    EXPECT_EQ(
        sinks.texts,
        (QStringList{QStringLiteral("第10章 标题10（1/1）下载完成"), QStringLiteral("第11章 标题11（1/2）下载完成"),
                     QStringLiteral("第11章 标题11（2/2）下载完成"), QStringLiteral("第12章 标题12（1/1）下载完成")}));
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), chapter_link(QStringLiteral("10")),
                                      chapter_link(QStringLiteral("11")), chapter_link(QStringLiteral("11_2")),
                                      chapter_link(QStringLiteral("12"))}));
    // Skips the book page itself, which has another Referer. Here even the second page of chapter
    // 11 names the book page, unlike in read_content, where it names the first page.
    for (const RecordedRequest& request : server.requests().mid(1))
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234.html"));
}

TEST_F(XiashuTest, ASecondPageAnswering404EndsOnlyThatChapter) {
    // Takes the place of the good second page from SetUp. Page one has already been read by then
    // and stays in the file, and the download goes on with chapter 12 and succeeds.
    server.route(chapter_link(QStringLiteral("11_2")), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")),
              QStringLiteral("\n第11章 标题11\n\n") + saved_page(QStringLiteral("第11章上")) +
                  QStringLiteral("\n第12章 标题12\n\n") + saved_page(QStringLiteral("第12章")));
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第11章 标题11（1/2）下载完成"),
                                        // the entry's own text, not stripped
                                        QStringLiteral(" 第11章 标题11 下载失败：status_code=404"),
                                        QStringLiteral("第12章 标题12（1/1）下载完成")}));
    // Three chapter pages were asked for, yet the pauses go by chapter, so the failed page adds
    // none.
    EXPECT_EQ(test_support::take_pauses().size(), 2); // after each chapter
}

TEST_F(XiashuTest, AnEmptyChapterListHasNoChapters) {
    serve_book(QStringLiteral("book_empty.html"));
    // Having nothing to save counts as a failure and gives exactly one error. The number in the
    // message is the number asked for.
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book, 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(XiashuTest, WholeBookFromTheLinkedDownloadHost) {
    // Lines are added until the body has at least 3000 bytes. In GBK a line takes 32 bytes plus
    // its digits: 9 lines of 33 and 80 of 34 make 3017 bytes.
    QByteArray body;
    for (int line = 1; body.size() < 3000; ++line)
        body += gbk(QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line));
    down.route(QStringLiteral("/down/txt/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book);

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    // Compared as bytes: the file must keep its GBK encoding and the \r\n line ends, and is not
    // turned into UTF-8 as chapter files are.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, cover_bytes());
    // Progress is given in units of 1048576 bytes, so the last number stands for the whole file,
    // here 3017 / 1048576, about 0.0029.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234.html")});
    const RecordedRequest file = only(down, QStringLiteral("/down/txt/1234.txt"));
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234.html"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), QStringLiteral("127.0.0.1")); // the link's host without its port
    EXPECT_TRUE(test_support::take_pauses().isEmpty());
}

TEST_F(XiashuTest, ADownloadLinkWithoutPortFails) {
    serve_book(QStringLiteral("book.html"), {{QStringLiteral("{down}"), QStringLiteral("http://localhost")}});
    EXPECT_FALSE(adapter()->download(folder_path(), book).ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    // Only the beginning is compared, as the rest is the exception's own text.
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
}

} // namespace
