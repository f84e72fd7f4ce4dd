/*
 * Checks the Wudi adapter from parsing a page up to writing the newest chapters, with pages served
 * by one fixture server for the site and a second one for covers. The fixture registers a full
 * book of five chapters before each test, and a test that needs another answer routes the same
 * path again. The parsing tests hand page bytes straight to the adapter's functions, while the
 * request tests go through its public calls and then read back what the servers recorded. Expected
 * texts are built by the helpers at the top, so they must stay in step with the markup those
 * helpers also produce.
 */
#include "OnLineSource/Wudi.h"

#include "Adapter/SafeFileName.h"
#include "Util/Util.h"
#include "com/Settings.h"
#include "support/GbkFixture.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::filled;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Chapter n stands at index n - 1. The size of this list also decides how many chapters are routed
// and which one counts as the newest, so a sixth title needs a sixth entry in the list fixture
// too.
const QStringList kTitles{"第1章 港口", "第2章 启程", "第3章 星门", "第4章 尘埃", "第5章 归途"};
const QString kList = QStringLiteral("/list/1234/");
// Full-width and ASCII characters are mixed here, so an adapter that looks for the plain ASCII
// spelling would not find it.
const QString kWatermark = QStringLiteral("ｗｗｗ.wudi．ｃｃ");

// Gives the path without the host, as routes and recorded targets need it: 3 becomes
// "/list/1234/3.html". chapter_link() puts the base in front for comparisons with links and
// Referer headers.
QString chapter_path(int n) {
    return kList + QStringLiteral("%1.html").arg(n);
}

// Chapter n's fragments as the site shuffles them: numbered 10, 2, 7 and 1 on the page, the 7th the site's own
// notice, the 2nd carrying the watermark.
QString fragments(int n) {
    // The numbers must be compared as numbers. Sorted as text they would run 1, 10, 2, 7 and put
    // the ending before the second paragraph, while reader_text() expects 1, 2, 10 with 7 left
    // out.
    return QStringLiteral("<dd data-id=\"10\">%1的结尾。</dd>"
                          "<dd data-id=\"2\">&nbsp;&nbsp;第二段%2，星门打开。<br/></dd>"
                          "<dd data-id=\"7\">请记住本站：无敌小说网</dd>"
                          "<dd data-id=\"1\">&nbsp;&nbsp;第一段，港口的灯熄灭。<br/></dd>")
        .arg(kTitles.at(n - 1), kWatermark);
}
// The reader markup: the fragments in order, plain "<dd>"s, the notice and the watermark left out.
QString reader_text(int n) {
    // The page writes its indentation as &nbsp; entities, and the reader markup is expected to
    // hold the characters themselves. "%1" occurs twice below and both places take this indent.
    const QString indent = QString(2, QChar(0x00A0));
    return QStringLiteral("<dd>%1第一段，港口的灯熄灭。<br/></dd><dd>%1第二段，星门打开。<br/></dd><dd>%2的结尾。</dd>")
        .arg(indent, kTitles.at(n - 1));
}
// The saved text keeps the watermark.
QString saved_text(int n) {
    // Two newlines answer to the two <br/> tags of the fragments. The last fragment has none, so
    // the text ends without a line break.
    return QStringLiteral("  第一段，港口的灯熄灭。\n  第二段%1，星门打开。\n%2的结尾。")
        .arg(kWatermark, kTitles.at(n - 1));
}

// Fixture for the whole file: it serves the book, sets the watermark and offers the addresses the
// tests compare with.
class WudiTest : public test_support::SiteTest {
protected:
    WudiTest() : SiteTest(QStringLiteral("Wudi"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    // The base set-up runs first and the base tear-down last, so the routes and the watermark set
    // here live inside the span of the base fixture.
    void SetUp() override {
        SiteTest::SetUp();
        test_support::point_source(QStringLiteral("Wudi"), QStringLiteral("watermark"), kWatermark);
        // The cover is routed on its own server, which keeps cover requests out of
        // server.requests() and targets().
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/search.html"), site_file(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234.html"), Answer::bytes(book_page()));
        server.route(kList, site_file(QStringLiteral("list.html")));
        for (int n = 1; n <= kTitles.size(); ++n)
            server.route(chapter_path(n), Answer::bytes(chapter_page(n)));
    }
    // Empties the watermark setting again so that a test's value does not stay behind, including
    // the one TheWatermarkRemovedIsTheSetOne puts in.
    void TearDown() override {
        test_support::point_source(QStringLiteral("Wudi"), QStringLiteral("watermark"), QString());
        SiteTest::TearDown();
    }

    // The site names its cover without a scheme.
    QString cover_src() const { return images.base_url().mid(QStringLiteral("http:").size()) + "/cover/1234.jpg"; }
    // The route and the test that parses the page directly share this function, so both see the
    // same bytes with the same cover address.
    QByteArray book_page() const {
        return filled(site_bytes(QStringLiteral("book.html")), {{QStringLiteral("{cover}"), cover_src()}});
    }
    // Chapter n of five: the first and the last lead back to the list.
    QByteArray chapter_page(int n) const {
        // n must lie between 1 and 5, since the title is read at n - 1. Chapter 3 gets the
        // relative links "2.html" and "4.html"; chapter 1 gets the list's path as its previous
        // link and chapter 5 gets it as its next.
        return filled(site_bytes(QStringLiteral("chapter.html")),
                      {{QStringLiteral("{title}"), kTitles.at(n - 1)},
                       {QStringLiteral("{fragments}"), fragments(n)},
                       {QStringLiteral("{prev}"), n > 1 ? QStringLiteral("%1.html").arg(n - 1) : kList},
                       {QStringLiteral("{next}"), n < kTitles.size() ? QStringLiteral("%1.html").arg(n + 1) : kList}});
    }
    // The book's address is kept as a site path here, which is why the Referer checks below put
    // base() before it.
    BookRef book() const {
        return {QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("无敌小说网")};
    }
    QString list_address() const { return base() + kList; }
    QString chapter_link(int n) const { return base() + chapter_path(n); }
    // Cuts the path down to the file name, the form in which file_text() and file_bytes() are
    // asked for it.
    QString newest_file(int count) const {
        return QFileInfo(latest_file_path(folder_path(), book().title, count)).fileName();
    }

    FixtureServer images;
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(WudiTest, ResultRowsGiveEveryField) {
    // The expected sizes go through the same conversion function as the adapter's, so these checks
    // prove which text is taken from the row, with or without "字", and not the arithmetic. The
    // second title keeps its slash and colon: a hit is not yet made fit for a file name.
    const auto wudi = adapter_as<Wudi>();
    const Page results = site_page(QStringLiteral("search.html"));
    const NodeList rows = Wudi::result_rows(results);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(wudi->result_hit(rows.at(0)),
              (SearchHit{QStringLiteral("/book/1234.html"), QStringLiteral("无敌小说网"), QStringLiteral("星河尽头"),
                         QStringLiteral("第5章 归途"), QStringLiteral("吴小舟"),
                         byte_w_convert_mb(QStringLiteral("35万字")).value(), QStringLiteral("2026-03-28 10:20"),
                         QString()}));
    // Only the first "：" of the time is cut at.
    EXPECT_EQ(wudi->result_hit(rows.at(1)),
              (SearchHit{QStringLiteral("/book/88.html"), QStringLiteral("无敌小说网"), QStringLiteral("星河/归:途"),
                         QStringLiteral("终章：尾声"), QStringLiteral("李 白"),
                         byte_w_convert_mb(QStringLiteral("100万")).value(), QStringLiteral("2023-05-01"), QString()}));
}

TEST_F(WudiTest, BookPageGivesItsFactsCoverAndListPage) {
    const Page page = page_of(book_page());
    // The chapter list stays empty in the expected value because book_info() sees just the book
    // page. The chapters come from the list page, whose path list_link() gives below.
    BookInfo expected;
    expected.source = QStringLiteral("无敌小说网");
    expected.title = QStringLiteral("星河尽头");
    expected.status = QStringLiteral("连载"); // as the page says it
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2026-03-28 10:20:30");
    expected.latest_chapter = QStringLiteral("第5章 归途");
    // From after "内容介绍：" to the last "（", so an earlier bracket stays.
    expected.description = QStringLiteral("少年在港口的尽头望见星河（一），从此踏上漫长的归途。");
    // The page holds the address without a scheme, so the "http:" expected here has to be added by
    // the adapter.
    expected.cover_url = images.base_url() + QStringLiteral("/cover/1234.jpg");
    expected.book_url = book().book_url;
    EXPECT_EQ(adapter_as<Wudi>()->book_info(page, book()), expected);
    EXPECT_EQ(Wudi::list_link(page), kList);
}

TEST_F(WudiTest, ListFragmentsAreReadInTheOrderOfTheirNumbers) {
    // On the page the fragments stand as 10, 2, 1; another element numbered 1 outside the list is no fragment.
    const QList<TakenChapter> entries = Wudi::list_of(site_page(QStringLiteral("list.html")), list_address());
    // The size is asserted before the loop, since at() with an index past the end would abort the
    // run instead of failing one test.
    ASSERT_EQ(entries.size(), kTitles.size());
    for (int n = 1; n <= kTitles.size(); ++n) {
        EXPECT_EQ(entries.at(n - 1).href, chapter_link(n));
        EXPECT_EQ(entries.at(n - 1).title, kTitles.at(n - 1));
    }
    // A list without fragments is an empty result and no error; latest_download() turns it into
    // its own message, as ListWithoutFragmentsEndsTheDownload shows.
    EXPECT_TRUE(Wudi::list_of(site_page(QStringLiteral("list_empty.html")), list_address()).isEmpty());
}

TEST_F(WudiTest, AFragmentWithoutANumberIsAFailure) {
    // The two ways a number can be missing: no attribute, and an attribute that is not a number.
    // The first fragment is well formed in both pages, so the throw must come from the second.
    for (const char* numbered : {"<div>", "<div data-id=\"x3\">"}) {
        const Page list =
            page_of(QStringLiteral("<div id=\"newlist\"><div data-id=\"1\"><a href=\"1.html\">一</a></div>"
                                   "%1<a href=\"2.html\">二</a></div></div>")
                        .arg(QString::fromUtf8(numbered))
                        .toUtf8());
        EXPECT_ANY_THROW(Wudi::list_of(list, list_address())) << numbered;
    }
}

// A chapter page: its title, its neighbours and its reader markup.
struct ChapterCase {
    // Distinct and free of spaces, as gtest demands of text that becomes part of a test's name.
    const char* name;
    int n;
    int previous; // 0: none
    int next;
};

class WudiChapter : public WudiTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(WudiChapter, GivesItsTitleNeighboursAndOrderedFragments) {
    const ChapterCase c = GetParam();
    // The reference carries an empty title, so the title checked below can only have come from the
    // page. The link, on the other hand, is expected back just as it was given.
    const ChapterPage page = adapter_as<Wudi>()->chapter_page(
        page_of(chapter_page(c.n)), {QStringLiteral("无敌小说网"), chapter_link(c.n), QString()});
    EXPECT_EQ(page.title, kTitles.at(c.n - 1));
    // The moves are written below the index: base, index path, file name.
    EXPECT_EQ(page.previous, c.previous ? chapter_link(c.previous) : QString());
    EXPECT_EQ(page.next, c.next ? chapter_link(c.next) : QString());
    EXPECT_EQ(page.text, reader_text(c.n));
    EXPECT_EQ(page.link, chapter_link(c.n));
}

INSTANTIATE_TEST_SUITE_P(Pages, WudiChapter,
                         ::testing::Values(ChapterCase{"Middle", 3, 2, 4},
                                           // At the ends of the book the moves lead back to the list.
                                           ChapterCase{"First", 1, 0, 2}, ChapterCase{"Newest", 5, 4, 0}),
                         test_support::ByName());

// saved_chapter_of() gets nothing but the page. The name for the progress line is therefore the
// page's own title, and the watermark, which is a setting of the adapter, is left in the text.
TEST_F(WudiTest, SavedChapterKeepsTheWatermarkAndDropsTheFragmentTags) {
    const auto saved = Wudi::saved_chapter_of(page_of(chapter_page(3)));
    EXPECT_EQ(saved.title_line, kTitles.at(2));
    EXPECT_EQ(saved.text, saved_text(3));
    EXPECT_EQ(saved.done_name, kTitles.at(2));
    EXPECT_EQ(saved.closing, QString());
}

// ---- requests -----------------------------------------------------------------------------------------------

TEST_F(WudiTest, SearchPostsTheNameInUtf8) {
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    // Asserted because first() on an empty list is not allowed; the checks after it would
    // otherwise read a request that was never made.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.target(), QStringLiteral("/search.html"));
    // Each of the two characters takes three bytes in UTF-8, so the name becomes six percent
    // escapes.
    EXPECT_EQ(request.body, QByteArray("key=%E6%98%9F%E6%B2%B3"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
    EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.last, 1);
}

TEST_F(WudiTest, SearchWithoutRowsSaysSoAndAMissingListFails) {
    server.route(QStringLiteral("/search.html"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer none = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // Having no hits and having an empty list of hits are two different answers. A page that says
    // nothing was found gives the first, while the page below, which lacks the result list, gives
    // the second.
    EXPECT_FALSE(none.has_hits());
    EXPECT_EQ(none.last, 1);

    server.route(QStringLiteral("/search.html"), Answer::bytes("<html><body><p>维护中</p></body></html>"));
    const SearchAnswer failed = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(failed.has_hits());
    EXPECT_TRUE(failed.hits().isEmpty());
}

TEST_F(WudiTest, BookInformationReadsTheBookPageItsCoverAndItsListPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    // The message reads the error only when there is an answer, so a missing answer fails the test
    // without being dereferenced.
    ASSERT_TRUE(answer && answer->info.ok()) << (answer ? answer->info.error().toStdString() : "");
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));
    ASSERT_EQ(answer->info->chapters.size(), kTitles.size());
    EXPECT_EQ(answer->info->chapters.at(2), (ChapterEntry{chapter_link(3), kTitles.at(2)}));

    // The cover is absent here because it was asked of the other server; its request is checked
    // separately below.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kList}));
    const QList<RecordedRequest> requests = server.requests();
    // Every request names the page a reader would have come from: search page, then book page,
    // then list page.
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/search.html"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + book().book_url);
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + book().book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's Host entry stays
}

TEST_F(WudiTest, ChapterIsAskedForFromItsDirectory) {
    const std::optional<Result<ChapterPage>> chapter =
        adapter()->read_content({QStringLiteral("无敌小说网"), chapter_link(2), QStringLiteral("第2章")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().next, chapter_link(3));
    EXPECT_EQ(chapter->value().link, chapter_link(2));
    ASSERT_EQ(targets(), QStringList{chapter_path(2)});
    // The Referer is the chapter's link cut after its last slash, so "/list/1234/2.html" is asked
    // for from "/list/1234/".
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), list_address());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct NewestCase {
    const char* name;
    // How many of the newest chapters are asked for; it may be larger than the book.
    int want;
    int refused; // a chapter that answers 404; 0: none
    // The chapters expected in the file, in file order. A refused one is not made up for: wanting
    // 3 with chapter 4 refused leaves 3 and 5, and chapter 2 is not fetched instead.
    QList<int> written;
};

class WudiNewest : public WudiTest, public ::testing::WithParamInterface<NewestCase> {};

TEST_P(WudiNewest, WritesTheNewestChaptersOldestFirst) {
    const NewestCase c = GetParam();
    if (c.refused > 0)
        server.route(chapter_path(c.refused), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
    // A refused chapter does not make the download fail; it shows up as a progress line and the
    // errors stay empty.
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));
    QString expected;
    for (int n : c.written)
        expected += QStringLiteral("\n") + kTitles.at(n - 1) + QStringLiteral("\n\n") + saved_text(n);
    // The file name carries the number wanted and not the number written, so eight wanted of five
    // still ends up under the name for eight.
    EXPECT_EQ(file_text(newest_file(c.want)), expected);
    if (c.refused > 0) {
        EXPECT_TRUE(sinks.texts.contains(kTitles.at(c.refused - 1) + QStringLiteral("下载失败：status_code=404")));
    }
    EXPECT_TRUE(sinks.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lists, WudiNewest,
                         ::testing::Values(NewestCase{"FewerThanTheList", 2, 0, {4, 5}},
                                           // The newest come from the highest fragment down, each from its last link.
                                           NewestCase{"AcrossFragments", 4, 0, {2, 3, 4, 5}},
                                           NewestCase{"ExactlyTheList", 5, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"MoreThanTheList", 8, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"RefusedChapterIsPassedOver", 3, 4, {3, 5}}),
                         test_support::ByName());

TEST_F(WudiTest, NewestChaptersPauseBeforeTheListPageAndFollowEachOther) {
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kList, chapter_path(4), chapter_path(5)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + book().book_url);
    // The first chapter is asked for from the list page, the next from the chapter before it.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), list_address());
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), chapter_link(4));
    // Two chapters and the list page make three pauses. The length varies, so just its bounds are
    // checked, both inclusive.
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 3); // before the list page, then after every chapter
    for (int pause : pauses) {
        EXPECT_GE(pause, 100);
        EXPECT_LE(pause, 500);
    }
    EXPECT_EQ(sinks.texts,
              (QStringList{kTitles.at(3) + QStringLiteral("下载完成"), kTitles.at(4) + QStringLiteral("下载完成")}));
}

TEST_F(WudiTest, ListWithoutFragmentsEndsTheDownload) {
    server.route(kList, site_file(QStringLiteral("list_empty.html")));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！")});
    // This marker stands for a file that does not exist: a failed download leaves nothing behind.
    EXPECT_EQ(file_bytes(newest_file(3)), QByteArray("<missing>"));
}

TEST_F(WudiTest, TheWatermarkRemovedIsTheSetOne) {
    // The setting is changed before the adapter is created on the next line. The second fragment
    // holds both texts, so the outcome proves that the setting decides which one goes.
    test_support::point_source(QStringLiteral("Wudi"), QStringLiteral("watermark"), QStringLiteral("星门打开"));
    const ChapterPage page = adapter_as<Wudi>()->chapter_page(page_of(chapter_page(3)), {});
    EXPECT_FALSE(page.text.contains(QStringLiteral("星门打开")));
    EXPECT_TRUE(page.text.contains(kWatermark));
}

} // namespace
