/*
 * Checks the Qingzhi adapter's page reading, requests and downloads against two local servers, one
 * for the site's pages and one for the covers. The fixture builds a five-chapter sample book from
 * templates and fixes the clock, because search results state ages relative to now. Page tests
 * call the reader methods on parsed pages, while request and download tests go through adapter()
 * and compare recorded requests, sink messages and the written file. Links stay relative to the
 * site here, so the same chapter path serves as route, as parsed link and as expected request
 * target.
 */
#include "OnLineSource/Qingzhi.h"

#include "Adapter/SafeFileName.h"
#include "Util/Util.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Chapter n has its title at index n - 1, and the list's size is the number of chapters routed.
// The book page test compares these titles with the ones in book.html, so the two must agree.
const QStringList kTitles{"第1章 港口", "第2章 启程", "第3章 星门", "第4章 尘埃", "第5章 归途"};

QString chapter_path(int n) {
    return QStringLiteral("/novel/1234/%1.html").arg(n);
}

// The reader markup and the saved text of chapter n of the sample book.
QString reader_text(int n) {
    // The title doubles as the opening words of the text, so a mix-up between chapters shows in
    // the text as well as in the heading.
    return QStringLiteral("<p>&nbsp;&nbsp;%1，港口的灯一盏接一盏熄灭。</p><p>&nbsp;&nbsp;少年背起行囊走向归途。</p>"
                          "<p>&nbsp;&nbsp;（本章完）</p>")
        .arg(kTitles.at(n - 1));
}
QString saved_text(int n) {
    // Each paragraph becomes a line followed by an empty one, including the last, and the note
    // （本章完） is kept like any other paragraph.
    return QStringLiteral("   %1，港口的灯一盏接一盏熄灭。\n\n   少年背起行囊走向归途。\n\n   （本章完）\n\n")
        .arg(kTitles.at(n - 1));
}

class QingzhiTest : public test_support::SiteTest {
protected:
    QingzhiTest() : SiteTest(QStringLiteral("Qingzhi"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        SiteTest::SetUp();
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search.html")));
        server.route(QStringLiteral("/novel/1234/"), Answer::bytes(book_page()));
        for (int n = 1; n <= kTitles.size(); ++n)
            server.route(chapter_path(n), Answer::bytes(chapter_page(n)));
        // A result row gives an age such as 3天前. With the clock held at 31 March, 10:20:30, that
        // is always 2026-03-28 10:20:30; with a running clock the expected value would change from
        // run to run.
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
    }
    void TearDown() override {
        // A null time lifts the fixed clock again, so that it does not outlast the test.
        set_fixed_now(QDateTime());
        SiteTest::TearDown();
    }

    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    QByteArray book_page() const {
        // The cover's address belongs to a server started for the test, so it can't stand in the
        // template and is filled in on each call.
        return QString::fromUtf8(site_bytes(QStringLiteral("book.html")))
            .replace(QStringLiteral("{cover}"), cover_url())
            .toUtf8();
    }
    // Chapter n of the sample book: its first chapter names the prologue as its previous one, its last tells the
    // reader that this is the newest chapter; both still link somewhere.
    QByteArray chapter_page(int n) const {
        const bool first = n == 1;
        const bool last = n == kTitles.size();
        // The conditional operator evaluates just the side it picks, which keeps kTitles.at(n - 2)
        // from being reached for n = 1 and kTitles.at(n) for n = 5; both would be outside the
        // list. For n = 3 the captions name 第2章 启程 and 第4章 尘埃.
        return QString::fromUtf8(site_bytes(QStringLiteral("chapter.html")))
            .replace(QStringLiteral("{title}"), kTitles.at(n - 1))
            .replace(QStringLiteral("{n}"), QString::number(n))
            .replace(QStringLiteral("{prev}"), first ? QStringLiteral("/novel/1234/") : chapter_path(n - 1))
            .replace(QStringLiteral("{prev_caption}"),
                     first ? QStringLiteral("上一章 —— 序章 ") : QStringLiteral("上一章 —— ") + kTitles.at(n - 2))
            .replace(QStringLiteral("{next}"), last ? QStringLiteral("/novel/1234/") : chapter_path(n + 1))
            .replace(QStringLiteral("{next_caption}"),
                     last ? QStringLiteral("已经读到最新一章了") : QStringLiteral("下一章 —— ") + kTitles.at(n))
            .toUtf8();
    }
    BookRef book() const {
        // The address is a path without a host; the adapter has to put the site's base in front of
        // it before asking.
        return {QStringLiteral("/novel/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("轻之文库")};
    }
    QString newest_file(int count) const {
        // Takes the name from the same function the program uses instead of spelling it out, so
        // the tests follow its naming rules. The folder is dropped because file_text() is given a
        // bare name.
        return QFileInfo(latest_file_path(folder_path(), book().title, count)).fileName();
    }

    // Covers have a server of their own so that their requests are recorded apart from the site's
    // and the Host header sent with them can be checked.
    FixtureServer images;
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(QingzhiTest, ResultRowsGiveTheirHits) {
    const Page results = site_page(QStringLiteral("search.html"));
    const auto qingzhi = adapter_as<Qingzhi>();
    const QList<Node> rows = qingzhi->search_rows(results);
    // Also guards the at(0) and at(1) below.
    ASSERT_EQ(rows.size(), 2); // the book list between the books has no "book-extra" line
    EXPECT_EQ(
        qingzhi->search_hit(rows.at(0)),
        (SearchHit{QStringLiteral("/novel/1234/"), QStringLiteral("轻之文库"), QStringLiteral("星河尽头"), QString(),
                   QStringLiteral("吴小舟"), QString(), QStringLiteral("2026-03-28 10:20:30") /* 3天前 */, QString()}));
    // A full date is taken over as it stands; just the relative age in the first row is converted.
    EXPECT_EQ(qingzhi->search_hit(rows.at(1)),
              (SearchHit{QStringLiteral("/novel/88/"), QStringLiteral("轻之文库"), QStringLiteral("星河归途"),
                         QString(), QStringLiteral("李 白"), QString(), QStringLiteral("2023-05-01"), QString()}));
    EXPECT_TRUE(qingzhi->search_rows(site_page(QStringLiteral("search_none.html"))).isEmpty());

    // A "book-extra" line without its update time is no hit.
    const Page broken = page_of("<a class=\"search-book\" href=\"/novel/7/\"><span class=\"book-name\">x</span>"
                                "<span class=\"book-extra\">吴小舟</span></a>");
    // value(0) hands over a default Node if no row was found, where at(0) would be outside the
    // list.
    EXPECT_THROW(qingzhi->search_hit(qingzhi->search_rows(broken).value(0)), std::exception);
}

TEST_F(QingzhiTest, BookPageGivesTheBookFacts) {
    // The reference supplies the source and the address, which the expected record must repeat
    // unchanged.
    const BookInfo info = adapter_as<Qingzhi>()->book_info(page_of(book_page()), book());
    BookInfo expected;
    expected.source = QStringLiteral("轻之文库");
    expected.title = QStringLiteral("星河尽头");
    expected.status = QStringLiteral("连载中"); // the 7th span, stripped
    expected.author = QStringLiteral("吴小舟");
    expected.update_time = QStringLiteral("2026-03-28 10:20"); // "更新：" left out
    expected.latest_chapter = QStringLiteral("第5章 归途");
    expected.description = QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。");
    for (int n = 1; n <= kTitles.size(); ++n)
        expected.chapters.append({chapter_path(n), kTitles.at(n - 1)});
    expected.cover_url = cover_url();
    expected.book_url = QStringLiteral("/novel/1234/");
    // Compares the whole record, so a field not set above must have kept its default as well.
    EXPECT_EQ(info, expected);
}

// A chapter page: its title, its neighbours and its reader markup.
struct ChapterCase {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // but no spaces, and it must be unique within the suite.
    const char* name;
    int n;
    // Empty when the page names no chapter on that side, even though its link still leads
    // somewhere.
    const char* previous;
    const char* next;
};

class QingzhiChapter : public QingzhiTest, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(QingzhiChapter, GivesItsTitleNeighboursAndMarkup) {
    const ChapterCase c = GetParam();
    // The label differs from every chapter title, so the comparison fails if the title is taken
    // from the reference instead of the page.
    const ChapterRef asked{QStringLiteral("轻之文库"), chapter_path(c.n), QStringLiteral("标签")};
    const ChapterPage page = adapter_as<Qingzhi>()->chapter_page(page_of(chapter_page(c.n)), asked);
    ChapterPage expected;
    expected.source = QStringLiteral("轻之文库");
    expected.title = kTitles.at(c.n - 1);
    // For "" this gives an empty string that is not null; QString compares the two as equal, so it
    // also matches a field that was never set.
    expected.previous = QString::fromUtf8(c.previous);
    expected.next = QString::fromUtf8(c.next);
    expected.text = reader_text(c.n);
    expected.link = chapter_path(c.n);
    EXPECT_EQ(page, expected);
}

// Case n = 5 has to stay equal to the number of titles, since the page builder gives the
// newest-chapter caption to the last one alone.
INSTANTIATE_TEST_SUITE_P(Pages, QingzhiChapter,
                         ::testing::Values(ChapterCase{"Middle", 3, "/novel/1234/2.html", "/novel/1234/4.html"},
                                           // "上一章 —— 序章 " names no chapter before the first one.
                                           ChapterCase{"First", 1, "", "/novel/1234/2.html"},
                                           // "已经读到最新一章" names no chapter after the newest one.
                                           ChapterCase{"Newest", 5, "/novel/1234/4.html", ""}),
                         test_support::ByName());

TEST_F(QingzhiTest, OnlyTheSiteParagraphTagsBecomePlain) {
    const Page page =
        page_of("<div class=\"article-text\"><p class=\"l\" data-i=\"12\">a</p><p class=\"l\" data-i=\"x\">b</p>"
                "<p class=\"l\" data-i=\"3\" style=\"font-size: 16px; line-height: 32px; margin-top: 22px;\">c</p>"
                "<p class=\"l\" data-i=\"4\" style=\"color: red;\">d</p><p class=\"note\">e</p></div>");
    // Paragraphs a and c lose their attributes: data-i is a number, and there is either no style
    // or the one with font size, line height and margin. The others stay untouched: b has a letter
    // in data-i, d has another style and e has another class.
    EXPECT_EQ(Qingzhi::article_markup(page),
              QStringLiteral("<div class=\"article-text\"><p>a</p><p class=\"l\" data-i=\"x\">b</p><p>c</p>"
                             "<p class=\"l\" data-i=\"4\" style=\"color: red;\">d</p><p class=\"note\">e</p></div>"));
}

TEST_F(QingzhiTest, NavigationWithoutCaptionsNamesNoNeighbours) {
    // The link back has the bare caption 上一章 with no chapter name after it, and there is no link
    // forward at all. Both must give an empty neighbour, not an error.
    const Page page = page_of("<h1 class=\"article-title\">第9章</h1><div class=\"article-text\"><p>x</p></div>"
                              "<a class=\"last-chapter\" href=\"/novel/1234/8.html\">上一章</a>"
                              "<div class=\"read-footer\">完</div>");
    const ChapterPage chapter =
        adapter_as<Qingzhi>()->chapter_page(page, {QStringLiteral("轻之文库"), chapter_path(9), QString()});
    EXPECT_EQ(chapter.previous, QString());
    EXPECT_EQ(chapter.next, QString());
    // The indent is added while the chapter page is read, as the source paragraph has none, and
    // the surrounding div is gone.
    EXPECT_EQ(chapter.text, QStringLiteral("<p>&nbsp;&nbsp;x</p>"));
}

TEST_F(QingzhiTest, SavedChapterIsPlainText) {
    // No reference is passed here, so the name for the done message has to come from the page's
    // own heading.
    const auto saved = Qingzhi::saved_chapter_of(page_of(chapter_page(3)));
    EXPECT_EQ(saved.title_line, kTitles.at(2));
    EXPECT_EQ(saved.text, saved_text(3));
    // Nothing follows the text, so in the file the next chapter's leading line break comes
    // straight after it.
    EXPECT_EQ(saved.closing, QString());
    EXPECT_EQ(saved.done_name, kTitles.at(2));
}

// ---- requests -----------------------------------------------------------------------------------------------

TEST_F(QingzhiTest, SearchSendsTheNameRawForEveryPage) {
    // All three page numbers must lead to the same address, because the page is not sent. The
    // answer accordingly reports 1 as the last page each time.
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星 河"), page, {{QStringLiteral("x"), 9}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        // The name is encoded as UTF-8, three bytes for each of the two characters, and the space
        // between them becomes %20 rather than a plus sign.
        EXPECT_EQ(request.target(), QStringLiteral("/search/?kw=%E6%98%9F%20%E6%B2%B3"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_FALSE(request.has_header(QStringLiteral("Content-Type")));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(QingzhiTest, SearchWithoutBooksAnswersTheNoHitText) {
    server.route(QStringLiteral("/search/"), site_file(QStringLiteral("search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    // A page without book rows is turned into a message, so there is no hit list to read.
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

TEST_F(QingzhiTest, BookIsAskedForFromTheSearchPageAndItsCoverFromTheSite) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->info->chapters.size(), kTitles.size());
    EXPECT_EQ(answer->cover, std::optional<QByteArray>(cover_bytes()));

    // The site sees the book page alone; the cover request goes to the host named in the page and
    // is checked on the other server.
    ASSERT_EQ(targets(), QStringList{QStringLiteral("/novel/1234/")});
    const RecordedRequest page = server.requests().first();
    EXPECT_EQ(page.header(QStringLiteral("Referer")), base() + QStringLiteral("/search/"));
    EXPECT_EQ(page.header(QStringLiteral("Host")), server.host());
    ASSERT_EQ(images.requests().size(), 1);
    const RecordedRequest cover = images.requests().first();
    EXPECT_EQ(cover.target(), QStringLiteral("/cover/1234.jpg"));
    // The cover is asked for with the site's root as Referer, not with the book page that named
    // it.
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's Host entry was removed
}

TEST_F(QingzhiTest, ChapterIsAskedForFromItsDirectory) {
    const std::optional<Result<ChapterPage>> chapter =
        adapter()->read_content({QStringLiteral("轻之文库"), chapter_path(2), QStringLiteral("第2章")});
    ASSERT_TRUE(chapter && chapter->ok());
    // The link in the answer is the relative path that was asked for, without the host.
    EXPECT_EQ(chapter->value().link, chapter_path(2));
    EXPECT_EQ(chapter->value().next, chapter_path(3));
    ASSERT_EQ(targets(), QStringList{chapter_path(2)});
    // The Referer is the chapter's directory: /novel/1234/2.html gives /novel/1234/ behind the
    // site's base.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/novel/1234/"));
}

// ---- newest chapters ----------------------------------------------------------------------------------------

struct NewestCase {
    const char* name;
    int want;
    int refused; // a chapter that answers 404; 0: none
    // The chapters expected in the file, in file order. A refused chapter is left out of this
    // list.
    QList<int> written;
};

class QingzhiNewest : public QingzhiTest, public ::testing::WithParamInterface<NewestCase> {};

TEST_P(QingzhiNewest, WritesTheNewestChaptersOldestFirst) {
    const NewestCase c = GetParam();
    // Replaces the route from SetUp, so it has to be set before the download starts.
    if (c.refused > 0)
        server.route(chapter_path(c.refused), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), c.want);
    // A refused chapter does not make the download fail; the result is still ok and the rest is
    // written.
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.cover, std::optional<QByteArray>(cover_bytes()));

    QString expected;
    QStringList done;
    for (int n : c.written) {
        // Every chapter starts with a line break, its title and an empty line, the first one in
        // the file included.
        expected += QStringLiteral("\n") + kTitles.at(n - 1) + QStringLiteral("\n\n") + saved_text(n);
        done << kTitles.at(n - 1) + QStringLiteral("下载完成");
    }
    EXPECT_EQ(file_text(newest_file(c.want)), expected);
    EXPECT_EQ(result.size, expected.toUtf8().size());
    if (c.refused > 0) {
        // With a refusal the messages mix successes and a failure, so the failure is looked for by
        // itself; without one the whole list must match in order.
        EXPECT_TRUE(sinks.texts.contains(kTitles.at(c.refused - 1) + QStringLiteral("下载失败：status_code=404")));
    } else {
        EXPECT_EQ(sinks.texts, done);
    }
    // A refused chapter is reported as a normal message and never through the error sink.
    EXPECT_TRUE(sinks.errors.isEmpty());
}

// In the last case 3 wanted chapters are 3, 4 and 5. Chapter 4 answers 404 and chapter 2 does not
// step in for it, so 3 and 5 remain.
INSTANTIATE_TEST_SUITE_P(Lists, QingzhiNewest,
                         ::testing::Values(NewestCase{"FewerThanTheList", 2, 0, {4, 5}},
                                           NewestCase{"ExactlyTheList", 5, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"MoreThanTheList", 9, 0, {1, 2, 3, 4, 5}},
                                           NewestCase{"RefusedChapterIsPassedOver", 3, 4, {3, 5}}),
                         test_support::ByName());

TEST_F(QingzhiTest, NewestChaptersAreAskedForOneFromTheOther) {
    ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), 2).ok);
    // Two of five chapters are the last two, 4 and 5, asked for in reading order after the book
    // page.
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/novel/1234/"), chapter_path(4), chapter_path(5)}));
    const QList<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.at(0).header(QStringLiteral("Referer")), base() + QStringLiteral("/search/"));
    EXPECT_EQ(requests.at(1).header(QStringLiteral("Referer")), base() + QStringLiteral("/novel/1234/"));
    // From the second chapter on, the Referer is the chapter fetched just before, as if the reader
    // had turned the page.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), base() + chapter_path(4));
    EXPECT_EQ(images.requests().size(), 1);
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 2); // one after every chapter
    for (int pause : pauses) {
        // The length may vary from run to run, so just its bounds are checked, both ends included.
        EXPECT_GE(pause, 100);
        EXPECT_LE(pause, 500);
    }
}

TEST_F(QingzhiTest, StopKeepsTheChaptersWrittenSoFar) {
    // Declared ahead of the callback, which captures it by reference and uses it only once the
    // download runs; by then adapter_with() has filled it.
    std::unique_ptr<SourceAdapter> site;
    AdapterSinks stopping = recording_sinks();
    stopping.text = [&](const QString& text) {
        sinks.texts << text;
        // The first message comes when chapter 3 is finished, so the flag is up before chapter 4
        // would be written.
        site->stop = true;
    };
    site = adapter_with(stopping);
    LogCapture log;
    EXPECT_FALSE(site->latest_download(folder_path(), book(), 3).ok);
    // The stopped download reports failure, yet its file remains with the one finished chapter,
    // under the name for the three that were wanted.
    EXPECT_EQ(file_text(newest_file(3)), QStringLiteral("\n") + kTitles.at(2) + QStringLiteral("\n\n") + saved_text(3));
    EXPECT_TRUE(log.contains(QStringLiteral("--->暂停下载")));
}

TEST_F(QingzhiTest, BookWithoutChaptersDownloadsNothing) {
    // Renaming the class hides the chapter links from the reader while the rest of the book page
    // stays as it was, so the book is found but its list is empty.
    server.route(QStringLiteral("/novel/1234/"),
                 Answer::bytes(QString::fromUtf8(book_page())
                                   .replace(QStringLiteral("class=\"chapter\""), QStringLiteral("class=\"volume\""))
                                   .toUtf8()));
    EXPECT_FALSE(adapter()->latest_download(folder_path(), book(), 3).ok);
    // This failure does go through the error sink, once, with the book's title and the number
    // wanted in its text.
    EXPECT_EQ(sinks.errors, QStringList{QStringLiteral("下载《星河尽头》最新3章节失败：没有章节内容！")});
}

} // namespace
