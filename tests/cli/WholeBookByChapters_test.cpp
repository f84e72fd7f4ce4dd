// A whole book chapter by chapter from a reading source (the demo pages of 笔趣窝 on loopback, read by its real
// adapter) through the client: every format, a range, a second run that asks only for what is missing, a chapter
// that fails and is asked for again with --retry-failed.
#include "cli/Client.h"

#include "Store/ChapterStore.h"
#include "Threads/DownloadHistory.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/Printers.h"
#include "support/SampleSite.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>

using test_support::Answer;
using test_support::point_source;
using test_support::SampleSite;

namespace {

const QString kBiquwoo = QStringLiteral("Biquwoo");
const QString kTitle = QStringLiteral("星河尽头");

// What one call of the client leaves behind. The two streams are kept apart because the tests look
// for the result line in out and for progress, failures and the completeness summary in err.
struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the client inside the test process with string-backed streams. result is declared before
// the streams that write into its strings, so it outlives them, and both are flushed before the
// text is handed back.
CommandRun run(const QStringList& arguments) {
    CommandRun result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    ClientIo io{out, err, false};
    result.status = run_client(arguments, io);
    out.flush();
    err.flush();
    return result;
}

// Deletes the chapter database together with the -wal and -shm files SQLite keeps beside it, since
// a log left behind would no longer belong to the next database. The empty suffix stands for the
// main file. A file that does not exist is no error here: QFile::remove just returns false.
void remove_store() {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ChapterStore::default_path() + suffix);
}

// The site and the target folder are new for each test, so routes and recorded requests do not
// carry over. The chapter store and the download history outlive a test, which is why they are
// cleared both before and after it. Without that, chapters saved by one test would spare the next
// one its requests and upset the counts.
class WholeBookByChapters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.ready());
        ASSERT_TRUE(folder.isValid());
        remove_store();
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        // The result is dropped on purpose: pauses left from an earlier test must not count
        // towards the 14 that a whole download is expected to make.
        test_support::take_pauses();
    }
    // GoogleTest calls this even when an assertion in SetUp failed and the test body was skipped,
    // so nothing here may rely on SetUp having finished.
    void TearDown() override {
        point_source(kBiquwoo, QStringLiteral("url"), QString());
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        remove_store();
    }

    // Downloads the demo book into the temporary folder. Whatever is in more goes after the fixed
    // options, so {"--chapters", "3-5"} ends up as the last two arguments.
    CommandRun download(const QString& format, const QStringList& more = {}) {
        return run(QStringList{QStringLiteral("download"), site.server().base_url() + QStringLiteral("/book/1234/"),
                               QStringLiteral("--source"), kBiquwoo, QStringLiteral("--format"), format,
                               QStringLiteral("--to"), folder.path()} +
                   more);
    }
    QString in_folder(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    // The chapter pages asked for, sorted: two workers ask in no fixed order.
    QStringList chapter_targets() {
        // The book's own page, /book/1234/, does not end in .html and so is left out. Repeated
        // requests stay in the list, so a chapter fetched twice makes the size 15 instead of 14.
        QStringList targets;
        for (const test_support::RecordedRequest& request : site.server().requests()) {
            if (request.path.endsWith(QLatin1String(".html")))
                targets << request.path;
        }
        // Shorter paths come first, which puts chapters in number order: /book/1234/9.html before
        // /book/1234/10.html. A plain text comparison would put 10 ahead of 9.
        std::sort(targets.begin(), targets.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return targets;
    }
    static QString chapter_path(int n) { return QStringLiteral("/book/1234/%1.html").arg(n); }
    // Gives an empty text when the file cannot be opened, so a search in it finds nothing. codec
    // must be a name Qt knows, because codecForName returns null for others and the result is used
    // at once.
    QString saved_text(const QString& name, const char* codec = "UTF-8") const {
        QFile file(in_folder(name));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QTextCodec::codecForName(codec)->toUnicode(file.readAll());
    }

    SampleSite site{kBiquwoo};
    QTemporaryDir folder;
};

TEST_F(WholeBookByChapters, AReadingSourceSavesTheWholeBookInListOrder) {
    const CommandRun result = download(QStringLiteral("txt_utf-8"));
    ASSERT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("下载《星河尽头》成功！txt文件："))) << result.out.toStdString();
    const QString text = saved_text(kTitle + QStringLiteral(".txt"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第1章 启程\n\n"))) << text.left(80).toStdString();
    // indexOf gives -1 for a missing chapter, which is never greater than last, so the loop
    // catches a gap as well as a wrong order. Starting at -1 lets the first match lie at position
    // 0.
    int last = -1;
    for (int n = 1; n <= 14; ++n) {
        const int at = text.indexOf(QStringLiteral("第%1章的文字").arg(n));
        EXPECT_GT(at, last) << n;
        last = at;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("向着远方的归途走去。\n他没有回头。")));
    EXPECT_TRUE(
        result.err.contains(QStringLiteral("章节完整性：共14章，已下载14章，失败0章，空白0章，过短0章，重复0章")))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("14/14 章")));
    ASSERT_EQ(test_support::download_history().size(), 1);
    // Each chapter once, and the source's own pause after each.
    EXPECT_EQ(chapter_targets().size(), 14);
    EXPECT_GE(test_support::take_pauses().size(), 14);
}

// Five runs over 14 chapters would make 70 page requests if each run fetched the book again; the
// count of 14 at the end rules that out.
TEST_F(WholeBookByChapters, EveryTextCharsetAndTheEbooksComeFromTheStore) {
    test_support::FakeConverterTools tools;
    // The charset is part of the name for these two text formats, and the ebooks differ by
    // extension, so the five files can lie in one folder without taking each other's names.
    const QList<QPair<QString, QString>> formats = {
        {QStringLiteral("txt_utf-16"), kTitle + QStringLiteral("_utf-16.txt")},
        {QStringLiteral("txt_gbk"), kTitle + QStringLiteral("_gbk.txt")},
        {QStringLiteral("epub"), kTitle + QStringLiteral(".epub")},
        {QStringLiteral("azw3"), kTitle + QStringLiteral(".azw3")},
        {QStringLiteral("mobi"), kTitle + QStringLiteral(".mobi")},
    };
    for (const auto& [format, name] : formats) {
        const CommandRun result = download(format);
        EXPECT_EQ(result.status, exit_status::ok) << format.toStdString() << result.err.toStdString();
        EXPECT_TRUE(QFile::exists(in_folder(name))) << name.toStdString();
        // The plain UTF-8 text must not be left in the target folder as a by-product of making
        // another format.
        EXPECT_FALSE(QFile::exists(in_folder(kTitle + QStringLiteral(".txt")))) << format.toStdString();
    }
    EXPECT_TRUE(saved_text(kTitle + QStringLiteral("_gbk.txt"), "GBK").contains(QStringLiteral("第14章的文字")));
    EXPECT_TRUE(saved_text(kTitle + QStringLiteral("_utf-16.txt"), "UTF-16").contains(QStringLiteral("第7章的文字")));
    // The first run fetched the book; every later one wrote it from the store.
    EXPECT_EQ(chapter_targets().size(), 14);
}

// Both ends of the range belong to it: 3-5 means chapters 3, 4 and 5. The saved text opens with
// chapter 3, and the summary counts against the 3 chapters asked for, not the 14 of the book.
TEST_F(WholeBookByChapters, ARangeTakesOnlyThoseChapters) {
    const CommandRun result =
        download(QStringLiteral("txt_utf-8"), {QStringLiteral("--chapters"), QStringLiteral("3-5")});
    ASSERT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_EQ(chapter_targets(), (QStringList{chapter_path(3), chapter_path(4), chapter_path(5)}));
    const QString text = saved_text(kTitle + QStringLiteral(".txt"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n第3章 灯塔\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("第5章的文字")));
    EXPECT_FALSE(text.contains(QStringLiteral("第6章的文字")));
    EXPECT_TRUE(result.err.contains(QStringLiteral("章节完整性：共3章，已下载3章")));
}

TEST_F(WholeBookByChapters, AFailedChapterIsReportedAndRetriedAlone) {
    // This answer replaces the page of chapter 6 alone; the other 13 chapters are still served.
    site.server().route(chapter_path(6), Answer::status(404));
    const CommandRun first = download(QStringLiteral("txt_utf-8"));
    // A failed chapter does not make the command fail. The exit status stays ok, and the gap is
    // told in the failure line and in the result line, which counts the missing chapters.
    ASSERT_EQ(first.status, exit_status::ok) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QStringLiteral("失败：6. 第6章 远航（status_code=404）")))
        << first.err.toStdString();
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("下载《星河尽头》（不完整，缺1章）成功！")))
        << first.out.toStdString();
    EXPECT_FALSE(saved_text(kTitle + QStringLiteral(".txt")).contains(QStringLiteral("第6章的文字")));

    // Clearing the routes lifts the 404, and loading the site's table again brings its pages back.
    // The recorded requests are cleared as well, or those of the first run would hide that the
    // retry asks for chapter 6 alone.
    site.server().clear_routes();
    site.server().load_routes(site.file(QStringLiteral("routes.txt")));
    site.server().clear_requests();
    const CommandRun again = download(QStringLiteral("txt_utf-8"), {QStringLiteral("--retry-failed")});
    ASSERT_EQ(again.status, exit_status::ok) << again.err.toStdString();
    EXPECT_EQ(chapter_targets(), QStringList{chapter_path(6)});
    // The first download's file stays as it was; the whole book takes the next free name.
    EXPECT_FALSE(saved_text(kTitle + QStringLiteral(".txt")).contains(QStringLiteral("第6章的文字")));
    EXPECT_TRUE(saved_text(kTitle + QStringLiteral(" (2).txt")).contains(QStringLiteral("第6章的文字")));
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("下载《星河尽头》成功！"))) << again.out.toStdString();
}

TEST_F(WholeBookByChapters, ASecondRunAsksOnlyForChaptersNotYetSaved) {
    ASSERT_EQ(download(QStringLiteral("txt_utf-8"), {QStringLiteral("--chapters"), QStringLiteral("1-10")}).status,
              exit_status::ok);
    // Forgets the ten requests of the first run. The second run covers chapters 1 to 14, of which
    // 1 to 10 are already stored, so 11 to 14 remain to be asked for.
    site.server().clear_requests();
    const CommandRun whole = download(QStringLiteral("txt_utf-8"), {QStringLiteral("--whole")});
    ASSERT_EQ(whole.status, exit_status::ok) << whole.err.toStdString();
    EXPECT_EQ(chapter_targets(), (QStringList{chapter_path(11), chapter_path(12), chapter_path(13), chapter_path(14)}));
}

TEST_F(WholeBookByChapters, BadRangesAndLatestWithChaptersAreRefused) {
    // In turn: a range that runs backwards, one that is no number, one that starts at 0 although
    // chapters count from 1, and two options that each choose the chapters.
    for (const QStringList& more :
         {QStringList{QStringLiteral("--chapters"), QStringLiteral("5-3")},
          QStringList{QStringLiteral("--chapters"), QStringLiteral("abc")},
          QStringList{QStringLiteral("--chapters"), QStringLiteral("0-3")},
          QStringList{QStringLiteral("--latest"), QStringLiteral("3"), QStringLiteral("--whole")}}) {
        const CommandRun result = download(QStringLiteral("txt_utf-8"), more);
        EXPECT_EQ(result.status, exit_status::usage) << more.join(' ').toStdString();
    }
    // Checked once after all four runs: the arguments are refused before a chapter page is
    // requested.
    EXPECT_TRUE(chapter_targets().isEmpty());
}

} // namespace

namespace {

// A download source that also shows its chapters saves a range chapter by chapter when asked, rather than its file.
TEST(WholeBookByChaptersFromADownloadSource, TakesTheRangeThroughItsChapterPages) {
    // This test has no fixture to clean up for it. The store is removed at the start too, because
    // a failed assertion leaves the function before the removal at the end.
    remove_store();
    SampleSite aoshi(QStringLiteral("Aoshi"));
    ASSERT_TRUE(aoshi.ready());
    QTemporaryDir folder;
    const CommandRun result = run(
        {QStringLiteral("download"), aoshi.server().base_url() + QStringLiteral("/book/1234.html"),
         QStringLiteral("--source"), QStringLiteral("Aoshi"), QStringLiteral("--format"), QStringLiteral("txt_utf-8"),
         QStringLiteral("--to"), folder.path(), QStringLiteral("--chapters"), QStringLiteral("2-3")});
    ASSERT_EQ(result.status, exit_status::ok) << result.err.toStdString();
    EXPECT_TRUE(aoshi.server().requests_to(QStringLiteral("/main.php")).isEmpty()); // not the whole-book file
    EXPECT_EQ(aoshi.server().requests_to(QStringLiteral("/1234/2.html")).size(), 1);
    EXPECT_EQ(aoshi.server().requests_to(QStringLiteral("/1234/3.html")).size(), 1);
    EXPECT_TRUE(aoshi.server().requests_to(QStringLiteral("/1234/4.html")).isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("章节完整性：共2章，已下载2章"))) << result.err.toStdString();
    // This source has a down_url beside its url, so both are handed back here, where the fixture
    // above deals with url alone.
    point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QString());
    point_source(QStringLiteral("Aoshi"), QStringLiteral("down_url"), QString());
    remove_store();
}

} // namespace
