#include "DownSource/TXTxiazai.h"

#include "support/FixtureServer.h"
#include "support/GbkFixture.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using test_support::Answer;
using test_support::Fills;
using test_support::FixtureServer;
using test_support::gbk;
using test_support::gbk_page;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

const QByteArray kCover = QByteArrayLiteral("\xFF\xD8\xFF\xE0 cover bytes");
const QString kNotice = QStringLiteral("<p class=\"text-danger text-center mg0\">本站域名已更换，请记住新域名。</p>");
const QString kGoOn = QStringLiteral("本章未完，点击下一页继续阅读 -->>");

QString first_line(int n, int page) {
    return QStringLiteral("第%1章第%2页，星河在港口的尽头闪烁。").arg(n).arg(page);
}
const QString kSecondLine = QStringLiteral("少年背起行囊走向归途。");

// One page of a chapter of book 1234: chapter 2 runs over 2.html and 2_2.html; chapter 3 is the last.
struct Spec {
    int n;
    int page;
    bool more() const { return n == 2 && page == 1; }
    QString path() const {
        return page == 1 ? QStringLiteral("/book/1234/%1.html").arg(n)
                         : QStringLiteral("/book/1234/%1_%2.html").arg(n).arg(page);
    }
    QString body() const {
        return QStringLiteral("\n　　%1<br/>\n<br/>\n　　%2<br/>\n").arg(first_line(n, page), kSecondLine) +
               (more() ? kGoOn : QString());
    }
};
const QList<Spec> kPages{{1, 1}, {2, 1}, {2, 2}, {3, 1}};

QByteArray chapter_page(const Spec& spec, const Fills& more = {}) {
    const bool first = spec.page == 1;
    QString next = spec.n < 3 ? QStringLiteral("/book/1234/%1.html").arg(spec.n + 1) : QStringLiteral("/book/1234/");
    if (spec.more())
        next = QStringLiteral("/book/1234/2_2.html");
    const Fills fills{
        {QStringLiteral("{active}"), QStringLiteral("第%1章 标题%1").arg(spec.n)},
        {QStringLiteral("{read_title}"), QStringLiteral("第%1章 标题%1 (%2)").arg(spec.n).arg(spec.page)},
        {QStringLiteral("{notice}"), QString()},
        {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
        {QStringLiteral("{prev}"), first && spec.n > 1 ? QStringLiteral("/book/1234/%1.html").arg(spec.n - 1)
                                   : first             ? QStringLiteral("/book/1234/")
                                                       : QStringLiteral("/book/1234/%1.html").arg(spec.n)},
        {QStringLiteral("{next_text}"), spec.more() ? QStringLiteral("下一页") : QStringLiteral("下一章")},
        {QStringLiteral("{next}"), next},
        {QStringLiteral("{body}"), spec.body()}};
    return gbk_page(QStringLiteral("TXTxiazai/chapter.html"), more + fills);
}

class TXTxiazaiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::point_source(QStringLiteral("TXTxiazai"), QStringLiteral("url"), server.base_url());
        server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search.html")));
        server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book.html")));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(kCover, QStringLiteral("image/jpeg")));
        for (const Spec& spec : kPages)
            server.route(spec.path(), Answer::bytes(chapter_page(spec)));
        test_support::take_pauses();
        ASSERT_TRUE(folder.isValid());
    }

    // A fixture page with the server's and the cover's addresses filled in.
    Answer page(const QString& name, const Fills& more = {}) const {
        return Answer::bytes(
            gbk_page(QStringLiteral("TXTxiazai/") + name,
                     more + Fills{{QStringLiteral("{base}"), base()}, {QStringLiteral("{cover}"), cover_url()}}));
    }
    std::unique_ptr<TXTxiazai> adapter() {
        return std::make_unique<TXTxiazai>(AdapterSinks{[this](const QString& text) { errors << text; },
                                                        [this](double mb) { numbers << mb; },
                                                        [this](const QString& text) { texts << text; }});
    }
    QString base() const { return server.base_url(); }
    QString cover_url() const { return images.base_url() + QStringLiteral("/cover/1234.jpg"); }
    QStringList targets() const {
        QStringList all;
        for (const RecordedRequest& request : server.requests())
            all << request.target();
        return all;
    }
    QByteArray file_bytes(const QString& name) const {
        QFile file(folder.path() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
    }
    RecordedRequest only(const FixtureServer& host, const QString& path) const {
        const QList<RecordedRequest> requests = host.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0);
    }
    BookRef book() const {
        return {base() + QStringLiteral("/book/1234/"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                QStringLiteral("TXT小说网")};
    }

    FixtureServer server;
    FixtureServer images;
    QTemporaryDir folder;
    QStringList errors;
    QStringList texts;
    QList<double> numbers;
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, SearchAsksForEveryPageButTheFirstSearchByNumber) {
    const struct {
        int page;
        const char* target;
    } cases[] = {
        {0, "/modules/article/search.php?searchkey=%D0%C7%BA%D3"},
        {1, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=1"},
        {3, "/modules/article/search.php?searchkey=%D0%C7%BA%D3&page=3"},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), c.page, {{QStringLiteral("x"), 9}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("GET"));
        EXPECT_EQ(request.target(), QString::fromUtf8(c.target));
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 3);
        EXPECT_FALSE(answer.extras.has_value());
    }
}

TEST_F(TXTxiazaiTest, SearchReadsTheRowsOfTheResultTable) {
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(
        answer.hits(),
        (SearchHits{{base() + QStringLiteral("/book/1234/"), QStringLiteral("TXT小说网"), QStringLiteral("星河尽头"),
                     QString(), QStringLiteral("吴小舟"), QString(), QString(), QString()},
                    {base() + QStringLiteral("/book/88/"), QStringLiteral("TXT小说网"), QStringLiteral("星河归途"),
                     QString(), QStringLiteral("李 白"), QString(), QString(), QString()}}));
}

TEST_F(TXTxiazaiTest, AOneBookSearchIsAnsweredWithTheBooksOwnPage) {
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("book.html")));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河尽头"), 2, {});
    ASSERT_TRUE(answer.has_hits());
    const SearchHit hit{base() + QStringLiteral("/book/1234/"), QStringLiteral("TXT小说网"), QStringLiteral("星河尽头"),
                        QStringLiteral("第3章 标题3"),          QStringLiteral("吴小舟"),    QString(),
                        QStringLiteral("2026-03-28 10:20:30"),  QStringLiteral("连载中")};
    EXPECT_EQ(answer.hits(), SearchHits{hit});
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("1.") + record_text(hit)));
}

TEST_F(TXTxiazaiTest, PageLinksAreReadBeforeTheNoHitTest) {
    // With page links and no row: the no-hit text, with their last page.
    server.route(QStringLiteral("/modules/article/search.php"), page(QStringLiteral("search_none.html")));
    SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
    EXPECT_EQ(answer.last, 1);

    // Without page links the search fails after its rows: they are kept, with last 1.
    server.route(
        QStringLiteral("/modules/article/search.php"),
        page(QStringLiteral("search.html"), {{QStringLiteral("id=\"pagelink\""), QStringLiteral("id=\"pages\"")}}));
    LogCapture log;
    answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(TXTxiazaiTest, ANameOutsideGb2312FailsBeforeAnyRequest) {
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河😀"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_EQ(answer.last, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, BookInformationFromTheBookPageAndItsSecondChapterList) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("TXT小说网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, book().book_url);
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/book/1234/1.html"), QStringLiteral("第1章 标题1")},
                                             {QStringLiteral("/book/1234/2.html"), QStringLiteral("第2章 标题2")},
                                             {QStringLiteral("/book/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, kCover);

    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host()); // the site's "Host" stays
}

TEST_F(TXTxiazaiTest, TheCoverCountsWhateverItsStatus) {
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, kCover));
    const std::optional<BookAnswer> answer = adapter()->read_online(book());
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, kCover);
}

// ---- chapter text -------------------------------------------------------------------------------------------

QString reading_piece(const Spec& spec) {
    QString body = spec.body();
    return QStringLiteral("<div class=\"panel-body\" id=\"htmlContent\" >") +
           body.replace(QStringLiteral(">>"), QStringLiteral("&gt;&gt;")) + QStringLiteral("</div></br>");
}

TEST_F(TXTxiazaiTest, ChapterTextFollowsThePagesOfAChapter) {
    const struct {
        const char* name;
        QString link;
        QList<Spec> pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {"two pages", QStringLiteral("/book/1234/2.html"), {{2, 1}, {2, 2}}, "/book/1234/1.html", "/book/1234/3.html"},
        {"a whole address",
         QStringLiteral("{base}/book/1234/2.html"),
         {{2, 1}, {2, 2}},
         "/book/1234/1.html",
         "/book/1234/3.html"},
        // The ends of the book link to the chapter list, which is no chapter.
        {"the first", QStringLiteral("/book/1234/1.html"), {{1, 1}}, "", "/book/1234/2.html"},
        {"the last", QStringLiteral("/book/1234/3.html"), {{3, 1}}, "/book/1234/2.html", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = QString(c.link).replace(QStringLiteral("{base}"), base());
        const auto answer = adapter()->read_content({QStringLiteral("TXT小说网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.name << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        QStringList paths;
        for (const Spec& spec : c.pages) {
            text += reading_piece(spec);
            paths << spec.path();
        }
        EXPECT_EQ(page.text, text) << c.name;
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.pages.first().n));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.name;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.name;
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), paths) << c.name;
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234/"));
        for (int p = 1; p < paths.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + paths.at(p - 1));
    }
}

TEST_F(TXTxiazaiTest, TheSitesNoticeIsRemovedWhenThereIsOneAndTheTagLineMustBeThere) {
    server.route(QStringLiteral("/book/1234/3.html"),
                 Answer::bytes(chapter_page({3, 1}, {{QStringLiteral("{notice}"), kNotice}})));
    auto answer =
        adapter()->read_content({QStringLiteral("TXT小说网"), QStringLiteral("/book/1234/3.html"), QString()});
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().text, reading_piece({3, 1}));

    server.route(
        QStringLiteral("/book/1234/3.html"),
        Answer::bytes(chapter_page({3, 1}, {{QStringLiteral("booktag booktag1"), QStringLiteral("booktag")}})));
    answer = adapter()->read_content({QStringLiteral("TXT小说网"), QStringLiteral("/book/1234/3.html"), QString()});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

// A page as the newest-chapters file holds it: the lines after the tag line, up to the "-->>" pointer.
QString saved_page(const Spec& spec) {
    const QString lines = QStringLiteral("%1\n\n\n\n　　%2\n").arg(first_line(spec.n, spec.page), kSecondLine);
    return QStringLiteral("\n    ") + lines +
           (spec.more() ? QStringLiteral("\n本章未完，点击下一页继续阅读") : QString()) + QStringLiteral("\n");
}
QString heading(int n) {
    return QStringLiteral("\n\n第%1章 标题%1\n\n").arg(n);
}

TEST_F(TXTxiazaiTest, NewestChaptersWriteEveryPageOfEachChapterOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book(), 3);
    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    const QString expected = heading(1) + saved_page({1, 1}) + heading(2) + saved_page({2, 1}) + saved_page({2, 2}) +
                             heading(3) + saved_page({3, 1});
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))), expected);
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, kCover);
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("第1章 标题1 (1)下载完成"), QStringLiteral("第2章 标题2 (1)下载完成"),
                           QStringLiteral("第2章 标题2 (2)下载完成"), QStringLiteral("第3章 标题3 (1)下载完成")}));
    EXPECT_TRUE(errors.isEmpty());

    QStringList expected_targets{QStringLiteral("/book/1234/")};
    for (const Spec& spec : kPages)
        expected_targets << spec.path();
    EXPECT_EQ(targets(), expected_targets);
    for (const Spec& spec : kPages)
        EXPECT_EQ(only(server, spec.path()).header(QStringLiteral("Referer")), book().book_url);
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after every chapter, none between pages
}

TEST_F(TXTxiazaiTest, OnlyALinkReadingExactlyNextPageContinuesASavedChapter) {
    server.route(QStringLiteral("/book/1234/2.html"),
                 Answer::bytes(chapter_page({2, 1}, {{QStringLiteral("{next_text}"), QStringLiteral(" 下一页 ")}})));
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book(), 2).ok);
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))),
              heading(2) + saved_page({2, 1}) + heading(3) + saved_page({3, 1}));
    EXPECT_TRUE(server.requests_to(QStringLiteral("/book/1234/2_2.html")).isEmpty());
}

TEST_F(TXTxiazaiTest, APageLinkingToItselfEndsItsChapterInsteadOfLooping) {
    const Fills to_itself{{QStringLiteral("{next}"), QStringLiteral("/book/1234/2.html")}};
    server.route(QStringLiteral("/book/1234/2.html"), Answer::bytes(chapter_page({2, 1}, to_itself)));
    const auto chapter =
        adapter()->read_content({QStringLiteral("TXT小说网"), QStringLiteral("/book/1234/2.html"), {}});
    ASSERT_TRUE(chapter && chapter->ok()) << chapter->error().toStdString();
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/2.html")).size(), 1);

    server.clear_requests();
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book(), 2).ok);
    EXPECT_EQ(server.requests_to(QStringLiteral("/book/1234/2.html")).size(), 1);
}

TEST_F(TXTxiazaiTest, ANon200PageEndsItsChapterAndTheNextChapterFollows) {
    server.route(QStringLiteral("/book/1234/2_2.html"), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book(), 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))),
              heading(2) + saved_page({2, 1}) + heading(3) + saved_page({3, 1}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("第2章 标题2 (1)下载完成"),
                                  QStringLiteral("第2章 标题2下载失败：status_code=404"),
                                  QStringLiteral("第3章 标题3 (1)下载完成")}));
}

TEST_F(TXTxiazaiTest, AnEmptyChapterListHasNoChapters) {
    QString full;
    for (int n = 1; n <= 3; ++n)
        full += QStringLiteral("<dd class=\"col-md-3\"><a href=\"/book/1234/%1.html\" title=\"第%1章 标题%1\">第%1章 "
                               "标题%1</a></dd>\n")
                    .arg(n);
    server.route(QStringLiteral("/book/1234/"), page(QStringLiteral("book.html"), {{full, QString()}}));
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book(), 5).ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(TXTxiazaiTest, WholeBookWithTheVisitCookieAsTheSiteSendsIt) {
    QString text;
    for (int line = 1; text.size() < 3000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line);
    const QByteArray body = gbk(text);
    server.route(QStringLiteral("/down/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book());

    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, kCover);
    EXPECT_DOUBLE_EQ(numbers.last(), body.size() / 1048576.0);

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234/"), QStringLiteral("/down/1234.txt")}));
    EXPECT_EQ(only(server, QStringLiteral("/book/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    const RecordedRequest file = only(server, QStringLiteral("/down/1234.txt"));
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), server.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(file.header(QStringLiteral("Cookie")), QStringLiteral("jieqiVisitId=article_articleviews%3D1234"));
    EXPECT_TRUE(file.header_names().contains(QStringLiteral("cookie"))) << file.header_names().join(',').toStdString();
    EXPECT_TRUE(test_support::take_pauses().isEmpty()); // no pause before the file
}

TEST_F(TXTxiazaiTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    const DownloadResult result = adapter()->download(folder.path(), book()); // no route: 404
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
