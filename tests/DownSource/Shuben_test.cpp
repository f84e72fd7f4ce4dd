#include "DownSource/Shuben.h"

#include "Util/Util.h"
#include "support/FixtureServer.h"
#include "support/GbkFixture.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>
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

QString first_paragraph(int n, int page) {
    return QStringLiteral("第%1章第%2页的第一段，星河在港口的尽头闪烁。").arg(n).arg(page);
}
const QString kSecondParagraph = QStringLiteral("第二段，少年背起行囊走向归途。");

// One page of a chapter of book 1234: chapter 2 runs over two pages, 2.html and 2_2.html; chapter 3 is the last.
struct ChapterPageSpec {
    int n;
    int page;
    QString path() const {
        return page == 1 ? QStringLiteral("/shu/1234/%1.html").arg(n)
                         : QStringLiteral("/shu/1234/%1_%2.html").arg(n).arg(page);
    }
};

QByteArray chapter_page(const ChapterPageSpec& spec, const Fills& more = {}) {
    const int pages = spec.n == 2 ? 2 : 1;
    const bool first = spec.page == 1;
    const bool last = spec.page == pages;
    Fills fills{
        {QStringLiteral("{head}"), QStringLiteral("第%1章 标题%1（%2/%3）").arg(spec.n).arg(spec.page).arg(pages)},
        {QStringLiteral("{prev_text}"), first ? QStringLiteral("上一章") : QStringLiteral("上一页")},
        {QStringLiteral("{prev}"),
         first ? QStringLiteral("/shu/1234/%1.html").arg(spec.n - 1) : QStringLiteral("/shu/1234/%1.html").arg(spec.n)},
        {QStringLiteral("{next_text}"), !last        ? QStringLiteral("下一页")
                                        : spec.n < 3 ? QStringLiteral("下一章")
                                                     : QStringLiteral("没有了")},
        {QStringLiteral("{next}"), !last        ? QStringLiteral("/shu/1234/%1_2.html").arg(spec.n)
                                   : spec.n < 3 ? QStringLiteral("/shu/1234/%1.html").arg(spec.n + 1)
                                                : QStringLiteral("/shu/1234_index.html")},
        {QStringLiteral("{para1}"), first_paragraph(spec.n, spec.page)},
        {QStringLiteral("{para2}"), kSecondParagraph}};
    return gbk_page(QStringLiteral("Shuben/chapter.html"), more + fills);
}

const QList<ChapterPageSpec> kPages{{1, 1}, {2, 1}, {2, 2}, {3, 1}};

class ShubenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::point_source(QStringLiteral("Shuben"), QStringLiteral("url"), server.base_url());
        test_support::point_source(QStringLiteral("Shuben"), QStringLiteral("down_url"), down.base_url());
        server.route(QStringLiteral("POST"), QStringLiteral("/search/"),
                     Answer::file(QStringLiteral("Shuben/search.html")));
        // The cover lives on a host of its own, so the request shows whether the site's "Host" went along.
        const QByteArray book_page =
            gbk_page(QStringLiteral("Shuben/book.html"), {{QStringLiteral("{cover}"), cover_url()}});
        for (const QString& path :
             {QStringLiteral("/read/1234"), QStringLiteral("/read/1234/"), QStringLiteral("/shu/1234.html")})
            server.route(path, Answer::bytes(book_page));
        images.route(QStringLiteral("/cover/1234.jpg"), Answer::bytes(kCover, QStringLiteral("image/jpeg")));
        for (const ChapterPageSpec& page : kPages)
            server.route(page.path(), Answer::bytes(chapter_page(page)));
        test_support::take_pauses();
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { set_fixed_now(QDateTime()); }

    std::unique_ptr<Shuben> adapter() {
        return std::make_unique<Shuben>(AdapterSinks{[this](const QString& text) { errors << text; },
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
    const BookRef book{QStringLiteral("/shu/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("书本网")};
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ShubenTest, SearchPostsTheNameAndTwoClickPointsInTheQueryWhateverPageIsWanted) {
    const QRegularExpression form(QStringLiteral("^searchkey=%E6%98%9F%E6%B2%B3&x=(\\d+)&y=(\\d+)$"));
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.path, QStringLiteral("/search/"));
        const QRegularExpressionMatch match = form.match(request.query);
        ASSERT_TRUE(match.hasMatch()) << request.query.toStdString();
        for (int point : {match.captured(1).toInt(), match.captured(2).toInt()}) {
            EXPECT_GE(point, 10);
            EXPECT_LE(point, 99);
        }
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits().size(), 2);
    }
}

TEST_F(ShubenTest, SearchReadsEachBookFromItsLabelledLines) {
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.hits().at(0),
              (SearchHit{QStringLiteral("/shu/1234.html"), QStringLiteral("书本网"), QStringLiteral("星河尽头"),
                         QString(), QStringLiteral("吴小舟"), QStringLiteral("0.33 MB"),
                         QStringLiteral("2026-03-28 10:20:30"), QString()}));
    // "作者：李白：推荐" ends the author at the second "："; "3天前" is three days before now.
    EXPECT_EQ(answer.hits().at(1),
              (SearchHit{QStringLiteral("/shu/88.html"), QStringLiteral("书本网"), QStringLiteral("星河归途"),
                         QString(), QStringLiteral("李白"), QStringLiteral("0.95 MB"),
                         QStringLiteral("2026-03-28 10:20:30"), QString()}));
}

TEST_F(ShubenTest, AHeadingWithoutTheNameMeansTheBooksAreOnlyRecommendations) {
    server.route(QStringLiteral("POST"), QStringLiteral("/search/"),
                 Answer::file(QStringLiteral("Shuben/search_none.html")));
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

TEST_F(ShubenTest, SearchFailuresKeepTheBooksReadBeforeThem) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
        int kept;
    } cases[] = {
        {"no result box", "class=\"lblr\"", "class=\"list\"", 0},
        {"an author line without its colon", "作者：李白：推荐", "作者 李白", 1},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("POST"), QStringLiteral("/search/"),
                     Answer::bytes(gbk_page(QStringLiteral("Shuben/search.html"),
                                            {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}})));
        LogCapture log;
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
        ASSERT_TRUE(answer.has_hits()) << c.name;
        EXPECT_EQ(answer.hits().size(), c.kept) << c.name;
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常："))) << c.name;
    }
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(ShubenTest, BookInformationFromTheReadingPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("书本网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    EXPECT_EQ(info.cover_url, cover_url());
    EXPECT_EQ(info.book_url, QStringLiteral("/shu/1234.html"));
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/shu/1234/1.html"), QStringLiteral("第1章 标题1")},
                                             {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 标题2")},
                                             {QStringLiteral("/shu/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, kCover);

    EXPECT_EQ(targets(), QStringList{QStringLiteral("/read/1234")});
    EXPECT_EQ(only(server, QStringLiteral("/read/1234")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    const RecordedRequest cover = only(images, QStringLiteral("/cover/1234.jpg"));
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), images.host()); // the site's own "Host" was removed
}

TEST_F(ShubenTest, TheCoverCountsOnlyAsA200Jpeg) {
    const struct {
        int status;
        const char* type;
        bool counts;
    } cases[] = {{200, "image/jpeg", true}, {404, "image/jpeg", false}, {200, "image/png", false}};
    for (const auto& c : cases) {
        images.route(QStringLiteral("/cover/1234.jpg"),
                     Answer::bytes(kCover, QString::fromUtf8(c.type)).with_status(c.status));
        const std::optional<BookAnswer> answer = adapter()->read_online(book);
        ASSERT_TRUE(answer && answer->info.ok());
        EXPECT_EQ(answer->cover.has_value(), c.counts) << c.status << c.type;
        EXPECT_EQ(answer->info->cover_url, cover_url());
    }
}

TEST_F(ShubenTest, BookPagesLackingWhatIsReadFail) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"latest chapter without a dash", " - 2026-03-28</a>", " 2026年3月28日</a>"},
        {"status without its label", "状态：连载中", "连载中"},
        {"no description", "class=\"xgjsdd\"", "class=\"intro\""},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/read/1234"),
                     Answer::bytes(gbk_page(QStringLiteral("Shuben/book.html"),
                                            {{QString::fromUtf8(c.from), QString::fromUtf8(c.to)}})));
        LogCapture log;
        const std::optional<BookAnswer> answer = adapter()->read_online(book);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->info.ok()) << c.name;
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---读取《星河尽头》异常：")));
    }
}

// ---- chapter text -------------------------------------------------------------------------------------------

QString reading_piece(int n, int page) {
    return QStringLiteral("<p>&nbsp;&nbsp;%1</p><p>&nbsp;&nbsp;%2</p></div></div></br>")
        .arg(first_paragraph(n, page), kSecondParagraph);
}

TEST_F(ShubenTest, ChapterTextFollowsThePagesOfAChapter) {
    const struct {
        int n;
        QStringList pages;
        const char* previous;
        const char* next;
    } cases[] = {
        {2,
         {QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/2_2.html")},
         "/shu/1234/1.html",
         "/shu/1234/3.html"},
        {3, {QStringLiteral("/shu/1234/3.html")}, "/shu/1234/2.html", ""}, // the last chapter: "没有了"
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = QStringLiteral("/shu/1234/%1.html").arg(c.n);
        const auto answer = adapter()->read_content({QStringLiteral("书本网"), link, QStringLiteral("章")});
        ASSERT_TRUE(answer && answer->ok()) << c.n << ": " << answer->error().toStdString();
        const ChapterPage& page = answer->value();
        QString text;
        for (int p = 1; p <= c.pages.size(); ++p)
            text += reading_piece(c.n, p);
        EXPECT_EQ(page.text, text);
        EXPECT_EQ(page.title, QStringLiteral("第%1章 标题%1").arg(c.n));
        EXPECT_EQ(page.previous, QString::fromUtf8(c.previous));
        EXPECT_EQ(page.next, QString::fromUtf8(c.next));
        EXPECT_EQ(page.link, link);
        EXPECT_EQ(targets(), c.pages);
        // The first page names the book's index as Referer, every later page the page before it.
        EXPECT_EQ(server.requests().first().header(QStringLiteral("Referer")),
                  base() + QStringLiteral("/shu/1234_index.html"));
        for (int p = 1; p < c.pages.size(); ++p)
            EXPECT_EQ(server.requests().at(p).header(QStringLiteral("Referer")), base() + c.pages.at(p - 1));
    }
}

TEST_F(ShubenTest, APreviousCellOtherThanExactlyTheWordGivesNoPreviousChapter) {
    server.route(QStringLiteral("/shu/1234/3.html"),
                 Answer::bytes(chapter_page({3, 1}, {{QStringLiteral("{prev_text}"), QStringLiteral(" 上一章节 ")}})));
    const auto answer =
        adapter()->read_content({QStringLiteral("书本网"), QStringLiteral("/shu/1234/3.html"), QString()});
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().previous, QString());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_page(int n, int page) {
    return QStringLiteral("   %1\n\n   %2\n\n").arg(first_paragraph(n, page), kSecondParagraph);
}

TEST_F(ShubenTest, NewestChaptersWriteEveryPageOfEachChapterOldestFirst) {
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    const QString expected = QStringLiteral("\n第1章 标题1\n\n") + saved_page(1, 1) +
                             QStringLiteral("\n第2章 标题2\n\n") + saved_page(2, 1) + saved_page(2, 2) +
                             QStringLiteral("\n第3章 标题3\n\n") + saved_page(3, 1);
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))), expected);
    EXPECT_EQ(result.size, expected.toUtf8().size());
    EXPECT_EQ(result.cover, kCover);
    EXPECT_EQ(texts, (QStringList{
                         QStringLiteral("第1章 标题1（1/1）下载完成"), QStringLiteral("第2章 标题2（1/2）下载完成"),
                         QStringLiteral("第2章 标题2（2/2）下载完成"), QStringLiteral("第3章 标题3（1/1）下载完成")}));
    EXPECT_TRUE(errors.isEmpty());

    EXPECT_EQ(targets(), (QStringList{QStringLiteral("/read/1234/"), QStringLiteral("/shu/1234/1.html"),
                                      QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/2_2.html"),
                                      QStringLiteral("/shu/1234/3.html")}));
    EXPECT_EQ(only(server, QStringLiteral("/read/1234/")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/search/"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/read/1234/"));
    for (const ChapterPageSpec& page : kPages)
        EXPECT_EQ(only(server, page.path()).header(QStringLiteral("Referer")), base() + QStringLiteral("/read/1234/"));
    EXPECT_EQ(test_support::take_pauses().size(), 3); // after every chapter, none between pages
}

TEST_F(ShubenTest, ANon200PageEndsItsChapterAndTheNextChapterFollows) {
    const struct {
        const char* path;
        QString file;
        QString text;
    } cases[] = {
        {"/shu/1234/2_2.html",
         QStringLiteral("\n第2章 标题2\n\n") + saved_page(2, 1) + QStringLiteral("\n第3章 标题3\n\n") +
             saved_page(3, 1),
         QStringLiteral("第2章 标题2下载失败：status_code=404")},
        {"/shu/1234/2.html", QStringLiteral("\n第3章 标题3\n\n") + saved_page(3, 1),
         QStringLiteral("第2章 标题2下载失败：status_code=404")},
    };
    for (const auto& c : cases) {
        for (const ChapterPageSpec& page : kPages)
            server.route(page.path(), Answer::bytes(chapter_page(page)));
        server.route(QString::fromUtf8(c.path), Answer::status(404));
        texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 2);
        ASSERT_TRUE(result.ok) << c.path;
        EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新2章.txt"))), c.file) << c.path;
        EXPECT_TRUE(texts.contains(c.text));
        EXPECT_EQ(texts.last(), QStringLiteral("第3章 标题3（1/1）下载完成"));
    }
}

TEST_F(ShubenTest, AnEmptyOrMissingChapterListFails) {
    // No entries in the list.
    server.route(QStringLiteral("/read/1234/"),
                 Answer::bytes(gbk(QStringLiteral("<html><head><title>星河尽头最新章节_书本网</title></head><body>"
                                                  "<div class=\"mulu\"><h3>星河尽头 章节列表</h3>本书暂无章节，"
                                                  "请稍后再来阅读，书本网感谢您的支持。<ul class=\"info_views\"></ul>"
                                                  "</div></body></html>"))));
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book, 5).ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});

    // No list at all.
    errors.clear();
    server.route(QStringLiteral("/read/1234/"),
                 Answer::bytes(gbk(QStringLiteral("<html><head><title>书本网</title></head><body><div class=\"mulu\">"
                                                  "书本网提醒您：该书不存在或已被删除，请返回首页重新搜索。</div>"
                                                  "</body></html>"))));
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book, 5).ok);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("下载《星河尽头》最新5章节异常：")))
        << errors.first().toStdString();
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(ShubenTest, WholeBookFromTheDownloadHostAsTheSiteSendsIt) {
    QString text;
    for (int line = 1; text.size() < 3000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\r\n").arg(line);
    const QByteArray body = gbk(text);
    down.route(QStringLiteral("/modules/article/txtarticle.php?id=1234"),
               Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book);

    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(result.cover, kCover);
    EXPECT_DOUBLE_EQ(numbers.last(), body.size() / 1048576.0);

    EXPECT_EQ(targets(), QStringList{QStringLiteral("/shu/1234.html")});
    EXPECT_EQ(only(server, QStringLiteral("/shu/1234.html")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/modules/article/search.php"));
    EXPECT_EQ(only(images, QStringLiteral("/cover/1234.jpg")).header(QStringLiteral("Referer")),
              base() + QStringLiteral("/shu/1234.html"));
    const RecordedRequest file = only(down, QStringLiteral("/modules/article/txtarticle.php"));
    EXPECT_EQ(file.method, QStringLiteral("GET"));
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(test_support::take_pauses().size(), 1);
}

TEST_F(ShubenTest, ARefusedBookNamesTheStatus) {
    LogCapture log;
    const DownloadResult result = adapter()->download(folder.path(), book); // no route on the download host: 404
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_TRUE(log.contains(QStringLiteral("<---请求失败：status_code 404")));
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), QByteArrayLiteral("<missing>"));
}

} // namespace
