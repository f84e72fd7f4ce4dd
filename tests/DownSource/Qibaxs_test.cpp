/*
 * Checks the Qibaxs adapter against a local test server, first by handing it parsed fixture pages
 * and then by running search, online reading and both kinds of download from end to end. SetUp
 * gives the server a full set of answers for book 2046, and a test that needs another answer sets
 * that route again before it calls the adapter. What was sent is read back from the server's
 * recorded requests, and the outcome from the returned results, the sinks and the written files.
 * The whole-book tests add a second server for the host that the site redirects to.
 */
#include "DownSource/Qibaxs.h"

#include "Adapter/Charset.h"
#include "Adapter/SafeFileName.h"
#include "Util/Util.h"
#include "com/Settings.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

const QString kListForm = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");
// The book's id followed by the key exactly as download_key reads it from the unchanged t.html,
// "&t=1711612800&sign=9f3ac1". If that fixture gets another key, this address has to change with
// it.
const QString kKeyedDownload = QStringLiteral("/download.aspx?bookid=2046&t=1711612800&sign=9f3ac1");

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    return Page::parse(decode_detected(gbk_bytes).value());
}

class QibaxsTest : public test_support::SiteTest {
protected:
    QibaxsTest() : SiteTest(QStringLiteral("Qibaxs"), {QStringLiteral("url")}) {}
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the settings, routes and clock
        // handled here lie within its lifetime.
        SiteTest::SetUp();
        settings().remove(QStringLiteral("sources/Qibaxs_visitor_id")); // the shipped id, unless a test sets one
        server.route(QStringLiteral("/search.aspx"), Answer::bytes(page(QStringLiteral("search.html"))));
        server.route(QStringLiteral("/x/2046/"), Answer::bytes(page(QStringLiteral("book.html"))));
        // This route names its method, because the chapter list is fetched with a POST while the
        // pages are fetched with a GET.
        server.route(QStringLiteral("POST"), QStringLiteral("/ashx/zj.ashx"),
                     Answer::bytes(page(QStringLiteral("zj.html"))));
        for (int n = 1; n <= 5; ++n)
            server.route(QStringLiteral("/x/2046/%1.htm").arg(n), Answer::bytes(chapter_page(n)));
        server.route(QStringLiteral("/t/2046/"), Answer::bytes(page(QStringLiteral("t.html"))));
        // The search cookie holds the current time down to the millisecond, so the clock must
        // stand still for a test to predict it. The 45 milliseconds also show the padding to three
        // digits.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30, 45)));
    }
    void TearDown() override {
        // The null time takes the fixed clock away again, so it does not carry over into tests
        // that run later.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    // A fixture page (GBK bytes) with its absolute addresses on the test server and the fills made.
    QByteArray page(const QString& name, const Fills& fills = {}) const {
        return site_gbk_page(name, fills + Fills{{QStringLiteral("{base}"), base()}});
    }
    // Chapter n of the book 2046; its previous link is the book's own address for the first chapter.
    QByteArray chapter_page(int n, const Fills& more = {}) const {
        const QString prev = n > 1 ? chapter_url(n - 1) : base() + QStringLiteral("/x/2046/");
        // Fills given by the caller stand ahead of the usual ones, and the neighbour cases depend
        // on that order: their {prev} or {next} must win over the link made here. For chapter 5
        // the usual next link is 6.htm, which SetUp does not route.
        return page(QStringLiteral("chapter.html"), more + Fills{{QStringLiteral("{n}"), QString::number(n)},
                                                                 {QStringLiteral("{prev}"), prev},
                                                                 {QStringLiteral("{next}"), chapter_url(n + 1)}});
    }
    QString chapter_url(int n) const { return base() + QStringLiteral("/x/2046/%1.htm").arg(n); }

    // Every request as its method and target.
    QStringList requests() const {
        // The list keeps the order in which the server recorded the requests, so comparing it
        // checks both the order and that nothing else was asked for.
        QStringList all;
        for (const RecordedRequest& request : server.requests())
            all << request.method + QLatin1Char(' ') + request.target();
        return all;
    }
    // Gives the first request to the path. If there was none, the failure is recorded here and an
    // empty request is returned, so the caller's own checks then fail too instead of reading past
    // the end.
    RecordedRequest request_to(const QString& path) const {
        const QList<RecordedRequest> requests = server.requests_to(path);
        EXPECT_FALSE(requests.isEmpty()) << path.toStdString();
        return requests.isEmpty() ? RecordedRequest{} : requests.first();
    }
    // The title matters beyond the comparison of fields: the names of the written files and the
    // error messages are both built from it.
    BookRef book() const {
        return {base() + QStringLiteral("/x/2046/"), QStringLiteral("星河尽头"), QString(), QStringLiteral("7878小说")};
    }
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(QibaxsTest, ReadsTheSpansOfEachResultRow) {
    const std::unique_ptr<Qibaxs> site = adapter_as<Qibaxs>();
    ASSERT_TRUE(site);
    SearchAnswer answer;
    // The rows are added to the answer passed in; nothing is fetched, so the fixture alone decides
    // the result.
    site->read_results(parsed(page(QStringLiteral("search.html"))), answer);
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 2);
    const QString empty;
    // The fields are given by position. The latest chapter stands after the title and the date
    // near the end, while the fields that the result row does not supply are expected to be empty
    // strings.
    EXPECT_EQ(answer.hits().at(0),
              (SearchHit{base() + QStringLiteral("/x/2046/"), QStringLiteral("7878小说"), QStringLiteral("星河尽头"),
                         QStringLiteral("第五章 星海归途"), empty, empty, QStringLiteral("2026-03-28"), empty}));
    // The slash and the colon stay in the title as the page shows them. Making a title fit for a
    // file name is not the business of reading the results.
    EXPECT_EQ(answer.hits().at(1).title, QStringLiteral("星河/归:途"));
    EXPECT_EQ(answer.hits().at(1).update_time, QStringLiteral("2023-05-01"));

    SearchAnswer none;
    // A page without rows leaves the list empty here. The message for the user is checked through
    // search, in SearchWithoutRowsSaysSo.
    site->read_results(parsed(page(QStringLiteral("search_none.html"))), none);
    EXPECT_TRUE(none.hits().isEmpty());
}

struct BookPageCase {
    const char* name;
    const char* status_shown; // the page's og:novel:status
    const char* status;
};

class QibaxsBookPage : public QibaxsTest, public ::testing::WithParamInterface<BookPageCase> {};

// Only a finished status is renamed.
TEST_P(QibaxsBookPage, ReadsTheMetaBlock) {
    const BookPageCase& c = GetParam();
    const std::unique_ptr<Qibaxs> site = adapter_as<Qibaxs>();
    ASSERT_TRUE(site);
    // The replaced text runs from the property name to the status itself, so the same word
    // elsewhere on the page is left alone. For "连载" the page then reads og:novel:status"
    // content="连载, and the closing quote is still the fixture's own.
    const Fills status{{QStringLiteral("og:novel:status\" content=\"完结"),
                        QStringLiteral("og:novel:status\" content=\"") + QString::fromUtf8(c.status_shown)}};
    const BookInfo info = site->book_info(parsed(page(QStringLiteral("book.html"), status)), book());
    EXPECT_EQ(info.source, QStringLiteral("7878小说"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QString::fromUtf8(c.status));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第五章 星海归途"));
    // The white space at both ends is part of the expected value: the description is taken over
    // without trimming.
    EXPECT_EQ(info.description, QStringLiteral("  一个关于星海的故事。少年踏上归途，再也回不到从前的日子。 "));
    EXPECT_EQ(info.book_url, book().book_url);
    EXPECT_FALSE(info.cover_url.has_value());
}

INSTANTIATE_TEST_SUITE_P(Statuses, QibaxsBookPage,
                         ::testing::Values(BookPageCase{"Finished", "完结", "已完结"},
                                           BookPageCase{"Ongoing", "连载", "连载"}),
                         ByName());

// listed_chapters is static and works on the parsed page alone, so no adapter is made. The entries
// keep the page's order, first chapter first, which the newest-chapters download relies on when it
// takes the end of the list.
TEST_F(QibaxsTest, ReadsTheListFormsAnswer) {
    const QList<TakenChapter> entries = Qibaxs::listed_chapters(parsed(page(QStringLiteral("zj.html"))));
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.first().href, chapter_url(1));
    EXPECT_EQ(entries.first().title, QStringLiteral("第一章 港口的清晨"));
    EXPECT_EQ(entries.last().href, chapter_url(5));
    EXPECT_EQ(entries.last().title, QStringLiteral("第五章 星海归途"));
    EXPECT_TRUE(Qibaxs::listed_chapters(parsed(page(QStringLiteral("zj_empty.html")))).isEmpty());
}

TEST_F(QibaxsTest, ReadsAChapterPage) {
    const std::unique_ptr<Qibaxs> site = adapter_as<Qibaxs>();
    ASSERT_TRUE(site);
    const ChapterPage chapter = site->chapter_page(
        parsed(chapter_page(3)), {QStringLiteral("7878小说"), chapter_url(3), QStringLiteral("第三章")});
    EXPECT_EQ(chapter.source, QStringLiteral("7878小说"));
    // The title is the one on the page, "第3章 星门开启", although the request called the chapter "第三章".
    // The link, in contrast, is the one asked for.
    EXPECT_EQ(chapter.title, QStringLiteral("第3章 星门开启"));
    EXPECT_EQ(chapter.previous, chapter_url(2));
    EXPECT_EQ(chapter.next, chapter_url(4));
    EXPECT_EQ(chapter.link, chapter_url(3));
    // Text for reading online stays markup: the paragraph tags, the line break tag and the
    // entities are all kept. The saved form of the same fixture text, further down, has none of
    // them.
    EXPECT_EQ(chapter.text,
              QStringLiteral("\u00A0\u00A0\u00A0\u00A0<p>&nbsp;&nbsp;星门在远处缓缓张开，像一只沉睡千年的眼睛。</p>"
                             "<p>&nbsp;&nbsp;船身轻轻一震，<br/>所有人都屏住了呼吸。</p>"));

    // Saved, the title names the chapter whatever the list's entry says.
    const auto saved =
        site->saved_chapter(parsed(chapter_page(4)), {chapter_url(4), QStringLiteral("第四章 寂静之海")});
    EXPECT_EQ(saved.title_line, QStringLiteral("第4章 星门开启"));
    // The done name is what the progress message is built from, as in "第4章 星门开启下载完成" in the
    // newest-chapters tests, so it has to agree with the title line in the file.
    EXPECT_EQ(saved.done_name, QStringLiteral("第4章 星门开启"));
    // Each paragraph ends with an empty line and the <br/> inside the second one becomes a single
    // line break. kChapterText holds this same text for the download tests, so the two must be
    // changed together.
    EXPECT_EQ(saved.text, QStringLiteral("       星门在远处缓缓张开，像一只沉睡千年的眼睛。\n\n"
                                         "   船身轻轻一震，\n所有人都屏住了呼吸。\n\n"));
    EXPECT_TRUE(saved.closing.isEmpty());
}

// Each case changes chapter 3, whose usual neighbours are 2.htm and 4.htm. A nullptr in from_word
// means that no word is replaced, and to_word is then not looked at. An empty expected address
// means that the link must not count as a neighbour.
struct NeighbourCase {
    const char* name;
    const char* previous_href; // "{base}" stands for the server; nullptr keeps the usual link
    const char* next_href;
    const char* from_word; // a word of the page replaced ...
    const char* to_word;   // ... by this one
    const char* previous;  // expected, with "{base}"
    const char* next;
};

class QibaxsNeighbours : public QibaxsTest, public ::testing::WithParamInterface<NeighbourCase> {};

// A neighbour counts when its word is exactly "上一页" or "下一页" and its address names a chapter page.
TEST_P(QibaxsNeighbours, NeighboursNeedTheirWordAndAChapterAddress) {
    const NeighbourCase c = GetParam();
    // The cases are constants made before any test server exists, so "{base}" can only be filled
    // in here, while the test runs. A nullptr becomes an empty string.
    const auto filled = [this](const char* text) {
        return text ? QString::fromUtf8(text).replace(QStringLiteral("{base}"), base()) : QString();
    };
    Fills fills;
    if (c.previous_href)
        fills << qMakePair(QStringLiteral("{prev}"), filled(c.previous_href));
    if (c.next_href)
        fills << qMakePair(QStringLiteral("{next}"), filled(c.next_href));
    if (c.from_word)
        fills << qMakePair(QString::fromUtf8(c.from_word), QString::fromUtf8(c.to_word));
    const std::unique_ptr<Qibaxs> site = adapter_as<Qibaxs>();
    ASSERT_TRUE(site);
    const ChapterPage chapter =
        site->chapter_page(parsed(chapter_page(3, fills)), {QStringLiteral("7878小说"), chapter_url(3), {}});
    EXPECT_EQ(chapter.previous, filled(c.previous));
    EXPECT_EQ(chapter.next, filled(c.next));
}

// BookAddressesAreNoChapters keeps the right words but links to "/x/2046/", which names no page,
// so both sides come out empty. OtherWords does the reverse: the address is still 4.htm, but its
// word is now "没有了", so there is no next chapter. HtmlPagesCount also shows that blanks round an
// address are dropped.
INSTANTIATE_TEST_SUITE_P(Cases, QibaxsNeighbours,
                         ::testing::Values(NeighbourCase{"Both", nullptr, nullptr, nullptr, nullptr,
                                                         "{base}/x/2046/2.htm", "{base}/x/2046/4.htm"},
                                           NeighbourCase{"BookAddressesAreNoChapters", "{base}/x/2046/",
                                                         "{base}/x/2046/", nullptr, nullptr, "", ""},
                                           NeighbourCase{"HtmlPagesCount", " {base}/x/2046/2.html ", nullptr, nullptr,
                                                         nullptr, "{base}/x/2046/2.html", "{base}/x/2046/4.htm"},
                                           NeighbourCase{"OtherWords", nullptr, nullptr, "下一页", "没有了",
                                                         "{base}/x/2046/2.htm", ""}),
                         ByName());

struct KeyCase {
    const char* name;
    Fills fills;     // made on the download page
    const char* key; // nullptr: the page has none
};

class QibaxsDownloadKey : public QibaxsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(QibaxsDownloadKey, ReadsTheTenthScript) {
    const KeyCase& c = GetParam();
    const Page key_page = parsed(page(QStringLiteral("t.html"), c.fills));
    // A missing key is reported by throwing, not by an empty string, so a download cannot go on
    // with a half-built address. QibaxsBrokenDownload shows what the caller makes of the
    // exception.
    if (!c.key) {
        EXPECT_ANY_THROW(Qibaxs::download_key(key_page));
        return;
    }
    EXPECT_EQ(Qibaxs::download_key(key_page), QString::fromUtf8(c.key));
}

// The key is found by position. NineScripts takes script elements out, so there is no tenth one
// left to read. NoKeyInTheTenthScript leaves the count as it is and renames the variable, so the
// script is found but the key in it is not.
INSTANTIATE_TEST_SUITE_P(
    Pages, QibaxsDownloadKey,
    ::testing::Values(
        KeyCase{"AsServed", {}, "&t=1711612800&sign=9f3ac1"},
        KeyCase{"NineScripts",
                {{QStringLiteral("<script type=\"text/javascript\">showad(3);</script>"), QString()},
                 {QStringLiteral("<script type=\"text/javascript\">tj();</script>"), QString()}},
                nullptr},
        KeyCase{"NoKeyInTheTenthScript", {{QStringLiteral("var key ="), QStringLiteral("var kee =")}}, nullptr}),
    ByName());

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(QibaxsTest, SearchSendsTheGb2312NameAndAVisitorCookie) {
    // The page number does not reach the request: 0, 1 and 3 must all lead to the same address and
    // the same two hits. The extra value "x" is left out of it in the same way.
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        // Every character is two bytes in GB2312 and each byte is percent-encoded: "星" is D0 C7
        // and "河" is BA D3. In UTF-8 the name would take six bytes, so a wrong encoding shows at
        // once.
        EXPECT_EQ(request.target(), QStringLiteral("/search.aspx?bookname=%D0%C7%BA%D3"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/search.aspx?bookname=%D0%C7%BA%D3"));
        EXPECT_FALSE(request.has_header(QStringLiteral("Content-Type")));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_EQ(
            request.header(QStringLiteral("Accept")),
            QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"));

        // The host is escaped because its dots would otherwise match any character. With the fixed
        // clock, the part in the middle must be 2026-03-31_10:20:30:045. The last number varies,
        // so it is captured and only its range, 100 to 1000, is checked.
        const QRegularExpression cookie(
            QStringLiteral("^cuid=%1_2026-03-31_10:20:30:045_(\\d+)$").arg(QRegularExpression::escape(server.host())));
        const QRegularExpressionMatch match = cookie.match(request.header(QStringLiteral("Cookie")));
        ASSERT_TRUE(match.hasMatch()) << request.header(QStringLiteral("Cookie")).toStdString();
        EXPECT_GE(match.captured(1).toInt(), 100);
        EXPECT_LE(match.captured(1).toInt(), 1000);

        // Search reports one page of results whatever page was asked for, which fits an address
        // without a page number.
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2) << page;
    }
}

TEST_F(QibaxsTest, SearchWithoutRowsSaysSo) {
    server.route(QStringLiteral("/search.aspx"), Answer::bytes(page(QStringLiteral("search_none.html"))));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // Finding nothing is told apart from an empty list: the answer then carries a message in place
    // of hits.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// The emoji has no GB2312 code, so the address cannot be built and nothing is sent. Unlike a
// search without results, this gives an empty hit list and no message; the cause goes to the log
// only.
TEST_F(QibaxsTest, ANameOutsideGb2312FailsBeforeAnyRequest) {
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(QibaxsTest, BookInformationWithTheListFromTheListForm) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.status, QStringLiteral("已完结"));
    EXPECT_FALSE(answer->cover.has_value());
    ASSERT_EQ(info.chapters.size(), 5);
    EXPECT_EQ(info.chapters.first(), (ChapterEntry{chapter_url(1), QStringLiteral("第一章 港口的清晨")}));
    EXPECT_EQ(info.chapters.last(), (ChapterEntry{chapter_url(5), QStringLiteral("第五章 星海归途")}));

    // The book page does not supply the chapters. They come from a second request, which must
    // follow the page and name it as its Referer.
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /x/2046/"), QStringLiteral("POST /ashx/zj.ashx")}));
    EXPECT_EQ(request_to(QStringLiteral("/x/2046/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search.aspx"));
    const RecordedRequest list = request_to(QStringLiteral("/ashx/zj.ashx"));
    // The id sent, 2046, is the last directory of the book's address.
    EXPECT_EQ(list.body, QByteArray("action=GetZj&xsid=2046"));
    EXPECT_EQ(list.header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(list.header(QStringLiteral("Content-Type")), kListForm);
    // Reading online makes no pauses, whereas the newest-chapters download is expected to pause
    // three times for two chapters.
    EXPECT_TRUE(test_support::take_pauses().isEmpty());
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(QibaxsTest, ChapterTextAskedWithItsOwnDirectoryAsReferer) {
    const std::optional<Result<ChapterPage>> answer =
        adapter()->read_content({QStringLiteral("7878小说"), chapter_url(3), QStringLiteral("第三章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().title, QStringLiteral("第3章 星门开启"));
    EXPECT_EQ(answer->value().link, chapter_url(3));
    EXPECT_EQ(requests(), QStringList{QStringLiteral("GET /x/2046/3.htm")});
    // The Referer is the chapter's link cut after its last slash: ".../x/2046/3.htm" gives
    // ".../x/2046/".
    EXPECT_EQ(request_to(QStringLiteral("/x/2046/3.htm")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/x/2046/"));
}

// "3.htm" has no slash, so no directory can be cut from it for the Referer. The adapter still
// answers, but with an error that quotes the link, and it does so before sending anything.
TEST_F(QibaxsTest, AChapterLinkWithoutADirectoryIsAskedForNothing) {
    const std::optional<Result<ChapterPage>> answer =
        adapter()->read_content({QStringLiteral("7878小说"), QStringLiteral("3.htm"), QStringLiteral("第三章")});
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), QStringLiteral("无法从链接取得目录：3.htm"));
    EXPECT_TRUE(requests().isEmpty());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

const QString kChapterText = QStringLiteral("       星门在远处缓缓张开，像一只沉睡千年的眼睛。\n\n"
                                            "   船身轻轻一震，\n所有人都屏住了呼吸。\n\n");

TEST_F(QibaxsTest, NewestChaptersFromTheListFormWithTheBookPageAsReferer) {
    // The book page is asked for, but its answer is not read.
    server.route(QStringLiteral("/x/2046/"), Answer::status(500, "busy"));
    // Two of the five chapters are asked for, so 4 and 5 are taken from the end of the list and
    // written oldest first. The status 500 set above must not stop the download.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 2);
    ASSERT_TRUE(result.ok);
    // Each chapter is its title between line breaks followed by its text. The text is the same for
    // both because every chapter page comes from one fixture; only the number in the title
    // differs.
    const QString expected =
        QStringLiteral("\n第4章 星门开启\n\n") + kChapterText + QStringLiteral("\n第5章 星门开启\n\n") + kChapterText;
    QFile file(latest_file_path(folder_path(), book().title, 2));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
    // The size counts the UTF-8 bytes written, not characters; a Chinese character here takes
    // three.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(sinks.texts,
              (QStringList{QStringLiteral("第4章 星门开启下载完成"), QStringLiteral("第5章 星门开启下载完成")}));

    // The chapters are fetched one after the other in list order, and chapters 1 to 3 are not
    // requested at all.
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /x/2046/"), QStringLiteral("POST /ashx/zj.ashx"),
                                       QStringLiteral("GET /x/2046/4.htm"), QStringLiteral("GET /x/2046/5.htm")}));
    EXPECT_EQ(request_to(QStringLiteral("/x/2046/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search.aspx"));
    const RecordedRequest list = request_to(QStringLiteral("/ashx/zj.ashx"));
    EXPECT_EQ(list.body, QByteArray("action=GetZj&xsid=2046"));
    EXPECT_EQ(list.header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(list.header(QStringLiteral("Content-Type")), kListForm);
    for (int n : {4, 5})
        EXPECT_EQ(request_to(QStringLiteral("/x/2046/%1.htm").arg(n)).header(QStringLiteral("Referer")),
                  book().book_url);
    EXPECT_EQ(test_support::take_pauses().size(), 3); // before the list form, after each chapter
}

// The failed chapter is named by its list entry, "第四章 寂静之海", because there is no page to read a
// title from. The others go by their page's title, such as "第3章 星门开启". One failure leaves a gap in
// the file, but the download as a whole still succeeds.
TEST_F(QibaxsTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/x/2046/4.htm"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("第3章 星门开启下载完成"),
                                        QStringLiteral("第四章 寂静之海下载失败：status_code=404"),
                                        QStringLiteral("第5章 星门开启下载完成")}));
    QFile file(latest_file_path(folder_path(), book().title, 3));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第3章 星门开启\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("第4章")));
}

// With no entries there is nothing to write, so the download fails with a single message that
// names the book and the count asked for, 3.
TEST_F(QibaxsTest, AnEmptyListFormHasNoChapterContent) {
    server.route(QStringLiteral("POST"), QStringLiteral("/ashx/zj.ashx"),
                 Answer::bytes(page(QStringLiteral("zj_empty.html"))));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

class QibaxsWholeBook : public QibaxsTest {
protected:
    void SetUp() override {
        QibaxsTest::SetUp();
        // The file is sent with a content encoding, so comparing the written bytes with the plain
        // text also proves that it was decoded.
        file_host.route(QStringLiteral("/txt/2046.txt"),
                        Answer::bytes(text, QStringLiteral("text/plain")).with_encoding(QStringLiteral("br")));
    }
    // The redirect sets the session cookie first and the given one second, so the adapter has to
    // look through several Set-Cookie headers for "dtime". An empty cookie argument leaves only
    // the session cookie.
    void redirect_to(const QString& location, const QString& cookie = QStringLiteral("dtime=1711612800123; path=/")) {
        Answer answer = Answer::redirect(location);
        answer.with_header(QStringLiteral("Set-Cookie"), QStringLiteral("ASP.NET_SessionId=x1y2; path=/"));
        if (!cookie.isEmpty())
            answer.with_header(QStringLiteral("Set-Cookie"), cookie);
        server.route(QStringLiteral("/download.aspx"), answer);
    }
    // A file that cannot be opened gives "<missing>", so it cannot be mistaken for one that was
    // written empty.
    QByteArray written() const {
        QFile file(whole_book_file_path(folder_path(), book().title));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    FixtureServer file_host;
    // One copy is 40 bytes in UTF-8, two lines of six three-byte characters plus a line end each.
    // With 200 copies that makes 8000 bytes, enough for several progress steps.
    const QByteArray text = QStringLiteral("《星河尽头》\r\n作者：吴小舟\r\n").repeated(200).toUtf8();
};

TEST_F(QibaxsWholeBook, TheKeyedAddressLeadsToTheFileHostWithTheVisitorAndItsTime) {
    redirect_to(file_host.base_url() + QStringLiteral("/txt/2046.txt"));
    const DownloadResult result = adapter()->download(folder_path(), book());

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(written(), text); // received whole, content encoding undone
    EXPECT_EQ(result.bytes, text.size());
    EXPECT_FALSE(result.charset.has_value());
    EXPECT_FALSE(result.cover.has_value());
    // Progress is reported once for each block of 1024 bytes begun. For 8000 bytes this is (8000 +
    // 1023) / 1024 = 8: seven full blocks and one of 832 bytes.
    EXPECT_EQ(sinks.numbers.size(), (text.size() + 1023) / 1024);

    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /t/2046/"), QStringLiteral("GET ") + kKeyedDownload}));
    // Each request names the step before it: the download page follows the book page, and the
    // keyed address follows the download page. The file host is given only the site's root.
    EXPECT_EQ(request_to(QStringLiteral("/t/2046/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/x/2046/"));
    EXPECT_EQ(request_to(QStringLiteral("/download.aspx")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/t/2046/"));
    ASSERT_EQ(file_host.requests().size(), 1);
    const RecordedRequest file = file_host.requests().first();
    EXPECT_EQ(file.header(QStringLiteral("Host")), file_host.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    // Only the name and value of "dtime" are passed on. Its path attribute and the session cookie
    // stay behind, and the visitor id comes from the shipped default because SetUp removed the
    // setting.
    EXPECT_EQ(file.header(QStringLiteral("Cookie")),
              QStringLiteral("UM_distinctid=%1;dtime=1711612800123")
                  .arg(source_default(QStringLiteral("Qibaxs"), QStringLiteral("visitor_id"))));
    EXPECT_EQ(file.header(QStringLiteral("Accept-Encoding")), QStringLiteral("gzip, deflate, br"));
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

// The setting replaces the shipped id in the cookie for the file host. The "dtime" cookie comes
// without attributes here, so its value has to be read to the end of the header.
TEST_F(QibaxsWholeBook, TheVisitorIdIsASetting) {
    test_support::point_source(QStringLiteral("Qibaxs"), QStringLiteral("visitor_id"), QStringLiteral("abc-123"));
    redirect_to(file_host.base_url() + QStringLiteral("/txt/2046.txt"), QStringLiteral("dtime=77"));
    ASSERT_TRUE(adapter()->download(folder_path(), book()).ok);
    EXPECT_EQ(file_host.requests().first().header(QStringLiteral("Cookie")),
              QStringLiteral("UM_distinctid=abc-123;dtime=77"));
}

// A download address that answers with the file itself needs neither a redirect nor the "dtime"
// cookie: the body is written as it comes.
TEST_F(QibaxsWholeBook, AFileAnsweredAtOnceIsWritten) {
    server.route(QStringLiteral("/download.aspx"), Answer::bytes(text, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder_path(), book());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(written(), text);
    EXPECT_TRUE(file_host.requests().isEmpty());
}

// A refusal is reported with the bare status and the word "失败", while an exception uses "异常", as
// in QibaxsBrokenDownload.
TEST_F(QibaxsWholeBook, ARefusedDownloadNamesTheStatus) {
    server.route(QStringLiteral("/download.aspx"), Answer::status(404));
    const DownloadResult result = adapter()->download(folder_path(), book());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
}

struct BrokenDownloadCase {
    const char* name;
    Fills fills; // made on the download page
    bool dtime;  // the 302 sets the "dtime" cookie
};

class QibaxsBrokenDownload : public QibaxsWholeBook, public ::testing::WithParamInterface<BrokenDownloadCase> {};

TEST_P(QibaxsBrokenDownload, FailsWithTheExceptionMessage) {
    const BrokenDownloadCase& c = GetParam();
    server.route(QStringLiteral("/t/2046/"), Answer::bytes(page(QStringLiteral("t.html"), c.fills)));
    // The redirect always points at a file that exists, so a case fails only through the key or
    // the cookie it takes away.
    redirect_to(file_host.base_url() + QStringLiteral("/txt/2046.txt"),
                c.dtime ? QStringLiteral("dtime=1") : QString());
    const DownloadResult result = adapter()->download(folder_path(), book());
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")))
        << sinks.errors.first().toStdString();
    // Without "dtime" the redirect has already arrived, yet the file host must not be asked. No
    // file may be left behind either, not even an empty one.
    EXPECT_TRUE(file_host.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(whole_book_file_path(folder_path(), book().title)));
}

// The first two cases fail while the key is read, with the same page changes that make
// download_key throw above. The third gets through to the redirect and fails there for want of the
// cookie.
INSTANTIATE_TEST_SUITE_P(
    Cases, QibaxsBrokenDownload,
    ::testing::Values(
        BrokenDownloadCase{"NineScripts",
                           {{QStringLiteral("<script type=\"text/javascript\">showad(3);</script>"), QString()},
                            {QStringLiteral("<script type=\"text/javascript\">tj();</script>"), QString()}},
                           true},
        BrokenDownloadCase{"NoKeyInTheTenthScript", {{QStringLiteral("var key ="), QStringLiteral("var kee =")}}, true},
        BrokenDownloadCase{"NoDtimeCookie", {}, false}),
    ByName());

} // namespace
