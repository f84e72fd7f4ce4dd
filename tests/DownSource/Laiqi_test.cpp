#include "DownSource/Laiqi.h"

#include "Util/Util.h"
#include "support/FixtureServer.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using test_support::Answer;
using test_support::FixtureServer;
using test_support::LogCapture;
using test_support::RecordedRequest;

namespace {

using Replacements = QList<QPair<QString, QString>>;

QByteArray page(const QString& name, const Replacements& replacements = {}) {
    QFile file(FixtureServer::sites_dir() + QStringLiteral("/Laiqi/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    for (const auto& [from, to] : replacements)
        text.replace(from, to);
    return text.toUtf8();
}

// A chapter page of book 1234 numbered n of last; the first and the last link back to the index page.
QByteArray chapter_page(int n, int last, const Replacements& more = {}) {
    const QString index = QStringLiteral("/shu/1234_index.html");
    const Replacements replacements{
        {QStringLiteral("{n}"), QString::number(n)},
        {QStringLiteral("{prev}"), n > 1 ? QStringLiteral("/shu/1234/%1.html").arg(n - 1) : index},
        {QStringLiteral("{next}"), n < last ? QStringLiteral("/shu/1234/%1.html").arg(n + 1) : index}};
    return page(QStringLiteral("chapter.html"), replacements + more);
}

const QByteArray kCover = QByteArrayLiteral("\xFF\xD8\xFF\xE0 cover bytes");
const QString kNbsp4 = QString(4, QChar(0x00A0));

class LaiqiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::point_source(QStringLiteral("Laiqi"), QStringLiteral("url"), server.base_url());
        server.route(QStringLiteral("/shu/1234_index.html"), Answer::file(QStringLiteral("Laiqi/index.html")));
        server.route(QStringLiteral("/uploads/allimg/1234.jpg"), Answer::bytes(kCover, QStringLiteral("image/jpeg")));
        for (int n = 1; n <= 3; ++n)
            server.route(QStringLiteral("/shu/1234/%1.html").arg(n), Answer::bytes(chapter_page(n, 3)));
        test_support::take_pauses();
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<Laiqi> adapter() {
        return std::make_unique<Laiqi>(AdapterSinks{[this](const QString& text) { errors << text; },
                                                    [this](double mb) { numbers << mb; },
                                                    [this](const QString& text) { texts << text; }});
    }
    QString base() const { return server.base_url(); }
    QStringList targets() const {
        QStringList all;
        for (const RecordedRequest& request : server.requests())
            all << request.target();
        return all;
    }
    QString referer_of(const QString& path) const {
        const QList<RecordedRequest> requests = server.requests_to(path);
        EXPECT_EQ(requests.size(), 1) << path.toStdString();
        return requests.value(0).header(QStringLiteral("Referer"));
    }
    QByteArray file_bytes(const QString& name) const {
        QFile file(folder.path() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
    }

    FixtureServer server;
    QTemporaryDir folder;
    QStringList errors;
    QStringList texts;
    QList<double> numbers;
    const BookRef book{QStringLiteral("/shu/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("来奇网")};
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(LaiqiTest, SearchPostsTheFormAsQueryWhateverPageIsWanted) {
    server.route(QStringLiteral("/plus/search.php"), Answer::file(QStringLiteral("Laiqi/search.html")));
    for (int page : {0, 1, 3}) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), page, {{QStringLiteral("x"), 9}});

        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.target(), QStringLiteral("/plus/search.php?kwtype=0&searchkey=%E6%98%9F%E6%B2%B3"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        EXPECT_TRUE(request.header(QStringLiteral("Accept")).contains(QStringLiteral("signed-exchange")));
        EXPECT_EQ(answer.last, 1);
        EXPECT_FALSE(answer.extras.has_value());
        ASSERT_TRUE(answer.has_hits());
        EXPECT_EQ(answer.hits(),
                  (SearchHits{{QStringLiteral("/shu/1234.html"), QStringLiteral("来奇网"), QStringLiteral("星河尽头"),
                               QString(), QStringLiteral("吴小舟"), QString(), QString(), QString()},
                              {QStringLiteral("/shu/88.html"), QStringLiteral("来奇网"), QStringLiteral("星河/归:途"),
                               QString(), QStringLiteral("李 白"), QString(), QString(), QString()}}));
    }
}

TEST_F(LaiqiTest, AnAuthorWithoutBracketsFailsTheSearch) {
    server.route(QStringLiteral("/plus/search.php"),
                 Answer::bytes(page(QStringLiteral("search.html"), {{QStringLiteral("作者：[吴小舟] 分类：[科幻灵异]"),
                                                                     QStringLiteral("作者：吴小舟 分类：科幻灵异")}})));
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    EXPECT_TRUE(answer.hits().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")));
}

TEST_F(LaiqiTest, AnEmptyResultListIsNoHit) {
    server.route(
        QStringLiteral("/plus/search.php"),
        Answer::bytes(QStringLiteral("<html><body><div class=\"inner\">搜索结果：没有找到相关的小说，"
                                     "请换一个关键词再试试。</div><ul class=\"resultlist\"></ul></body></html>")
                          .toUtf8()));
    const SearchAnswer answer = adapter()->search(QStringLiteral("不存在的书"), 0, {});
    ASSERT_FALSE(answer.has_hits());
    EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
}

// ---- book information ---------------------------------------------------------------------------------------

TEST_F(LaiqiTest, BookInformationFromTheIndexPage) {
    const std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << answer->info.error().toStdString();
    const BookInfo& info = answer->info.value();
    EXPECT_EQ(info.source, QStringLiteral("来奇网"));
    EXPECT_EQ(info.title, QStringLiteral("星河尽头"));
    EXPECT_EQ(info.status, QStringLiteral("连载中"));
    EXPECT_EQ(info.author, QStringLiteral("吴小舟"));
    EXPECT_EQ(info.update_time, QStringLiteral("2026-03-28 10:20:30"));
    EXPECT_EQ(info.latest_chapter, QStringLiteral("第3章 标题3"));
    EXPECT_EQ(info.description, QStringLiteral("少年在港口的尽头望见星河，从此踏上漫长的归途。星海茫茫，故人何在？"));
    EXPECT_EQ(info.cover_url, base() + QStringLiteral("/uploads/allimg/1234.jpg"));
    EXPECT_EQ(info.book_url, QStringLiteral("/shu/1234.html"));
    // The whole list, not the newest few above it.
    EXPECT_EQ(info.chapters, (ChapterEntries{{QStringLiteral("/shu/1234/1.html"), QStringLiteral("第1章 标题1")},
                                             {QStringLiteral("/shu/1234/2.html"), QStringLiteral("第2章 标题2")},
                                             {QStringLiteral("/shu/1234/3.html"), QStringLiteral("第3章 标题3")}}));
    EXPECT_EQ(answer->cover, kCover);

    EXPECT_EQ(targets(),
              (QStringList{QStringLiteral("/shu/1234_index.html"), QStringLiteral("/uploads/allimg/1234.jpg")}));
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234_index.html")), base() + QStringLiteral("/shu/1234.html"));
    const RecordedRequest cover = server.requests_to(QStringLiteral("/uploads/allimg/1234.jpg")).value(0);
    EXPECT_EQ(cover.header(QStringLiteral("Referer")), base() + QStringLiteral("/shu/1234_index.html"));
    EXPECT_EQ(cover.header(QStringLiteral("Host")), server.host());
}

TEST_F(LaiqiTest, TheCoverCountsWhateverItsStatusAndItsFailureLeavesTheBook) {
    server.route(QStringLiteral("/uploads/allimg/1234.jpg"), Answer::status(404, kCover));
    std::optional<BookAnswer> answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_EQ(answer->cover, kCover);

    server.route(QStringLiteral("/uploads/allimg/1234.jpg"), Answer::bytes(kCover).as_cut_after(4));
    answer = adapter()->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok());
    EXPECT_FALSE(answer->cover.has_value());
}

// ---- chapter text -------------------------------------------------------------------------------------------

TEST_F(LaiqiTest, ChapterTextIsCleanedOfTheSiteNotes) {
    const QString text = QStringLiteral("<div id=\"content\" >") + kNbsp4 +
                         QStringLiteral("第2章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。<br/><br/>") + kNbsp4 +
                         QStringLiteral("第二段，少年背起行囊，向着远方的归途走去。<br/><br/></div></br>");
    const QString tip =
        QStringLiteral("<div id=\"content_tip\">温馨提示：按 回车[Enter]键 返回书目，按 ←键 返回上一页。</div>");
    const struct {
        const char* name;
        Replacements replacements;
        bool ok;
    } cases[] = {
        {"as served", {}, true},
        {"without the tip", {{tip, QString()}}, true},
        {"no line break at all", {{QStringLiteral("<br/>"), QString()}}, false},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/shu/1234/2.html"), Answer::bytes(chapter_page(2, 3, c.replacements)));
        const auto answer = adapter()->read_content({QStringLiteral("来奇网"), QStringLiteral("/shu/1234/2.html"), {}});
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(answer->value().text, text) << c.name;
        }
    }
}

TEST_F(LaiqiTest, ChapterNeighboursTitleAndReferer) {
    const struct {
        int n;
        const char* previous;
        const char* next;
    } cases[] = {
        {2, "/shu/1234/1.html", "/shu/1234/3.html"},
        {1, "", "/shu/1234/2.html"}, // the way back to the index is no chapter
        {3, "/shu/1234/2.html", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const QString link = QStringLiteral("/shu/1234/%1.html").arg(c.n);
        const auto answer = adapter()->read_content({QStringLiteral("来奇网"), link, {}});
        ASSERT_TRUE(answer && answer->ok()) << c.n << ": " << answer->error().toStdString();
        const ChapterPage& chapter = answer->value();
        EXPECT_EQ(chapter.previous, QString::fromUtf8(c.previous)) << c.n;
        EXPECT_EQ(chapter.next, QString::fromUtf8(c.next)) << c.n;
        EXPECT_EQ(chapter.title, QStringLiteral("第%1章 标题%1").arg(c.n));
        EXPECT_EQ(chapter.link, link);
        EXPECT_EQ(chapter.source, QStringLiteral("来奇网"));
        EXPECT_EQ(referer_of(link), base() + QStringLiteral("/shu/1234_index.html"));
    }
}

TEST_F(LaiqiTest, ANeighbourCountsOnlyForItsExactWords) {
    server.route(QStringLiteral("/shu/1234/2.html"),
                 Answer::bytes(chapter_page(2, 3, {{QStringLiteral("→ 下一章"), QStringLiteral("下一章 →")}})));
    const auto answer = adapter()->read_content({QStringLiteral("来奇网"), QStringLiteral("/shu/1234/2.html"), {}});
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().previous, QStringLiteral("/shu/1234/1.html"));
    EXPECT_EQ(answer->value().next, QString());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

QString saved_chapter(int n) {
    return QStringLiteral("\n第%1章 标题%1\n\n    第%1章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n\n"
                          "    第二段，少年背起行囊，向着远方的归途走去。\n")
        .arg(n);
}

TEST_F(LaiqiTest, NewestChaptersFromTheIndexPageOldestFirst) {
    const struct {
        int chapter;
        int first;
    } cases[] = {{2, 2}, {5, 1}};
    for (const auto& c : cases) {
        texts.clear();
        const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, c.chapter);
        ASSERT_TRUE(result.ok) << c.chapter;
        QString expected;
        for (int n = c.first; n <= 3; ++n)
            expected += saved_chapter(n);
        EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新%1章.txt").arg(c.chapter))), expected);
        EXPECT_EQ(result.size, expected.toUtf8().size());
        EXPECT_EQ(result.cover, kCover);
        EXPECT_EQ(texts.last(), QStringLiteral("第3章 标题3下载完成"));
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(LaiqiTest, NewestChaptersRequestsAndPauses) {
    ASSERT_TRUE(adapter()->latest_download(folder.path(), book, 2).ok);

    EXPECT_EQ(targets(),
              (QStringList{QStringLiteral("/shu/1234_index.html"), QStringLiteral("/uploads/allimg/1234.jpg"),
                           QStringLiteral("/shu/1234/2.html"), QStringLiteral("/shu/1234/3.html")}));
    const QString index = base() + QStringLiteral("/shu/1234_index.html");
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234_index.html")), base() + QStringLiteral("/plus/search.php"));
    EXPECT_EQ(referer_of(QStringLiteral("/uploads/allimg/1234.jpg")), index);
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234/2.html")), index);
    EXPECT_EQ(referer_of(QStringLiteral("/shu/1234/3.html")), index);
    const QList<int> pauses = test_support::take_pauses();
    ASSERT_EQ(pauses.size(), 2); // one after every chapter
    for (int pause : pauses)
        EXPECT_LE(pause, 500);
}

TEST_F(LaiqiTest, ANon200ChapterIsPassedOver) {
    server.route(QStringLiteral("/shu/1234/2.html"), Answer::status(500));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("第1章 标题1下载完成"),
                                  QStringLiteral("第2章 标题2下载失败：status_code=500"),
                                  QStringLiteral("第3章 标题3下载完成")}));
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新3章.txt"))),
              saved_chapter(1) + saved_chapter(3));
}

TEST_F(LaiqiTest, AnEmptyChapterListHasNoChapters) {
    server.route(QStringLiteral("/shu/1234_index.html"), Answer::file(QStringLiteral("Laiqi/index_empty.html")));
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
}

// ---- whole book ---------------------------------------------------------------------------------------------

QByteArray utf8_book() {
    QString text;
    for (int line = 1; text.size() < 2000; ++line)
        text += QStringLiteral("第%1行，星河尽头，少年踏上归途。\n").arg(line);
    return text.toUtf8();
}

TEST_F(LaiqiTest, WholeBookFromTheLinkInTheTwelfthScript) {
    const QByteArray text = utf8_book();
    server.route(QStringLiteral("/files/1234.txt"), Answer::bytes(text, QStringLiteral("text/plain")));
    server.route(QStringLiteral("/down/txt/1234.txt"), Answer::redirect(QStringLiteral("/files/1234.txt")));
    const struct {
        const char* name;
        QString link;
    } cases[] = {
        {"absolute", base() + QStringLiteral("/down/txt/1234.txt")},
        {"a path on the site", QStringLiteral("/down/txt/1234.txt")},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/shu/1234.html"),
                     Answer::bytes(page(QStringLiteral("down.html"), {{QStringLiteral("{link}"), c.link}})));
        server.clear_requests();
        LogCapture log;
        const DownloadResult result = adapter()->download(folder.path(), book);

        ASSERT_TRUE(result.ok) << c.name << ": " << errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), text);
        EXPECT_EQ(result.bytes, text.size());
        EXPECT_FALSE(result.charset.has_value());
        EXPECT_EQ(result.cover, kCover);
        EXPECT_TRUE(log.contains(QStringLiteral("--->解析的URL：") + c.link)) << c.name;

        EXPECT_EQ(targets(), (QStringList{QStringLiteral("/shu/1234_index.html"),
                                          QStringLiteral("/uploads/allimg/1234.jpg"), QStringLiteral("/shu/1234.html"),
                                          QStringLiteral("/down/txt/1234.txt"), QStringLiteral("/files/1234.txt")}));
        EXPECT_EQ(referer_of(QStringLiteral("/shu/1234_index.html")), base() + QStringLiteral("/shu/1234.html"));
        EXPECT_EQ(referer_of(QStringLiteral("/shu/1234.html")), base() + QStringLiteral("/plus/search.php"));
        EXPECT_EQ(referer_of(QStringLiteral("/down/txt/1234.txt")), base() + QStringLiteral("/shu/1234.html"));
        EXPECT_EQ(test_support::take_pauses().size(), 1);
    }
}

TEST_F(LaiqiTest, ADownloadPageWithoutTheLinkFails) {
    const struct {
        const char* name;
        Replacements replacements;
    } cases[] = {
        {"the call is not the twelfth script", {{QStringLiteral("<script>show_down_tip();</script>"), QString()}}},
        {"fewer than twelve scripts",
         {{QStringLiteral("<script>show_down_tip();</script>"), QString()},
          {QStringLiteral("<script>tj();</script>"), QString()}}},
        {"the call names no link", {{QStringLiteral("'1234','{link}'"), QStringLiteral("'1234'")}}},
        {"the call's link is empty", {{QStringLiteral("{link}"), QString()}}},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("/shu/1234.html"),
                     Answer::bytes(page(QStringLiteral("down.html"), c.replacements)));
        server.clear_requests();
        errors.clear();
        const DownloadResult result = adapter()->download(folder.path(), book);
        EXPECT_FALSE(result.ok) << c.name;
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("下载《星河尽头》异常："))) << c.name;
        EXPECT_EQ(targets().last(), QStringLiteral("/shu/1234.html")) << c.name;
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
}

TEST_F(LaiqiTest, ARefusedBookNamesTheStatus) {
    server.route(
        QStringLiteral("/shu/1234.html"),
        Answer::bytes(page(QStringLiteral("down.html"), {{QStringLiteral("{link}"), QStringLiteral("/gone.txt")}})));
    server.route(QStringLiteral("/gone.txt"), Answer::status(404));
    const DownloadResult result = adapter()->download(folder.path(), book);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
}

} // namespace
