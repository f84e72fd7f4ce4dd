/*
 * Runs the Cxs adapter against two local fixture servers, one answering the search and one holding
 * the book page, the cover and the chapters. ServedPage yields both the markup a chapter page is
 * served with and the text expected back, so the servers' content and the expectations come from
 * the same numbers. CxsTest sets up the routes before each test; a test that needs another answer
 * replaces a route before it calls the adapter. The first tests feed pages straight to the
 * adapter's reading functions, the later ones go through search, read_online, read_content and
 * latest_download and also check the requests the servers recorded.
 */
#include "OnLineSource/Cxs.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

const int kLast = 12; // the book's last chapter; chapter 11 runs over two pages

// One page of a chapter of book 1234: its text comes in two parts, the second written by a script.
struct ServedPage {
    int n;
    int page;
    bool more() const { return n == 11 && page == 1; }
    // The first page carries no page number: {11, 1} gives /book/1234/11.html and {11, 2} gives
    // /book/1234/11_2.html.
    QString path() const {
        return page == 1 ? QStringLiteral("/book/1234/%1.html").arg(n)
                         : QStringLiteral("/book/1234/%1_%2.html").arg(n).arg(page);
    }
    // The heading names the page count of a chapter, except on the last.
    QString heading() const {
        // {10, 1} ends in (1/1) and {11, 2} in (2/2), while chapter 12 has no bracket at all. The
        // reading code therefore has to cut the title at a bracket that may be absent.
        const int pages = n == 11 ? 2 : 1;
        return n == kLast ? QStringLiteral("第%1章 标题%1").arg(n)
                          : QStringLiteral("第%1章 标题%1(%2/%3)").arg(n).arg(page).arg(pages);
    }
    // The chapter and page number in this part are what tell one page's text from another's; the
    // lower part is the same on every page.
    QString upper() const { return QStringLiteral("<p>第%1章第%2页，星河在港口的尽头闪烁。</p>").arg(n).arg(page); }
    QString lower() const { return QStringLiteral("<p>少年背起行囊走向归途。</p>"); }
    // The piece as the adapter returns it: both parts joined in reading order, each paragraph
    // indented by two &nbsp; and the whole closed by </br>. The sentences are written out again
    // here, so a change to upper() or lower() has to be repeated here and in saved().
    QString read_piece() const {
        return QStringLiteral(
                   "<p>&nbsp;&nbsp;第%1章第%2页，星河在港口的尽头闪烁。</p><p>&nbsp;&nbsp;少年背起行囊走向归途。</"
                   "p></br>")
            .arg(n)
            .arg(page);
    }
    // The same piece as it stands in a downloaded file: no tags, and a blank line after each
    // paragraph.
    QString saved() const {
        return QStringLiteral("   第%1章第%2页，星河在港口的尽头闪烁。\n\n   少年背起行囊走向归途。\n\n")
            .arg(n)
            .arg(page);
    }
};

class CxsTest : public test_support::SiteTest {
protected:
    CxsTest() : SiteTest(QStringLiteral("Cxs"), {QStringLiteral("url"), QStringLiteral("mobile_url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The search address gets a server of its own, so the recorded requests show which of the
        // two addresses the adapter used.
        test_support::point_source(QStringLiteral("Cxs"), QStringLiteral("mobile_url"), mobile.base_url());
        mobile.route(QStringLiteral("/s.php"), site_file(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book.html")));
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= kLast; ++n)
            server.route(ServedPage{n, 1}.path(), Answer::bytes(chapter_page({n, 1})));
        // The loop above covers page 1 of each chapter; only chapter 11 has a second page to add.
        server.route(ServedPage{11, 2}.path(), Answer::bytes(chapter_page({11, 2})));
    }

    // The addresses are filled in at the call because they depend on the base address of the
    // running server.
    Answer page(const QString& name) const {
        return Answer::bytes(site_gbk_page(
            name, {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), base() + "/cover/1234.jpg"}}));
    }
    // Builds the links that chain the pages together: 10.html leads to 11.html, that to 11_2.html,
    // that to 12.html, and 12.html back to the book page. Going back, 11_2.html leads to 11.html
    // and 1.html to the book page. The link texts change with the target: they speak of a page
    // within a chapter and of a chapter otherwise.
    QByteArray chapter_page(const ServedPage& served, const Fills& more = {}) const {
        const bool first = served.page == 1;
        QString next = served.n < kLast ? ServedPage{served.n + 1, 1}.path() : QStringLiteral("/book/1234/");
        // Inside a chapter the next link must lead to its second page, so this overrides the next
        // chapter chosen above.
        if (served.more())
            next = (ServedPage{11, 2}).path();
        const Fills fills{
            {QStringLiteral("{heading}"), served.heading()},
            {QStringLiteral("{upper}"), served.upper()},
            {QStringLiteral("{lower}"), served.lower()},
            {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
            {QStringLiteral("{prev}"), first && served.n > 1 ? ServedPage{served.n - 1, 1}.path()
                                       : first               ? QStringLiteral("/book/1234/")
                                                             : ServedPage{served.n, 1}.path()},
            {QStringLiteral("{next_text}"), served.more() ? QStringLiteral("下一页") : QStringLiteral("下一章")},
            {QStringLiteral("{next}"), next}};
        return site_gbk_page(QStringLiteral("chapter.html"), more + fills);
    }
    BookRef book() const {
        return {QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("三尺小说网")};
    }
    // An empty path stays empty, so that "no link" in the case tables does not turn into the
    // address of the server's root.
    QString on_base(const QString& path) const { return path.isEmpty() ? path : base() + path; }

    FixtureServer mobile;
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(CxsTest, SearchRowsGiveTitleAddressAndAuthor) {
    const Page results = site_page(QStringLiteral("search.html"));
    SearchHits hits;
    for (const Node& row : Cxs::result_rows(results))
        hits.append(Cxs::found_book(row, SearchHit{}));
    // The addresses stay relative, as the rows give them, and the space inside the second author's
    // name is kept. Fields the row does not supply keep the defaults of the empty SearchHit passed
    // in.
    EXPECT_EQ(
        hits,
        (SearchHits{
            {QStringLiteral("/book/1234/"), {}, QStringLiteral("星河尽头"), {}, QStringLiteral("吴小舟"), {}, {}, {}},
            {QStringLiteral("/book/88/"), {}, QStringLiteral("星河归途"), {}, QStringLiteral("李 白"), {}, {}, {}}}));
    // A page without results and a page of quite another kind both give an empty list, not a
    // failure.
    EXPECT_TRUE(Cxs::result_rows(site_page(QStringLiteral("search_none.html"))).empty());
    EXPECT_TRUE(Cxs::result_rows(page_of("<html><body>维护中</body></html>")).empty());
}

TEST_F(CxsTest, TheScriptPartIsTheStringOfTheFirstOneLineAssignment) {
    // The cases also vary the spacing around the equals sign, which must not matter. Where no
    // quoted string is assigned, the result is empty.
    const struct {
        const char* name;
        const char* text;
        const char* part;
    } cases[] = {
        {"one line", "<script>a.innerHTML = \"<p>x</p>\";</script>", "<p>x</p>"},
        // The dot stops at line ends: an assignment over two lines is passed over for the next one.
        {"over lines first", "<script>b = document.body.innerHTML\n</script><script>c.innerHTML=\"y\";</script>", "y"},
        {"no quotes", "<script>a.innerHTML = b;</script>", ""},
        {"none", "<p>innerHTML</p>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cxs::script_part(QString::fromUtf8(c.text)), QString::fromUtf8(c.part)) << c.name;
}

TEST_F(CxsTest, ChapterPagesGiveTheirPieceTitleAndMoves) {
    const auto cxs = adapter_as<Cxs>();
    // Empty strings mean that the page offers no such move. On 11.html the next link stays inside
    // the chapter, so it counts as next_page and next is empty; on 11_2.html the link back leads
    // to the same chapter, so previous is empty.
    const struct {
        const char* name;
        ServedPage page;
        const char* title;
        const char* previous;
        const char* next;
        const char* next_page;
    } cases[] = {
        {"first", {1, 1}, "第1章 标题1", "", "/book/1234/2.html", ""},
        {"a page with more", {11, 1}, "第11章 标题11", "/book/1234/10.html", "", "/book/1234/11_2.html"},
        {"its later page", {11, 2}, "第11章 标题11", "", "/book/1234/12.html", ""},
        // The last chapter's next link leads to the list: no next chapter, no failure; a heading without "(".
        {"the last", {kLast, 1}, "第12章 标题12", "/book/1234/11.html", "", ""},
    };
    for (const auto& c : cases) {
        const Page page = page_of(chapter_page(c.page));
        const ReadingPage read = cxs->reading_page(page);
        EXPECT_EQ(read.text, c.page.read_piece()) << c.name;
        EXPECT_EQ(read.title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(read.previous, on_base(QString::fromUtf8(c.previous))) << c.name;
        EXPECT_EQ(read.next, on_base(QString::fromUtf8(c.next))) << c.name;
        EXPECT_EQ(read.next_page, on_base(QString::fromUtf8(c.next_page))) << c.name;
        // The separate lookup has to agree with reading_page, also when there is no further page.
        EXPECT_EQ(cxs->next_page_address(page), on_base(QString::fromUtf8(c.next_page))) << c.name;
    }
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(CxsTest, SearchPostsTheGb2312NameToTheMobileAddress) {
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(mobile.requests().size(), 1);
    const RecordedRequest request = mobile.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.target(), QStringLiteral("/s.php"));
    // The name is percent-encoded from its GB2312 bytes, D0 C7 for the first character and BA D3
    // for the second; UTF-8 would give three bytes each. The submit field is sent although it is
    // empty.
    EXPECT_EQ(request.body, QByteArrayLiteral("s=%D0%C7%BA%D3&submit="));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.header(QStringLiteral("Referer")), mobile.base_url() + QStringLiteral("/"));
    EXPECT_EQ(request.header(QStringLiteral("Host")), mobile.host());
    EXPECT_FALSE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.hits().first().source, QStringLiteral("三尺小说网"));
    EXPECT_EQ(answer.last, 1);
    EXPECT_FALSE(answer.extras.has_value());
}

TEST_F(CxsTest, SearchOutcomes) {
    mobile.route(QStringLiteral("/s.php"), site_file(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));

    // Forgets the search above, so that the empty list checked below speaks for the next search
    // alone.
    mobile.clear_requests();
    // The emoji has no GB2312 code, so the search ends with an empty hit list, not a message, and
    // sends nothing.
    answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(mobile.requests().isEmpty());

    // With no search address set, the answer is again an empty hit list, and the last log line
    // names the setting concerned.
    test_support::point_source(QStringLiteral("Cxs"), QStringLiteral("mobile_url"), QString());
    LogCapture log;
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(log.lines().last().contains(QStringLiteral("sources/Cxs_mobile_url")));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(CxsTest, BookInformationDropsTheNewestChaptersListedInFront) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("三尺小说网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("连载"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第12章 标题12"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。"));
    EXPECT_EQ(info.cover_url, base() + QStringLiteral("/cover/1234.jpg"));
    // The book address comes back relative, as it was passed in, whereas the cover and chapter
    // addresses are absolute.
    EXPECT_EQ(info.book_url, QStringLiteral("/book/1234/"));
    // The exact count matters: newest chapters left in from the front of the page would make the
    // list longer than 12 and shift the entry for chapter n away from index n - 1.
    ASSERT_EQ(info.chapters.size(), kLast);
    for (int n = 1; n <= kLast; ++n)
        EXPECT_EQ(info.chapters.at(n - 1),
                  (ChapterEntry{base() + (ServedPage{n, 1}).path(), QStringLiteral("第%1章 标题%1").arg(n)}));
    EXPECT_EQ(answer->cover, cover_bytes());

    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/")).first().header(QStringLiteral("Referer")),
              base() + QStringLiteral("/"));
    const RecordedRequest cover = server.requests_to(QStringLiteral("/cover/1234.jpg")).first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(CxsTest, ChapterTextJoinsThePagesOfAChapter) {
    // For a chapter of several pages, previous comes from its first page and next from its last,
    // since neither page of chapter 11 holds both.
    const struct {
        const char* name;
        QList<ServedPage> pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {"two pages", {{11, 1}, {11, 2}}, "/book/1234/10.html", "/book/1234/12.html"},
        {"the first", {{1, 1}}, "", "/book/1234/2.html"},
        {"the last", {{kLast, 1}}, "/book/1234/11.html", ""},
    };
    for (const auto& c : cases) {
        // The paths are compared as a whole list for each case, so requests of the case before
        // must be gone.
        server.clear_requests();
        const QString link = base() + c.pages.first().path();
        // The title passed in is only a placeholder; the one expected back is read from the page's
        // heading.
        const auto answer = adapter()->read_content({QStringLiteral("三尺小说网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        QStringList paths;
        // The pieces follow each other in page order with nothing put between them.
        for (const ServedPage& served : c.pages) {
            text += served.read_piece();
            paths << served.path();
        }
        EXPECT_EQ(page.text, text) << c.name;
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.pages.first().n)) << c.name;
        EXPECT_EQ(page.previous, on_base(QString::fromUtf8(c.previous))) << c.name;
        EXPECT_EQ(page.next, on_base(QString::fromUtf8(c.next))) << c.name;
        // The link remains that of the first page, even after a second one was read.
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), paths) << c.name;
        // The first Referer is the link without its file name, and no "/" after it.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234"));
        // Here each further page names the page before it as Referer: 11_2.html is asked for from
        // 11.html. The download below follows another rule.
        for (int p = 1; p < paths.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + paths.at(p - 1));
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(CxsTest, NewestChaptersWriteTheTitleBeforeTheFirstPageOnly) {
    // Of the 12 chapters, the newest three are 10, 11 and 12, written in reading order.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join(QLatin1Char('|')).toStdString();
    const QString expected = QStringLiteral("\n第10章 标题10\n\n") + (ServedPage{10, 1}).saved() +
                             QStringLiteral("\n第11章 标题11\n\n") + (ServedPage{11, 1}).saved() +
                             (ServedPage{11, 2}).saved() + QStringLiteral("\n第12章 标题12\n\n") +
                             (ServedPage{12, 1}).saved();
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size counts UTF-8 bytes, not characters, which differ widely for Chinese text.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    // One message is given for each page. A first page is reported by its plain title, a later one
    // by the full heading with its page count.
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第10章 标题10下载完成"), QStringLiteral("第11章 标题11下载完成"),
                           QStringLiteral("第11章 标题11(2/2)下载完成"), QStringLiteral("第12章 标题12下载完成")}));

    const QStringList expected_targets{QStringLiteral("/book/1234/"), QStringLiteral("/cover/1234.jpg"),
                                       (ServedPage{10, 1}).path(),    (ServedPage{11, 1}).path(),
                                       (ServedPage{11, 2}).path(),    (ServedPage{12, 1}).path()};
    EXPECT_EQ(targets(), expected_targets);
    // The first chapter is asked for from the book page, each later one from the chapter written before it; the
    // pages of one chapter share its Referer.
    const QStringList referers{base() + QStringLiteral("/book/1234/"), base() + (ServedPage{10, 1}).path(),
                               base() + (ServedPage{10, 1}).path(), base() + (ServedPage{11, 1}).path()};
    QStringList sent;
    // The first two requests are the book page and the cover, so the chapter pages start at index
    // 2. Chapter 12 names 11.html, the first page of the chapter before it, and not 11_2.html.
    for (const RecordedRequest& request : server.requests().mid(2))
        sent << request.header(QStringLiteral("Referer"));
    EXPECT_EQ(sent, referers);
    // Four chapter pages are fetched but only three pauses made: one for each chapter, none
    // between its pages.
    EXPECT_EQ(test_support::take_pauses().size(), 3);
}

TEST_F(CxsTest, NewestChaptersTakeWhatAShortListHoldsAndExactlyN) {
    // The chapter field is the number of chapters asked for, not a chapter's own number. Asking
    // for 2 of 12 starts at chapter 11; asking for 20 starts at 1, as the list holds no more.
    const struct {
        const char* name;
        int chapter;
        int first_written;
    } cases[] = {{"fewer than wanted", 20, 1}, {"exactly wanted", kLast, 1}, {"the newest", 2, 11}};
    for (const auto& c : cases) {
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.chapter).ok) << c.name;
        // The file name carries the number asked for, even when fewer chapters exist, so each case
        // writes a file of its own.
        const QString text = file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter));
        EXPECT_TRUE(text.startsWith(QStringLiteral("\n第%1章 标题%1\n\n").arg(c.first_written))) << c.name;
        EXPECT_TRUE(text.contains(ServedPage{kLast, 1}.saved())) << c.name;
    }
}

TEST_F(CxsTest, A404ChapterIsReportedOnceAndTheDownloadGoesOn) {
    // Replaces the route made in SetUp, so only the first page of chapter 11 is refused.
    server.route(ServedPage{11, 1}.path(), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第10章 标题10下载完成"),
                                        QStringLiteral("第11章 标题11下载失败：status_code=404"),
                                        QStringLiteral("第12章 标题12下载完成")}));
    // The address of the second page is read from the first, so after the refusal it cannot be
    // asked for.
    EXPECT_TRUE(server.requests_to(ServedPage{11, 2}.path()).isEmpty());
    // Nothing of chapter 11 is written, not even its title, since a title without text would look
    // like an empty chapter.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")),
              QStringLiteral("\n第10章 标题10\n\n") + (ServedPage{10, 1}).saved() +
                  QStringLiteral("\n第12章 标题12\n\n") + (ServedPage{12, 1}).saved());
    EXPECT_EQ(test_support::take_pauses().size(), 3); // the pause follows the refused chapter too
}

TEST_F(CxsTest, StopBeforeAChapterKeepsWhatWasWritten) {
    // The callback is handed over before the adapter exists, so it captures this pointer by
    // reference. The pointer must be set before the download starts, as the first finished page
    // already uses it.
    SourceAdapter* running = nullptr;
    const std::unique_ptr<SourceAdapter> cxs =
        adapter_with({{}, {}, [&running](const QString&) { running->stop = true; }}); // after the first page
    running = cxs.get();
    // A stopped download reports failure, yet the file keeps chapter 10 complete, and chapter 11
    // is never requested because the stop is noticed before it begins.
    EXPECT_FALSE(cxs->latest_download(folder_path(), book(), 3).ok);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")),
              QStringLiteral("\n第10章 标题10\n\n") + (ServedPage{10, 1}).saved());
    EXPECT_TRUE(server.requests_to(ServedPage{11, 1}.path()).isEmpty());
}

} // namespace
