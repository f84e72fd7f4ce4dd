#include "DownSource/Xiashu.h"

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

QString chapter_link(const QString& page) {
    return QStringLiteral("/read/1234/%1.html").arg(page);
}

// One page of a chapter: its heading, and where its previous and next links lead.
QByteArray chapter_page(const QString& heading, const QString& words, const QString& prev_text, const QString& prev,
                        const QString& next_text, const QString& next) {
    return gbk_page(QStringLiteral("Xiashu/chapter.html"), {{QStringLiteral("{heading}"), heading},
                                                            {QStringLiteral("{words}"), words},
                                                            {QStringLiteral("{prev_text}"), prev_text},
                                                            {QStringLiteral("{prev}"), prev},
                                                            {QStringLiteral("{next_text}"), next_text},
                                                            {QStringLiteral("{next}"), next}});
}

class XiashuTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::point_source(QStringLiteral("Xiashu"), QStringLiteral("url"), server.base_url());
        serve_book(QStringLiteral("Xiashu/book.html"));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(kCover, QStringLiteral("image/jpeg")));
        // Chapters 10 to 12 of twelve; chapter 11 spans two pages.
        server.route(chapter_link(QStringLiteral("10")),
                     Answer::bytes(chapter_page(QStringLiteral("第10章 标题10（1/1）"), QStringLiteral("第10章"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("9")),
                                                QStringLiteral("下一章"), chapter_link(QStringLiteral("11")))));
        server.route(chapter_link(QStringLiteral("11")),
                     Answer::bytes(chapter_page(QStringLiteral("第11章 标题11（1/2）"), QStringLiteral("第11章上"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("10")),
                                                QStringLiteral("下一页"), QStringLiteral(" /read/1234/11_2.html "))));
        server.route(chapter_link(QStringLiteral("11_2")),
                     Answer::bytes(chapter_page(QStringLiteral("第11章 标题11（2/2）"), QStringLiteral("第11章下"),
                                                QStringLiteral("上一页"), chapter_link(QStringLiteral("11")),
                                                QStringLiteral("下一章"), QStringLiteral(" /read/1234/12.html "))));
        server.route(chapter_link(QStringLiteral("12")),
                     Answer::bytes(chapter_page(QStringLiteral("第12章 标题12（1/1）"), QStringLiteral("第12章"),
                                                QStringLiteral("上一章"), chapter_link(QStringLiteral("11")),
                                                QStringLiteral("没有了"), QStringLiteral("/book/1234.html"))));
        test_support::take_pauses();
        ASSERT_TRUE(folder.isValid());
    }

    void serve_book(const QString& fixture, const Fills& more = {}) {
        server.route(QStringLiteral("/book/1234.html"),
                     Answer::bytes(gbk_page(fixture, more + Fills{{QStringLiteral("{cover}"), cover_url()},
                                                                  {QStringLiteral("{status}"), QStringLiteral("连载")},
                                                                  {QStringLiteral("{down}"), down.base_url()}})));
    }
    std::unique_ptr<Xiashu> adapter() {
        return std::make_unique<Xiashu>(AdapterSinks{[this](const QString& text) { errors << text; },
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

    FixtureServer server;
    FixtureServer down;
    FixtureServer images;
    QTemporaryDir folder;
    QStringList errors;
    QStringList texts;
    QList<double> numbers;
    const BookRef book{QStringLiteral("/book/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("下书网")};
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(XiashuTest, SearchPostsTheQueryAndReadsEachBook) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search/"),
                 Answer::file(QStringLiteral("Xiashu/search.html")));
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/search/?searchtype=all&searchkey=%E6%98%9F%E6%B2%B3"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(),
                  (SearchHits{{QStringLiteral("/book/1234.html"), QStringLiteral("下书网"), QStringLiteral("星河尽头"),
                               QString(), QStringLiteral("吴小舟"), QString(), QString(), QStringLiteral("连载中")},
                              {QStringLiteral("/book/88.html"), QStringLiteral("下书网"), QStringLiteral("星河/归:途"),
                               QString(), QStringLiteral("李 白"), QString(), QString(), QStringLiteral("已完结")}}));
    }
}

TEST_F(XiashuTest, NoBookIsNoHit) {
    server.route(QStringLiteral("/search/"), Answer::file(QStringLiteral("Xiashu/search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(XiashuTest, BookInformationPassesOverTheTenNewestOfALongList) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("下书网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第12章 标题12"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, QStringLiteral("/book/1234.html"));
    ASSERT_EQ(info.chapters.size(), 12);
    EXPECT_EQ(info.chapters.first(), (ChapterEntry{chapter_link(QStringLiteral("1")), QStringLiteral("第1章 标题1")}));
    EXPECT_EQ(info.chapters.last(),
              (ChapterEntry{chapter_link(QStringLiteral("12")), QStringLiteral("第12章 标题12")}));
    EXPECT_EQ(answer->cover, kCover);

    EXPECT_EQ(only(server, QStringLiteral("/book/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
}

TEST_F(XiashuTest, StatusAndShortLists) {
    const struct {
        const char* name;
        const char* fixture;
        const char* status;
        const char* shown;
        int chapters;
    } cases[] = {
        {"serialised", "Xiashu/book.html", "连载", "连载中", 12},
        {"anything else is finished", "Xiashu/book.html", "完本", "已完结", 12},
        {"ten links or fewer are all kept", "Xiashu/book_short.html", "连载", "连载中", 6},
    };
    for (const auto& c : cases) {
        serve_book(QString::fromUtf8(c.fixture), {{QStringLiteral("{status}"), QString::fromUtf8(c.status)}});
        const std::optional<BookAnswer> answer = adapter()->read_online(book);
        ASSERT_TRUE(answer && answer->info.ok()) << c.name;
        EXPECT_EQ(answer->info->status, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(answer->info->chapters.size(), c.chapters) << c.name;
    }
}

TEST_F(XiashuTest, TheCoverCountsWhateverItsStatus) {
    images.route(QStringLiteral("/cover/1234.jpg"), Answer::status(404, kCover));
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, kCover);
}

// ---- chapter text -------------------------------------------------------------------------------------------

QString shown_page(const QString& words) {
    return QStringLiteral(
               "<p>&nbsp;&nbsp;　　%1，星河在港口的尽头闪烁，海风吹过灯塔。</p><p>&nbsp;&nbsp;　　少年背起行囊，"
               "\u00A0向着远方的归途走去。<br/>他没有回头。</p>")
        .arg(words);
}

TEST_F(XiashuTest, ChapterTextJoinsItsPagesAndNamesItsNeighbours) {
    const struct {
        const char* page;
        QString text;
        const char* title;
        const char* previous;
        const char* next;
        QStringList read;
    } cases[] = {
        {"10",
         shown_page(QStringLiteral("第10章")),
         "第10章 标题10",
         "/read/1234/9.html",
         "/read/1234/11.html",
         {chapter_link(QStringLiteral("10"))}},
        {"11",
         shown_page(QStringLiteral("第11章上")) + shown_page(QStringLiteral("第11章下")),
         "第11章 标题11",
         "/read/1234/10.html",
         "/read/1234/12.html",
         {chapter_link(QStringLiteral("11")), chapter_link(QStringLiteral("11_2"))}},
        {"12",
         shown_page(QStringLiteral("第12章")),
         "第12章 标题12",
         "/read/1234/11.html",
         "",
         {chapter_link(QStringLiteral("12"))}},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = chapter_link(QString::fromUtf8(c.page));
        const auto answer = adapter()->read_content({QStringLiteral("下书网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.page << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        EXPECT_EQ(page.text, c.text) << c.page;
        EXPECT_EQ(page.title, QString::fromUtf8(c.title));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous)) << c.page;
        EXPECT_EQ(page.next, QString::fromUtf8(c.next)) << c.page;
        EXPECT_EQ(targets(), c.read);
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/book/1234.html"));
        if (c.read.size() == 2) {
            EXPECT_EQ(server.requests().last().header(QStringLiteral("Referer")), base() + c.read.first());
        }
    }
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_page(const QString& words) {
    return QStringLiteral("   　　%1，星河在港口的尽头闪烁，海风吹过灯塔。\n\n   　　少年背起行囊， "
                          "向着远方的归途走去。\n他没有回头。\n\n")
        .arg(words);
}

TEST_F(XiashuTest, NewestChaptersFollowTheirPagesOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    const QString expected = QStringLiteral("\n第10章 标题10\n\n") + saved_page(QStringLiteral("第10章")) +
                             QStringLiteral("\n第11章 标题11\n\n") + saved_page(QStringLiteral("第11章上")) +
                             saved_page(QStringLiteral("第11章下")) + QStringLiteral("\n第12章 标题12\n\n") +
                             saved_page(QStringLiteral("第12章"));
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))), expected);
    EXPECT_EQ(result.cover, kCover);
    EXPECT_EQ(
        texts,
        (QStringList{QStringLiteral("第10章 标题10（1/1）下载完成"), QStringLiteral("第11章 标题11（1/2）下载完成"),
                     QStringLiteral("第11章 标题11（2/2）下载完成"), QStringLiteral("第12章 标题12（1/1）下载完成")}));
    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/book/1234.html"), chapter_link(QStringLiteral("10")),
                                      chapter_link(QStringLiteral("11")), chapter_link(QStringLiteral("11_2")),
                                      chapter_link(QStringLiteral("12"))}));
    for (const RecordedRequest& request : server.requests().mid(1))
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234.html"));
}

TEST_F(XiashuTest, ASecondPageAnswering404EndsOnlyThatChapter) {
    server.route(chapter_link(QStringLiteral("11_2")), Answer::status(404));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))),
              QStringLiteral("\n第11章 标题11\n\n") + saved_page(QStringLiteral("第11章上")) +
                  QStringLiteral("\n第12章 标题12\n\n") + saved_page(QStringLiteral("第12章")));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("第11章 标题11（1/2）下载完成"),
                                  // the entry's own text, not stripped
                                  QStringLiteral(" 第11章 标题11 下载失败：status_code=404"),
                                  QStringLiteral("第12章 标题12（1/1）下载完成")}));
    EXPECT_EQ(test_support::take_pauses().size(), 2); // after each chapter
}

TEST_F(XiashuTest, AnEmptyChapterListHasNoChapters) {
    serve_book(QStringLiteral("Xiashu/book_empty.html"));
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book, 5).ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(XiashuTest, WholeBookFromTheLinkedDownloadHost) {
    QByteArray body;
    for (int line = 1; body.size() < 3000; ++line)
        body += gbk(QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line));
    down.route(QStringLiteral("/down/txt/1234.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book);

    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, kCover);
    EXPECT_DOUBLE_EQ(numbers.last(), body.size() / 1048576.0);

    EXPECT_EQ(targets(), QStringList{QStringLiteral("/book/1234.html")});
    const RecordedRequest file = only(down, QStringLiteral("/down/txt/1234.txt"));
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/book/1234.html"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), QStringLiteral("127.0.0.1")); // the link's host without its port
    EXPECT_TRUE(test_support::take_pauses().isEmpty());
}

TEST_F(XiashuTest, ADownloadLinkWithoutPortFails) {
    serve_book(QStringLiteral("Xiashu/book.html"), {{QStringLiteral("{down}"), QStringLiteral("http://localhost")}});
    EXPECT_FALSE(adapter()->download(folder.path(), book).ok);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("下载《星河尽头》异常：")));
}

} // namespace
