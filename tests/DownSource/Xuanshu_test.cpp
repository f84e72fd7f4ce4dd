/*
 * Drives the Xuanshu adapter with fixture pages and checks what it reads, requests, logs and
 * saves. The fixture fills page templates with the addresses of its test servers and routes a book
 * page, a reading list and three chapters before each test. One group of tests hands parsed pages
 * straight to the adapter's reading methods, so a failure there points at the parsing. The others
 * go through search, reading and download calls, then compare the recorded requests, messages and
 * files. Site, cover and download hosts are separate servers, so each request can be checked on
 * the host it should reach.
 */
#include "DownSource/Xuanshu.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// A chapter as the newest-chapters file holds it.
QString saved_chapter(int n, const QString& title) {
    // The number fills %1 first and the title then fills %2, although %2 stands earlier in the
    // text. The first paragraph is indented by four plain spaces and the second by two full-width
    // ones. The comparisons are exact, so evening out that whitespace breaks every test that
    // compares saved text.
    return QStringLiteral("\n%2\n\n    第%1章的第一段，星河在港口的尽头闪烁。\n　　第二段，少年背起行囊，走向远方。\n")
        .arg(n)
        .arg(title);
}

// The reading-window text of chapter n: without its page links, once.
QString chapter_text(int n) {
    // This is markup rather than plain text: the reading window keeps the tags, the blank line
    // before the closing div and the break after it. The tests compare the whole string.
    return QStringLiteral("<div id=\"view_content_txt\">\n<p>　　第%1章的第一段，星河在港口的尽头闪烁。</p>\n"
                          "<p>　　第二段，少年背起行囊，走向远方。</p>\n\n</div></br>")
        .arg(n);
}

// Shared ground for all tests here. A test that needs a different answer routes the same path
// again, which replaces the one set up below.
class XuanshuTest : public test_support::SiteTest {
protected:
    XuanshuTest() : SiteTest(QStringLiteral("Xuanshu"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The download host is a server of its own.
        test_support::point_source(QStringLiteral("Xuanshu"), QStringLiteral("down_url"), down.base_url());
        server.route(QStringLiteral("/txt/1234.html"), Answer::bytes(page(QStringLiteral("book.html"))));
        server.route(QStringLiteral("/read/1234.html"), Answer::bytes(page(QStringLiteral("list.html"))));
        // The cover lives on a host of its own, so the request shows whether the site's "Host" went along.
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/read/1234_%1.html").arg(n), Answer::bytes(chapter(n)));
    }

    // A UTF-8 fixture page with its placeholders filled.
    QByteArray page(const QString& name, const Fills& more = {}) const {
        // Replacements run in list order, and a test's own come before {base} and {cover}. A test
        // can therefore search for a piece that still holds a raw placeholder, such as
        // "{base}/read", and can put its own address in place of {cover}. With the order reversed,
        // those pieces would no longer be found and the test would run on the unchanged page.
        QString text = QString::fromUtf8(site_bytes(name));
        for (const auto& [from, to] :
             more + Fills{{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}})
            text.replace(from, to);
        return text.toUtf8();
    }
    Page parsed(const QString& name, const Fills& more = {}) const {
        return Page::parse(QString::fromUtf8(page(name, more)));
    }
    // Chapter n of 3; the first page's previous link and the last page's next link lead to the list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // For n = 2 the links are 1234_1 and 1234_3. For n = 1 the previous link, and for n = 3
        // the next link, is the list address without an underscore.
        const QString list = base() + QStringLiteral("/read/1234.html");
        const QString at = base() + QStringLiteral("/read/1234_%1.html");
        // The caller's fills stay in front here too, so they act on the template before its number
        // and links are put in.
        return page(QStringLiteral("chapter.html"),
                    more + Fills{{QStringLiteral("{n}"), QString::number(n)},
                                 {QStringLiteral("{prev}"), n > 1 ? at.arg(n - 1) : list},
                                 {QStringLiteral("{next}"), n < 3 ? at.arg(n + 1) : list}});
    }
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // The title matters beyond being a label: it is cut out of the reading list's entries and
    // forms the names of the saved files.
    BookRef book() const {
        return {base() + QStringLiteral("/txt/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("炫书网")};
    }
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        // A wrong count is reported without stopping, because a function that returns a value
        // can't use the ASSERT macros. With no request at all, value(0) yields an empty record, so
        // the caller's header checks fail instead of reading out of range.
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }

    // Nothing is routed here during set-up. A whole-book test must add its own route, or the host
    // answers 404.
    FixtureServer down;
    FixtureServer images;
};

// ---- reading the pages --------------------------------------------------------------------------------------

struct SearchPageCase {
    // One altered search page and what must come out of it. An empty "from" with an empty "to"
    // leaves the page as it is.
    const char* name;
    const char* from; // a piece of search.html replaced ...
    const char* to;   // ... by this one
    int hits;
    bool fails; // the reading ends in a failure after the hits before it
};

class XuanshuSearchPage : public XuanshuTest, public ::testing::WithParamInterface<SearchPageCase> {};

// A topic line and an info line make one book; a broken line ends the reading.
TEST_P(XuanshuSearchPage, ReadsTheResultBox) {
    const SearchPageCase& c = GetParam();
    const std::unique_ptr<Xuanshu> site = adapter_as<Xuanshu>();
    ASSERT_TRUE(site);
    // The answer is handed in and filled while the page is read, rather than returned. That is why
    // the hits found before an exception can still be counted afterwards.
    SearchAnswer answer;
    bool failed = false;
    try {
        site->read_results(
            parsed(QStringLiteral("search.html"), {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}}), answer);
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    // The reader leaves an answer with a hit list even when the list is empty. Turning "nothing
    // found" into a message happens in search(), which has its own test below.
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), c.hits);
    // The broken pages yield one hit or none, so the full comparison runs for the intact page
    // alone and at(1) stays in range.
    if (c.hits < 2)
        return;
    EXPECT_EQ(answer.hits().at(0), (SearchHit{base() + QStringLiteral("/txt/1234.html"), QStringLiteral("炫书网"),
                                              QStringLiteral("星河尽头"), QString(), QStringLiteral("吴小舟"),
                                              QStringLiteral("0.50 MB"), QStringLiteral("2026-03-28"), QString()}));
    // The slash and colon in the title and the space inside the author's name must come through
    // unchanged. The size keeps its single decimal as written.
    EXPECT_EQ(answer.hits().at(1), (SearchHit{base() + QStringLiteral("/txt/88.html"), QStringLiteral("炫书网"),
                                              QStringLiteral("星河/归:途"), QString(), QStringLiteral("李 白"),
                                              QStringLiteral("3.2 MB"), QStringLiteral("2023-05-01"), QString()}));
}

// A missing line and a missing box are different cases. Renaming the lines' class leaves a box
// with no books, which is a normal empty result, while renaming the box's id is a failure. The two
// broken lines belong to the second book, so the first is already in the answer when the reading
// stops.
INSTANTIATE_TEST_SUITE_P(
    Pages, XuanshuSearchPage,
    ::testing::Values(SearchPageCase{"AsServed", "", "", 2, false},
                      SearchPageCase{"NoResultLines", "class=\"search", "class=\"other", 0, false},
                      SearchPageCase{"AuthorWithoutAColon", "下载 作者：李 白", "下载 作者李 白", 1, true},
                      SearchPageCase{"InfoWithoutADate", "大小：3.2 MB 日期：", "大小：3.2 MB 时间：", 1, true},
                      SearchPageCase{"NoResultBox", "id=\"searchmain\"", "id=\"searchbox\"", 0, true}),
    ByName());

TEST_F(XuanshuTest, ReadsTheBookPageAndItsReadingList) {
    const std::unique_ptr<Xuanshu> site = adapter_as<Xuanshu>();
    ASSERT_TRUE(site);
    // Both reads below work on the same parsed page: book_info takes the book's details and
    // reading_list_address takes the link to the list. The chapters come from a second page.
    const Page book_page = parsed(QStringLiteral("book.html"));
    const BookInfo info = site->book_info(book_page, book());
    EXPECT_EQ(info.source, QStringLiteral("炫书网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QString());
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, book().book_url);
    EXPECT_EQ(Xuanshu::reading_list_address(book_page), base() + QStringLiteral("/read/1234.html"));

    // For the entry "星河尽头 第1章 标题1" the title and the space left behind it both go, giving "第1章
    // 标题1". In "第3章 星河尽头之标题3" the title stands in the middle, and "第3章 之标题3" remains.
    const Page list = parsed(QStringLiteral("list.html"));
    // The title is taken out of each entry, wherever it stands.
    EXPECT_EQ(Xuanshu::reading_list(list, info.title),
              (ChapterEntries{{base() + QStringLiteral("/read/1234_1.html"), QStringLiteral("第1章 标题1")},
                              {base() + QStringLiteral("/read/1234_2.html"), QStringLiteral("第2章 标题2")},
                              {base() + QStringLiteral("/read/1234_3.html"), QStringLiteral("第3章 之标题3")}}));
    // The newest chapters take the entries as they stand.
    const QList<TakenChapter> entries = Xuanshu::reading_entries(list);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.first().href, base() + QStringLiteral("/read/1234_1.html"));
    EXPECT_EQ(entries.last().title, QStringLiteral("第3章 星河尽头之标题3"));
    // A page without the list's marker gives an empty result here instead of an exception. The
    // caller has to check for that itself.
    EXPECT_TRUE(Xuanshu::reading_entries(
                    parsed(QStringLiteral("list.html"), {{QStringLiteral("read_list"), QStringLiteral("other_list")}}))
                    .isEmpty());
}

struct BrokenBookCase {
    const char* name;
    const char* from;
    const char* to;
};

class XuanshuBrokenBook : public XuanshuTest, public ::testing::WithParamInterface<BrokenBookCase> {};

TEST_P(XuanshuBrokenBook, ABookPageLackingWhatIsReadFails) {
    const BrokenBookCase& c = GetParam();
    const std::unique_ptr<Xuanshu> site = adapter_as<Xuanshu>();
    ASSERT_TRUE(site);
    const Page book_page = parsed(QStringLiteral("book.html"), {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}});
    // Both calls stand in one block because the missing piece may be needed by either. The test
    // requires that one of them throws, without saying which.
    EXPECT_ANY_THROW({
        site->book_info(book_page, book());
        Xuanshu::reading_list_address(book_page);
    });
}

// The third case searches for text with {base} still unfilled, which works because page() applies
// a case's replacement before the default ones.
INSTANTIATE_TEST_SUITE_P(Pages, XuanshuBrokenBook,
                         ::testing::Values(BrokenBookCase{"NoCategoryAfterTheAuthor", "书籍类别：", "类别："},
                                           BrokenBookCase{"NoUploaderAfterTheTime", "上传用户：", "用户："},
                                           BrokenBookCase{"NoReadingAddress",
                                                          "<li class=\"downAddress_li\"><a href=\"{base}/read",
                                                          "<li><a href=\"{base}/read"},
                                           BrokenBookCase{"NoKeywords", "name=\"keywords\"", "name=\"words\""}),
                         ByName());

// A chapter page, the changes made to it and the page moves expected from it.
struct ChapterPageCase {
    const char* name;
    int n;
    Fills fills;
    const char* previous; // a path on the server, or empty
    const char* next;
};

class XuanshuChapterPage : public XuanshuTest, public ::testing::WithParamInterface<ChapterPageCase> {};

// The text leaves its page links out; a page move counts only when it stays in the chapter.
TEST_P(XuanshuChapterPage, ReadsTheTextAndThePageMoves) {
    const ChapterPageCase& c = GetParam();
    const std::unique_ptr<Xuanshu> site = adapter_as<Xuanshu>();
    ASSERT_TRUE(site);
    const QString link = base() + QStringLiteral("/read/1234_%1.html").arg(c.n);
    // The incoming title "第章" is a dummy. The title checked below carries the chapter number, so
    // it has to come from the page, whereas the link must come back as it was given.
    const ChapterPage page = site->chapter_page(Page::parse(QString::fromUtf8(chapter(c.n, c.fills))),
                                                {QStringLiteral("炫书网"), link, QStringLiteral("第章")});
    // An empty path stands for "no move" and becomes an empty string, not the bare server address.
    const auto on_server = [this](const char* path) { return *path ? base() + QString::fromUtf8(path) : QString(); };
    EXPECT_EQ(page.previous, on_server(c.previous));
    EXPECT_EQ(page.next, on_server(c.next));
    EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.n));
    // A chapter of one page shows its text once.
    EXPECT_EQ(page.text, chapter_text(c.n));
    EXPECT_EQ(page.link, link);
    EXPECT_EQ(page.source, QStringLiteral("炫书网"));
}

// In the last case the next link still leads to chapter 3, but its text becomes "下一页>>". The move
// must then be dropped, so the address alone is not enough. In the two edge cases the text is
// right and the address leads to the list, which drops the move as well.
INSTANTIATE_TEST_SUITE_P(Pages, XuanshuChapterPage,
                         ::testing::Values(ChapterPageCase{"Middle", 2, {}, "/read/1234_1.html", "/read/1234_3.html"},
                                           ChapterPageCase{
                                               "FirstPreviousLeadsToTheList", 1, {}, "", "/read/1234_2.html"},
                                           ChapterPageCase{"LastNextLeadsToTheList", 3, {}, "/read/1234_2.html", ""},
                                           ChapterPageCase{"LinkTextNotExactlyTheMove",
                                                           2,
                                                           {{QStringLiteral(">下一页<"), QStringLiteral(">下一页>><")}},
                                                           "/read/1234_1.html",
                                                           ""}),
                         ByName());

TEST_F(XuanshuTest, SavesAChapterWithoutItsPageLinks) {
    const std::unique_ptr<Xuanshu> site = adapter_as<Xuanshu>();
    ASSERT_TRUE(site);
    // The entry's title includes the book title, which the chapter's own heading lacks. This lets
    // the checks tell the two sources apart.
    const auto saved =
        site->saved_chapter(Page::parse(QString::fromUtf8(chapter(2))),
                            {base() + QStringLiteral("/read/1234_2.html"), QStringLiteral("星河尽头 第2章 标题2")});
    // The parts are joined as they stand in the file: a line break, the title line, a blank line,
    // the text and its closing.
    EXPECT_EQ("\n" + saved.title_line + "\n\n" + saved.text + saved.closing,
              saved_chapter(2, QStringLiteral("第2章 标题2")));
    EXPECT_EQ(saved.done_name, QStringLiteral("星河尽头 第2章 标题2")); // the list's entry
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(XuanshuTest, SearchPostsTheNameInTheQueryWhateverPageIsWanted) {
    // The route is bound to POST, so the page is served for that method.
    server.route(QStringLiteral("POST"), QStringLiteral("/search.html"),
                 Answer::bytes(page(QStringLiteral("search.html"))));
    // The wanted page number and the extra value x = 9 must leave no trace: all three rounds
    // expect the same address and a last page of 1. Clearing the recorded requests lets each round
    // count from zero.
    for (int wanted : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河 1"), wanted, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        // The name is encoded as UTF-8 and its space becomes %20, not a plus sign: "星河 1" ends in
        // "%201". The name travels in the address, so the body stays empty even though the content
        // type announces a form.
        EXPECT_EQ(request.target(), QStringLiteral("/search.html?searchkey=%E6%98%9F%E6%B2%B3%201"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
    }
}

TEST_F(XuanshuTest, SearchLogsEachHitWithoutItsNumber) {
    server.route(QStringLiteral("/search.html"), Answer::bytes(page(QStringLiteral("search.html"))));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 2);
    // The logged line opens with the book's address, with no counter in front. All eight fields
    // appear in order, and the empty ones show as ''.
    EXPECT_TRUE(log.contains(QStringLiteral("['%1/txt/1234.html', '炫书网', '星河尽头', '', '吴小舟', '0.50 MB', "
                                            "'2026-03-28', '']")
                                 .arg(base())))
        << log.lines().join(QLatin1Char('|')).toStdString();
}

TEST_F(XuanshuTest, SearchPagesWithoutBooksOrWithBrokenLines) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
        int hits; // -1: the no-hit text
        bool failed;
    } cases[] = {
        {"no result lines", "class=\"search", "class=\"other", -1, false},
        {"author without a colon", "下载 作者：李 白", "下载 作者李 白", 1, true},
    };
    // Each round routes the page anew and opens a fresh log, so the last log line belongs to that
    // round's search.
    for (const auto& c : cases) {
        server.route(
            QStringLiteral("/search.html"),
            Answer::bytes(page(QStringLiteral("search.html"), {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}})));
        LogCapture log;
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
        // An empty hit list from the reader reaches the caller as a message instead of a list.
        if (c.hits < 0) {
            ASSERT_FALSE(answer.has_hits()) << c.name;
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
            continue;
        }
        // A failure halfway does not discard the search: the first book is still returned, and the
        // exception shows up as the last log line.
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.hits) << c.name;
        EXPECT_EQ(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")), c.failed) << c.name;
    }
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(XuanshuTest, BookInformationFromTheBookPageAndItsReadingList) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    ASSERT_EQ(info.chapters.size(), 3);
    EXPECT_EQ(info.chapters.last().title, QStringLiteral("第3章 之标题3"));
    EXPECT_EQ(answer->cover, cover_bytes());

    // These are the requests to the site's server in the order they were made. The cover is
    // missing because it went to the image server, where it is checked separately.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/txt/1234.html"), QStringLiteral("/read/1234.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search.html"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
    EXPECT_EQ(only(server, QStringLiteral("/read/1234.html")).header(QStringLiteral("Referer")), book().book_url);
}

TEST_F(XuanshuTest, TheCoverCountsWhateverItsStatusAndAMissingOneIsNoFailure) {
    // The 404 answer still carries image bytes, and those bytes are what must be kept.
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, cover_bytes()));
    std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());

    // This address points at a port where no test server runs, so there is no answer at all, in
    // contrast to the 404 above. The book must still succeed, with no cover but with the address
    // kept in its information.
    server.route(QStringLiteral("/txt/1234.html"),
                 Answer::bytes(page(QStringLiteral("book.html"),
                                    {{QStringLiteral("{cover}"), QStringLiteral("http://127.0.0.1:1/x.jpg")}})));
    answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_FALSE(answer->cover.has_value());
    EXPECT_EQ(answer->info->cover_url, QStringLiteral("http://127.0.0.1:1/x.jpg"));
}

TEST_F(XuanshuTest, ABookPageLackingWhatIsReadFailsTheBook) {
    server.route(QStringLiteral("/txt/1234.html"),
                 Answer::bytes(page(QStringLiteral("book.html"),
                                    {{QStringLiteral("<li class=\"downAddress_li\"><a href=\"{base}/read"),
                                      QStringLiteral("<li><a href=\"{base}/read")}})));
    LogCapture log;
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    // The call does return an answer; the failure sits inside its info. A caller has to check both
    // levels.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->info.ok());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
    // The reading list was not requested, so the failure came from the book page itself.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/txt/1234.html")});
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(XuanshuTest, AChapterIsAskedForWithItsListPageAsReferer) {
    for (int n : {1, 2, 3}) {
        const QString path = QStringLiteral("/read/1234_%1.html").arg(n);
        server.clear_requests();
        const auto answer = adapter()->read_content({QStringLiteral("炫书网"), base() + path, QStringLiteral("第章")});
        ASSERT_TRUE(answer && answer->ok()) << n << ": " << answer->error().toStdString();
        EXPECT_EQ(answer->value().text, chapter_text(n));
        EXPECT_EQ(targets(), QStringList{path});
        // The caller passes no list address, so it has to be derived from the chapter link:
        // "/read/1234_2.html" is cut at the underscore and gives "/read/1234.html".
        EXPECT_EQ(only(server, path).header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234.html"));
    }
}

TEST_F(XuanshuTest, AChapterLinkWithoutUnderscoreFails) {
    LogCapture log;
    const auto answer =
        adapter()->read_content({QStringLiteral("炫书网"), base() + QStringLiteral("/read/1234.html"), QString()});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    // With no underscore there is no list address to derive, and the call fails before anything is
    // sent.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(XuanshuTest, NewestChaptersFromTheReadingListOldestFirst) {
    LogCapture log;
    // Two of the three listed chapters are wanted, so the last two entries are taken and chapter 1
    // is neither requested nor saved.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 2);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    const QString expected =
        saved_chapter(2, QStringLiteral("第2章 标题2")) + saved_chapter(3, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新2章.txt")), expected);
    // The size counts UTF-8 bytes, not characters. Most characters in this text take three bytes,
    // so the two numbers differ widely.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(log.lines().first(), QStringLiteral("--->书源：炫书网，开始下载最新2章节"));
    // "下载完成" names the list's entry.
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("星河尽头 第2章 标题2下载完成"),
                                        QStringLiteral("第3章 星河尽头之标题3下载完成")}));

    // The chapters are fetched in reading order, which is also their order in the file.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/txt/1234.html"), QStringLiteral("/read/1234.html"),
                                      QStringLiteral("/read/1234_2.html"), QStringLiteral("/read/1234_3.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search.html"));
    EXPECT_EQ(only(server, QStringLiteral("/read/1234.html")).header(QStringLiteral("Referer")), book().book_url);
    for (int n : {2, 3})
        EXPECT_EQ(only(server, QStringLiteral("/read/1234_%1.html").arg(n)).header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/read/1234.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after the book page, then after every chapter
}

TEST_F(XuanshuTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/read/1234_2.html"), Answer::status(500));
    // Asking for five when three exist is no error: all three are tried. The file name below still
    // carries the requested five.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 5);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("星河尽头 第1章 标题1下载完成"),
                                        QStringLiteral("星河尽头 第2章 标题2下载失败：status_code=500"),
                                        QStringLiteral("第3章 星河尽头之标题3下载完成")}));
    // The failed chapter leaves no gap or placeholder in the file, and the download as a whole
    // still counts as successful. The message sink is where the loss shows.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新5章.txt")),
              saved_chapter(1, QStringLiteral("第1章 标题1")) + saved_chapter(3, QStringLiteral("第3章 标题3")));
}

TEST_F(XuanshuTest, AReadingListWithoutEntriesHasNoChapters) {
    // Opening and closing tags are both swapped, so the list stays well formed but holds no links.
    server.route(QStringLiteral("/read/1234.html"),
                 Answer::bytes(page(QStringLiteral("list.html"), {{QStringLiteral("<a href"), QStringLiteral("<b x")},
                                                                  {QStringLiteral("</a>"), QStringLiteral("</b>")}})));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 5).ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(XuanshuTest, WholeBookFromTheDownloadHostAsSent) {
    // Whole lines of 38 bytes are added until the limit is reached: 79 lines make 3002 bytes. The
    // line ends are CRLF, so any conversion on the way to the disk would show in the comparison.
    QByteArray body;
    while (body.size() < 3000)
        body += QStringLiteral("星河尽头，少年踏上归途。\r\n").toUtf8();
    down.route(QStringLiteral("/home/down/txt/id/1234"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book());

    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    // No character set is reported, in keeping with a file stored byte for byte.
    EXPECT_FALSE(result.charset.has_value());
    EXPECT_EQ(result.cover, cover_bytes());
    // Progress is given in units of 1048576 bytes, so the last value for 3002 bytes is about
    // 0.0029.
    EXPECT_DOUBLE_EQ(sinks.numbers.last(), body.size() / 1048576.0);

    // A whole book needs the book page but neither the reading list nor any chapter. The file
    // request goes to the other host and is looked up there.
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/txt/1234.html")});
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search.html"));
    const RecordedRequest file = only(down, QStringLiteral("/home/down/txt/id/1234"));
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    // The Referer names a page on the site that is never requested in this test. Its number 1234
    // is the one in the book's address.
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/down/1234.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

TEST_F(XuanshuTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    const DownloadResult result = adapter()->download(folder_path(), book()); // no route: 404
    EXPECT_FALSE(result.ok);
    // The user's message gives the bare status number after the title, while the log line has its
    // own wording. Both are compared as fixed text.
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
}

} // namespace
