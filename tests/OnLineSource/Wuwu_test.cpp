/*
 * Checks the Wuwu adapter against GBK pages served by a fixture server, with covers on a second
 * server. The fixture fills the servers' addresses into the page templates, and the same bytes are
 * either routed or parsed directly, so parsing tests and request tests see one book. The request
 * tests call the adapter's search, book, chapter and download functions and then compare the
 * recorded targets, headers and pauses. A search here can end in two ways, on a list of rows or on
 * the page of a single book, and both paths are covered.
 */
#include "OnLineSource/Wuwu.h"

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

// Read at index n - 1 for chapter n. The size also sets the number of routed chapters and decides
// which chapter has no next one.
const QStringList kTitles{"第1章 港口", "第2章 启程", "第3章 星门", "第4章 尘埃", "第5章 归途"};
const QString kList = QStringLiteral("/list/1234/");
const QString kSearch = QStringLiteral("/modules/article/search.php");
// The name 星河 GB2312-encoded, in the site's search form.
const QString kForm = QStringLiteral("searchkey=%D0%C7%BA%D3&searchtype=articlename&submit=%CB%D1%CB%F7");

// Path without the host, used for routes and recorded targets; chapter_link() is the same with
// base() in front.
QString chapter_path(int n) {
    return kList + QStringLiteral("%1.html").arg(n);
}
// The markup is expected as the page writes it: the indentation stays as &nbsp; entities, while
// the no-break space before "走向归途" is the character itself. Turning one form into the other would
// break this comparison.
QString reader_text(int n) {
    return QStringLiteral("<p>&nbsp;&nbsp;%1，港口的灯一盏接一盏熄灭。</p><p>&nbsp;&nbsp;少年背起行囊，%2走向归途。<br/"
                          ">他没有回头。</p>")
        .arg(kTitles.at(n - 1), QString(QChar(0x00A0)));
}
// The plain form of reader_text(): the <br/> has become one newline and the end of each paragraph
// two, and the no-break space in the middle is now a space. The text thus ends with an empty line
// of its own, before any closing is added.
QString saved_text(int n) {
    return QStringLiteral("   %1，港口的灯一盏接一盏熄灭。\n\n   少年背起行囊， 走向归途。\n他没有回头。\n\n")
        .arg(kTitles.at(n - 1));
}

// Fixture that serves the book of five chapters. It changes no settings of its own, so it needs no
// tear-down beyond the base's.
class WuwuTest : public test_support::SiteTest {
protected:
    WuwuTest() : SiteTest(QStringLiteral("Wuwu"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The cover goes to the second server and is sent as plain bytes with an image type; it
        // does not pass through the GBK page helpers.
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(kSearch, page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234.html"), page(QStringLiteral("book.html")));
        server.route(kList, page(QStringLiteral("list.html")));
        for (int n = 1; n <= kTitles.size(); ++n)
            server.route(chapter_path(n), Answer::bytes(chapter_page(n)));
    }

    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    // The templates carry full addresses, so both servers' addresses are filled in. Templates and
    // expected values draw on the same functions and cannot drift apart.
    Fills fills() const { return {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}}; }
    // The answer to be routed and the parsed page below start from the same GBK bytes, so decoding
    // is exercised in both kinds of test.
    Answer page(const QString& name) const { return Answer::bytes(site_gbk_page(name, fills())); }
    Page parsed(const QString& name) const { return page_of(site_gbk_page(name, fills())); }
    // Chapter n of five; the site says "0.html" where a book has no chapter before or after.
    QByteArray chapter_page(int n) const {
        // The numbers are worked out and not looked up: chapter 3 links to "2.html" and "4.html",
        // chapter 1 gets 1 - 1 and so "0.html" before it, and chapter 5 gets 0 as its next. Only
        // the title limits n to 1 to 5.
        return site_gbk_page(
            QStringLiteral("chapter.html"),
            fills() + Fills{{QStringLiteral("{title}"), kTitles.at(n - 1)},
                            {QStringLiteral("{prev}"), QStringLiteral("%1.html").arg(n - 1)},
                            {QStringLiteral("{next}"), QStringLiteral("%1.html").arg(n < kTitles.size() ? n + 1 : 0)}});
    }
    // The address is absolute, so it can be compared with a Referer header as it stands.
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("55小说网")};
    }
    QString list_address() const { return base() + kList; }
    QString chapter_link(int n) const { return base() + chapter_path(n); }
    QString newest_file(int count) const {
        return QFileInfo(latest_file_path(folder_path(), book().title, count)).fileName();
    }

    // A server of its own for covers, so that counts and targets taken from the site's server
    // cover its pages alone.
    FixtureServer images;
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(WuwuTest, ResultRowsGiveEveryFieldAndTheLastPage) {
    const auto wuwu = adapter_as<Wuwu>();
    const Page results = parsed(QStringLiteral("search.html"));
    const NodeList rows = Wuwu::result_rows(results);
    ASSERT_EQ(rows.size(), 2);
    // The size goes through the same conversion as in the adapter; the check is about the text
    // "1234K" being taken from the right cell. The status stays empty, since a result row gives
    // none.
    EXPECT_EQ(wuwu->result_hit(rows.at(0)),
              (SearchHit{book().book_url, QStringLiteral("55小说网"), QStringLiteral("星河尽头"), kTitles.at(4),
                         QStringLiteral("吴小舟"), byte_k_convert_mb(QStringLiteral("1234K")).value(),
                         QStringLiteral("2026-03-28"), QString()}));
    EXPECT_EQ(wuwu->result_hit(rows.at(1)),
              (SearchHit{base() + QStringLiteral("/book/88.html"), QStringLiteral("55小说网"),
                         QStringLiteral("星河/归:途"), QStringLiteral("终章 尾声"), QStringLiteral("李 白"),
                         byte_k_convert_mb(QStringLiteral("512K")).value(), QStringLiteral("2023-05-01"), QString()}));
    // The number of pages is read from the result page. Without results it is 1, so a caller gets
    // a usable page count in both cases.
    EXPECT_EQ(Wuwu::last_page(results), 3);
    EXPECT_EQ(Wuwu::last_page(parsed(QStringLiteral("search_none.html"))), 1);
}

// The search relies on this test to tell its two kinds of answer apart: a row list, or the book
// page it was redirected to.
TEST_F(WuwuTest, OnlyAPageWithKeywordsIsABookPage) {
    EXPECT_TRUE(Wuwu::is_book_page(parsed(QStringLiteral("book.html"))));
    EXPECT_FALSE(Wuwu::is_book_page(parsed(QStringLiteral("search.html"))));      // empty keywords
    EXPECT_FALSE(Wuwu::is_book_page(parsed(QStringLiteral("search_none.html")))); // none at all
}

TEST_F(WuwuTest, BookPageGivesTheOneHitAndTheBookFacts) {
    const auto wuwu = adapter_as<Wuwu>();
    // The hit below is given an address on another host than the fixture's. It must come back
    // unchanged, which proves that the hit's address is the one passed in and not one found on the
    // page.
    const Page book_page = parsed(QStringLiteral("book.html"));
    // The size is counted in characters: "全文长度：123456字".
    EXPECT_EQ(wuwu->book_page_hit(book_page, QStringLiteral("http://elsewhere/book/1234.html")),
              (SearchHit{QStringLiteral("http://elsewhere/book/1234.html"), QStringLiteral("55小说网"),
                         QStringLiteral("星河尽头"), kTitles.at(4), QStringLiteral("吴小舟"), byte_c_convert_mb(123456),
                         QStringLiteral("2026-03-28 10:20"), QStringLiteral("连载中")}));

    // No chapters are expected, because they stand on the list page and book_info() reads the book
    // page alone.
    BookInfo expected;
    expected.source = QStringLiteral("55小说网");
    expected.title = QStringLiteral("星河尽头");
    expected.status = QStringLiteral("连载中");
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2026-03-28 10:20");
    expected.latest_chapter = kTitles.at(4);
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    expected.cover_url = cover_url();
    expected.book_url = book().book_url;
    EXPECT_EQ(wuwu->book_info(book_page, book()), expected);
    // The adapter's function reads the address from the page, while the fixture's function of the
    // same name builds the expected one.
    EXPECT_EQ(Wuwu::list_address(book_page), list_address());
}

TEST_F(WuwuTest, ListEntriesArePutAfterTheListAddress) {
    // The entries are expected as full links made from the address passed in, so a wrong address
    // here would show in every href.
    const QList<TakenChapter> entries = Wuwu::list_of(parsed(QStringLiteral("list.html")), list_address());
    ASSERT_EQ(entries.size(), kTitles.size()); // nothing dropped
    for (int n = 1; n <= kTitles.size(); ++n) {
        EXPECT_EQ(entries.at(n - 1).href, chapter_link(n));
        EXPECT_EQ(entries.at(n - 1).title, kTitles.at(n - 1));
    }
}

struct ChapterCase {
    const char* name;
    // Counted from 1; the title is looked up at n - 1.
    int n;
    int previous; // 0: none
    int next;
};

class WuwuChapter : public WuwuTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(WuwuChapter, GivesItsTitleNeighboursAndMarkup) {
    const ChapterCase c = GetParam();
    // The title in the reference is left empty, so the title checked next must have been read from
    // the page.
    const ChapterPage page = adapter_as<Wuwu>()->chapter_page(
        page_of(chapter_page(c.n)), {QStringLiteral("55小说网"), chapter_link(c.n), QString()});
    EXPECT_EQ(page.title, kTitles.at(c.n - 1));
    // Chapter 1 links back to "0.html", which must come out as no chapter at all and not as a link
    // ending in 0. The next link of chapter 5 is treated the same way.
    EXPECT_EQ(page.previous, c.previous ? chapter_link(c.previous) : QString());
    EXPECT_EQ(page.next, c.next ? chapter_link(c.next) : QString());
    EXPECT_EQ(page.text, reader_text(c.n));
    EXPECT_EQ(page.link, chapter_link(c.n));
}

INSTANTIATE_TEST_SUITE_P(Pages, WuwuChapter,
                         ::testing::Values(ChapterCase{"Middle", 3, 2, 4}, ChapterCase{"First", 1, 0, 2},
                                           ChapterCase{"Newest", 5, 4, 0}),
                         test_support::ByName());

TEST_F(WuwuTest, SavedChapterIsPlainTextNamedByTheEntry) {
    // The entry's name differs from the page's title on purpose. The title line must follow the
    // page, and the name for the progress line must follow the entry.
    const auto saved = Wuwu::saved_chapter_of(page_of(chapter_page(3)), QStringLiteral("目录里的名字"));
    EXPECT_EQ(saved.title_line, QStringLiteral(" ") + kTitles.at(2) + QStringLiteral(" ")); // not stripped
    EXPECT_EQ(saved.text, saved_text(3));
    // Written after the text, which already ends with two newlines, so four newlines part a
    // chapter's last line from what follows.
    EXPECT_EQ(saved.closing, QStringLiteral("\n\n"));
    EXPECT_EQ(saved.done_name, QStringLiteral("目录里的名字"));
}

// ---- requests -----------------------------------------------------------------------------------------------

TEST_F(WuwuTest, FirstResultPageIsPostedAndLaterOnesAskedForByAddress) {
    // Pages 0 and 1 both mean the first page and are posted; page 2 is the first that goes by
    // address. The same fixture answers all three, hence the same page count each time.
    for (int page : {0, 1, 2})
        EXPECT_EQ(adapter()->search(QStringLiteral("星河"), page, {}).last, 3) << page;
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(requests.at(i).method, QStringLiteral("POST"));
        EXPECT_EQ(requests.at(i).target(), kSearch);
        // The form is percent-encoded and so pure ASCII; the conversion to Latin-1 loses nothing.
        EXPECT_EQ(requests.at(i).body, kForm.toLatin1());
    }
    EXPECT_EQ(requests.at(2).method, QStringLiteral("GET"));
    // The later page repeats the whole form as the query and adds its number, so the site needs
    // nothing remembered from the first request.
    EXPECT_EQ(requests.at(2).target(), kSearch + "?" + kForm + "&page=2");
    // These headers are the same for the posted pages and the one asked for by address, the form's
    // content type included.
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_FALSE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
    }
}

TEST_F(WuwuTest, AOneBookAnswerIsTheHitAtTheAddressTheSearchEndedAt) {
    // Only POST is redirected. The redirect is followed to the book page, which is_book_page()
    // recognises by its keywords.
    server.route(QStringLiteral("POST"), kSearch, Answer::redirect(QStringLiteral("/book/1234.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    // The address expected is the one after the redirect. Using the search address instead would
    // give a hit that cannot be opened as a book.
    EXPECT_EQ(answer.hits().first().book_url, book().book_url);
    EXPECT_EQ(answer.hits().first().title, QStringLiteral("星河尽头"));
    // One here, although the ordinary result page of this fixture names three.
    EXPECT_EQ(answer.last, 1);
    EXPECT_EQ(targets(), (QStringList{kSearch, QStringLiteral("/book/1234.html")}));
}

TEST_F(WuwuTest, SearchWithoutRowsSaysSoAndAnUnwritableNameFails) {
    server.route(kSearch, page(QStringLiteral("search_none.html")));
    const SearchAnswer none = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    EXPECT_FALSE(none.has_hits());
    EXPECT_EQ(none.last, 1);

    // Set up before the search, so that the line written on failure is caught.
    LogCapture log;
    // The emoji has no place in the site's encoding, so the form cannot be built. The failure is
    // logged and comes back as an empty list of hits, not as the "nothing found" answer above.
    const SearchAnswer failed = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(failed.has_hits());
    EXPECT_TRUE(failed.hits().isEmpty());
    EXPECT_EQ(failed.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
    EXPECT_EQ(server.requests().size(), 1); // the unwritable name asked for nothing
}

TEST_F(WuwuTest, BookInformationReadsTheBookPageItsCoverAndItsListPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << (answer ? answer->info.error().toStdString() : "");
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));
    ASSERT_EQ(answer->info->chapters.size(), kTitles.size());
    // Index 2 is chapter 3. Title and full link are compared together, so a list shifted by one
    // entry would fail.
    EXPECT_EQ(answer->info->chapters.at(2), (ChapterEntry{chapter_link(3), kTitles.at(2)}));

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kList}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + kSearch);
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), book().book_url);
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    // The cover is asked for from the site's root, while the list page is asked for from the book
    // page.
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's Host entry stays
}

TEST_F(WuwuTest, ChapterIsAskedForFromItsDirectory) {
    const std::optional<Result<ChapterPage>> chapter =
        adapter()->read_content({QStringLiteral("55小说网"), chapter_link(2), QStringLiteral("第2章")});
    ASSERT_TRUE(chapter && chapter->ok());
    EXPECT_EQ(chapter->value().previous, chapter_link(1));
    EXPECT_EQ(chapter->value().link, chapter_link(2));
    ASSERT_EQ(targets(), QStringList{chapter_path(2)});
    // The link up to and including its last slash, which for this site is also the address of the
    // chapter list.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), list_address());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct NewestCase {
    const char* name;
    // May exceed the number of chapters; the file then holds the whole book.
    int want;
    int refused; // a chapter that answers 404; 0: none
    // Chapters expected in the file, oldest first. With 3 wanted and chapter 4 refused, 3 and 5
    // remain and no older chapter takes the free place.
    QList<int> written;
};

class WuwuNewest : public WuwuTest, public ::testing::WithParamInterface<NewestCase> {};

TEST_P(WuwuNewest, WritesTheNewestChaptersOldestFirst) {
    const NewestCase c = GetParam();
    if (c.refused > 0)
        server.route(chapter_path(c.refused), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));
    QString expected;
    for (int n : c.written)
        expected += QStringLiteral("\n ") + kTitles.at(n - 1) + QStringLiteral(" \n\n") + saved_text(n) + "\n\n";
    // The name is built from the number wanted, even where fewer chapters were written.
    EXPECT_EQ(file_text(newest_file(c.want)), expected);
    if (c.refused > 0) {
        EXPECT_TRUE(sinks.texts.contains(kTitles.at(c.refused - 1) + QStringLiteral("下载失败：status_code=404")));
    }
    // A refused chapter is told among the progress texts; the errors are kept for a download that
    // fails as a whole.
    EXPECT_TRUE(sinks.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lists, WuwuNewest,
                         ::testing::Values(NewestCase{"FewerThanTheList", 2, 0, {4, 5}},
                                           NewestCase{"ExactlyTheList", 5, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"MoreThanTheList", 8, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"RefusedChapterIsPassedOver", 3, 4, {3, 5}}),
                         test_support::ByName());

TEST_F(WuwuTest, NewestChaptersStartFromTheBookPageAfterAPause) {
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), kList, chapter_path(4), chapter_path(5)}));
    const QList<RecordedRequest> requests = server.requests();
    // The list page and the first chapter both name the book page as their Referer; from the
    // second chapter on it is the chapter before.
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), book().book_url); // not the list page
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), chapter_link(4));
    // One pause for the list page and one for each of the two chapters. Both bounds are inclusive,
    // because the length itself varies.
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 3); // before the list page, then after every chapter
    for (int pause : pauses) {
        EXPECT_GE(pause, 100);
        EXPECT_LE(pause, 500);
    }
    EXPECT_EQ(sinks.texts,
              (QStringList{kTitles.at(3) + QStringLiteral("下载完成"), kTitles.at(4) + QStringLiteral("下载完成")}));
}

} // namespace
