// The command-line client's commands, run as the program runs them but without a process: against the demo pages
// of 傲世中文网 served on loopback, with every other source's address unset.
#include "Util/Constants.h"
#include "cli/Client.h"

#include "Sources/Registry.h"
#include "Threads/DownloadHistory.h"
#include "cli/TextTable.h"
#include "com/Records.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/FixtureServer.h"
#include "support/SampleSite.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <ostream>

using test_support::ByName;
using test_support::download_history;
using test_support::point_source;
using test_support::SampleSite;

namespace {

const QString kAoshi = QStringLiteral("Aoshi");

struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

CommandRun run(const QStringList& arguments, bool terminal = false) {
    CommandRun result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    ClientIo io{out, err, terminal};
    result.status = run_client(arguments, io);
    out.flush();
    err.flush();
    return result;
}

QList<QJsonObject> json_lines(const QString& text) {
    QList<QJsonObject> objects;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects.append(document.object());
    }
    return objects;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    }
    void TearDown() override {
        point_source(kAoshi, QStringLiteral("url"), QString());
        point_source(kAoshi, QStringLiteral("down_url"), QString());
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    }

    QString book_url() { return site.server().base_url() + QStringLiteral("/book/1234.html"); }
    QString in_folder(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    SampleSite site{kAoshi};
    QTemporaryDir folder;
};

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(ClientTest, SearchPrintsAnAlignedTableAndThePageCountsOnStandardError) {
    const CommandRun result = run({QStringLiteral("search"), QStringLiteral("星河")});
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << result.out.toStdString(); // the header and two hits
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("书源")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("文章名称")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("傲世中文网")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("星河/归:途")));
    EXPECT_TRUE(result.out.contains(book_url()));
    // Every column starts at the same terminal cell on every line, Chinese characters taking two.
    const auto cell_of = [](const QString& line, const QString& text) {
        return display_width(line.left(line.indexOf(text)));
    };
    EXPECT_EQ(cell_of(lines[1], QStringLiteral("星河")), cell_of(lines[0], QStringLiteral("文章名称")));
    EXPECT_EQ(cell_of(lines[2], QStringLiteral("星河/归:途")), cell_of(lines[0], QStringLiteral("文章名称")));
    EXPECT_EQ(cell_of(lines[2], QStringLiteral("http")), cell_of(lines[0], QStringLiteral("书籍地址")));
    EXPECT_TRUE(result.err.contains(QStringLiteral("页数 Aoshi：1"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("个书源的地址未设置"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("共 2 条结果")));
    EXPECT_EQ(site.server().requests_to(QStringLiteral("/search.php")).size(), 1);
}

TEST_F(ClientTest, SearchAsJsonGivesOneObjectPerHit) {
    const CommandRun result = run({QStringLiteral("search"), QStringLiteral("星河"), QStringLiteral("--source"),
                                   QStringLiteral("傲世中文网"), QStringLiteral("--json")});
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    const QList<QJsonObject> hits = json_lines(result.out);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].value(QStringLiteral("source")).toString(), QStringLiteral("傲世中文网"));
    EXPECT_EQ(hits[0].value(QStringLiteral("class")).toString(), kAoshi);
    EXPECT_EQ(hits[0].value(QStringLiteral("book_url")).toString(), book_url());
    EXPECT_FALSE(hits[0].value(QStringLiteral("title")).toString().isEmpty());
    EXPECT_EQ(hits[1].value(QStringLiteral("title")).toString(), QStringLiteral("星河/归:途"));
    for (const char* field : {"latest_chapter", "author", "size", "update_time", "status"})
        EXPECT_TRUE(hits[0].contains(QLatin1String(field))) << field;
}

TEST_F(ClientTest, SearchWithoutHitsExitsWithFailure) {
    site.server().route(QStringLiteral("GET"), QStringLiteral("/search.php"),
                        test_support::Answer::file(QStringLiteral("Aoshi/search_none.html")));
    const CommandRun result =
        run({QStringLiteral("search"), QStringLiteral("不存在"), QStringLiteral("--source"), kAoshi});
    EXPECT_EQ(result.status, exit_status::failed);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("共 0 条结果")));
}

TEST(ClientSearchPages, LaterPageCarriesTheSearchIdOfTheNewSearch) {
    SampleSite shuhai(QStringLiteral("Shuhai"));
    ASSERT_TRUE(shuhai.ready());
    const CommandRun result = run({QStringLiteral("search"), QStringLiteral("星河"), QStringLiteral("--source"),
                                   QStringLiteral("Shuhai"), QStringLiteral("--page"), QStringLiteral("2")});
    point_source(QStringLiteral("Shuhai"), QStringLiteral("url"), QString());
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("页数 Shuhai：5"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("搜索参数：Shuhai_search_id=7788")));
    // As the window does: the new search first, then the page with the id it gave.
    QStringList targets;
    for (const auto& request : shuhai.server().requests())
        targets << request.method + QLatin1Char(' ') + request.target();
    EXPECT_EQ(targets, (QStringList{"POST /search.html", "GET /search/7788/2.html"}));
}

// ---- info ---------------------------------------------------------------------------------------------------

TEST_F(ClientTest, InfoPrintsTheBookAndItsChapters) {
    const CommandRun text = run({QStringLiteral("info"), book_url(), QStringLiteral("--source"), kAoshi});
    EXPECT_EQ(text.status, exit_status::ok) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("书名：星河尽头"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("章节（40）：")));
    // The page gives its cover as a site path; the client names the address the cover is fetched from.
    EXPECT_TRUE(
        text.out.contains(QStringLiteral("封面：") + site.server().base_url() + QStringLiteral("/cover/1234.jpg")))
        << text.out.toStdString();

    const CommandRun json =
        run({QStringLiteral("info"), book_url(), QStringLiteral("--source"), kAoshi, QStringLiteral("--json")});
    const QList<QJsonObject> objects = json_lines(json.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].value(QStringLiteral("title")).toString(), QStringLiteral("星河尽头"));
    EXPECT_EQ(objects[0].value(QStringLiteral("chapters")).toArray().size(), 40);
    EXPECT_EQ(objects[0].value(QStringLiteral("family")).toString(), DOWN_SOURCE);
    EXPECT_EQ(objects[0].value(QStringLiteral("cover_url")).toString(),
              site.server().base_url() + QStringLiteral("/cover/1234.jpg"));
}

// ---- download -----------------------------------------------------------------------------------------------

TEST_F(ClientTest, WholeBookAsTextLandsInTheFolderAndInTheHistory) {
    const CommandRun result =
        run({QStringLiteral("download"), book_url(), QStringLiteral("--source"), kAoshi, QStringLiteral("--format"),
             QStringLiteral("txt_utf-8"), QStringLiteral("--to"), folder.path()});
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("下载《星河尽头》成功！txt文件："))) << result.out.toStdString();
    ASSERT_TRUE(QFile::exists(in_folder(QStringLiteral("星河尽头.txt"))));
    EXPECT_EQ(test_support::read_bytes(in_folder(QStringLiteral("星河尽头.txt"))),
              test_support::read_bytes(site.file(QStringLiteral("down/1234.txt"))));
    const QList<DownloadRecord> rows = download_history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].file_path, in_folder(QStringLiteral("星河尽头.txt")));
    EXPECT_EQ(rows[0].format, QStringLiteral("txt_utf-8"));
    EXPECT_EQ(rows[0].source, QStringLiteral("傲世中文网"));
}

TEST_F(ClientTest, NewestChaptersAsEpubShowChapterProgressAndConvert) {
    const CommandRun result = run(
        {QStringLiteral("download"), book_url(), QStringLiteral("--source"), kAoshi, QStringLiteral("--latest"),
         QStringLiteral("3"), QStringLiteral("--format"), QStringLiteral("epub"), QStringLiteral("--to"), folder.path(),
         QStringLiteral("--title"), QStringLiteral("星河尽头"), QStringLiteral("--author"), QStringLiteral("吴小舟")});
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("下载《星河尽头》最新3章并转换成功！epub文件：")))
        << result.out.toStdString();
    EXPECT_TRUE(QFile::exists(in_folder(QStringLiteral("星河尽头最新3章.epub"))));
    EXPECT_FALSE(QFile::exists(in_folder(QStringLiteral("星河尽头最新3章.txt"))));
    // Not a terminal: one plain line per chapter, then the conversion.
    EXPECT_EQ(result.err.count(QStringLiteral("下载完成")), 3) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains(QLatin1Char('\r')));
    EXPECT_TRUE(result.err.contains(QStringLiteral("正在转换格式")));
    ASSERT_EQ(download_history().size(), 1);
    EXPECT_EQ(download_history()[0].format, QStringLiteral("epub"));
}

TEST_F(ClientTest, ProgressOnATerminalIsOneBarRedrawnInPlace) {
    const CommandRun result =
        run({QStringLiteral("download"), book_url(), QStringLiteral("--source"), kAoshi, QStringLiteral("--latest"),
             QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("txt_utf-8"), QStringLiteral("--to"),
             folder.path(), QStringLiteral("--title"), QStringLiteral("星河尽头")},
            true);
    EXPECT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_EQ(result.err.count(QLatin1Char('\r')), 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("2/2 章")));
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1); // the bar's line ends once
}

TEST_F(ClientTest, FailedDownloadExitsWithFailureAndTheTaskMessage) {
    site.server().route(QStringLiteral("GET"), QStringLiteral("/main.php?action-downtxt-id-1234"),
                        test_support::Answer::status(500));
    const CommandRun result =
        run({QStringLiteral("download"), book_url(), QStringLiteral("--source"), kAoshi, QStringLiteral("--to"),
             folder.path(), QStringLiteral("--title"), QStringLiteral("星河尽头")});
    EXPECT_EQ(result.status, exit_status::failed);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("quillora-cli: "))) << result.err.toStdString();
    EXPECT_TRUE(download_history().isEmpty());
}

// ---- check --------------------------------------------------------------------------------------------------

TEST_F(ClientTest, CheckGivesEverySourcesVerdictAndNamesTheProxy) {
    const CommandRun result =
        run({QStringLiteral("check"), QStringLiteral("星河"), QStringLiteral("--family"), QStringLiteral("download"),
             QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("2")});
    EXPECT_EQ(result.status, exit_status::failed); // the sources without an address do not work
    const QList<QJsonObject> verdicts = json_lines(result.out);
    ASSERT_EQ(verdicts.size(), registered_classes(DOWN_SOURCE).size());
    int works = 0;
    for (const QJsonObject& verdict : verdicts) {
        const bool is_aoshi = verdict.value(QStringLiteral("class")).toString() == kAoshi;
        EXPECT_EQ(verdict.value(QStringLiteral("verdict")).toString(),
                  is_aoshi ? QStringLiteral("works") : QStringLiteral("address_not_set"));
        EXPECT_TRUE(verdict.value(QStringLiteral("proxy")).isNull());
        works += is_aoshi;
        if (is_aoshi) {
            EXPECT_EQ(verdict.value(QStringLiteral("hits")).toInt(), 2);
        }
    }
    EXPECT_EQ(works, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("代理：无（直接连接）"))) << result.err.toStdString();

    settings().set_value(NETWORK_PROXY_KEY, QStringLiteral("http://user:secret@127.0.0.1:9"));
    const CommandRun proxied = run({QStringLiteral("check"), QStringLiteral("--family"), QStringLiteral("read")});
    settings().remove(NETWORK_PROXY_KEY);
    EXPECT_TRUE(
        proxied.out.startsWith(QStringLiteral("书源检测：搜索“斗破苍穹”，代理：http://127.0.0.1:9（network/proxy）")))
        << proxied.out.toStdString();
    EXPECT_FALSE(proxied.out.contains(QStringLiteral("secret")));
}

// ---- help and refused command lines ------------------------------------------------------------------------

TEST(ClientHelp, EveryCommandHasItsHelp) {
    for (const QString command : {"search", "info", "download", "check"}) {
        const CommandRun result = run({command, QStringLiteral("--help")});
        EXPECT_EQ(result.status, exit_status::ok);
        EXPECT_TRUE(result.out.startsWith(QStringLiteral("用法：quillora-cli ") + command)) << result.out.toStdString();
        EXPECT_TRUE(result.out.contains(QStringLiteral("--help")));
    }
    const CommandRun bare = run({});
    EXPECT_EQ(bare.status, exit_status::usage);
    EXPECT_TRUE(bare.err.startsWith(QStringLiteral("用法：quillora-cli COMMAND")));
    const CommandRun general = run({QStringLiteral("--help")});
    EXPECT_EQ(general.status, exit_status::ok);
    for (const QString command : {"search", "info", "download", "check"})
        EXPECT_TRUE(general.out.contains(QStringLiteral("  ") + command)) << command.toStdString();
}

TEST(ClientHelp, VersionAnswers) {
    for (const QString option : {"--version", "-V"}) {
        const CommandRun result = run({option});
        EXPECT_EQ(result.status, exit_status::ok);
        EXPECT_EQ(result.out, QStringLiteral("quillora-cli %1\n").arg(VERSION)) << option.toStdString();
    }
}

struct RefusedCase {
    std::string name;
    QStringList arguments;
    QString message; // a part of the one-line message
    int status = exit_status::usage;
};

void PrintTo(const RefusedCase& refused, std::ostream* out) {
    *out << refused.name;
}

class ClientRefuses : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override { point_source(kAoshi, QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9")); }
    void TearDown() override { point_source(kAoshi, QStringLiteral("url"), QString()); }
};

TEST_P(ClientRefuses, WithOneLineAndTheStatus) {
    const CommandRun result = run(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("quillora-cli: "))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(GetParam().message)) << result.err.toStdString();
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << result.err.toStdString();
}

const QString kUrl = QStringLiteral("http://127.0.0.1:9/book/1.html");

INSTANTIATE_TEST_SUITE_P(
    BadInput, ClientRefuses,
    ::testing::Values(
        RefusedCase{"unknown_command", {"find", "星河"}, "未知命令：find"},
        RefusedCase{"unknown_option", {"search", "星河", "--colour"}, "未知选项：colour"},
        RefusedCase{"option_without_value", {"search", "星河", "--page"}, "选项 --page 缺少值"},
        RefusedCase{"download_unreachable_site_without_name_hint",
                    {"download", kUrl, "--source", "Aoshi"},
                    "无法连接到网站\n",
                    exit_status::failed},
        RefusedCase{"search_without_name", {"search"}, "search 需要一个书名"},
        RefusedCase{"unknown_source", {"search", "星河", "--source", "Nowhere"}, "未知书源：Nowhere"},
        RefusedCase{"source_without_adapter", {"search", "星河", "--source", "新笔下文学"}, "未知书源：新笔下文学"},
        RefusedCase{"unknown_family", {"search", "星河", "--family", "audio"}, "未知书源类型：audio"},
        RefusedCase{
            "source_of_other_family", {"search", "星河", "--family", "read", "--source", "Aoshi"}, "不属于 read"},
        RefusedCase{"page_zero", {"search", "星河", "--page", "0"}, "页码必须是不小于 1 的整数：0"},
        RefusedCase{"page_not_a_number", {"search", "星河", "--page", "二"}, "页码必须是不小于 1 的整数：二"},
        RefusedCase{"address_not_set", {"search", "星河", "--source", "Biquge"}, "Biquge_url"},
        RefusedCase{"info_without_source", {"info", kUrl}, "info 需要 --source"},
        RefusedCase{"download_without_url", {"download", "--source", "Aoshi"}, "download 需要一个书籍地址"},
        RefusedCase{
            "download_unknown_format", {"download", kUrl, "--source", "Aoshi", "--format", "pdf"}, "未知格式：pdf"},
        RefusedCase{"download_latest_zero",
                    {"download", kUrl, "--source", "Aoshi", "--latest", "0"},
                    "--latest 必须是 1 到 50 的整数：0"},
        RefusedCase{"download_missing_folder",
                    {"download", kUrl, "--source", "Aoshi", "--to", "/nonexistent/quillora-cli-test"},
                    "无法写入目标文件夹：/nonexistent/quillora-cli-test"},
        RefusedCase{"download_address_not_set", {"download", kUrl, "--source", "Xslou"}, "Xslou_url"},
        // Refused before any request: a request to kUrl would fail with status 1.
        RefusedCase{"download_title_too_long_for_a_file_name",
                    {"download", kUrl, "--source", "Aoshi", "--title", QString(20000, QChar(u'书'))},
                    "书名太长，无法作为文件名：60000 字节"},
        RefusedCase{"download_into_a_folder_that_takes_no_file",
                    {"download", kUrl, "--source", "Aoshi", "--to", "/proc", "--title", "星河尽头"},
                    "无法写入目标文件夹：/proc"},
        RefusedCase{"line_feed_in_an_argument_stays_on_one_line",
                    {"find\n星河\r\x1b[2J"},
                    "未知命令：find\\n星河\\r\\u001b[2J"},
        RefusedCase{"line_feed_in_a_folder",
                    {"download", kUrl, "--source", "Aoshi", "--to", "/nonexistent\nx"},
                    "无法写入目标文件夹：/nonexistent\\nx"},
        RefusedCase{"check_time_out_zero", {"check", "--timeout", "0"}, "--timeout 必须是 1 到 120 的秒数：0"},
        RefusedCase{"check_unknown_family", {"check", "--family", "all"}, "未知书源类型：all"}),
    ByName());

} // namespace
