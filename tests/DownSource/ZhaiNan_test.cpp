#include "DownSource/ZhaiNan.h"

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

const QString kKey = QStringLiteral("ZhaiNan_search_id");
const QString kFirstForm = QStringLiteral("show=title%2Csoftsay%2Csoftwriter&keyboard=%E6%98%9F%E6%B2%B3%20/1"
                                          "&Submit22=&tbname=download&tempid=1");

// The reading host is the one 新奇书网 uses, so its pages serve here too.
class ZhaiNanTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::point_source(QStringLiteral("ZhaiNan"), QStringLiteral("url"), server.base_url());
        test_support::point_source(QStringLiteral("ZhaiNan"), QStringLiteral("down_url"), down.base_url());
        test_support::point_source(QStringLiteral("ZhaiNan"), QStringLiteral("read_url"), reading.base_url());
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"),
                     Answer::bytes(page(QStringLiteral("ZhaiNan/search.html"))));
        server.route(QStringLiteral("/search-2-37.html"), Answer::bytes(page(QStringLiteral("ZhaiNan/search.html"))));
        server.route(QStringLiteral("/txt/1234.html"), Answer::bytes(page(QStringLiteral("ZhaiNan/book.html"))));
        reading.route(QStringLiteral("/1234/"), Answer::bytes(page(QStringLiteral("XQishu/catalog.html"))));
        for (int n = 1; n <= 3; ++n)
            reading.route(QStringLiteral("/1234/%1.html").arg(n),
                          Answer::bytes(page(QStringLiteral("XQishu/chapter.html"),
                                             {{QStringLiteral("{n}"), QString::number(n)}})));
        test_support::take_pauses();
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<ZhaiNan> adapter() {
        return std::make_unique<ZhaiNan>(AdapterSinks{[this](const QString& text) { errors << text; },
                                                      [this](double mb) { numbers << mb; },
                                                      [this](const QString& text) { texts << text; }});
    }
    QByteArray page(const QString& name, const Fills& more = {}) const {
        return gbk_page(name, more + Fills{{QStringLiteral("{read}"), reading.base_url()}});
    }
    QString base() const { return server.base_url(); }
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
    FixtureServer reading;
    FixtureServer down;
    QTemporaryDir folder;
    QStringList errors;
    QStringList texts;
    QList<double> numbers;
    const BookRef book{QStringLiteral("/txt/1234.html"), QStringLiteral("星河尽头"), QStringLiteral("吴小舟"),
                       QStringLiteral("宅男小说网")};
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, FirstPagesPostTheUtf8FormLaterPagesGetTheSearchIdsPage) {
    const struct {
        int page;
        const char* method;
        QString target;
        QString body;
    } cases[] = {
        {0, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {1, "POST", QStringLiteral("/e/search/index.php"), kFirstForm},
        {3, "GET", QStringLiteral("/search-2-37.html"), QString()},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河 /1"), c.page, {{kKey, 37}});
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest request = server.requests().first();
        EXPECT_EQ(request.method, QString::fromLatin1(c.method)) << c.page;
        EXPECT_EQ(request.target(), c.target);
        EXPECT_EQ(QString::fromLatin1(request.body), c.body);
        EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        EXPECT_EQ(request.header(QStringLiteral("Referer")), base() + QStringLiteral("/"));
        EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
        ASSERT_TRUE(answer.has_hits()) << c.page;
    }
}

TEST_F(ZhaiNanTest, SearchReadsTheResultsAndTheLastPageLink) {
    LogCapture log;
    const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {});
    ASSERT_TRUE(answer.has_hits());
    ASSERT_EQ(answer.hits().size(), 2);
    EXPECT_EQ(answer.hits().at(0),
              (SearchHit{QStringLiteral("/txt/1234.html"), QStringLiteral("宅男小说网"), QStringLiteral("星河尽头"),
                         QString(), QStringLiteral("吴小舟"), QString(), QString(), QString()}));
    // The author is read from the address of the author link, not its text.
    EXPECT_EQ(answer.hits().at(1),
              (SearchHit{QStringLiteral("/txt/88.html"), QStringLiteral("宅男小说网"), QStringLiteral("星河/归:途"),
                         QString(), QStringLiteral("libai"), QString(), QString(), QString()}));
    // The last link names page 4 counted from 0: five result pages.
    EXPECT_EQ(answer.last, 5);
    EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 37}}));
    EXPECT_EQ(log.lines().first(), QStringLiteral("--->书源：宅男小说网，搜索：星河，分页：0，扩展参数：{}"));
}

TEST_F(ZhaiNanTest, TheMapIsAnsweredAlsoWithoutHitsOrPageLinks) {
    const struct {
        const char* name;
        QByteArray page;
        bool hits;
        bool failed;
    } cases[] = {
        {"no results", page(QStringLiteral("ZhaiNan/search_none.html")), false, false},
        {"no page links: a learned id is replaced by 0",
         page(QStringLiteral("ZhaiNan/search.html"),
              {{QStringLiteral("align=\"center\""), QStringLiteral("align=\"right\"")}}),
         true, false},
        {"a page link without dashes",
         page(QStringLiteral("ZhaiNan/search.html"),
              {{QStringLiteral("/search-4-37.html"), QStringLiteral("/search.html")}}),
         true, true},
    };
    for (const auto& c : cases) {
        server.route(QStringLiteral("POST"), QStringLiteral("/e/search/index.php"), Answer::bytes(c.page));
        LogCapture log;
        const SearchAnswer answer = adapter()->search(QStringLiteral("星河"), 0, {{kKey, 37}});
        EXPECT_EQ(answer.last, 1) << c.name;
        EXPECT_EQ(answer.extras, (ExtendParam{{kKey, 0}})) << c.name;
        EXPECT_EQ(log.lines().last().startsWith(QStringLiteral("<---搜索小说异常：")), c.failed) << c.name;
        ASSERT_EQ(answer.has_hits(), c.hits) << c.name;
        if (!c.hits) {
            EXPECT_EQ(answer.message(), QStringLiteral("抱歉，搜索没有结果！"));
        }
    }
}

TEST_F(ZhaiNanTest, BooksAreNotReadOnline) {
    EXPECT_FALSE(adapter()->read_online(book).has_value());
    EXPECT_FALSE(
        adapter()->read_content({QStringLiteral("宅男小说网"), QStringLiteral("/1234/1.html"), QString()}).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- newest chapters ----------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, NewestChaptersFromTheSharedReadingHost) {
    const LatestDownloadResult result = adapter()->latest_download(folder.path(), book, 1);
    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QString::fromUtf8(file_bytes(QStringLiteral("星河尽头最新1章.txt"))),
              QStringLiteral("\n第3章 标题3\n\n　　第3章的第一段，星河在港口的尽头闪烁，海风吹过灯塔。\n"
                             "　　第二段，少年背起行囊&amp;向着远方的归途走去。\n"));
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_EQ(texts, QStringList{QStringLiteral("第3章 标题3下载完成")});

    // The book page's Referer is the bare base address.
    EXPECT_EQ(only(server, QStringLiteral("/txt/1234.html")).header(QStringLiteral("Referer")), base());
    const RecordedRequest catalog = only(reading, QStringLiteral("/1234/"));
    EXPECT_EQ(catalog.header(QStringLiteral("Referer")), base() + QStringLiteral("/txt/1234.html"));
    EXPECT_EQ(catalog.header(QStringLiteral("Host")), reading.host());
    EXPECT_EQ(only(reading, QStringLiteral("/1234/3.html")).header(QStringLiteral("Referer")),
              reading.base_url() + QStringLiteral("/1234/"));
}

TEST_F(ZhaiNanTest, ABookNotOnTheReadingHostHasNoChapters) {
    server.route(QStringLiteral("/txt/1234.html"),
                 Answer::bytes(page(QStringLiteral("ZhaiNan/book.html"),
                                    {{QStringLiteral("{read}/1234/"), QStringLiteral("/down/1234.html#read")}})));
    LogCapture log;
    EXPECT_FALSE(adapter()->latest_download(folder.path(), book, 5).ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("下载《星河尽头》最新5章节失败：没有章节内容！")});
    EXPECT_TRUE(reading.requests().isEmpty());
}

// ---- whole book ---------------------------------------------------------------------------------------------

TEST_F(ZhaiNanTest, WholeBookByTitleKeptExactlyAsReceived) {
    QByteArray body;
    while (body.size() < 3000)
        body += gbk(QStringLiteral("星河尽头，本书由新奇书网与宅男小说网整理。\r\n"));
    const QString target = QStringLiteral("/txt/%E6%98%9F%E6%B2%B3%E5%B0%BD%E5%A4%B4.txt");
    down.route(target, Answer::bytes(body, QStringLiteral("text/plain")));
    const DownloadResult result = adapter()->download(folder.path(), book);

    ASSERT_TRUE(result.ok) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(file_bytes(QStringLiteral("星河尽头.txt")), body);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_FALSE(result.cover.has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    const RecordedRequest file = only(down, target);
    EXPECT_EQ(file.header(QStringLiteral("Host")), down.host());
    EXPECT_EQ(file.header(QStringLiteral("Referer")), base());
}

} // namespace
