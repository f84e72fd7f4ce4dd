/*
 * Runs the Xslou adapter against a local site and a separate cover server, checking its results,
 * files, log lines and sink messages along with the requests it made. A book here is spread over
 * three kinds of pages: the book page leads to a chapter list page, and that to the chapters, so
 * reading and the newest-chapters download follow this path while the whole-book download skips
 * the list. SetUp routes a three-chapter book, and tests replace single routes to provoke
 * redirects, failures or incomplete pages. Some tests call the page readers directly and need no
 * requests at all.
 */
#include "DownSource/Xslou.h"

#include "Adapter/Charset.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// 星河 in GB2312.
const QString kSearch = QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3");

// The inherited server plays the site and images the cover host. Unlike the book page's relative
// links to chapters, a book's own address is absolute here and so contains the server's address,
// which is why book() and the search page are built at run time.
class XslouTest : public test_support::SiteTest {
protected:
    XslouTest() : SiteTest(QStringLiteral("Xslou"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // Routed with its query, so that it answers the search for 星河 and further result pages
        // need routes of their own.
        server.route(kSearch, Answer::bytes(site_gbk_page(QStringLiteral("search.html"), base_fill())));
        server.route(QStringLiteral("/book/1234/"), Answer::bytes(book_page()));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/shu/1234/"), site_file(QStringLiteral("list.html")));
        // Chapters 1 to 3, all told that 3 is the last, so the list page and the chapters' links
        // agree.
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/shu/1234/%1.html").arg(n), Answer::bytes(chapter_page(n, 3)));
    }

    Fills base_fill() const { return {{QStringLiteral("{base}"), base()}}; }
    QByteArray book_page(const Fills& more = {}) const {
        // The caller's fills come before the default, so a {cover} given by a test is used and the
        // default then finds nothing to fill.
        return site_gbk_page(QStringLiteral("book.html"), more + Fills{{QStringLiteral("{cover}"), cover_url()}});
    }
    // Chapter n of last; the first and the last lead to the book's end page 0.html.
    QByteArray chapter_page(int n, int last, const Fills& more = {}) const {
        // At both ends of the book the links lead to 0.html, an address of the same form as a
        // chapter's. The adapter has to recognise it, as it must not be reported as a neighbour.
        const QString end = QStringLiteral("/shu/1234/0.html");
        // For n = 1 of 3, prev is /shu/1234/0.html and next is " /shu/1234/2.html " with blanks to
        // be trimmed. {host} puts the site's host into the page, where the chapter text must not
        // keep it.
        Fills fills{{QStringLiteral("{n}"), QString::number(n)},
                    {QStringLiteral("{host}"), server.host()},
                    {QStringLiteral("{prev}"), n > 1 ? QStringLiteral("/shu/1234/%1.html").arg(n - 1) : end},
                    {QStringLiteral("{next}"), n < last ? QStringLiteral(" /shu/1234/%1.html ").arg(n + 1) : end}};
        return site_gbk_page(QStringLiteral("chapter.html"), more + fills);
    }
    QString book_url() const { return base() + QStringLiteral("/book/1234/"); }
    BookRef book() const {
        return {book_url(), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"), QStringLiteral("小说楼")};
    }
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // Finds the one request for a target, compared with its query, because search pages and the
    // whole-book file differ from other addresses only after the question mark. A wrong count is
    // reported, and value(0) then gives an empty request instead of reading past the list.
    RecordedRequest only(const FixtureServer& host, const QString& target) const {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : host.requests())
            if (request.target() == target)
                found << request;
        EXPECT_EQ(found.size(), 1) << target.toStdString();
        return found.value(0);
    }

    FixtureServer images;
};

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    return Page::parse(decode_detected(gbk_bytes).value());
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(XslouTest, SearchPagesAskForTheirPageAsIfComingFromThePageBefore) {
    // Pages 0 and 1 are both the first page and are asked for without a page parameter. From page
    // 2 on the Referer counts one less: page 3 names &page=2, and page 2 names &page=1 although
    // the first page itself was asked for without it.
    const struct {
        int page;
        QString target;
        QString referer; // after the base address
    } cases[] = {
        {0, kSearch, QStringLiteral("/")},
        {1, kSearch, QStringLiteral("/")},
        {2, kSearch + QStringLiteral("&page=2"), kSearch + QStringLiteral("&page=1")},
        {3, kSearch + QStringLiteral("&page=3"), kSearch + QStringLiteral("&page=2")},
    };
    for (const auto& c : cases) {
        // SetUp knows the first page's address alone; this gives the same result table at the
        // address of the case.
        server.route(c.target, Answer::bytes(site_gbk_page(QStringLiteral("search.html"), base_fill())));
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.target(), c.target) << c.page;
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + c.referer) << c.page;
        // A plain GET carries no form data, so the header must be absent and not merely empty.
        EXPECT_FALSE(request.has_header(QStringLiteral("Content-Type")));
        EXPECT_EQ(
            request.header(QStringLiteral("Accept")),
            QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        ASSERT_TRUE(answer.has_hits());
        // Read from the page links in search.html, so it is 3 whichever page was asked for.
        EXPECT_EQ(answer.last, 3);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(XslouTest, SearchReadsTheResultTableWithoutItsHeadingRow) {
    // Made before the search so that the lines logged during it are captured.
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    // The order is address, source, title, newest chapter, author, size, update time and status.
    const SearchHit first{book_url(),
                          QStringLiteral("小说楼"),
                          QStringLiteral("星河尽头"),
                          QStringLiteral("第40章 星海归途"),
                          QStringLiteral("吴小舟"),
                          QStringLiteral("0.32 MB"),
                          QStringLiteral("2026-03-28"),
                          QStringLiteral("连载中")};
    // The size is converted, not copied: this row's 1024K reads as 0.98 MB and not 1.00, which
    // fits 1024 * 1000 / 1048576 = 0.977. The slash and colon in the title are kept, as a hit is
    // not yet a file name.
    const SearchHit second{base() + QStringLiteral("/book/88/"), QStringLiteral("小说楼"), QStringLiteral("星河/归:途"),
                           QStringLiteral("第三章 江湖再见"),    QStringLiteral("李 白"),  QStringLiteral("0.98 MB"),
                           QStringLiteral("2025-12-31"),         QStringLiteral("完成")};
    EXPECT_EQ(answer.hits(), (SearchHits{first, second}));
    // Rows are logged by their place in the table, the heading row being the first.
    EXPECT_TRUE(log.contains(QStringLiteral("2.") + record_text(first)));
    // The second book is the third row, so it is logged as 3 although it is hit number two.
    EXPECT_TRUE(log.contains(QStringLiteral("3.") + record_text(second)));
}

TEST_F(XslouTest, AOneBookSearchIsAnsweredWithTheBooksOwnPage) {
    // The site answers a search that fits one book by redirecting to that book. The adapter then
    // gets a book page where it expected a result table, and makes a single hit of it.
    server.route(kSearch, Answer::redirect(QStringLiteral("/book/1234/")));
    LogCapture log;
    // The book's keywords hold the name.
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    // The address is the one the redirect led to, not the search address. Size, update time and
    // status stay empty, since they come from the result table's columns, which this page does not
    // have.
    const SearchHit hit{book_url(),
                        QStringLiteral("小说楼"),
                        QStringLiteral("星河尽头"),
                        QStringLiteral("第3章 标题3"),
                        QStringLiteral("吴小舟"),
                        QString(),
                        QString(),
                        QString()};
    EXPECT_EQ(answer.hits(), SearchHits{hit});
    EXPECT_EQ(answer.last, 1);
    // Without a table there is no heading row to count, so the numbering starts at 1.
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(hit)));
}

TEST_F(XslouTest, SearchEdges) {
    // last is 1 in every case: the search page itself has 3, but each of these searches ends
    // before its page links have been read. hits counts the rows that were complete by then.
    const struct {
        const char* name;
        QByteArray page;
        const char* wanted;
        bool no_hit_text;
        int hits;
        int last;
    } cases[] = {
        {"no row", site_gbk_page(QStringLiteral("search_none.html")), "星河", true, 0, 1},
        {"rows without page links keep their rows",
         site_gbk_page(QStringLiteral("search.html"),
                       base_fill() + Fills{{QStringLiteral("id=\"pagelink\""), QStringLiteral("id=\"links\"")}}),
         "星河", false, 2, 1},
        {"a size that is no number fails after the rows before it",
         site_gbk_page(QStringLiteral("search.html"),
                       base_fill() + Fills{{QStringLiteral("1024K"), QStringLiteral("一千K")}}),
         "星河", false, 1, 1},
        {"a name outside GB2312", site_gbk_page(QStringLiteral("search.html"), base_fill()), "星河😀", false, 0, 1},
    };
    for (const auto& c : cases) {
        // Both routes are needed: the one with the query replaces SetUp's answer for 星河, and the
        // one without covers a search whose query is different.
        server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(c.page));
        server.route(kSearch, Answer::bytes(c.page));
        LogCapture log;
        // The emoji has no GB2312 form, so that search fails before a row is read and has no hits.
        // The other failing cases keep what they had: two rows when the page links are not found,
        // and one when the second row's size is no number.
        const SearchAnswer answer = adapter()->search(QString::fromUtf8(c.wanted), 0, {});
        EXPECT_EQ(answer.last, c.last) << c.name;
        if (c.no_hit_text) {
            ASSERT_FALSE(answer.has_hits()) << c.name;
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
            continue;
        }
        // After a failure the answer still holds hits, perhaps none. This keeps "the search
        // failed" apart from "nothing was found", which is a message.
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.hits) << c.name;
        // The rest of the line is the exception's text, so only its beginning is compared.
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常："))) << c.name;
    }
}

// ---- reading the pages -------------------------------------------------------------------------------------

TEST_F(XslouTest, ReadsSearchAnswers) {
    // adapter_as gives the adapter by its own type, as the page readers called below belong to
    // Xslou.
    const std::unique_ptr<Xslou> site = adapter_as<Xslou>();
    ASSERT_TRUE(site);
    const struct {
        const char* name;
        QByteArray page;
        int hits;
        int last;
        QString first_url;
    } cases[] = {
        {"result table", site_gbk_page(QStringLiteral("search.html"), base_fill()), 2, 3, book_url()},
        {"the book's own page, from the address it came from", book_page(), 1, 1, QStringLiteral("http://x/b/")},
        {"no row", site_gbk_page(QStringLiteral("search_none.html")), 0, 1, QString()},
    };
    for (const auto& c : cases) {
        SearchAnswer answer;
        // The answer is filled in place, and a page without rows leaves it with an empty list and
        // last at 1. Turning that into the message for the reader is left to search().
        site->read_search_page(parsed(c.page), QStringLiteral("星河"), QStringLiteral("http://x/b/"), answer);
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.hits) << c.name;
        EXPECT_EQ(answer.last, c.last) << c.name;
        // first() is valid only on a list that holds something.
        if (c.hits > 0) {
            EXPECT_EQ(answer.hits().first().book_url, c.first_url) << c.name;
        }
    }
}

TEST_F(XslouTest, ReadsTheBookAndItsChapterListPages) {
    const std::unique_ptr<Xslou> site = adapter_as<Xslou>();
    ASSERT_TRUE(site);
    // book() passes in the address and source that the page reader starts from; no request is
    // made, so the cover's address is read but the image is not fetched.
    const BookInfo info = site->book_info(parsed(book_page()), book());
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_TRUE(info.chapters.isEmpty()); // they are on the list page
    const Page list = parsed(site_bytes(QStringLiteral("list.html")));
    // Only links inside the first element of class list are handed over, so other links of the
    // page cannot become chapters. They keep the page's order, oldest first.
    const QList<TakenChapter> entries = Xslou::chapter_list(list.first(cls("list")).all(tag("a")));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.last().href, QStringLiteral("/shu/1234/3.html"));
    EXPECT_EQ(entries.last().title, QStringLiteral("第3章 标题3"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(XslouTest, BookInformationFromTheBookPageAndItsChapterListPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("小说楼"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    // This site's book page gives neither status nor update time, so both stay empty; a hit from
    // the result table does have them.
    EXPECT_EQ(info.status, QString());
    EXPECT_EQ(info.update_time, QString());
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, book_url());
    // The links remain relative, as the list page has them. They can be passed to read_content as
    // they are.
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/shu/1234/1.html"), QStringLiteral("第1章 标题1")},
                                             {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 标题2")},
                                             {QStringLiteral("/shu/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, cover_bytes());

    // The list page comes second because its address is read from the book page. The cover goes to
    // the other server and is not listed.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234/"), QStringLiteral("/shu/1234/")}));
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book_url());
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's "Host" stays
    EXPECT_EQ(only(server, QStringLiteral("/shu/1234/")).header(QStringLiteral("Referer")), book_url());
}

TEST_F(XslouTest, TheCoverCountsWhateverItsStatusAndAFailingOneLeavesTheBook) {
    // The body of a 404 still counts as the cover. The second half of the test needs a request
    // that brings no answer at all.
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, cover_bytes()));
    std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());

    // The cover now points to port 1 on the local machine, where no server of the test listens.
    // The request fails outright, so there is no cover, but the book's information is still good.
    server.route(
        QStringLiteral("/book/1234/"),
        Answer::bytes(site_gbk_page(QStringLiteral("book.html"),
                                    {{QStringLiteral("{cover}"), QStringLiteral("http://127.0.0.1:1/x.jpg")}})));
    answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_FALSE(answer->cover.has_value());
}

TEST_F(XslouTest, BookPagesLackingWhatIsReadFail) {
    // Each case replaces one mark that the reading depends on: the author and the category label
    // in the byline, between which the author is found, and the class by which the link to the
    // chapter list is known.
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"byline without 作者：", "作者：吴小舟", "吴小舟"},
        {"byline without 分类：", "分类：", "类别："},
        {"no chapter list link", "class=\"readnow\"", "class=\"read\""},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/book/1234/"),
                     Answer::bytes(site_gbk_page(QStringLiteral("book.html"),
                                                 {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}})));
        LogCapture log;
        const std::optional<BookAnswer> answer = adapter()->read_online(book());
        // A failed reading is still an answer: the optional holds a value and the failure sits in
        // its info. Both have to be checked before the information is used.
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->info.ok()) << c.name;
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常："))) << c.name;
    }
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(XslouTest, ChapterTextWithoutWatermarkOrHostAndNeighboursShortOfTheEndPage) {
    // The markup is kept for display, including the advertisement's element, which is left empty.
    // Neither the watermark nor the site's host from the page may appear in the text. %1 is the
    // chapter's number.
    const QString text = QStringLiteral("<div "
                                        "class=\"ad\"></div><p>&nbsp;&nbsp;　　第%1章的第一段，星河在港口的尽头闪烁。</"
                                        "p><p>&nbsp;&nbsp;　　海风吹过灯塔，"
                                        "\u00A0少年背起行囊。<br/>向着远方的归途走去。</p>");
    // The first and the last chapter link to 0.html on one side, and that is reported as an empty
    // string. Chapter 2 has both neighbours, and its next address comes back without the blanks
    // the page puts around it.
    const struct {
        int n;
        const char* previous;
        const char* next;
    } cases[] = {{1, "", "/shu/1234/2.html"}, {2, "/shu/1234/1.html", "/shu/1234/3.html"}, {3, "/shu/1234/2.html", ""}};
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = QStringLiteral("/shu/1234/%1.html").arg(c.n);
        const auto answer = adapter()->read_content({QStringLiteral("小说楼"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.n << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.n));
        EXPECT_EQ(page.text, text.arg(c.n));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.n;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.n;
        // The link comes back as it was passed in, still relative, and not as the full address
        // requested.
        EXPECT_EQ(page.link, link);
        // The Referer is the chapter list page, worked out from the link by dropping its last
        // part: /shu/1234/2.html gives /shu/1234/.
        EXPECT_EQ(only(server, link).header(QStringLiteral("Referer")), base() + QStringLiteral("/shu/1234/"));
    }
}

TEST_F(XslouTest, AHeadingWithoutTheBookMarkFailsTheChapter) {
    server.route(QStringLiteral("/shu/1234/2.html"),
                 Answer::bytes(chapter_page(2, 3, {{QStringLiteral("星河尽头》"), QStringLiteral("星河尽头 ")}})));
    LogCapture log;
    const auto answer =
        adapter()->read_content({QStringLiteral("小说楼"), QStringLiteral("/shu/1234/2.html"), QString()});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取链接：/shu/1234/2.html异常：")));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_chapter(int n) {
    // A chapter as it stands in the file: a line break, the title, a blank line, then paragraphs
    // ending in two line breaks. It has no trace of the advertisement or watermark. One arg() call
    // fills all three markers with n.
    return QStringLiteral("\n第%1章 标题%1\n\n   　　第%1章的第一段，星河在港口的尽头闪烁。\n\n   　　海风吹过灯塔， "
                          "少年背起行囊。\n"
                          "向着远方的归途走去。\n\n")
        .arg(n);
}

TEST_F(XslouTest, NewestChaptersFromTheListPageOldestFirst) {
    // first is the oldest chapter expected. Two of three start at chapter 2; asking for five when
    // there are three gives the whole list from chapter 1 and is no error.
    const struct {
        int chapter;
        int first;
    } cases[] = {{2, 2}, {3, 1}, {5, 1}};
    for (const auto& c : cases) {
        // The sinks are shared by the runs of the loop, so texts from the run before must go.
        sinks.texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder.path(), book(), c.chapter);
        ASSERT_TRUE(result.ok) << c.chapter;
        QString expected;
        for (int n = c.first; n <= 3; ++n)
            expected += saved_chapter(n);
        // The name has the number asked for, not the number saved: asking for 5 writes 最新5章
        // although it holds three chapters.
        EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter))), expected);
        // The size counts UTF-8 bytes, the encoding the file is written in, so a Chinese character
        // adds 3 and not 1.
        EXPECT_EQ(result.size, expected.toUtf8().size());
        EXPECT_EQ(result.cover, cover_bytes());
        EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 标题3下载完成"));
        EXPECT_TRUE(sinks.errors.isEmpty());
    }
}

TEST_F(XslouTest, NewestChaptersRequests) {
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book(), 2).ok);
    // The chapters to fetch are chosen from the list page before any is requested, so chapter 1 is
    // never asked for.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234/"), QStringLiteral("/shu/1234/"),
                                      QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/3.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")), book_url());
    EXPECT_EQ(only(server, QStringLiteral("/shu/1234/")).header(QStringLiteral("Referer")), book_url());
    // Each chapter names the list page and not the chapter before it, whatever its place in the
    // download.
    for (int n : {2, 3})
        EXPECT_EQ(only(server, QStringLiteral("/shu/1234/%1.html").arg(n)).header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/shu/1234/"));
}

TEST_F(XslouTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/shu/1234/2.html"), Answer::status(404));
    // One chapter that cannot be had does not fail the download: it is reported in its turn among
    // the texts, and the result stays ok.
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book(), 3).ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第1章 标题1下载完成"),
                                        QStringLiteral("第2章 标题2下载失败：status_code=404"),
                                        QStringLiteral("第3章 标题3下载完成")}));
    // Chapter 2 leaves nothing behind, not even its title, so the file runs from chapter 1
    // straight to chapter 3.
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))),
              saved_chapter(1) + saved_chapter(3));
}

TEST_F(XslouTest, AnEmptyChapterListHasNoChapters) {
    // The book page stays as it is; it is the list page that has no chapters. The download ends
    // with a single error that names the number asked for.
    server.route(QStringLiteral("/shu/1234/"), site_file(QStringLiteral("list_empty.html")));
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book(), 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(XslouTest, WholeBookReceivedWholeThenWrittenAsBytes) {
    // The same lines as a real text file would have, in GBK with \r\n. Nine lines of 33 bytes and
    // 80 of 34 give 3017 bytes, the first total not below 3000.
    QByteArray body;
    for (int line = 1; body.size() < 3000; ++line)
        body += gbk(QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line));
    // The number in the query is the book's own, as in /book/1234/; the file comes from the site
    // itself and not from another host.
    server.route(QStringLiteral("/modules/article/txtarticle.php?id=1234"),
                 Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book());

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, cover_bytes());
    // 3017 bytes make two full pieces and one of 969, and each piece reports progress once. A body
    // of another length may need another count here.
    EXPECT_EQ(sinks.numbers.size(), 3); // pieces of 1024 bytes
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    // The chapter list page is not read for a whole-book download; the book page is, and it
    // provides the cover.
    EXPECT_EQ(targets(),
              (QStringList{QStringLiteral("/book/1234/"), QStringLiteral("/modules/article/txtarticle.php?id=1234")}));
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest file = only(server, QStringLiteral("/modules/article/txtarticle.php?id=1234"));
    EXPECT_EQ(file.header(QStringLiteral("Referer")), book_url());
    EXPECT_EQ(file.header(QStringLiteral("Host")), server.host());
    // Pauses belong to fetching chapter after chapter; one file needs none.
    EXPECT_TRUE(test_support::take_pauses().isEmpty());
}

TEST_F(XslouTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    EXPECT_FALSE(adapter()->download(folder.path(), book()).ok); // no route: 404
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    // The log and the error message both name the status, in different words, so each is checked
    // for itself.
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    // The helper gives "<missing>" for a file that is not there: a refused download must not leave
    // an empty file or the body of the error page under the book's name.
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
