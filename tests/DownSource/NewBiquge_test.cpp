// T笔趣阁 is built like 笔趣阁; these tests hold what it does differently, and that the shared steps reach its site.

#include "DownSource/NewBiquge.h"

#include "Adapter/Charset.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::ByName;
using test_support::cover_bytes;
using test_support::gbk;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

// Four no-break spaces given by code point, as they can't be told from blanks in the source. The
// newest-chapters test turns them into blanks before comparing.
const QString kNbsp4 = QString(4, QChar(0x00A0));

// The text of chapter n with its ampersand as a plain character. It ends without a newline, so in
// a saved file the next chapter's leading newline is what ends the last line.
QString content_text(int n) {
    return kNbsp4 + QStringLiteral("少年站在港口的尽头，望着那艘即将远行的飞船。\n\n") + kNbsp4 +
           QStringLiteral("第%1章的风从海面吹来，带着咸味&星光。\n本章完").arg(n);
}

// Serves a book with twelve chapters, its cover and its book page, all by way of fixtures filled
// with the server's address. The search and whole-book addresses are left to the tests that need
// them.
class NewBiqugeTest : public test_support::SiteTest {
protected:
    NewBiqugeTest() : SiteTest(QStringLiteral("NewBiquge"), {QStringLiteral("url")}) {}
    void SetUp() override {
        SiteTest::SetUp();
        // The content type matters: with image/png the same bytes are not taken as a cover, as
        // ACoverCountsOnlyAsAJpeg shows.
        server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/jpeg")));
        server.route(QStringLiteral("/book/1234.html"), Answer::bytes(page(QStringLiteral("book.html"))));
        // Neighbours are numbered without regard to the ends, so chapter 1 points to 0.html and
        // chapter 12 to 13.html, for which no page is served. Tests about the ends set their own
        // links through serve_chapter().
        for (int n = 1; n <= 12; ++n)
            serve_chapter(n, QStringLiteral("/book/1234/%1.html").arg(n - 1),
                          QStringLiteral("/book/1234/%1.html").arg(n + 1));
    }

    // Fills in the same values for search and book pages alike. Only the status in the meta entry
    // can be chosen, and it is 完本 unless the test says otherwise.
    QByteArray page(const QString& name, const QString& status_meta = QStringLiteral("完本")) const {
        return site_gbk_page(name,
                             {{QStringLiteral("{base}"), base()},
                              {QStringLiteral("{cover}"), QStringLiteral("/cover/1234.jpg")},
                              {QStringLiteral("{status}"), QStringLiteral("b")}, // says 连载 at 笔趣阁; unread here
                              {QStringLiteral("{status_meta}"), status_meta}});
    }
    QByteArray chapter(int n, const QString& prev, const QString& next, const QString& prev_text,
                       const QString& next_text) const {
        return site_gbk_page(QStringLiteral("chapter.html"), {{QStringLiteral("{n}"), QString::number(n)},
                                                              {QStringLiteral("{base}"), base()},
                                                              {QStringLiteral("{prev_text}"), prev_text},
                                                              {QStringLiteral("{prev}"), prev},
                                                              {QStringLiteral("{next_text}"), next_text},
                                                              {QStringLiteral("{next}"), next}});
    }
    // Calling this again for the same n replaces the page from SetUp(). The link words are
    // parameters because a neighbour is recognised by its word as well as by its address.
    void serve_chapter(int n, const QString& prev, const QString& next,
                       const QString& prev_text = QStringLiteral("上一章"),
                       const QString& next_text = QStringLiteral("下一章")) {
        server.route(QStringLiteral("/book/1234/%1.html").arg(n),
                     Answer::bytes(chapter(n, prev, next, prev_text, next_text)));
    }
    // Holds the full address, unlike a path on the site, and so can be compared directly with
    // Referer headers and the book_url of results.
    BookRef book_ref() const {
        return {base() + QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("T笔趣阁")};
    }
};

// A GBK page as the adapter reads it.
Page parsed(const QByteArray& gbk_bytes) {
    // value() assumes that the bytes can be decoded, which holds for the fixtures passed in here.
    return Page::parse(decode_detected(gbk_bytes).value());
}

// ---- search and book information ----------------------------------------------------------------------------

TEST_F(NewBiqugeTest, SearchSendsTheSameFormWithItsOwnAccept) {
    server.route(QStringLiteral("/modules/article/search.php"), Answer::bytes(page(QStringLiteral("search.html"))));
    // Page 0 goes out as a POST without a page number, and page 2 as a GET with page=2 added. Both
    // requests stay recorded, so they are checked by position below.
    const SearchAnswer first = adapter()->search(QStringLiteral("星河"), 0, {});
    const SearchAnswer later = adapter()->search(QStringLiteral("星河"), 2, {});

    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).method, QStringLiteral("POST"));
    // The keyword is percent-encoded GBK, two bytes a character: 星 is D0 C7 and 河 is BA D3. In
    // UTF-8 it would take three bytes each.
    EXPECT_EQ(requests.at(0).target(),
              QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3&searchtype=articlename"));
    EXPECT_EQ(requests.at(1).method, QStringLiteral("GET"));
    EXPECT_EQ(requests.at(1).target(),
              QStringLiteral("/modules/article/search.php?searchkey=%D0%C7%BA%D3&searchtype=articlename&page=2"));
    EXPECT_TRUE(requests.at(0).header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
    ASSERT_TRUE(first.has_hits());
    ASSERT_EQ(first.hits().size(), 2);
    EXPECT_EQ(first.hits().first().source, QStringLiteral("T笔趣阁"));
    EXPECT_EQ(first.hits().first().book_url, base() + QStringLiteral("/book/1234.html"));
    EXPECT_EQ(first.last, 3);
    EXPECT_EQ(later.last, 3);
}

TEST_F(NewBiqugeTest, StatusIsTheMetaEntryAsItStands) {
    // The search address answers with the book's own page instead of a result list, and this must
    // be read as a single hit whose address is the book page.
    server.route(QStringLiteral("/modules/article/search.php"),
                 Answer::bytes(page(QStringLiteral("book.html"), QStringLiteral("连载"))));
    server.route(QStringLiteral("/book/1234.html"),
                 Answer::bytes(page(QStringLiteral("book.html"), QStringLiteral("连载"))));

    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 1);
    // The page holds two statuses, and they differ: {status} is always filled with b,
    // {status_meta} with the word expected here. Reading the wrong one would show at once.
    EXPECT_EQ(answer.hits().first().status, QStringLiteral("连载"));
    EXPECT_EQ(answer.hits().first().book_url, base() + QStringLiteral("/book/1234.html"));

    const std::optional<BookAnswer> book = adapter()->read_online(book_ref());
    ASSERT_TRUE(book && book->info.ok()) << book->info.error().toStdString();
    EXPECT_EQ(book->info.value().status, QStringLiteral("连载"));
    EXPECT_EQ(book->info.value().chapters.size(), 12);
    EXPECT_EQ(book->cover, cover_bytes());
    const RecordedRequest cover = server.requests_to(QStringLiteral("/cover/1234.jpg")).first();
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book_ref().book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host());
}

TEST_F(NewBiqugeTest, ACoverCountsOnlyAsAJpeg) {
    // The bytes and the status are those of the normal cover; the content type alone differs. The
    // book information must stay good without a cover.
    server.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(cover_bytes(), QStringLiteral("image/png")));
    const std::optional<BookAnswer> book = adapter()->read_online(book_ref());
    ASSERT_TRUE(book && book->info.ok());
    EXPECT_FALSE(book->cover.has_value());
}

TEST_F(NewBiqugeTest, ReadsSearchAnswersAndTheBookPage) {
    const std::unique_ptr<NewBiquge> site = adapter_as<NewBiquge>();
    ASSERT_TRUE(site);
    // The four kinds of page a search can return. A null first_status means the status is not
    // checked. Where there are no page links, last stays at 1.
    const struct {
        const char* name;
        QByteArray page;
        int hits;
        int last;
        const char* first_status;
    } cases[] = {
        {"result rows", page(QStringLiteral("search.html")), 2, 3, nullptr},
        {"the book's own page names its status in meta", page(QStringLiteral("book.html"), QStringLiteral("连载")), 1,
         1, "连载"},
        {"rows without page links", page(QStringLiteral("search_no_pagelink.html")), 1, 1, nullptr},
        {"no rows", page(QStringLiteral("search_none.html")), 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        SearchAnswer answer;
        // The answer is filled in as the rows are read, so it is still checked after an exception.
        // The catch takes exceptions from any case, which means that this loop doesn't tell which
        // pages fail.
        try {
            site->read_search_page(parsed(c.page), QStringLiteral("星河"), base(), answer);
        } catch (const std::exception&) {
            // A page without page links fails after its rows were read.
        }
        // True for the page without rows as well: read_search_page() leaves an empty hit list
        // there and sets no message.
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.hits) << c.name;
        EXPECT_EQ(answer.last, c.last) << c.name;
        if (c.first_status) {
            EXPECT_EQ(answer.hits().first().status, QString::fromUtf8(c.first_status)) << c.name;
        }
    }

    const BookInfo info = site->book_info(parsed(page(QStringLiteral("book.html"))), book_ref());
    EXPECT_EQ(info.status, QStringLiteral("完本"));
    // The cover address stays as the page gives it, here a path, in contrast to book_url, which is
    // the full address from the reference.
    EXPECT_EQ(info.cover_url, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(info.chapters.size(), 12);
    EXPECT_EQ(info.book_url, book_ref().book_url);
}

// ---- chapter text -------------------------------------------------------------------------------------------

struct NeighbourCase {
    const char* name;
    const char* prev_text;
    const char* prev; // "{base}" is the site's address
    const char* next;
    const char* expected_prev;
    const char* expected_next;
};

class NewBiqugeNeighbours : public NewBiqugeTest, public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(NewBiqugeNeighbours, ANeighbourCountsUnlessItLeadsBackToTheSite) {
    const NeighbourCase c = GetParam();
    // Googletest builds the cases before a fixture exists, when the server's address can't be
    // known yet. The mark is therefore replaced here, in the links and in the expected values
    // alike.
    const auto filled = [this](const char* text) {
        return QString::fromUtf8(text).replace(QStringLiteral("{base}"), base());
    };
    // Replaces chapter 5 from SetUp(). The last argument is left out, so the next link keeps its
    // usual word 下一章.
    serve_chapter(5, filled(c.prev), filled(c.next), QString::fromUtf8(c.prev_text));
    const auto answer = adapter()->read_content({QStringLiteral("T笔趣阁"), QStringLiteral("/book/1234/5.html"), {}});
    ASSERT_TRUE(answer && answer->ok()) << answer->error().toStdString();
    EXPECT_EQ(answer->value().previous, filled(c.expected_prev));
    EXPECT_EQ(answer->value().next, filled(c.expected_next));
    EXPECT_EQ(answer->value().title, QStringLiteral("正文卷 第5章 标题5"));
    // The Referer is the chapter's folder, taken from the link: /book/1234/5.html gives
    // /book/1234/. The newest-chapters download sends the book page instead.
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/5.html")).first().header(QStringLiteral("Referer")),
              base() + QStringLiteral("/book/1234/"));
}

// A link that starts with the site's full address leads back to the book page and counts as no
// neighbour, while a path counts even without .html. In OtherWord the previous link has a good
// address but the wrong word, so that side is empty and the next one is unaffected.
INSTANTIATE_TEST_SUITE_P(Links, NewBiqugeNeighbours,
                         ::testing::Values(NeighbourCase{"Both", "上一章", "/book/1234/4.html", "/book/1234/6.html",
                                                         "/book/1234/4.html", "/book/1234/6.html"},
                                           NeighbourCase{"EndsLeadToTheBookPage", "上一章", "{base}/book/1234.html",
                                                         "{base}/book/1234.html", "", ""},
                                           NeighbourCase{"NoHtmlNeeded", "上一章", "/book/1234/4", "/book/1234/6",
                                                         "/book/1234/4", "/book/1234/6"},
                                           NeighbourCase{"OtherWord", "上一页", "/book/1234/4.html",
                                                         "/book/1234/6.html", "", "/book/1234/6.html"}),
                         ByName());

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(NewBiqugeTest, NewestChaptersEndWithTheTextAndNameThePagesTitle) {
    // Twelve chapters are listed, so the newest two are 11 and 12, and they are written in that
    // order.
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book_ref(), 2);
    ASSERT_TRUE(result.ok);
    // The saved text holds blanks where the page has no-break spaces.
    const QString expected = QString(QStringLiteral("\n正文卷 第11章 标题11\n\n") + content_text(11) +
                                     QStringLiteral("\n正文卷 第12章 标题12\n\n") + content_text(12))
                                 .replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))), expected);
    // The messages use the page's title with its volume name 正文卷, the same line that heads each
    // chapter in the file.
    EXPECT_EQ(sinks.texts, (QStringList{QStringLiteral("正文卷 第11章 标题11下载完成"),
                                        QStringLiteral("正文卷 第12章 标题12下载完成")}));
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/11.html")).first().header(QStringLiteral("Referer")),
              book_ref().book_url);
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(NewBiqugeTest, TheWholeBookIsWrittenAsItComes) {
    // The odd length puts the first two-byte character at offsets 1023 and 1024, across a
    // 1024-byte border. Text that was decoded piece by piece at such a border would not come out
    // the same.
    QByteArray body(1023, 'a');
    body += gbk(QStringLiteral("星河尽头"));
    // One byte that can't be read as GBK. A decode and encode round trip would change or drop it,
    // so it shows that the file is written without conversion.
    body += '\xFF'; // no GBK, and kept
    for (int line = 1; body.size() < 3000; ++line)
        body += gbk(QStringLiteral("第%1行，少年踏上归途。\r\n").arg(line));
    // The route includes the query, so the book's number must be sent as id=1234. The lookup
    // further down uses the path alone.
    server.route(QStringLiteral("/modules/article/txtarticle.php?id=1234"),
                 Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book_ref());

    ASSERT_TRUE(result.ok);
    // The charset is reported for the caller's use, though the bytes on disk are those the server
    // sent.
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.cover, cover_bytes());
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);

    // The book page is fetched with the search page as Referer, and the file then with the book
    // page as Referer.
    const RecordedRequest book = server.requests_to(QStringLiteral("/book/1234.html")).first();
    EXPECT_EQ(book.header(QStringLiteral("Referer")), base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest file = server.requests_to(QStringLiteral("/modules/article/txtarticle.php")).first();
    EXPECT_TRUE(file.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange"))); // kept
    EXPECT_EQ(file.header(QStringLiteral("Referer")), book_ref().book_url);
    EXPECT_EQ(file.header(QStringLiteral("Host")), server.host());
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

TEST_F(NewBiqugeTest, ABookAddressOutsideTheBookFolderIsAnExceptionFailure) {
    BookRef ref = book_ref();
    // The address lacks the /book/ part that the other tests' addresses have. It must end in a
    // single 异常 message and a result that is not ok, with no exception reaching the caller.
    ref.book_url = base() + QStringLiteral("/10_1234/");
    const DownloadResult result = adapter()->download(folder.path(), ref);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(sinks.errors.size(), 1);
    EXPECT_TRUE(sinks.errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
}

} // namespace
