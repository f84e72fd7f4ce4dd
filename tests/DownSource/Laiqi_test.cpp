/*
 * Tests the Laiqi adapter in two ways. The parameterised suites and a few fixture tests parse HTML
 * fixtures and call its reading methods directly, with no request sent. The rest go through
 * adapter() against a local test server and compare answers, saved files, sink messages and the
 * recorded requests. The fixture's SetUp routes a complete book of three chapters, and a test
 * routes a path again when it needs a different answer. Since requests and sink texts pile up over
 * a test, the loops clear what they compare before each pass.
 */
#include "DownSource/Laiqi.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Written as code points because a no-break space looks like a blank in the source. The reading
// text keeps these four, while saved_chapter() has plain blanks in their place.
const QString kNbsp4 = QString(4, QChar(0x00A0));
const QString kIndex = QStringLiteral("/shu/1234_index.html");

// The reading-window text of chapter 2 once the site's notes are gone.
QString cleaned_text() {
    // The markup is part of the expected value: the reading text stays HTML, down to the closing
    // tags after the second paragraph. A change to chapter.html's wording has to be repeated here
    // and in saved_chapter().
    return QStringLiteral("<div id=\"content\" >") + kNbsp4 +
           QStringLiteral("第2章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。<br/><br/>") + kNbsp4 +
           QStringLiteral("第二段，少年背起行囊，向着远方的归途走去。<br/><br/></div></br>");
}

// A chapter as the newest-chapters file holds it.
QString saved_chapter(int n) {
    // One arg() call fills all three %1 marks, since QString::arg replaces each occurrence of the
    // lowest-numbered mark. The leading newline belongs to the chapter, so chapters can be joined
    // by plain concatenation.
    return QStringLiteral("\n第%1章 标题%1\n\n    第%1章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n\n"
                          "    第二段，少年背起行囊，向着远方的归途走去。\n")
        .arg(n);
}

QByteArray utf8_book() {
    QString text;
    // The limit counts UTF-16 units, not bytes. The Chinese characters take three bytes each in
    // UTF-8, so the returned array is well over 2000 bytes long.
    for (int line = 1; text.size() < 2000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\n").arg(line);
    return text.toUtf8();
}

// Serves book 1234 with its index page, cover and chapters 1 to 3. The book's own address,
// /shu/1234.html, has no route here, so the whole-book tests add one that answers with the
// download page.
class LaiqiTest : public test_support::SiteTest {
protected:
    LaiqiTest() : SiteTest(QStringLiteral("Laiqi"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        server.route(kIndex, site_file(QStringLiteral("index.html")));
        server.route(QStringLiteral("/uploads/allimg/1234.jpg"),
                     Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/shu/1234/%1.html").arg(n), Answer::bytes(chapter_page(n, 3)));
    }

    // A UTF-8 fixture page with the fills made.
    QByteArray page(const QString& name, const Fills& fills = {}) const {
        // Fills run in order and replace each occurrence, so a later fill sees the result of an
        // earlier one. A fill whose text is not on the page changes nothing and gives no warning:
        // after rewording a fixture, check the cases that search for the old words.
        QString text = QString::fromUtf8(site_bytes(name));
        for (const auto& [from, to] : fills)
            text.replace(from, to);
        return text.toUtf8();
    }
    // A chapter page of book 1234 numbered n of last; the first and the last link back to the index page.
    QByteArray chapter_page(int n, int last, const Fills& more = {}) const {
        const Fills fills{
            {QStringLiteral("{n}"), QString::number(n)},
            {QStringLiteral("{prev}"), n > 1 ? QStringLiteral("/shu/1234/%1.html").arg(n - 1) : kIndex},
            {QStringLiteral("{next}"), n < last ? QStringLiteral("/shu/1234/%1.html").arg(n + 1) : kIndex}};
        // The caller's fills come after the placeholders, so they must match the finished page,
        // for example a real chapter number and not {n}.
        return page(QStringLiteral("chapter.html"), fills + more);
    }
    // Fails the test unless the path was asked for exactly once since the last clear_requests().
    // With no request at all, value(0) gives a default-made one, so the test reports the count and
    // goes on instead of reading past the list.
    QString referer_of(const QString& path) const {
        const QList<RecordedRequest> requests = server.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0).header(QStringLiteral("Referer"));
    }

    // The address names /shu/1234.html, yet the book is read from /shu/1234_index.html. The
    // request tests below rely on the adapter deriving the second from the first.
    const BookRef book{QStringLiteral("/shu/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("来奇网")};
};

// ---- reading the pages --------------------------------------------------------------------------------------

struct SearchPageCase {
    const char* name;
    Fills fills; // made on search.html
    // Counts the hits left in the answer when reading stops, whether it ended normally or by an
    // exception.
    int hits;
    bool fails; // the reading ends in a failure after the hits before it
};

class LaiqiSearchPage : public LaiqiTest, public ::testing::WithParamInterface<SearchPageCase> {};

TEST_P(LaiqiSearchPage, ReadsTheResultList) {
    const SearchPageCase& c = GetParam();
    const std::unique_ptr<Laiqi> site = adapter_as<Laiqi>();
    ASSERT_TRUE(site);
    // Declared outside the try block so that rows added before an exception can still be counted.
    SearchAnswer answer;
    bool failed = false;
    try {
        site->read_results(Page::parse(QString::fromUtf8(page(QStringLiteral("search.html"), c.fills))), answer);
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    // Holds in the failing and the empty cases too: read_results() leaves an empty hit list, and
    // it is search() that turns an empty result into a message.
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), c.hits);
    // Two hits mean the untouched fixture, so both are compared in full. The second checks that
    // the slash and colon in the title and the blank inside the author's name survive reading.
    if (c.hits == 2) {
        EXPECT_EQ(answer.hits(),
                  (SearchHits{{QStringLiteral("/shu/1234.html"), QStringLiteral("来奇网"), QStringLiteral("星河尽头"),
                               QString(), QStringLiteral("吴小舟"), QString(), QString(), QString()},
                              {QStringLiteral("/shu/88.html"), QStringLiteral("来奇网"), QStringLiteral("星河/归:途"),
                               QString(), QStringLiteral("李 白"), QString(), QString(), QString()}}));
    } else if (c.hits == 1) {
        EXPECT_EQ(answer.hits().first().title, QStringLiteral("星河尽头"));
    }
}

// Rows are read in order and the first bad one ends the reading: with the first author's brackets
// gone no hit remains, with the second's gone one does. A list without rows is a normal empty
// result, but a page without the list is a failure. Googletest needs the case names to be unique
// and free of blanks and punctuation, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Pages, LaiqiSearchPage,
    ::testing::Values(SearchPageCase{"AsServed", {}, 2, false},
                      SearchPageCase{"FirstAuthorWithoutBrackets",
                                     {{QStringLiteral("作者：[吴小舟] 分类：[科幻灵异]"),
                                       QStringLiteral("作者：吴小舟 分类：科幻灵异")}},
                                     0,
                                     true},
                      SearchPageCase{"SecondAuthorWithoutBrackets",
                                     {{QStringLiteral("作者：[李 白] 分类：[武侠仙侠]"),
                                       QStringLiteral("作者：李 白 分类：武侠仙侠")}},
                                     1,
                                     true},
                      SearchPageCase{"NoRows", {{QStringLiteral("<li>"), QStringLiteral("<p>")}}, 0, false},
                      SearchPageCase{
                          "NoResultList", {{QStringLiteral("resultlist"), QStringLiteral("list")}}, 0, true}),
    ByName());

TEST_F(LaiqiTest, ReadsTheIndexPage) {
    const std::unique_ptr<Laiqi> site = adapter_as<Laiqi>();
    ASSERT_TRUE(site);
    const Page index = Page::parse(QString::fromUtf8(site_bytes(QStringLiteral("index.html"))));
    const BookInfo info = site->book_info(index, book);
    EXPECT_EQ(info.source, QStringLiteral("来奇网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    // The cover comes back as a full address, while the book and chapter links stay paths on the
    // site.
    EXPECT_EQ(info.cover_url, base() + QStringLiteral("/uploads/allimg/1234.jpg"));
    EXPECT_EQ(info.book_url, QStringLiteral("/shu/1234.html"));
    // The whole list, not the newest few above it.
    const ChapterEntries whole{{QStringLiteral("/shu/1234/1.html"), QStringLiteral("第1章 标题1")},
                               {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 标题2")},
                               {QStringLiteral("/shu/1234/3.html"), QStringLiteral("第3章 标题3")}};
    EXPECT_EQ(info.chapters, whole);

    // Called without an adapter object, as index_entries() is static. A page whose list is empty
    // must give an empty result here and not throw; the newest-chapters test further down depends
    // on that for its message.
    const QList<TakenChapter> entries = Laiqi::index_entries(index);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.first().href, QStringLiteral("/shu/1234/1.html"));
    EXPECT_EQ(entries.last().title, QStringLiteral("第3章 标题3"));
    EXPECT_TRUE(
        Laiqi::index_entries(Page::parse(QString::fromUtf8(site_bytes(QStringLiteral("index_empty.html"))))).isEmpty());
}

struct ChapterPageCase {
    const char* name;
    int n;
    Fills fills;          // made on the chapter page
    // An empty string is different from nullptr: the page reads well but has no neighbour on that
    // side. When this is nullptr, next is not looked at.
    const char* previous; // nullptr: the page fails to read
    const char* next;
};

class LaiqiChapterPage : public LaiqiTest, public ::testing::WithParamInterface<ChapterPageCase> {};

TEST_P(LaiqiChapterPage, ReadsTheTextAndTheNeighbours) {
    const ChapterPageCase& c = GetParam();
    const std::unique_ptr<Laiqi> site = adapter_as<Laiqi>();
    ASSERT_TRUE(site);
    // The link is handed in by the caller and must come back unchanged in chapter.link, along with
    // the source name.
    const QString link = QStringLiteral("/shu/1234/%1.html").arg(c.n);
    const Page page = Page::parse(QString::fromUtf8(chapter_page(c.n, 3, c.fills)));
    if (!c.previous) {
        // The page is parsed before this check, so the exception has to come from chapter_page()
        // itself.
        EXPECT_ANY_THROW(site->chapter_page(page, {QStringLiteral("来奇网"), link, {}}));
        return;
    }
    const ChapterPage chapter = site->chapter_page(page, {QStringLiteral("来奇网"), link, {}});
    EXPECT_EQ(chapter.previous, QString::fromUtf8(c.previous));
    EXPECT_EQ(chapter.next, QString::fromUtf8(c.next));
    EXPECT_EQ(chapter.title, QStringLiteral("第%1章 标题%1").arg(c.n));
    EXPECT_EQ(chapter.link, link);
    EXPECT_EQ(chapter.source, QStringLiteral("来奇网"));
    // cleaned_text() is written for chapter 2, so the other chapters are checked by title and
    // neighbours alone.
    if (c.n == 2) {
        EXPECT_EQ(chapter.text, cleaned_text());
    }
}

// Must equal the tip in chapter.html character for character. Otherwise the fill in WithoutTheTip
// finds nothing, and that case quietly repeats Middle.
const QString kTip =
    QStringLiteral("<div id=\"content_tip\">温馨提示：按 回车[Enter]键 返回书目，按 ←键 返回上一页。</div>");

// WithoutTheTip expects the same text as Middle, so removing the tip must not depend on its being
// there. In OtherWords the link still points to chapter 3, but with the arrow moved behind the
// words the next neighbour is empty. NoLineBreakAtAll takes out each <br/>, and the reading
// throws.
INSTANTIATE_TEST_SUITE_P(
    Pages, LaiqiChapterPage,
    ::testing::Values(
        ChapterPageCase{"Middle", 2, {}, "/shu/1234/1.html", "/shu/1234/3.html"},
        // The way back to the index is no chapter.
        ChapterPageCase{"First", 1, {}, "", "/shu/1234/2.html"}, ChapterPageCase{"Last", 3, {}, "/shu/1234/2.html", ""},
        ChapterPageCase{"WithoutTheTip", 2, {{kTip, QString()}}, "/shu/1234/1.html", "/shu/1234/3.html"},
        // A neighbour counts only for its exact words.
        ChapterPageCase{
            "OtherWords", 2, {{QStringLiteral("→ 下一章"), QStringLiteral("下一章 →")}}, "/shu/1234/1.html", ""},
        ChapterPageCase{"NoLineBreakAtAll", 2, {{QStringLiteral("<br/>"), QString()}}, nullptr, nullptr}),
    ByName());

TEST_F(LaiqiTest, SavesAChapterUpToItsLastLineBreak) {
    const std::unique_ptr<Laiqi> site = adapter_as<Laiqi>();
    ASSERT_TRUE(site);
    // The entry's title differs on purpose from the page's own, 第2章 标题2, to show which one ends up
    // where: the title line in the file comes from the page, done_name from the entry.
    const auto saved = site->saved_chapter(Page::parse(QString::fromUtf8(chapter_page(2, 3))),
                                           {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 列表标题")});
    // Puts the parts together in the order the file has them. On the page the second paragraph
    // ends with two line breaks; in the file a single newline is left after it.
    EXPECT_EQ("\n" + saved.title_line + "\n\n" + saved.text + saved.closing, saved_chapter(2));
    EXPECT_EQ(saved.done_name, QStringLiteral("第2章 列表标题")); // the entry's title
}

struct DownloadLinkCase {
    const char* name;
    Fills fills;      // made on down.html
    const char* link; // nullptr: no link
};

class LaiqiDownloadLink : public LaiqiTest, public ::testing::WithParamInterface<DownloadLinkCase> {};

// The download page is read as written (plain parser): the link is in the twelfth script's get_down_url call.
TEST_P(LaiqiDownloadLink, ReadsTheTwelfthScript) {
    const DownloadLinkCase& c = GetParam();
    // parse_plain() is used here where the other pages go through parse(), because the link stands
    // in script text and the scripts have to be counted as the page has them.
    const Page down = Page::parse_plain(QString::fromUtf8(page(QStringLiteral("down.html"), c.fills)));
    if (!c.link) {
        EXPECT_ANY_THROW(Laiqi::download_link(down));
        return;
    }
    EXPECT_EQ(Laiqi::download_link(down), QString::fromUtf8(c.link));
}

// The call is found by position. Taking out one script moves it off the twelfth place, and taking
// out two leaves fewer than twelve; both must throw, as must a call with one argument or an empty
// link. A path and a full address are returned as written, so completing a path is left to
// download().
INSTANTIATE_TEST_SUITE_P(
    Pages, LaiqiDownloadLink,
    ::testing::Values(DownloadLinkCase{"APath",
                                       {{QStringLiteral("{link}"), QStringLiteral("/down/txt/1234.txt")}},
                                       "/down/txt/1234.txt"},
                      DownloadLinkCase{"AnAddress",
                                       {{QStringLiteral("{link}"), QStringLiteral("http://files.example/1234.txt")}},
                                       "http://files.example/1234.txt"},
                      DownloadLinkCase{"TheCallIsNotTheTwelfthScript",
                                       {{QStringLiteral("<script>show_down_tip();</script>"), QString()}},
                                       nullptr},
                      DownloadLinkCase{"FewerThanTwelveScripts",
                                       {{QStringLiteral("<script>show_down_tip();</script>"), QString()},
                                        {QStringLiteral("<script>tj();</script>"), QString()}},
                                       nullptr},
                      DownloadLinkCase{"TheCallNamesNoLink",
                                       {{QStringLiteral("'1234','{link}'"), QStringLiteral("'1234'")}},
                                       nullptr},
                      DownloadLinkCase{"TheCallsLinkIsEmpty", {{QStringLiteral("{link}"), QString()}}, nullptr}),
    ByName());

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(LaiqiTest, SearchPostsTheFormAsQueryWhateverPageIsWanted) {
    server.route(QStringLiteral("/plus/search.php"), site_file(QStringLiteral("search.html")));
    // The site's search has no pages here: whichever page is asked for, the same request goes out
    // and the last page is 1. The extra value passed in neither reaches the request nor comes back
    // in extras.
    for (int page : {0, 1, 3}) {
        // Without this the second pass would find two recorded requests and fail the count below.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        // The form travels in the query although the method is POST, so the body stays empty while
        // the form content type is still sent. The keyword is percent-encoded UTF-8: 星 is E6 98 9F
        // and 河 is E6 B2 B3.
        EXPECT_EQ(request.target(), QStringLiteral("/plus/search.php?kwtype=0&searchkey=%E6%98%9F%E6%B2%B3"));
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

TEST_F(LaiqiTest, AnAuthorWithoutBracketsFailsTheSearch) {
    server.route(QStringLiteral("/plus/search.php"),
                 Answer::bytes(page(QStringLiteral("search.html"), {{QStringLiteral("作者：[吴小舟] 分类：[科幻灵异]"),
                                                                     QStringLiteral("作者：吴小舟 分类：科幻灵异")}})));
    // Set up before the search so that it sees the lines the search logs.
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    // A failed reading gives an empty hit list and a log line, not the message for a search
    // without results. The caller can therefore tell the two apart, as the next test shows.
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(LaiqiTest, AnEmptyResultListIsNoHit) {
    // The list is present but has no rows. Without the list itself the page would count as a
    // failed reading, as in the NoResultList case.
    server.route(
        QStringLiteral("/plus/search.php"),
        Answer::bytes(QStringLiteral("<html><body><div class=\"inner\">搜索结果：没有找到相关的小说，"
                                     "请换一个关键词再试试。</div><ul class=\"resultlist\"></ul></body></html>")
                          .toUtf8()));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(LaiqiTest, BookInformationFromTheIndexPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    EXPECT_EQ(answer->info.value().title, QStringLiteral("星河尽头"));
    EXPECT_EQ(answer->info.value().chapters.size(), 3);
    EXPECT_EQ(answer->cover, cover_bytes());

    // The index page must come first, since the cover's address is read from it. The index is
    // asked for with the book's address as Referer, and the cover with the index's.
    EXPECT_EQ(targets(), (QStringList{kIndex, QStringLiteral("/uploads/allimg/1234.jpg")}));
    EXPECT_EQ(referer_of(kIndex), base() + QStringLiteral("/shu/1234.html"));
    const RecordedRequest cover = server.requests_to(QStringLiteral("/uploads/allimg/1234.jpg")).value(0);
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + kIndex);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host());
}

TEST_F(LaiqiTest, TheCoverCountsWhateverItsStatusAndItsFailureLeavesTheBook) {
    // The cover's bytes are taken even with status 404, unlike a chapter or the whole book, where
    // another status than 200 is reported as a failure.
    server.route(QStringLiteral("/uploads/allimg/1234.jpg"), Answer::status(404, cover_bytes()));
    std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, cover_bytes());

    server.route(QStringLiteral("/uploads/allimg/1234.jpg"), Answer::bytes(cover_bytes()).as_cut_after(4));
    // Reads the same book again with the new cover route. The cover is now empty, but the book
    // information must still be good: a cover that fails to load may not fail the book.
    answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_FALSE(answer->cover.has_value());
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(LaiqiTest, AChapterIsAskedForWithItsIndexAsReferer) {
    for (int n : {1, 2, 3}) {
        server.clear_requests();
        const QString link = QStringLiteral("/shu/1234/%1.html").arg(n);
        const auto answer = adapter()->read_content({QStringLiteral("来奇网"), link, {}});
        ASSERT_TRUE(answer && answer->ok()) << n << ": " << answer->error().toStdString();
        EXPECT_EQ(answer->value().title, QStringLiteral("第%1章 标题%1").arg(n));
        if (n == 2) {
            EXPECT_EQ(answer->value().text, cleaned_text());
        }
        // The index page is named as Referer without being fetched. Its address is worked out from
        // the link: /shu/1234/2.html gives /shu/1234_index.html.
        EXPECT_EQ(targets(), QStringList{link});
        EXPECT_EQ(referer_of(link), base() + kIndex);
    }
}

TEST_F(LaiqiTest, AChapterWithoutALineBreakFails) {
    server.route(QStringLiteral("/shu/1234/2.html"),
                 Answer::bytes(chapter_page(2, 3, {{QStringLiteral("<br/>"), QString()}})));
    const auto answer = adapter()->read_content({QStringLiteral("来奇网"), QStringLiteral("/shu/1234/2.html"), {}});
    // The answer exists but holds an error, so the exception from chapter_page() has been caught
    // inside read_content().
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(LaiqiTest, NewestChaptersFromTheIndexPageOldestFirst) {
    // The site lists three chapters. Asking for 2 starts at 3 - 2 + 1 = 2; asking for 5 is more
    // than there are, so it starts at 1.
    const struct {
        int chapter;
        int first;
    } cases[] = {{2, 2}, {5, 1}};
    for (const auto& c : cases) {
        sinks.texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, c.chapter);
        ASSERT_TRUE(result.ok) << c.chapter;
        QString expected;
        for (int n = c.first; n <= 3; ++n)
            expected += saved_chapter(n);
        // The file name carries the number asked for, so the file named for 5 chapters holds
        // three.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter)), expected);
        // The size is in UTF-8 bytes, whereas QString::size() counts UTF-16 units, hence the
        // conversion.
        EXPECT_EQ(result.size, expected.toUtf8().size());
        EXPECT_EQ(result.cover, cover_bytes());
        EXPECT_EQ(sinks.texts.last(), QStringLiteral("第3章 标题3下载完成"));
        EXPECT_TRUE(sinks.errors.isEmpty());
    }
}

TEST_F(LaiqiTest, NewestChaptersRequestsAndPauses) {
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book, 2).ok);

    EXPECT_EQ(targets(), (QStringList{kIndex, QStringLiteral("/uploads/allimg/1234.jpg"),
                                      QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/3.html")}));
    const QString index = base() + kIndex;
    // Here the index page is asked for with the search page as Referer, whereas read_online() and
    // download() send the book's address.
    EXPECT_EQ(referer_of(kIndex), base() + QStringLiteral("/plus/search.php"));
    EXPECT_EQ(referer_of(QStringLiteral("/uploads/allimg/1234.jpg")), index);
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234/2.html")), index);
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234/3.html")), index);
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 2); // one after every chapter
    for (int pause : pauses)
        EXPECT_LE(pause, 500);
}

TEST_F(LaiqiTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/shu/1234/2.html"), Answer::status(500));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 3);
    ASSERT_TRUE(result.ok);
    // Each chapter reports its own outcome in list order. The failed one is named from the index
    // entry, since its page was never read.
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第1章 标题1下载完成"),
                                        QStringLiteral("第2章 标题2下载失败：status_code=500"),
                                        QStringLiteral("第3章 标题3下载完成")}));
    // The skipped chapter leaves no gap or mark in the file, and the result above still counts as
    // ok.
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), saved_chapter(1) + saved_chapter(3));
}

TEST_F(LaiqiTest, AnEmptyChapterListHasNoChapters) {
    server.route(kIndex, site_file(QStringLiteral("index_empty.html")));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book, 5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(LaiqiTest, WholeBookFromTheLinkInTheTwelfthScript) {
    const QByteArray text = utf8_book();
    server.route(QStringLiteral("/files/1234.txt"), Answer::bytes(text, QStringLiteral("text/plain")));
    // The link leads to a redirect, so the test also covers following it: both addresses must
    // appear in the requests.
    server.route(QStringLiteral("/down/txt/1234.txt"), Answer::redirect(QStringLiteral("/files/1234.txt")));
    const struct {
        const char* name;
        QString link;
    } cases[] = {
        {"absolute", base() + QStringLiteral("/down/txt/1234.txt")},
        {"a path on the site", QStringLiteral("/down/txt/1234.txt")},
    };
    for (const auto& c : cases) {
        // The book's own address serves as the download page. It is routed anew in each pass
        // because the link is written into the page.
        server.route(QStringLiteral("/shu/1234.html"),
                     Answer::bytes(page(QStringLiteral("down.html"), {{QStringLiteral("{link}"), c.link}})));
        server.clear_requests();
        LogCapture log;
        const DownloadResult result = adapter()->download(folder_path(), book);

        ASSERT_TRUE(result.ok) << c.name << ": " << sinks.errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), text);
        EXPECT_EQ(result.bytes, text.size());
        EXPECT_FALSE(result.charset.has_value());
        EXPECT_EQ(result.cover, cover_bytes());
        // The log shows the link as the page has it, before a path is completed with the site's
        // address.
        EXPECT_TRUE(log.contains(QStringLiteral("--->解析的URL：") + c.link)) << c.name;

        // Index and cover are fetched before the download page, so result.cover is filled from the
        // same call. The redirect target comes last.
        EXPECT_EQ(targets(),
                  (QStringList{kIndex, QStringLiteral("/uploads/allimg/1234.jpg"), QStringLiteral("/shu/1234.html"),
                               QStringLiteral("/down/txt/1234.txt"), QStringLiteral("/files/1234.txt")}));
        EXPECT_EQ(referer_of(kIndex), base() + QStringLiteral("/shu/1234.html"));
        EXPECT_EQ(referer_of(QStringLiteral("/shu/1234.html")), base() + QStringLiteral("/plus/search.php"));
        EXPECT_EQ(referer_of(QStringLiteral("/down/txt/1234.txt")), base() + QStringLiteral("/shu/1234.html"));
        // One pause per pass. The second pass also finds one, so take_pauses() has to empty its
        // record when read.
        EXPECT_EQ(test_support::take_pauses().size(), 1);
    }
}

TEST_F(LaiqiTest, ADownloadPageWithoutTheLinkFails) {
    server.route(QStringLiteral("/shu/1234.html"),
                 Answer::bytes(page(QStringLiteral("down.html"),
                                    {{QStringLiteral("<script>show_down_tip();</script>"), QString()}})));
    const DownloadResult result = adapter()->download(folder_path(), book);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
    // Nothing is requested after the download page, and the folder stays empty: the link must be
    // known before a file is made.
    EXPECT_EQ(targets().last(), QStringLiteral("/shu/1234.html"));
    EXPECT_TRUE(QDir(folder_path()).isEmpty());
}

TEST_F(LaiqiTest, ARefusedBookNamesTheStatus) {
    server.route(
        QStringLiteral("/shu/1234.html"),
        Answer::bytes(page(QStringLiteral("down.html"), {{QStringLiteral("{link}"), QStringLiteral("/gone.txt")}})));
    server.route(QStringLiteral("/gone.txt"), Answer::status(404));
    const DownloadResult result = adapter()->download(folder_path(), book);
    EXPECT_FALSE(result.ok);
    // A refused file is reported as 失败 with its status, while an exception, as in the test above,
    // is reported as 异常 with its text.
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
}

} // namespace
