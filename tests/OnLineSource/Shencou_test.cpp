/*
 * Runs the Shencou adapter against two local fixture servers, one as the book site and one as the
 * host of its cover picture. SetUp routes a sample book of five chapters, and the chapter pages
 * are built from the same titles and texts that the expectations use. The first tests hand pages
 * straight to the adapter's reading functions. The later ones call search, read_online,
 * read_content or latest_download and then check the recorded requests, their Referer chain, the
 * pauses, the written file and the progress messages. A test that needs another answer routes the
 * same path again before it calls the adapter.
 */
#include "OnLineSource/Shencou.h"

#include "Adapter/SafeFileName.h"
#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Chapter n stands at index n - 1, and the size of the list decides how many chapters are routed
// and which one is the newest. The titles must agree with list.html, and the fifth is written out
// again in the expected search hit and book facts.
const QStringList kTitles{"第1章 港口", "第2章 启程", "第3章 星门", "第4章 尘埃", "第5章 归途"};
// Begins and ends with a slash, so base() goes in front and a file name behind without a
// separator. The whole address is also the Referer expected for a chapter.
const QString kDirectory = QStringLiteral("/files/article/html/1/1234/");
const int kPictures = 4; // chapter 4 is pictures only

// A site path without the host, fit for route() and for comparing with targets(); a full link
// needs base() in front. Chapter 3 gives "/files/article/html/1/1234/3.html".
QString chapter_path(int n) {
    return kDirectory + QStringLiteral("%1.html").arg(n);
}

// Chapter markup as the site would send it, with n counted from 1. Any change here needs the
// matching change in saved_text(), which is written out separately and not derived from it.
QString content(int n) {
    if (n == kPictures)
        return QStringLiteral("<div class=\"divimage\"><img src=\"/pictures/1234/4.jpg\"/></div>");
    return QStringLiteral("<p>%1，港口的灯一盏接一盏熄灭。</p><p>少年背起行囊走向归途。</p>").arg(kTitles.at(n - 1));
}
// What the saved file must hold for content(n): each paragraph is indented by three characters and
// followed by two line ends. A chapter without paragraphs leaves just two line ends, so chapter 4
// is "\n\n" and not an empty string.
QString saved_text(int n) {
    if (n == kPictures)
        return QStringLiteral("\n\n");
    return QStringLiteral("   %1，港口的灯一盏接一盏熄灭。\n\n   少年背起行囊走向归途。\n\n").arg(kTitles.at(n - 1));
}

class ShencouTest : public test_support::SiteTest {
protected:
    ShencouTest() : SiteTest(QStringLiteral("Shencou"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The cover lives on the second server, so its request is recorded in images and does not
        // show up among the site's targets().
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/books/1234.html"), page(QStringLiteral("book.html")));
        server.route(kDirectory + QStringLiteral("index.html"), page(QStringLiteral("list.html")));
        for (int n = 1; n <= kTitles.size(); ++n)
            server.route(chapter_path(n), Answer::bytes(chapter_page(n)));
    }

    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // The site's pages are served in GBK, so the adapter has to decode them. The fills turn the
    // placeholders into addresses of the running fixture servers, which are known only at run
    // time.
    Answer page(const QString& name) const {
        return Answer::bytes(
            site_gbk_page(name, {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}}));
    }
    // Chapter n of the sample book: the first leads back to the list, the newest to the site's notice.
    QByteArray chapter_page(int n) const {
        // Neighbour links inside the book are bare file names, which the adapter must resolve
        // against the chapter's own address. Chapter 3 links to "2.html" and "4.html", chapter 1
        // back to "index.html", and chapter 5 on to the full address of lastchapter.php.
        const bool last = n == kTitles.size();
        return site_gbk_page(
            QStringLiteral("chapter.html"),
            Fills{{QStringLiteral("{title}"), kTitles.at(n - 1)},
                  {QStringLiteral("{prev}"),
                   n == 1 ? QStringLiteral("index.html") : QStringLiteral("%1.html").arg(n - 1)},
                  {QStringLiteral("{next}"), last ? base() + QStringLiteral("/modules/article/lastchapter.php?aid=1234")
                                                  : QStringLiteral("%1.html").arg(n + 1)},
                  {QStringLiteral("{content}"), content(n)}});
    }
    // The reference the adapter is called with. This source names a book by its full address, so
    // the value is built on each call from base().
    BookRef book() const {
        return {base() + QStringLiteral("/books/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("神凑文库")};
    }
    QString list_address() const { return base() + kDirectory + QStringLiteral("index.html"); }
    // The name is asked from latest_file_path instead of being spelled out, and then cut to the
    // bare file name that file_text expects. The count is the number of chapters wanted, which can
    // be larger than the number written.
    QString newest_file(int count) const {
        return QFileInfo(latest_file_path(folder_path(), book().title, count)).fileName();
    }

    FixtureServer images;
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(ShencouTest, ResultRowsGiveTheirHits) {
    const Page results = page_of(site_gbk_page(QStringLiteral("search.html"), {{QStringLiteral("{base}"), base()}}));
    const QList<Node> rows = Shencou::result_rows(results);
    ASSERT_EQ(rows.size(), 2); // the heading row is no result
    // One hit with just the source set serves both rows, so result_hit must fill in the other
    // fields for each row and carry nothing over from the first.
    SearchHit hit;
    hit.source = QStringLiteral("神凑文库");
    // The size is expected in the form byte_k_convert_mb returns. Its value() call makes the test
    // fail if "1234K" cannot be converted, instead of comparing with an empty size.
    EXPECT_EQ(Shencou::result_hit(rows.at(0), hit),
              (SearchHit{base() + QStringLiteral("/books/1234.html"), QStringLiteral("神凑文库"),
                         QStringLiteral("星河尽头"), QStringLiteral("第5章 归途"), QStringLiteral("吴小舟"),
                         byte_k_convert_mb(QStringLiteral("1234K")).value(), QStringLiteral("2026-03-28"),
                         QStringLiteral("连载中")}));
    EXPECT_EQ(Shencou::result_hit(rows.at(1), hit),
              (SearchHit{base() + QStringLiteral("/books/88.html"), QStringLiteral("神凑文库"),
                         QStringLiteral("星河归途"), QStringLiteral("终章 归途"), QStringLiteral("李白"),
                         byte_k_convert_mb(QStringLiteral("512K")).value(), QStringLiteral("2023-05-01"),
                         QStringLiteral("已完成")}));
    // A page without the result table is an error here, not an empty list of rows. search() is
    // what turns this failure into an answer with no hits, as SearchFailuresGiveAnEmptyList
    // checks.
    const Page none = site_page(QStringLiteral("search_none.html"));
    EXPECT_THROW(Shencou::result_rows(none), LookupError);
}

TEST_F(ShencouTest, BookPageGivesTheBookFactsAndItsListPage) {
    const Page book_page = page_of(site_gbk_page(
        QStringLiteral("book.html"), {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}}));
    BookInfo expected;
    expected.source = QStringLiteral("神凑文库");
    expected.title = QStringLiteral("星河尽头"); // "小说" left out
    expected.status = QStringLiteral("连载中");
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2026-03-28");
    expected.latest_chapter = QStringLiteral("第5章 归途");
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    expected.cover_url = cover_url();
    expected.book_url = book().book_url;
    // No chapters are set in the expected facts: book_info reads the book page alone, and the
    // chapters come from the list page whose address the next line checks.
    EXPECT_EQ(adapter_as<Shencou>()->book_info(book_page, book()), expected);
    EXPECT_EQ(Shencou::chapter_list_address(book_page), list_address());
}

TEST_F(ShencouTest, ListEntriesAreFileNamesBesideTheListPage) {
    // The list page's own address is passed in because the entries are relative to it: "3.html"
    // beside ".../1234/index.html" becomes ".../1234/3.html".
    const QList<TakenChapter> entries = Shencou::chapter_list(site_page(QStringLiteral("list.html")), list_address());
    // A wrong count must end the test here, since the loop below reads entries by index up to the
    // number of titles.
    ASSERT_EQ(entries.size(), kTitles.size()); // the volume headings are no entries
    for (int n = 1; n <= kTitles.size(); ++n) {
        EXPECT_EQ(entries.at(n - 1).href, base() + chapter_path(n));
        EXPECT_EQ(entries.at(n - 1).title, kTitles.at(n - 1));
    }
}

// A chapter page: its title, its neighbours and its reader markup.
struct ChapterCase {
    const char* name;
    // Counted from 1 and used as an index into kTitles, so it must lie between 1 and 5.
    int n;
    const char* previous; // below the chapter's directory; nullptr: none
    const char* next;
};

class ShencouChapter : public ShencouTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(ShencouChapter, GivesItsTitleNeighboursAndMarkup) {
    const ChapterCase c = GetParam();
    const QString link = base() + chapter_path(c.n);
    // The title in the reference is left empty, so the expected title can come from nowhere but
    // the page. The link matters, as the relative neighbours are resolved against it.
    const ChapterPage page =
        adapter_as<Shencou>()->chapter_page(page_of(chapter_page(c.n)), {QStringLiteral("神凑文库"), link, QString()});
    EXPECT_EQ(page.title, kTitles.at(c.n - 1));
    // A missing neighbour is an empty string. Qt treats a null and an empty QString as equal, so
    // either form passes.
    EXPECT_EQ(page.previous, c.previous ? base() + kDirectory + QString::fromUtf8(c.previous) : QString());
    EXPECT_EQ(page.next, c.next ? base() + kDirectory + QString::fromUtf8(c.next) : QString());
    // The reader's markup is the page's own with two non-breaking blanks after every opening
    // paragraph tag; content(3) has two paragraphs and so gets two insertions. The saved form in
    // saved_text() is indented differently.
    EXPECT_EQ(page.text, QString(content(c.n)).replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;")));
    EXPECT_EQ(page.link, link);
}

INSTANTIATE_TEST_SUITE_P(Pages, ShencouChapter,
                         ::testing::Values(ChapterCase{"Middle", 3, "2.html", "4.html"},
                                           // The first chapter's previous link is the list page "index.html".
                                           ChapterCase{"First", 1, nullptr, "2.html"},
                                           // The newest chapter's next link is the site's last-chapter notice.
                                           ChapterCase{"Newest", 5, "4.html", nullptr}),
                         test_support::ByName());

// The site names its last-chapter notice by a site path too: that is no next chapter either, read or asked for.
TEST_F(ShencouTest, TheLastChapterNoticeAsASitePathIsNoNextChapter) {
    // Takes the host off the notice's address and leaves "?aid=1234" in place, so the next link
    // starts with a slash instead of the server's base address.
    const QByteArray newest =
        chapter_page(kTitles.size())
            .replace(base().toUtf8() + "/modules/article/lastchapter.php", "/modules/article/lastchapter.php");
    // If the template wrote this link in another way, the replacement would change nothing and the
    // test would quietly check the full address a second time.
    ASSERT_TRUE(newest.contains("\"/modules/article/lastchapter.php?aid=1234"));
    const QString link = base() + chapter_path(kTitles.size());
    EXPECT_EQ(adapter_as<Shencou>()->chapter_page(page_of(newest), {QStringLiteral("神凑文库"), link, {}}).next,
              QString());

    // The same page now goes through the whole path of request, decoding and reading. The previous
    // link must survive, which shows that only the notice is dropped and not both neighbours.
    server.route(chapter_path(kTitles.size()), Answer::bytes(newest));
    const auto answer = adapter()->read_content({QStringLiteral("神凑文库"), link, QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().previous, base() + chapter_path(kTitles.size() - 1));
    EXPECT_EQ(answer->value().next, QString());
}

TEST_F(ShencouTest, SavedChapterIsPlainTextAndAPictureChapterIsEmpty) {
    const auto saved = Shencou::saved_chapter_of(page_of(chapter_page(3)));
    EXPECT_EQ(saved.title_line, kTitles.at(2));
    EXPECT_EQ(saved.text, saved_text(3));
    // The done name is what the progress messages begin with, as in "第4章 尘埃下载完成" further down.
    EXPECT_EQ(saved.done_name, kTitles.at(2));
    EXPECT_EQ(Shencou::saved_chapter_of(page_of(chapter_page(kPictures))).text, QStringLiteral("\n\n"));
}

TEST_F(ShencouTest, ATitleWithoutABlankIsTheWholeHeading) {
    // The smallest page with a heading and a text between the two comment marks. The blanks around
    // the heading are trimmed, and the single paragraph still gets its indent and its two line
    // ends.
    const auto saved = Shencou::saved_chapter_of(page_of("<body><h1> 后记 </h1><!--go--><p>完</p><!--over--></body>"));
    EXPECT_EQ(saved.title_line, QStringLiteral("后记"));
    EXPECT_EQ(saved.text, QStringLiteral("   完\n\n"));
}

// ---- requests -----------------------------------------------------------------------------------------------

TEST_F(ShencouTest, SearchPostsItsQueryWithTheNameInGb2312) {
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    // The query travels in the address although the method is POST, which is why the body must be
    // empty while the form content type is still sent. GB2312 takes two bytes for each character,
    // so 星河 is %D0%C7%BA%D3; in UTF-8 it would take six bytes.
    EXPECT_EQ(request.target(), QStringLiteral("/modules/article/search.php?searchtype=articlename+selected&searchkey="
                                               "%D0%C7%BA%D3&t_btnsearch=%CB%D1%CB%F7"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
    EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.last, 1);
}

TEST_F(ShencouTest, SearchFailuresGiveAnEmptyList) {
    // An answer without the result table, and a name GB2312 cannot write (asked for by no request).
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search_none.html")));
    for (const QString& name : {QStringLiteral("不存在的书"), QStringLiteral("星河😀")}) {
        // A new capture for each name, so that the last line belongs to this search and not to the
        // one before.
        LogCapture log;
        const SearchAnswer answer = adapter()->search(name, 0, {});
        ASSERT_TRUE(answer.has_hits());
        EXPECT_TRUE(answer.hits().isEmpty());
        EXPECT_EQ(answer.last, 1);
        // Only the beginning is compared, because the text of the exception follows it.
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
    }
    // Two searches but one request: the first name is sent and fails when the answer is read, the
    // second fails while it is being encoded. A count of two would mean that a damaged name had
    // been sent.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ShencouTest, BookInformationReadsTheBookPageItsCoverAndItsListPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << (answer ? answer->info.error().toStdString() : "");
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));
    ASSERT_EQ(answer->info->chapters.size(), kTitles.size());
    EXPECT_EQ(answer->info->chapters.at(2), (ChapterEntry{base() + chapter_path(3), kTitles.at(2)}));

    // The chapters are on a page of their own, so two site requests are needed, the book page
    // first because it holds the address of the list.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/books/1234.html"), kDirectory + QStringLiteral("index.html")}));
    const QList<RecordedRequest> requests = server.requests();
    // Each request names the page a reader would have come from: the search page leads to the book
    // page, and the book page leads to both the list and the cover.
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), book().book_url);
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's Host entry stays
}

TEST_F(ShencouTest, OnlyAJpegAnswerIsACover) {
    // The picture bytes are the same in all three cases, so the outcome depends on the content
    // type and the status alone. A PNG type is refused with status 200, and a JPEG type is refused
    // with status 404.
    const struct {
        Answer answer;
        bool cover;
    } cases[] = {
        {Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")), true},
        {Answer::bytes(cover_bytes(), QStringLiteral("image/png")), false},
        {Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")).with_status(404), false},
    };
    for (const auto& c : cases) {
        images.route(QStringLiteral("/cover/1234.jpg"), c.answer);
        const std::optional<BookAnswer> answer = adapter()->read_online(book());
        ASSERT_TRUE(answer && answer->info.ok());
        EXPECT_EQ(answer->cover.has_value(), c.cover);
        // The address stays in the book facts even when the picture is refused, and the book
        // information as a whole still succeeds.
        EXPECT_EQ(answer->info->cover_url, std::optional<QString>(cover_url()));
    }
}

TEST_F(ShencouTest, ChapterIsAskedForFromItsDirectory) {
    const std::optional<Result<ChapterPage>> chapter =
        adapter()->read_content({QStringLiteral("神凑文库"), base() + chapter_path(2), QStringLiteral("第2章")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().next, base() + chapter_path(3));
    // One request is enough, since the neighbours are read from the chapter page itself and not
    // from the list.
    ASSERT_EQ(targets(), QStringList{chapter_path(2)});
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + kDirectory);
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct NewestCase {
    const char* name;
    int want;
    int refused; // a chapter that answers 404; 0: none
    // The chapters expected in the file, in the order they are written.
    QList<int> written;
};

class ShencouNewest : public ShencouTest, public ::testing::WithParamInterface<NewestCase> {};

TEST_P(ShencouNewest, WritesTheNewestChaptersOldestFirst) {
    const NewestCase c = GetParam();
    // Replaces the route from SetUp, so it has to happen before the download starts.
    if (c.refused > 0)
        server.route(chapter_path(c.refused), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));
    // Each chapter is a line end, its title, a blank line and its text. The picture chapter
    // therefore still gets its heading and adds "\n第4章 尘埃\n\n\n\n".
    QString expected;
    for (int n : c.written)
        expected += QStringLiteral("\n") + kTitles.at(n - 1) + QStringLiteral("\n\n") + saved_text(n);
    // The file is named after the number wanted: with 8 wanted and 5 on the list, the name is made
    // for 8.
    EXPECT_EQ(file_text(newest_file(c.want)), expected);
    if (c.refused > 0) {
        EXPECT_TRUE(sinks.texts.contains(kTitles.at(c.refused - 1) + QStringLiteral("下载失败：status_code=404")));
    }
    // A refused chapter is reported among the progress texts and not as an error, and the download
    // still counts as done.
    EXPECT_TRUE(sinks.errors.isEmpty());
}

// With 2 wanted out of 5, the first three are skipped and 4 and 5 remain. With 3 wanted and
// chapter 4 refused, the choice is 3, 4 and 5 and the file holds 3 and 5; chapter 2 is not taken
// as a replacement.
INSTANTIATE_TEST_SUITE_P(Lists, ShencouNewest,
                         ::testing::Values(NewestCase{"FewerThanTheList", 2, 0, {4, 5}},
                                           NewestCase{"ExactlyTheList", 5, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"MoreThanTheList", 8, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"RefusedChapterIsPassedOver", 3, 4, {3, 5}}),
                         test_support::ByName());

TEST_F(ShencouTest, NewestChaptersPauseBeforeTheListPage) {
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/books/1234.html"), kDirectory + QStringLiteral("index.html"),
                                      chapter_path(4), chapter_path(5)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), book().book_url);
    // The first chapter names the list page as its origin and the following one names the chapter
    // before it, as if a reader were turning pages.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), list_address());
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), base() + chapter_path(4));
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 3); // before the list page, then after every chapter
    // Lengths are checked as ranges, not exact values. The pause before the list page is at least
    // twice as long as the longest one allowed after a chapter.
    EXPECT_GE(pauses.at(0), 1000);
    EXPECT_LE(pauses.at(0), 2000);
    EXPECT_LE(pauses.at(1), 500);
    EXPECT_EQ(sinks.texts,
              (QStringList{kTitles.at(3) + QStringLiteral("下载完成"), kTitles.at(4) + QStringLiteral("下载完成")}));
}

} // namespace
