/*
 * Runs the Piaotian adapter against a local test server and checks what it reads from pages, which
 * requests it sends and what it writes to disk. The fixture fills page templates with the server's
 * own address and routes a five-chapter sample book, so links found on one page lead to other
 * routed pages. The page-reading tests hand a filled page straight to the static readers. The
 * later ones go through adapter() and then inspect the answer, the recorded requests, the sinks
 * and the saved file. A route set again inside a test takes the place of the one from SetUp.
 */
#include "OnLineSource/Piaotian.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::cover_bytes;
using test_support::Fills;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Routes, neighbour links and loops follow this count, but several expectations spell out chapter
// 5 themselves and the chapter list stands in book.html, so a change here has to be made there
// too.
constexpr int kLast = 5;

// Both markers carry the same number and one arg call fills them together: title_of(3) is "第3章
// 标题3".
QString title_of(int n) {
    return QStringLiteral("第%1章 标题%1").arg(n);
}
QString words_of(int n) {
    return QStringLiteral("第%1章的文字").arg(n);
}
// The reading window's markup and the saved text of chapter n.
QString shown(int n) {
    return QStringLiteral("<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁。</p><p>&nbsp;&nbsp;　　少年背起行囊，\u00A0"
                          "向着远方走去。<br/>他没有回头。</p>")
        .arg(words_of(n));
}
QString saved(int n) {
    // A paragraph end becomes an empty line, while the <br/> inside the second paragraph becomes a
    // single line break. The text starts and ends with its own line breaks, so the chapters of one
    // download can be compared by plain concatenation.
    return QStringLiteral("\n %1 \n\n   　　%2，星河在港口的尽头闪烁。\n\n   　　少年背起行囊， 向着远方走去。\n"
                          "他没有回头。\n\n\n\n")
        .arg(title_of(n), words_of(n));
}

class PiaotianTest : public test_support::SiteTest {
protected:
    PiaotianTest() : SiteTest(QStringLiteral("Piaotian"), {QStringLiteral("url")}, ONLINE_SOURCE) {}
    void SetUp() override {
        // The base class goes first because the server that gets the routes below belongs to it.
        SiteTest::SetUp();
        server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/html/1/1234/"), page(QStringLiteral("book.html")));
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        for (int n = 1; n <= kLast; ++n)
            server.route(path_of(n), Answer::bytes(chapter(n)));
    }

    Answer page(const QString& name, const Fills& more = {}) const {
        return Answer::bytes(site_gbk_page(name, more + fills()));
    }
    Fills fills() const {
        // The templates carry {base} where the site's address would stand, which keeps every
        // filled link on the test server.
        return {{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), base() + "/cover/1234.jpg"}};
    }
    // Chapter n; the first and the last link back to the chapter list.
    QByteArray chapter(int n, const Fills& more = {}) const {
        // The caller's pairs stand ahead of {base} because a key may itself contain {base}, as the
        // one that takes out the site's link does. With {base} filled first, such a key would no
        // longer occur in the page. For n = 1 {prev} is the chapter list and {next} is chapter 2.
        return site_gbk_page(QStringLiteral("chapter.html"),
                             more +
                                 Fills{{QStringLiteral("{heading}"), title_of(n)},
                                       {QStringLiteral("{words}"), words_of(n)},
                                       {QStringLiteral("{prev}"), n > 1 ? link_of(n - 1) : index()},
                                       {QStringLiteral("{next}"), n < kLast ? link_of(n + 1) : index()}} +
                                 fills());
    }
    // The bare path is what the server routes and records; link_of() is the absolute form that the
    // parsed pages and the chapter entries hold.
    static QString path_of(int n) { return QStringLiteral("/html/1/1234/%1.html").arg(n); }
    QString link_of(int n) const { return base() + path_of(n); }
    QString index() const { return base() + QStringLiteral("/html/1/1234/"); }
    BookRef book() const {
        // The title also ends up in the name of the download file, so the expected file names
        // below depend on it.
        return {index(), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"), QStringLiteral("飘天文学")};
    }
    // Parses the filled template directly, so nothing is added to the server's request list.
    Page served(const QString& name) const { return page_of(site_gbk_page(name, fills())); }
};

// ---- reading the pages --------------------------------------------------------------------------------------

TEST_F(PiaotianTest, SearchPagesGiveTheirRowsAndLastPage) {
    const Page results = served(QStringLiteral("search.html"));
    // A search can be answered with a result list or with the book page itself, so the two have to
    // be told apart before any rows are read.
    EXPECT_FALSE(Piaotian::is_book_page(results));
    SearchHits hits;
    for (const Node& row : Piaotian::result_rows(results))
        hits.append(Piaotian::found_book(row, SearchHit{}));
    // The second field, the source, stays empty because the readers start from an empty SearchHit;
    // a search through the adapter does fill it. The title keeps its slash and colon, so reading a
    // row does not clean it for use as a file name.
    EXPECT_EQ(hits, (SearchHits{{index(), QString(), QStringLiteral("星河尽头"), title_of(5), QStringLiteral("吴小舟"),
                                 QStringLiteral("1.14 MB"), QStringLiteral("2026-03-28"), QStringLiteral("连载中")},
                                {base() + QStringLiteral("/html/0/88/"), QString(), QStringLiteral("星河/归:途"),
                                 QStringLiteral("第九十章 终"), QStringLiteral("李 白"), QStringLiteral("0.33 MB"),
                                 QStringLiteral("2025-12-01"), QStringLiteral("已完结")},
                                {base() + QStringLiteral("/html/0/77/"), QString(), QStringLiteral("沧海"),
                                 QStringLiteral("第8章 潮"), QStringLiteral("张 三"), QStringLiteral("0.08 MB"),
                                 QStringLiteral("2024-01-02"), QStringLiteral("暂停")}}));
    EXPECT_EQ(Piaotian::last_page(results), 3);

    const Page none = served(QStringLiteral("search_none.html"));
    EXPECT_FALSE(Piaotian::is_book_page(none));
    EXPECT_TRUE(Piaotian::result_rows(none).isEmpty());
    // A page without results still counts as one page, not zero.
    EXPECT_EQ(Piaotian::last_page(none), 1);
}

TEST_F(PiaotianTest, TheBookPageIsTheOneHitOfAOneBookAnswer) {
    const Page book_page = served(QStringLiteral("book.html"));
    ASSERT_TRUE(Piaotian::is_book_page(book_page));
    // The book page gives no size, so that field stays empty, and its update time includes the
    // time of day where a result row has just the date.
    EXPECT_EQ(Piaotian::book_page_hit(book_page, SearchHit{}),
              (SearchHit{index(), QString(), QStringLiteral("星河尽头"), title_of(5), QStringLiteral("吴小舟"),
                         QString(), QStringLiteral("2026-03-28 10:20:30"), QStringLiteral("已完结")}));
}

TEST_F(PiaotianTest, TheBookPageGivesItsFactsAndChapters) {
    const Page book_page = served(QStringLiteral("book.html"));
    const BookInfo info = Piaotian::book_info(book_page, BookInfo{});
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("已完结"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, title_of(5));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。"));
    // The second list holds the book; the first only its newest chapters.
    const QList<TakenChapter> entries = Piaotian::listed_chapters(book_page, index());
    // Stops the test on a wrong count, since the loop below would otherwise read past the end of
    // the list.
    ASSERT_EQ(entries.size(), kLast);
    for (int n = 1; n <= kLast; ++n) {
        // The list runs oldest first, so chapter n sits at index n - 1. The newest chapters are
        // therefore its tail.
        EXPECT_EQ(entries.at(n - 1).href, link_of(n));
        EXPECT_EQ(entries.at(n - 1).title, title_of(n));
    }
}

TEST_F(PiaotianTest, ReadsAChapterPage) {
    // An empty neighbour means there is none. The first and last chapters do have a link there,
    // but it leads to the chapter list and must not be taken for a chapter. In the fourth case the
    // links are those of chapter 3 and just the captions differ, which is enough to drop both.
    const struct {
        const char* name;
        int n;
        Fills more;
        QString previous;
        QString next;
    } cases[] = {
        {"a middle chapter", 3, {}, link_of(2), link_of(4)},
        {"the first", 1, {}, QString(), link_of(2)},
        {"the last", kLast, {}, link_of(4), QString()},
        {"neighbours not named as such", 3, {{"上一章", "上一页"}, {"下一章", "下一页"}}, QString(), QString()},
    };
    for (const auto& c : cases) {
        const ChapterPage page = Piaotian::chapter_page(page_of(chapter(c.n, c.more)), ChapterPage{});
        EXPECT_EQ(page.title, title_of(c.n)) << c.name;
        EXPECT_EQ(page.previous, c.previous) << c.name;
        EXPECT_EQ(page.next, c.next) << c.name;
        EXPECT_EQ(page.text, shown(c.n)) << c.name;
    }

    // Without the site's link before the text, nothing is cut.
    const Page bare =
        page_of(chapter(3, {{QStringLiteral("<a href=\"{base}/html/1/1234/\">星河尽头</a>最新章节！"), QString()}}));
    // Chapter 3 yields the same text with and without the link, so the cut made at the link
    // removes nothing of the story.
    EXPECT_EQ(Piaotian::chapter_page(bare, ChapterPage{}).text, shown(3));

    // The label in the reference differs from the page's heading on purpose: it shows that
    // done_name comes from the reference and title_line from the page.
    const auto saved_chapter = Piaotian::saved_chapter_of(page_of(chapter(3)), {link_of(3), QStringLiteral("条目")});
    EXPECT_EQ(saved_chapter.title_line, QStringLiteral(" ") + title_of(3) + QStringLiteral(" "));
    // Puts the parts together in the order they have in the file, which ties this test to the same
    // saved() text that the download tests expect.
    EXPECT_EQ("\n" + saved_chapter.title_line + "\n\n" + saved_chapter.text + saved_chapter.closing, saved(3));
    EXPECT_EQ(saved_chapter.done_name, QStringLiteral("条目"));
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(PiaotianTest, TheFirstSearchPostsLaterPagesAreAskedForByNumber) {
    // The name is sent in the site's GB2312 encoding, two bytes a character: 星河 becomes
    // %D0%C7%BA%D3, where UTF-8 would need six bytes.
    const QString form = QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3&submit=%CB%D1%CB%F7");
    const struct {
        int page;
        const char* method;
        QString target;
    } cases[] = {
        {0, "POST", form},
        {1, "POST", form},
        {3, "GET", form + QStringLiteral("&page=3")},
    };
    for (const auto& c : cases) {
        // Each case must see its own request alone, or the count of one below would fail from the
        // second case on.
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {{QStringLiteral("x"), 9}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QString::fromUtf8(c.method)) << c.page;
        EXPECT_EQ(request.target(), c.target);
        // Even the POST carries its fields in the address, so it has neither a body nor a content
        // type.
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_FALSE(request.has_header(QStringLiteral("Content-Type"))) << c.page;
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_FALSE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        // The last page is read from the answer, so it is 3 whichever page was asked for.
        EXPECT_EQ(answer.last, 3);
        // The extras handed in with the search do not come back in the answer.
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 3);
        EXPECT_EQ(answer.hits().first().source, QStringLiteral("飘天文学"));
    }
}

TEST_F(PiaotianTest, AOneBookAnswerGivesOneHitWithLastPageOne) {
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("book.html")));
    // Has to exist before the search, as the hits are logged while it runs.
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河尽头"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    EXPECT_EQ(answer.hits().first().book_url, index());
    EXPECT_EQ(answer.hits().first().source, QStringLiteral("飘天文学"));
    EXPECT_EQ(answer.last, 1);
    // Logged hits are numbered from 1, not from their index 0.
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(answer.hits().first())));
}

TEST_F(PiaotianTest, SearchesWithoutHits) {
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    // An answer holds either hits or a message; a page without rows gives the message.
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);

    // A name outside GB2312 fails before any request, with an empty list.
    server.clear_requests();
    answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    // Unlike the search above, this one does count as having hits, with an empty list and no
    // message. Callers that test has_hits() alone will not notice the difference.
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- book information and chapter text ----------------------------------------------------------------------

TEST_F(PiaotianTest, BookInformationAndItsCoverAreAskedForFromTheirPages) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("飘天文学"));
    EXPECT_EQ(info.status, QStringLiteral("已完结"));
    EXPECT_EQ(info.chapters.size(), kLast);
    EXPECT_EQ(info.chapters.first(), (ChapterEntry{link_of(1), title_of(1)}));
    EXPECT_EQ(info.cover_url, base() + QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(info.book_url, index());
    EXPECT_EQ(answer->cover, cover_bytes());

    // The order is fixed: the cover's address is known only after the book page has been read.
    ASSERT_EQ(targets(), (QStringList{QStringLiteral("/html/1/1234/"), QStringLiteral("/cover/1234.jpg")}));
    EXPECT_EQ(server.requests().at(0).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest cover = server.requests().at(1);
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), index());
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's "Host" stays
}

TEST_F(PiaotianTest, ChapterTextIsAskedForByItsLinkFromItsDirectory) {
    const auto answer = adapter()->read_content({QStringLiteral("飘天文学"), link_of(3), QStringLiteral("章")});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    // The title is the page's own heading and not the label "章" from the reference, while the link
    // is the one asked for.
    EXPECT_EQ(answer->value(), (ChapterPage{QStringLiteral("飘天文学"), title_of(3), link_of(2), link_of(4), shown(3),
                                            link_of(3), QString()}));
    ASSERT_EQ(targets(), QStringList{path_of(3)});
    // The Referer is the chapter's link without its file name: /html/1/1234/3.html gives
    // /html/1/1234/.
    EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), index());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(PiaotianTest, NewestChaptersAreWrittenOldestFirst) {
    // Three of five chapters means that the first two are passed over and 3, 4 and 5 are fetched.
    const LatestDownloadResult result = adapter()->latest_download(folder_path(), book(), 3);
    ASSERT_TRUE(result.ok) << sinks.errors.join('|').toStdString();
    const QString expected = saved(3) + saved(4) + saved(5);
    EXPECT_EQ(file_text(QStringLiteral("星河尽头最新3章.txt")), expected);
    // The size is counted in UTF-8 bytes, which is well above the number of characters in Chinese
    // text.
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(sinks.texts,
              (QStringList{title_of(3) + QStringLiteral("下载完成"), title_of(4) + QStringLiteral("下载完成"),
                           title_of(5) + QStringLiteral("下载完成")}));
    EXPECT_EQ(test_support::take_pauses().size(), 3);

    ASSERT_EQ(targets(), (QStringList{QStringLiteral("/html/1/1234/"), QStringLiteral("/cover/1234.jpg"), path_of(3),
                                      path_of(4), path_of(5)}));
    // The chapters start from the book page, each asked for from the one before it.
    const QList<RecordedRequest> requests = server.requests();
    // Requests 0 and 1 are the book page and the cover, so the first chapter is at index 2.
    EXPECT_EQ(requests.at(2).header(QStringLiteral("Referer")), index());
    EXPECT_EQ(requests.at(3).header(QStringLiteral("Referer")), link_of(3));
    EXPECT_EQ(requests.at(4).header(QStringLiteral("Referer")), link_of(4));
}

TEST_F(PiaotianTest, NewestChaptersOfShortListsAndRefusedChapters) {
    // Wanting 20 of 5 chapters takes all five. When chapter 4 is refused no older one takes its
    // place, so 3 and 5 are written, yet three messages are reported because the failure has one
    // too.
    const struct {
        const char* name;
        int want;
        int refused; // 0: none
        QList<int> written;
        int reported;
    } cases[] = {
        {"more wanted than listed", 20, 0, {1, 2, 3, 4, 5}, 5},
        {"exactly as many as listed", kLast, 0, {1, 2, 3, 4, 5}, 5},
        {"a refused chapter in the middle", 3, 4, {3, 5}, 3},
    };
    for (const auto& c : cases) {
        // Without this the messages of earlier cases would add to the count checked below.
        sinks = {};
        if (c.refused) {
            // The 404 route stays for the rest of the test, which is why the case that uses it
            // comes last.
            server.route(path_of(c.refused), Answer::status(404));
        }
        ASSERT_TRUE(adapter()->latest_download(folder_path(), book(), c.want).ok) << c.name;
        QString expected;
        for (int n : c.written)
            expected += saved(n);
        // The file is named after the number wanted, not the number written, so the first case
        // yields 最新20章 with five chapters in it.
        EXPECT_EQ(file_text(QStringLiteral("星河尽头最新%1章.txt").arg(c.want)), expected) << c.name;
        EXPECT_EQ(sinks.texts.size(), c.reported) << c.name;
        if (c.refused) {
            // Messages come in chapter order 3, 4, 5, which puts the refused chapter 4 at index 1.
            EXPECT_EQ(sinks.texts.at(1), title_of(c.refused) + QStringLiteral("下载失败：status_code=404"));
        }
    }
}

} // namespace
