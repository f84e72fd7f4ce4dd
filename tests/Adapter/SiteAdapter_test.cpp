/*
 * Checks the base class that turns a site's traits and page readers into searches, book
 * information, chapter pages and downloads, along with the file naming and markup rules beside it.
 * TinySite overrides the search and the preparation of the download, while PlainSite gives only
 * traits and readers and leaves the requests to the base. A test sets routes on its FixtureServer,
 * points the site's address there, makes the site and calls it, then compares the answer and the
 * requests the server recorded. The point of the address comes before the making of the site.
 * Sinks handed to the site collect its messages and progress numbers.
 */
#include "Adapter/SiteAdapter.h"

#include "Adapter/GbkTextWriter.h"
#include "Adapter/SafeFileName.h"
#include "support/FixtureServer.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::FixtureServer;
using test_support::RecordedRequest;

namespace {

// Each reserved character becomes one underscore, so the length stays the same: the six characters
// after 答 give six underscores. Tabs and line ends count as reserved, dots do not, which is why
// "../up" keeps its dots and loses only the slash.
TEST(SafeFileName, ReplacesWhatFileSystemsReserve) {
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("星河尽头"), QStringLiteral("星河尽头")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QStringLiteral("问:答*?\"<>|"), QStringLiteral("问_答______")},
        {QStringLiteral("tab\there\nline"), QStringLiteral("tab_here_line")},
        {QStringLiteral("../up"), QStringLiteral(".._up")},
    };
    for (const auto& [title, safe] : cases)
        EXPECT_EQ(safe_file_name(title), safe) << title.toStdString();
    // Only the title is made safe; the folder keeps its slashes.
    EXPECT_EQ(latest_file_path(QStringLiteral("/d"), QStringLiteral("星/河"), 20),
              QStringLiteral("/d/星_河最新20章.txt"));
    EXPECT_EQ(whole_book_file_path(QStringLiteral("/d"), QStringLiteral("星河")), QStringLiteral("/d/星河.txt"));
}

// The opening of a paragraph becomes three blanks and its end an empty line. The first paragraph
// therefore starts with five blanks, three of its own and two from the no-break spaces, while
// "<br/>" gives a single line end.
TEST(MarkupRules, SavedTextTurnsNoBreakSpacesIntoBlanks) {
    // The markup writer keeps no-break spaces as themselves, so the "&nbsp;" rule alone would let them through.
    EXPECT_EQ(markup_rules::saved_text(QStringLiteral("<p>\u00A0\u00A0一</p><p>二&nbsp;三<br/>四</p>")),
              QStringLiteral("     一\n\n   二 三\n四\n\n"));
}

TEST(MarkupRules, CutsAndInnerParts) {
    // Only the last "<script>" and what follows it go, so the earlier, complete script stays. When
    // the word is absent the text comes back whole, as the next check shows.
    EXPECT_EQ(markup_rules::cut_from_last(QStringLiteral("a<script>1</script>b<script>2"), QStringLiteral("<script>")),
              QStringLiteral("a<script>1</script>b"));
    EXPECT_EQ(markup_rules::cut_from_last(QStringLiteral("abc"), QStringLiteral("<script>")), QStringLiteral("abc"));
    EXPECT_EQ(markup_rules::inner(QStringLiteral("<div id=\"x\"><p>a</p></div>")), QStringLiteral("<p>a</p>"));
    // Ideographic and no-break spaces are stripped from both ends like ordinary blanks and line
    // ends.
    EXPECT_EQ(markup_rules::strip(QStringLiteral("\u3000\u00A0 上一章 \n")), QStringLiteral("上一章"));
    // The port stays part of the host.
    EXPECT_EQ(SiteAdapter::host_of(QStringLiteral("https://www.example.com:8080/a/b")),
              QStringLiteral("www.example.com:8080"));
}

// A member stating only where it differs: its whole book is received whole, then written as GBK text.
class TinySite : public SiteAdapter {
public:
    // traits() is static, so it can be called here before any part of the object exists.
    explicit TinySite(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}
    static SiteTraits traits() {
        return {"TinySite", "小站", Accept::B, SearchCode::Sent, Reading::Online, {}, WholeBook::GbkText};
    }

protected:
    // The page number has no name because this site ignores it. A failing get() leaves before the
    // extras are set, and the answer then keeps what the base gives it.
    void run_search(const QString& name, int, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override {
        const Page page = parse(get(QStringLiteral("/s?k=") + name, ctx.headers));
        for (const Node& row : page.all(tag(QStringLiteral("li"))))
            add_hit(answer, {row.link().href(), class_name(), row.stripped(), {}, {}, {}, {}, {}});
        // A code missing from extend_param counts as 0, so this answers 1 for it; a code of 41
        // comes back as 42.
        answer.extras = ExtendParam{{search_code(), extend_param.value(search_code()) + 1}};
    }
    ChapterSelection select_newest(const BookRef&, int, OperationContext&) override { return {}; }
    SavedChapter saved_chapter(const Page&, const TakenChapter&) override { return {}; }
    // Only describes the request for the file; the base sends it and writes the result.
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override {
        HttpRequest file;
        file.url = values.book_url;
        file.headers = ctx.headers;
        return BookFile::received_whole(file);
    }
};

// The sinks made in make_site() capture this fixture and append to errors and numbers, so a site
// must not outlive it. The tests keep the site as a local, which is gone before the fixture is.
class TinySiteTest : public ::testing::Test {
protected:
    // The adapter reads its address when it is made.
    TinySite make_site() {
        test_support::point_source(QStringLiteral("TinySite"), QStringLiteral("url"), server.base_url());
        return TinySite(AdapterSinks{[this](const QString& text) { errors << text; },
                                     [this](double mb) { numbers << mb; }, nullptr});
    }
    FixtureServer server;
    QStringList errors;
    QList<double> numbers;
};

TEST_F(TinySiteTest, SearchWithASearchCodeAlwaysAnswersItsMapAndSendsAcceptB) {
    server.route(QStringLiteral("/s"),
                 Answer::bytes(QStringLiteral("<ul><li><a href=\"/b/1\">一个关于星海的故事</a></li></ul>").toUtf8()));
    TinySite site = make_site();
    // The code goes in under the site's own key, "TinySite_search_id", which is the key
    // run_search() reads through search_code().
    const SearchAnswer found = site.search(QStringLiteral("x"), 2, {{QStringLiteral("TinySite_search_id"), 41}});
    ASSERT_TRUE(found.has_hits());
    ASSERT_EQ(found.hits().size(), 1);
    EXPECT_EQ(found.hits().first().title, QStringLiteral("一个关于星海的故事"));
    EXPECT_EQ(found.extras, (ExtendParam{{QStringLiteral("TinySite_search_id"), 42}}));
    // The absence of "avif" is what tells the B form of the Accept header here.
    EXPECT_FALSE(server.last_request()->header(QStringLiteral("Accept")).contains(QStringLiteral("avif")));

    // Now the search fails inside run_search(). The map must still be there with 0, not the 1 that
    // run_search() would have made from the missing code.
    server.route(QStringLiteral("/s"), Answer::status(500));
    const SearchAnswer failed = site.search(QStringLiteral("x"), 0, {});
    EXPECT_EQ(failed.extras, (ExtendParam{{QStringLiteral("TinySite_search_id"), 0}}));
}

// The body is 700 times four bytes plus one stray byte, 2801 in all, so it is received as one body
// but reported in three pieces.
TEST_F(TinySiteTest, AWholeBodyIsWrittenInPiecesAsGbk) {
    QByteArray body;
    for (int i = 0; i < 700; ++i)
        body += QByteArray("\xD0\xC7\xBA\xD3", 4); // 星河, 2800 bytes
    body += '\xFF';                                // not GBK: dropped
    server.route(QStringLiteral("/book.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    QTemporaryDir folder;
    TinySite site = make_site();
    const DownloadResult result =
        site.download(folder.path(), {server.base_url() + QStringLiteral("/book.txt"), QStringLiteral("书"), {}, {}});

    ASSERT_TRUE(result.ok);
    // The result counts the bytes received, 2801 with the stray one, although the file below holds
    // only 2800.
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(numbers.size(), 3); // 1024 + 1024 + 753 bytes
    QFile file(folder.path() + QStringLiteral("/书.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The GBK text must come out byte for byte as it went in, without the last byte.
    EXPECT_EQ(file.readAll(), body.left(2800));
}

// A member that is its traits and its readers alone: the base runs every operation.
class PlainSite : public SiteAdapter {
public:
    // The traits come from the caller, so that one class can be tried with each search method.
    // Without sinks the messages go nowhere.
    explicit PlainSite(const SiteTraits& traits, AdapterSinks sinks = {}) : SiteAdapter(std::move(sinks), traits) {}
    static SiteTraits traits(SearchMethod method) {
        SiteTraits site{"PlainSite", "平站", Accept::A, SearchCode::None, Reading::Online, {}, WholeBook::None};
        site.search.method = method;
        site.search.path = QStringLiteral("/search.php");
        site.search.query_key = QStringLiteral("key");
        site.search.page_key = QStringLiteral("page");
        // Sent as the Referer when the book page is read, with the site's address before it.
        site.book_referer = QStringLiteral("/search.php");
        // The book pages of these tests list the newest chapter once more ahead of the full list.
        // With 1 the first entry is dropped, so 3, 1, 2, 3 becomes 1, 2, 3.
        site.repeated_newest = 1;
        return site;
    }

protected:
    // Each list item is one result; the base passes the rows on to search_hit().
    QList<Node> search_rows(const Page& results) const override {
        const NodeList rows = results.all(tag(QStringLiteral("li")));
        return QList<Node>(rows.begin(), rows.end());
    }
    SearchHit search_hit(const Node& row) const override {
        SearchHit hit = new_hit();
        hit.book_url = row.link().href();
        hit.title = row.stripped();
        return hit;
    }
    // Starts from what is already known of the book and replaces only the title, taken from the
    // page's heading.
    BookInfo book_info(const Page& book, const BookRef& values) const override {
        BookInfo info = new_info(values);
        info.title = book.first(tag(QStringLiteral("h1"))).text();
        return info;
    }
    // Takes every link of the page, the repeated newest one included; leaving that one out is the
    // work of the base, by repeated_newest.
    QList<TakenChapter> chapters_listed(const Page& book) const override {
        return link_entries(book.all(tag(QStringLiteral("a"))));
    }
    // The first link is the previous chapter and the second the next one, so a page must hold both
    // in this order. The addresses are handed on as they stand; the base empties those that lead
    // to no chapter, which NeighbourLinks checks.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const override {
        const NodeList links = page.all(tag(QStringLiteral("a")));
        ChapterPage chapter = new_chapter(values);
        chapter.previous = links.first().href();
        chapter.next = links.second().href();
        chapter.text = page.first(tag(QStringLiteral("p"))).text();
        return chapter;
    }
    // The title comes from the link in the chapter list and not from the chapter's page, which
    // gives only the text.
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override {
        return {chapter.title, page.first(tag(QStringLiteral("p"))).text(), QString(), chapter.title};
    }
};

class PlainSiteTest : public ::testing::Test {
protected:
    // The address setting is written first, since the site reads it while it is being made.
    std::unique_ptr<PlainSite> make_site(SearchMethod method = SearchMethod::Get) {
        test_support::point_source(QStringLiteral("PlainSite"), QStringLiteral("url"), server.base_url());
        return std::make_unique<PlainSite>(PlainSite::traits(method));
    }
    FixtureServer server;
};

// One search and the request it must lead to. body is the exact request body, empty where
// everything is sent in the address.
struct SearchShape {
    const char* name;
    SearchMethod method;
    int page;
    const char* request_method;
    const char* target;
    const char* body;
};

// WithParamInterface adds the parameter alone. PlainSiteTest already derives from testing::Test,
// and TestWithParam would bring in a second copy of that base.
class PlainSiteSearch : public PlainSiteTest, public ::testing::WithParamInterface<SearchShape> {};

TEST_P(PlainSiteSearch, AsksAsItsTraitsSay) {
    const SearchShape c = GetParam();
    server.route(QStringLiteral("/search.php"),
                 Answer::bytes(QStringLiteral("<ul><li><a href=\"/b/1.html\">星河</a></li></ul>").toUtf8()));
    // The blank between the two characters shows the encoding: it must be sent as %20 and not as a
    // plus sign.
    const SearchAnswer answer = make_site(c.method)->search(QStringLiteral("星 河"), c.page, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 1);
    // The hits asserted above could only come from the server, so a last request exists to be
    // dereferenced.
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.method, QString::fromLatin1(c.request_method));
    EXPECT_EQ(request.target(), QString::fromLatin1(c.target));
    EXPECT_EQ(request.body, QByteArray(c.body));
    // A search names the root of the site as its Referer, whatever the method, and the form
    // Content-Type is expected on a GET too.
    EXPECT_EQ(request.header(QStringLiteral("Referer")), server.base_url() + QStringLiteral("/"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
}

// The page key is left out for pages 0 and 1 and sent from page 2 on. PostForm puts the fields in
// the body and PostQuery in the address, but a later page of PostQuery is asked for with GET.
INSTANTIATE_TEST_SUITE_P(Methods, PlainSiteSearch,
                         ::testing::Values(SearchShape{"GetFirstPage", SearchMethod::Get, 1, "GET",
                                                       "/search.php?key=%E6%98%9F%20%E6%B2%B3", ""},
                                           SearchShape{"GetLaterPage", SearchMethod::Get, 2, "GET",
                                                       "/search.php?key=%E6%98%9F%20%E6%B2%B3&page=2", ""},
                                           SearchShape{"PostForm", SearchMethod::PostForm, 3, "POST", "/search.php",
                                                       "key=%E6%98%9F%20%E6%B2%B3&page=3"},
                                           SearchShape{"PostQueryFirstPage", SearchMethod::PostQuery, 0, "POST",
                                                       "/search.php?key=%E6%98%9F%20%E6%B2%B3", ""},
                                           SearchShape{"PostQueryLaterPageIsAGet", SearchMethod::PostQuery, 2, "GET",
                                                       "/search.php?key=%E6%98%9F%20%E6%B2%B3&page=2", ""}),
                         test_support::ByName());

// Reads the book's information first and then downloads its two newest chapters, with the same
// site object. The first link, /b/3.html, is the repeated newest entry and has no route of its
// own.
TEST_F(PlainSiteTest, BookInformationAndNewestChaptersStartFromTheBookPage) {
    server.route(QStringLiteral("/b/1.html"),
                 Answer::bytes(QStringLiteral("<h1>星河</h1><a href=\"/b/3.html\">三</a><a href=\"/b/1/1.html\">一</a>"
                                              "<a href=\"/b/1/2.html\">二</a><a href=\"/b/1/3.html\">三</a>")
                                   .toUtf8()));
    for (int n = 1; n <= 3; ++n)
        server.route(QStringLiteral("/b/1/%1.html").arg(n),
                     Answer::bytes(QStringLiteral("<p>第%1章</p>").arg(n).toUtf8()));
    auto site = make_site();
    const BookRef book{QStringLiteral("/b/1.html"), QStringLiteral("星河"), QString(), QStringLiteral("平站")};
    const std::optional<BookAnswer> info = site->read_online(book);
    ASSERT_TRUE(info && info->info.ok());
    EXPECT_EQ(info->info->title, QStringLiteral("星河"));
    EXPECT_EQ(server.last_request()->header(QStringLiteral("Referer")),
              server.base_url() + QStringLiteral("/search.php"));

    QTemporaryDir folder;
    // Forgets the request made by read_online(), so that the count below covers the download
    // alone.
    server.clear_requests();
    ASSERT_TRUE(site->latest_download(folder.path(), book, 2).ok);
    // The repeated newest entry is dropped; the chapters are asked for from the book page.
    const QList<RecordedRequest> requests = server.requests();
    // One request for the book page, then one each for chapters 2 and 3.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(1).target(), QStringLiteral("/b/1/2.html"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), server.base_url() + QStringLiteral("/b/1.html"));
}

// The newest-chapters engine, once for every site: what a refused chapter, a stop and a page without chapters do.
struct EngineCase {
    const char* name;
    int refused;     // the chapter that answers 404; 0: none
    bool stopped;    // stop is set before the download
    bool list_empty; // the book page lists no chapter
    // What latest_download() must report. In the table a refused chapter does not make it false as
    // long as another one was written.
    bool ok;
    const char* file; // what the newest-chapters file holds; nullptr: no file
    // One pause for each chapter asked for, so 2 when two chapters are tried and 0 when the
    // download ends before the first.
    int pauses;
};

class NewestEngine : public PlainSiteTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(NewestEngine, WritesReportsAndPausesAsTheCaseSays) {
    const EngineCase c = GetParam();
    server.route(QStringLiteral("/b/1.html"),
                 Answer::bytes(c.list_empty
                                   ? QByteArray("<h1>星河</h1>")
                                   : QStringLiteral("<h1>星河</h1><a href=\"/b/1/3.html\">三</a>"
                                                    "<a href=\"/b/1/1.html\">一</a><a href=\"/b/1/2.html\">二</a>"
                                                    "<a href=\"/b/1/3.html\">三</a>")
                                         .toUtf8()));
    // Chapters count from 1, so a refused value of 0 matches none of them and all three answer
    // with text.
    for (int n = 1; n <= 3; ++n)
        server.route(QStringLiteral("/b/1/%1.html").arg(n),
                     n == c.refused ? Answer::status(404)
                                    : Answer::bytes(QStringLiteral("<p>第%1章</p>").arg(n).toUtf8()));
    QStringList errors;
    QStringList texts;
    test_support::point_source(QStringLiteral("PlainSite"), QStringLiteral("url"), server.base_url());
    // Made here and not by make_site(), because this test needs its own sinks. They hold errors
    // and texts by reference, and both are declared earlier so that they outlive the site.
    PlainSite site(PlainSite::traits(SearchMethod::Get), {[&](const QString& text) { errors << text; }, nullptr,
                                                          [&](const QString& text) { texts << text; }});
    site.stop = c.stopped;
    // Called for its effect: pauses left by earlier steps are taken away, so the count after the
    // download is its own.
    test_support::take_pauses();
    QTemporaryDir folder;
    const BookRef book{QStringLiteral("/b/1.html"), QStringLiteral("星河"), QString(), QStringLiteral("平站")};
    EXPECT_EQ(site.latest_download(folder.path(), book, 2).ok, c.ok);
    // Built from the same title and count as the download, since the number of chapters is part of
    // the file's name.
    QFile file(latest_file_path(folder.path(), book.title, 2));
    // A nullptr means that no file may exist at all, which is stricter than an empty one.
    if (c.file) {
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8(c.file));
    } else {
        EXPECT_FALSE(file.exists());
    }
    EXPECT_EQ(test_support::take_pauses().size(), c.pauses);
    // The whole list is compared, so the failure must be reported once and with nothing beside it.
    if (c.list_empty) {
        EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河》最新2章节失败：没有章节内容！")});
    }
    // The expected message names chapter 二, so a row that refuses a chapter has to refuse number
    // 2.
    if (c.refused) {
        EXPECT_TRUE(texts.contains(QStringLiteral("二下载失败：status_code=404")));
    }
}

// In the expected files each chapter is a line end, its title, an empty line and its text: chapter
// 2 gives "\n二\n\n第2章", and chapter 3 follows directly with its own leading line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewestEngine,
    ::testing::Values(EngineCase{"BothWritten", 0, false, false, true, "\n二\n\n第2章\n三\n\n第3章", 2},
                      // The pause follows the refused chapter too, and the next one is still written.
                      EngineCase{"ARefusedChapterIsReportedAndTheNextFollows", 2, false, false, true, "\n三\n\n第3章",
                                 2},
                      EngineCase{"AStopBeforeTheFirstChapterWritesNothing", 0, true, false, false, nullptr, 0},
                      EngineCase{"AListWithoutChaptersFails", 0, false, true, false, nullptr, 0}),
    test_support::ByName());

// The neighbour-link rule: at a book's ends the links that lead elsewhere than to a chapter give no neighbour.
struct NeighbourCase {
    const char* name;
    const char* link;
    // True when the link must come back unchanged, false when it must come back empty.
    bool chapter;
};

class NeighbourLinks : public PlainSiteTest, public ::testing::WithParamInterface<NeighbourCase> {};

// The served page uses one link for both directions, as arg() fills every "%1", so a single row
// checks the previous and the next neighbour together.
TEST_P(NeighbourLinks, OnlyAChapterPageIsANeighbour) {
    const NeighbourCase c = GetParam();
    const QString link = QString::fromUtf8(c.link);
    // The link is escaped to stand inside an attribute; reading the page undoes this, so the
    // comparison below uses the plain link.
    server.route(QStringLiteral("/b/1/2.html"),
                 Answer::bytes(QStringLiteral("<a href=\"%1\">上一章</a><a href=\"%1\">下一章</a><p>二</p>")
                                   .arg(link.toHtmlEscaped())
                                   .toUtf8()));
    const auto answer = make_site()->read_content({QStringLiteral("平站"), QStringLiteral("/b/1/2.html"), {}});
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().previous, c.chapter ? link : QString());
    EXPECT_EQ(answer->value().next, c.chapter ? link : QString());
    // A chapter read by its address alone names its folder as the Referer: /b/1/2.html gives
    // /b/1/.
    EXPECT_EQ(server.last_request()->header(QStringLiteral("Referer")), server.base_url() + QStringLiteral("/b/1/"));
}

// A number alone does not make a chapter: 3_2.html, a further page of chapter 3, counts, while
// 1234_index.html does not. "./" leads back to the folder of the chapter and so to the list.
INSTANTIATE_TEST_SUITE_P(
    Links, NeighbourLinks,
    ::testing::Values(NeighbourCase{"Chapter", "/b/1/3.html", true},
                      NeighbourCase{"ChapterOfSeveralPages", "/b/1/3_2.html", true},
                      NeighbourCase{"TheListFolder", "/b/1/", false}, NeighbourCase{"HereAgain", "./", false},
                      NeighbourCase{"TheListPage", "index.html", false},
                      NeighbourCase{"AnIndexPage", "/shu/1234_index.html", false},
                      NeighbourCase{"TheSitesLastChapterNotice", "/modules/article/lastchapter.php?aid=1234", false},
                      NeighbourCase{"Nowhere", "javascript:void(0);", false}, NeighbourCase{"None", "", false}),
    test_support::ByName());

} // namespace
