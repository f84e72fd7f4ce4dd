// The download tasks from the adapter's answer to the finished file, its history row and its one message: per
// format, with stand-in adapters and converter programs (and once with our real kaf-cli).

#include "Threads/DownloadThread.h"
#include "Threads/LatestDownloadThread.h"

#include "ConvertFile/ConvertFile.h"
#include "Threads/DownloadHistory.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/DownloadTestKit.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Found by argument-dependent lookup because QString lives in the global namespace, so it has to
// stay outside the anonymous namespace below. The assertions stream QStrings through it, and the
// quotes make an empty or space-padded text visible in a failure report.
std::ostream& operator<<(std::ostream& out, const QString& text) {
    return out << '"' << text.toStdString() << '"';
}
// GoogleTest looks for PrintTo in the namespace of the printed type. With it a failed comparison
// of two outcome lists shows flag and text, for example "failure 转换azw3失败", instead of a dump of
// bytes.
void PrintTo(const DownloadOutcome& outcome, std::ostream* out) {
    *out << (outcome.succeeded ? "success " : "failure ") << outcome.text.toStdString();
}

namespace {

using test_support::download_history;
using test_support::FakeConverterTools;
using test_support::FakeSource;
using test_support::LogCapture;

// FakeSource answers for this display name in the download family. Under another name the create()
// functions would find no adapter and the helpers of the fixture would return null.
const QString SOURCE = QStringLiteral("下书网");
const QString TITLE = QStringLiteral("星河尽头");
// SetUp parses this text into the fixed time and the tests compare it with finished_at as text, so
// it has to keep the form yyyy-MM-dd HH:mm:ss.
const QString NOW = QStringLiteral("2026-03-31 10:20:30");
// The length is given by hand: four bytes, one space and the five letters of "cover" make 10. The
// space also ends the escape \xE0, since a "c" directly behind it would be read as a further hex
// digit.
const QByteArray COVER("\xFF\xD8\xFF\xE0 cover", 10);

// What a task sent, collected on its own thread.
struct Outcome {
    // Filled together with outcomes by one handler, so index n in both lists is the same message.
    // Tests about wording read this one, tests about the success flag read the other.
    QStringList messages;
    QList<DownloadOutcome> outcomes; // the same messages with their success flags
    // How often bool_signal came. The e-book tests expect 1, also for mobi with its two conversion
    // steps, and the plain text test expects 0.
    int conversions = 0;
    QStringList texts;
    // Filled for a DownloadThread, as texts is for a LatestDownloadThread. The list that does not
    // belong to the task's type stays empty.
    QList<double> numbers;
};

// Connects handlers before the start, runs the task to its end and returns what it sent. The task
// has to be a fresh one that is not running, because a signal sent before the connections exist
// would be lost.
Outcome run_task(DownloadTaskBase& task) {
    Outcome outcome;
    std::mutex mutex;
    // Connected without a receiver object, so the handler runs directly on the task's thread at
    // the moment of the signal. The test needs no event loop for that, but the handlers and this
    // function share outcome across threads, hence the mutex.
    QObject::connect(&task, &DownloadTaskBase::msg_signal, [&](const DownloadOutcome& ending) {
        std::lock_guard lock(mutex);
        outcome.messages << ending.text;
        outcome.outcomes << ending;
    });
    QObject::connect(&task, &DownloadTaskBase::bool_signal, [&](bool converting) {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(converting);
        // Checked inside the handler because the order of two different signals can't be read from
        // the finished outcome. A task that reported its ending first and converted afterwards
        // would fail here.
        EXPECT_TRUE(outcome.messages.isEmpty()) << "the conversion starts before any message";
        ++outcome.conversions;
    });
    // number_signal is declared by this subclass and not by the base. The cast gives null for the
    // other kind of task, which then simply has no such connection.
    if (auto* whole = qobject_cast<DownloadThread*>(&task)) {
        QObject::connect(whole, &DownloadThread::number_signal, [&](double megabytes) {
            std::lock_guard lock(mutex);
            outcome.numbers << megabytes;
        });
    }
    if (auto* latest = qobject_cast<LatestDownloadThread*>(&task)) {
        QObject::connect(latest, &LatestDownloadThread::text_signal, [&](const QString& text) {
            std::lock_guard lock(mutex);
            outcome.texts << text;
        });
    }
    task.start();
    // Bounds a hanging task to 20 seconds, after which wait() returns false and the test is marked
    // as failed.
    EXPECT_TRUE(task.wait(20000));
    // QThread::wait orders through Qt's own mutex, which the thread sanitizer cannot see; taking the lock the
    // handlers wrote under makes their writes visible to this thread in a way it can.
    std::lock_guard lock(mutex);
    return outcome;
}

// Builds a history row whose age follows from its number: row n finished n seconds after the start
// of 2025, so row 61 has the time 00:01:01. A higher number is a newer row, and small numbers lie
// well before NOW.
SettingsRow old_row(int number) {
    const QString at = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(number).toString("yyyy-MM-dd HH:mm:ss");
    return DownloadRecord{QString::number(number),
                          QStringLiteral("/old/%1.txt").arg(number),
                          SOURCE,
                          QStringLiteral("旧书%1").arg(number),
                          QStringLiteral("1.0MB"),
                          QStringLiteral("txt_utf-8"),
                          at}
        .to_row();
}

// A file that can't be opened gives the same empty array as an empty file. The comparisons
// therefore expect non-empty bytes, so that a missing file fails them.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// codecForName answers null for a name Qt doesn't know and the result is used unchecked, so pass a
// codec that is present, such as "GBK".
QByteArray encoded(const QString& text, const char* codec) {
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

// Without a byte-order mark (this runs on little-endian machines).
QByteArray utf16_le(const QString& text) {
    // size() counts UTF-16 units and not bytes, hence the factor 2: "正文" has 2 units and gives 4
    // bytes. The constructor copies the bytes, so the result doesn't depend on the lifetime of
    // text.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Gives each test its own temporary folder and its own fake source, since GoogleTest builds a new
// fixture object per test. The current source family, the history and the clock belong to the
// whole process, so SetUp puts them into a known state first.
class DownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no download runs
        // without a folder to write to.
        ASSERT_TRUE(folder.isValid());
        // create() is given no family and looks in the current one. Without this line the result
        // would depend on what an earlier test left behind.
        set_value(DOWN_SOURCE);
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        set_fixed_now(QDateTime::fromString(NOW, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // Clears what would outlive the fixture, so that tests running later in the same process don't
    // find NOW as the current time or rows from this test in the history.
    void TearDown() override {
        set_fixed_now(QDateTime());
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
    }

    // File names, messages and history titles are all derived from the title, which is why it is
    // the one part a test can replace.
    BookRef book(const QString& title = TITLE) const {
        return {QStringLiteral("http://127.0.0.1:1/book/1.html"), title, QStringLiteral("吴小舟"), SOURCE};
    }
    // Can return null, as create() does when the current family has no adapter for the source or
    // the adapter can't serve whole books. Tests that expect a task dereference the result
    // directly.
    std::unique_ptr<DownloadThread> whole(const QString& format) const {
        return DownloadThread::create(book(), format, path());
    }
    std::unique_ptr<LatestDownloadThread> latest(const QString& format, int chapter) const {
        return LatestDownloadThread::create(book(), format, path(), chapter);
    }
    QString path() const { return folder.path(); }
    QString in_folder(const QString& name) const { return path() + QLatin1Char('/') + name; }
    // Hidden entries and folders are left out, so the hidden work folder wouldn't show here. The
    // names come sorted by character, which puts "星河尽头 (2).txt" before "星河尽头.txt" because a space
    // sorts before a dot.
    QStringList folder_files() const { return QDir(path()).entryList(QDir::Files, QDir::Name); }

    // Deletes the folder with its contents when the fixture goes, so files a test leaves here need
    // no cleanup of their own.
    QTemporaryDir folder;
    FakeSource source;
};

// ---- The number form ----------------------------------------------------------------------------------------

TEST(NumberTextTest, RoundsToTwoDecimalsAndKeepsAtLeastOne) {
    // Rounding comes first, then superfluous zeros go until one decimal is left: 1.999 becomes
    // 2.00 and then "2.0", 12.3 becomes 12.30 and then "12.3". The pair 0.004 and 0.006 sits on
    // both sides of the rounding limit.
    const QList<QPair<double, QString>> cases = {
        {1.5, "1.5"},   {2.0, "2.0"},     {12.35, "12.35"},  {0.0, "0.0"}, {0.004, "0.0"}, {0.006, "0.01"},
        {1.999, "2.0"}, {100.0, "100.0"}, {3.14159, "3.14"}, {0.1, "0.1"}, {12.3, "12.3"}, {1048.576, "1048.58"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(number_text(value), text) << value;
    // A megabyte is 1024 * 1024 = 1048576 bytes here, and 1572864 / 1048576 = 1.5. Dividing by a
    // million would give 1.57.
    EXPECT_EQ(size_text(1572864), QStringLiteral("1.5MB"));
    EXPECT_EQ(size_text(0), QStringLiteral("0.0MB"));
    EXPECT_EQ(size_text(1048576), QStringLiteral("1.0MB"));
}

// ---- Making a task ------------------------------------------------------------------------------------------

TEST_F(DownloadTaskTest, NoTaskWithoutAnAdapterForTheSource) {
    EXPECT_NE(whole(QStringLiteral("txt_utf-8")), nullptr);
    EXPECT_NE(latest(QStringLiteral("txt_utf-8"), 5), nullptr);

    set_value(ONLINE_SOURCE); // the fake exists in the download family only
    EXPECT_EQ(whole(QStringLiteral("txt_utf-8")), nullptr);
    EXPECT_EQ(latest(QStringLiteral("txt_utf-8"), 5), nullptr);
    // Back to the fake's family, so that the null result below is caused by the unknown source and
    // not by the family.
    set_value(DOWN_SOURCE);

    BookRef unknown = book();
    unknown.source = QStringLiteral("新笔下文学"); // a known source no family serves
    EXPECT_EQ(DownloadThread::create(unknown, QStringLiteral("epub"), path()), nullptr);

    source.plan.has_download = false; // a source that cannot serve whole books still has newest chapters
    EXPECT_EQ(whole(QStringLiteral("txt_utf-8")), nullptr);
    EXPECT_NE(latest(QStringLiteral("txt_utf-8"), 5), nullptr);
}

// ---- Text formats ---------------------------------------------------------------------------------------------

TEST_F(DownloadTaskTest, WholeBookInUtf8StaysAsSavedAndIsRecordedWithTheAdaptersSize) {
    source.plan.text = encoded(QStringLiteral("第一章\n正文"), "GBK"); // kept as the site served it
    source.plan.charset = QStringLiteral("gbk");
    // Far larger than the few bytes of text above. Since message and row both say 1.5MB, the size
    // has to come from the adapter's answer and can't be measured on the file.
    source.plan.size = 1572864;
    source.plan.numbers = {0.5, 1.5};
    auto task = whole(QStringLiteral("txt_utf-8"));
    const Outcome outcome = run_task(*task);

    EXPECT_EQ(outcome.conversions, 0);
    EXPECT_EQ(outcome.numbers, (QList<double>{0.5, 1.5}));
    // The whole text can be compared because the 1.25 seconds is a fixed value and not a measured
    // time. Where a conversion is timed, the tests have to match a pattern instead.
    EXPECT_EQ(outcome.messages, QStringList{QStringLiteral("下载《星河尽头》成功！txt文件：1.5MB，耗时：1.25秒")});
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头.txt")});
    EXPECT_EQ(read_bytes(in_folder(QStringLiteral("星河尽头.txt"))), source.plan.text);

    const QList<DownloadRecord> rows = download_history(); // an absent history becomes a list of one row
    ASSERT_EQ(rows.size(), 1);
    // The id differs from run to run, so just its shape is checked: six digits, an underscore and
    // a number.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}_\\d+$")).match(rows[0].id).hasMatch()) << rows[0].id;
    EXPECT_EQ(rows[0].file_path, in_folder(QStringLiteral("星河尽头.txt")));
    EXPECT_EQ(rows[0].source, SOURCE);
    EXPECT_EQ(rows[0].title, TITLE);
    EXPECT_EQ(rows[0].size, QStringLiteral("1.5MB"));
    EXPECT_EQ(rows[0].format, QStringLiteral("txt_utf-8"));
    EXPECT_EQ(rows[0].finished_at, NOW);
}

// Re-encoding writes title_<encoding>.txt beside the download, removes the download and records the new file.
TEST_F(DownloadTaskTest, OtherEncodingsReplaceTheDownloadByTheReencodedText) {
    const QString text = QStringLiteral("第一章 天\n正文");
    struct Case {
        QString format;
        // Without a value the saved bytes are UTF-8, as the second and third case show. With one,
        // the task has to decode by that charset before it writes the target encoding.
        std::optional<QString> charset;
        QByteArray saved;
        QString file;
        QByteArray expected;
    };
    // The marker of little-endian UTF-16, expected at the start of the utf-16 file. The gbk files
    // are expected without any marker.
    const QByteArray bom("\xFF\xFE", 2);
    // Each expected text has "\r\n" where the saved one had "\n". The first case goes from gbk to
    // gbk and still changes its line ends, so equal encodings don't allow the task to skip the
    // rewriting.
    const QList<Case> cases = {
        {"txt_gbk", QStringLiteral("gbk"), encoded(text, "GBK"), "星河尽头_gbk.txt",
         encoded(QStringLiteral("第一章 天\r\n正文"), "GBK")},
        {"txt_utf-16", std::nullopt, text.toUtf8(), "星河尽头_utf-16.txt",
         bom + utf16_le(QStringLiteral("第一章 天\r\n正文"))},
        {"txt_gbk", std::nullopt, text.toUtf8(), "星河尽头_gbk.txt",
         encoded(QStringLiteral("第一章 天\r\n正文"), "GBK")},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the rows of the earlier round have to go before a
        // history of exactly one row can be expected.
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        source.plan.text = c.saved;
        source.plan.charset = c.charset;
        auto task = whole(c.format);
        const Outcome outcome = run_task(*task);

        ASSERT_EQ(outcome.messages.size(), 1) << c.format;
        EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("下载《星河尽头》成功！txt文件："))) << c.format;
        // One comparison covers both halves of the replacement: the re-encoded file is there and
        // the original download is gone.
        EXPECT_EQ(folder_files(), QStringList{c.file});
        EXPECT_EQ(read_bytes(in_folder(c.file)), c.expected) << c.format;
        ASSERT_EQ(download_history().size(), 1);
        EXPECT_EQ(download_history()[0].file_path, in_folder(c.file));
        EXPECT_EQ(download_history()[0].format, c.format);
        // The third case writes the same name as the first. If that file were still there, the new
        // one would be called "星河尽头_gbk (2).txt" and the comparison would fail.
        QFile::remove(in_folder(c.file));
    }
}

TEST_F(DownloadTaskTest, NewestChaptersAreReencodedFromUtf8) {
    source.plan.text = QStringLiteral("\n第1章\n\n   正文\n\n").toUtf8();
    // The fake sends these through text_signal while the transfer runs. They are progress texts
    // and must not turn up among the ending messages.
    source.plan.texts = QStringList{QStringLiteral("第1章下载完成")};
    auto task = latest(QStringLiteral("txt_utf-16"), 3);
    const Outcome outcome = run_task(*task);

    EXPECT_EQ(outcome.texts, QStringList{QStringLiteral("第1章下载完成")});
    // The chapter count handed to create() has to reach the adapter unchanged. The same 3 appears
    // in the message and in the file name, ahead of the encoding suffix.
    EXPECT_EQ(source.chapters(), QList<int>{3});
    // value(0) gives an empty string when no message came, so the test fails with a readable
    // report where an index access would break off the run.
    EXPECT_TRUE(outcome.messages.value(0).startsWith(QStringLiteral("下载《星河尽头》最新3章成功！txt文件：")))
        << outcome.messages.value(0);
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头最新3章_utf-16.txt")});
}

// Mended: a failed re-encoding keeps the downloaded text under a name that says it was not converted; the
// converter's message ends the download.
TEST_F(DownloadTaskTest, FailedReencodingKeepsTheDownloadAndRecordsNothing) {
    source.plan.text = QStringLiteral("表情😀").toUtf8(); // gbk has no emoji
    // The failure comes after a good transfer: the text is already on disk as UTF-8 and just the
    // step to gbk goes wrong. The kept file therefore carries no "_gbk" in its name.
    auto task = whole(QStringLiteral("txt_gbk"));
    const Outcome outcome = run_task(*task);

    ASSERT_EQ(outcome.messages.size(), 1);
    EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("转换txt格式异常："))) << outcome.messages[0];
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头（未转换）.txt")});
    EXPECT_TRUE(download_history().isEmpty());
}

// ---- E-books ------------------------------------------------------------------------------------------------

TEST_F(DownloadTaskTest, NewestTwentyChaptersAsEpub) {
    FakeConverterTools tools;
    source.plan.cover = COVER;
    LogCapture log;
    auto task = latest(QStringLiteral("epub"), 20);
    const Outcome outcome = run_task(*task);

    EXPECT_EQ(outcome.conversions, 1);
    ASSERT_EQ(outcome.messages.size(), 1);
    // The conversion is really timed, so its seconds are matched as a number with one or two
    // decimals, the form number_text gives. The time of the transfer is fixed and stands
    // literally.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^下载《星河尽头》最新20章并转换成功！epub文件：0\\.0MB，下载耗时："
                                                  "1\\.25秒，转换耗时：\\d+\\.\\d\\d?秒$"))
                    .match(outcome.messages[0])
                    .hasMatch())
        << outcome.messages[0];
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头最新20章.epub")});
    EXPECT_EQ(read_bytes(in_folder(QStringLiteral("星河尽头最新20章.epub"))),
              QStringLiteral("epub of 星河尽头最新20章").toUtf8());
    EXPECT_TRUE(tools.leftovers().isEmpty()) << tools.leftovers().join(' ').toStdString(); // no epub, no cover

    // kaf-cli got the cover bytes under a temporary name in its own folder.
    EXPECT_EQ(tools.seen_cover(), COVER);
    const QStringList arguments = tools.kaf_arguments();
    // Four pairs of option and value make eight. The check is fatal because the lines below index
    // up to 7.
    ASSERT_EQ(arguments.size(), 8);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{"-author", "吴小舟", "-filename"}));
    EXPECT_EQ(arguments.mid(4, 2), (QStringList{"-format", "epub"}));
    // The text waits in the download folder's hidden work folder until its book is made.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^%1/\\.quillora-\\w{6}/星河尽头最新20章\\.txt$").arg(QRegularExpression::escape(path())))
            .match(arguments[3])
            .hasMatch())
        << arguments[3];
    EXPECT_EQ(arguments[6], QStringLiteral("-cover"));
    // A bare file name without a folder, since the cover lies in the converter's own folder. The
    // log line checked next joins folder and name to the full path.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}_\\d+\\.jpg$")).match(arguments[7]).hasMatch());
    EXPECT_TRUE(log.contains(QStringLiteral("<---Threads图片保存路径") + ConvertFile::kaf_cli_path() + arguments[7]));

    ASSERT_EQ(download_history().size(), 1);
    EXPECT_EQ(download_history()[0].file_path, in_folder(QStringLiteral("星河尽头最新20章.epub")));
    EXPECT_EQ(download_history()[0].format, QStringLiteral("epub"));
    EXPECT_EQ(download_history()[0].size, QStringLiteral("0.0MB"));
}

TEST_F(DownloadTaskTest, WithoutCoverBytesTheNoCoverImageIsUsedAndKept) {
    FakeConverterTools tools;
    auto task = whole(QStringLiteral("epub"));
    run_task(*task);

    // mid(6) takes everything from the seventh argument on, so this also shows that nothing
    // follows the cover. With fewer arguments it gives an empty list and fails normally.
    EXPECT_EQ(tools.kaf_arguments().mid(6), (QStringList{"-cover", "no_img.png"}));
    // The task removes its temporary covers after a conversion. This image is shared by all books
    // without a cover, so the same cleanup must leave it alone.
    EXPECT_TRUE(QFile::exists(no_img_path()));
    EXPECT_EQ(no_img_path(), tools.folder() + QStringLiteral("/no_img.png"));
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头.epub")});
}

// Each e-book format leaves only its book in the download folder and nothing in the converter folder.
TEST_F(DownloadTaskTest, EachEbookFormatLeavesOnlyItsBook) {
    FakeConverterTools tools;
    source.plan.cover = COVER;
    for (const QString format : {"epub", "azw3", "mobi"}) {
        auto task = whole(format);
        const Outcome outcome = run_task(*task);

        const QString book = QStringLiteral("星河尽头.") + format;
        // A mobi is made in two steps, first an epub and then the mobi from it, yet the start of
        // the conversion is announced once.
        EXPECT_EQ(outcome.conversions, 1) << format;
        ASSERT_EQ(outcome.messages.size(), 1) << format;
        EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("下载《星河尽头》并转换成功！%1文件：").arg(format)))
            << outcome.messages[0];
        EXPECT_EQ(folder_files(), QStringList{book});
        // For mobi this covers the epub of the first step too, which is no longer needed once the
        // book exists.
        EXPECT_TRUE(tools.leftovers().isEmpty()) << format << ": " << tools.leftovers().join(' ');
        EXPECT_EQ(download_history().last().file_path, in_folder(book)); // same second: behind the earlier rows
        // The next round expects its own book as the only file. The history is left to grow, which
        // is why three rows are there at the end.
        QFile::remove(in_folder(book));
    }
    EXPECT_EQ(download_history().size(), 3);
}

// Mended: a failed conversion keeps the downloaded text under a name that says it was not converted (never one that
// looks like a finished download); the intermediate epub and the cover go, nothing is
// recorded, and the converter's (or the task's) message ends the download.
TEST_F(DownloadTaskTest, FailedConversionKeepsTheDownloadedText) {
    using Kaf = FakeConverterTools::Kaf;
    using Kindle = FakeConverterTools::Kindle;
    struct Case {
        Kaf kaf;
        Kindle kindle;
        QString format;
        QString message;
    };
    // The message names the step that failed, not the format that was asked for. The first
    // converter writes epub and azw3 directly, while mobi starts from an epub, so its failure
    // reads "转换epub失败" for a mobi. In the last case the epub succeeds and the second converter
    // writes nothing, so the message names mobi. A reported success without a file counts as a
    // failure.
    const QList<Case> cases = {
        {Kaf::Fails, Kindle::Succeeds, "epub", "转换epub失败"},
        {Kaf::Fails, Kindle::Succeeds, "azw3", "转换azw3失败"},
        {Kaf::Fails, Kindle::Succeeds, "mobi", "转换epub失败"},
        {Kaf::ReportsSuccessWithoutFile, Kindle::Succeeds, "epub", "转换epub失败：没有找到转换后的文件星河尽头.epub"},
        {Kaf::ReportsSuccessWithoutFile, Kindle::Succeeds, "azw3", "转换azw3失败：没有找到转换后的文件星河尽头.azw3"},
        {Kaf::ReportsSuccessWithoutFile, Kindle::Succeeds, "mobi", "转换epub失败：没有找到转换后的文件星河尽头.epub"},
        {Kaf::Succeeds, Kindle::WritesNothing, "mobi", "转换mobi失败：没有找到转换后的文件星河尽头.mobi"},
    };
    for (const Case& c : cases) {
        FakeConverterTools tools(c.kaf, c.kindle);
        source.plan.cover = COVER;
        auto task = whole(c.format);
        const Outcome outcome = run_task(*task);

        EXPECT_EQ(outcome.messages, QStringList{c.message}) << c.format;
        EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头（未转换）.txt")}) << c.format;
        EXPECT_TRUE(tools.leftovers().isEmpty()) << c.format << ": " << tools.leftovers().join(' ');
        EXPECT_TRUE(download_history().isEmpty());
        // Otherwise the text kept by the next case would find its name taken, and the comparison
        // with the plain name would fail.
        QFile::remove(in_folder(QStringLiteral("星河尽头（未转换）.txt")));
    }
}

TEST_F(DownloadTaskTest, MissingKindlegenEndsWithTheConvertersMessage) {
    FakeConverterTools tools(FakeConverterTools::Kaf::Succeeds, FakeConverterTools::Kindle::Missing);
    auto task = whole(QStringLiteral("mobi"));
    const Outcome outcome = run_task(*task);

    ASSERT_EQ(outcome.messages.size(), 1);
    // What follows the colon is the error text for a program that can't be started, so just the
    // beginning is compared.
    EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("转换mobi异常："))) << outcome.messages[0];
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头（未转换）.txt")});
    // The first step had already written its epub when the second program turned out to be
    // missing, so it has to be removed on this way out as well.
    EXPECT_TRUE(tools.leftovers().isEmpty()) << tools.leftovers().join(' ');
    EXPECT_TRUE(download_history().isEmpty());
}

TEST_F(DownloadTaskTest, OurKafCliMakesTheEpub) {
    ASSERT_TRUE(QFile::exists(ConvertFile::kaf_cli_program())) << "built into the resource folder";
    source.plan.text = QStringLiteral("\n第1章 开始\n\n   第一段。\n\n\n第2章 继续\n\n   第二段。\n\n").toUtf8();
    auto task = latest(QStringLiteral("epub"), 2);
    const Outcome outcome = run_task(*task);

    ASSERT_EQ(outcome.messages.size(), 1);
    EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("下载《星河尽头》最新2章并转换成功！epub文件：")))
        << outcome.messages[0];
    EXPECT_EQ(folder_files(), QStringList{QStringLiteral("星河尽头最新2章.epub")});
    // An epub is a zip archive, and a zip archive with entries starts with the letters PK. The
    // rest depends on the converter and isn't compared.
    EXPECT_TRUE(read_bytes(in_folder(QStringLiteral("星河尽头最新2章.epub"))).startsWith("PK"));
    // The book has to be moved out of the converter's folder. A copy left there would pile up with
    // every download.
    EXPECT_FALSE(QFile::exists(ConvertFile::kaf_cli_path() + QStringLiteral("星河尽头最新2章.epub")));
    EXPECT_TRUE(QFile::exists(no_img_path()));
}

// ---- Failures and stops of the transfer -----------------------------------------------------------------------

TEST_F(DownloadTaskTest, AFailedTransferEndsWithTheAdaptersMessageOnly) {
    FakeConverterTools tools;
    source.plan.ok = false;
    source.plan.write_file = false;
    source.plan.errors = QStringList{QStringLiteral("下载《星河尽头》失败：404")};
    auto task = whole(QStringLiteral("epub"));
    const Outcome outcome = run_task(*task);

    EXPECT_EQ(outcome.messages, QStringList{QStringLiteral("下载《星河尽头》失败：404")});
    EXPECT_EQ(outcome.conversions, 0);
    EXPECT_TRUE(tools.kaf_arguments().isEmpty());
    EXPECT_TRUE(download_history().isEmpty());
}

TEST_F(DownloadTaskTest, AStoppedTransferSendsNoMessageAndRecordsNothing) {
    source.plan.until_stopped = true;
    std::vector<std::unique_ptr<DownloadTaskBase>> tasks;
    tasks.push_back(whole(QStringLiteral("txt_utf-8")));
    tasks.push_back(latest(QStringLiteral("txt_utf-8"), 5));
    for (const std::unique_ptr<DownloadTaskBase>& task : tasks) {
        // running() isn't reset between the two tasks and doesn't drop when a transfer ends, as
        // the check after the join shows. The first round goes from 0 to 1, the second from 1 to
        // 2, so the stopper compares with the count taken before its own task.
        const int before = source.running();
        // run_task blocks until the task ends, and this transfer ends when it is stopped, so the
        // stop has to come from a second thread. That thread first waits until the transfer is
        // under way, for about 10 seconds at the least, and then calls stop() in any case so that
        // the test can't hang.
        std::thread stopper([&] {
            for (int waited = 0; source.running() == before && waited < 10000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            task->stop();
        });
        const Outcome outcome = run_task(*task);
        // The thread uses variables of this round by reference and has to be finished before they
        // go. Destroying a thread that was not joined would also end the whole program.
        stopper.join();
        EXPECT_EQ(source.running(), before + 1);
        EXPECT_TRUE(outcome.messages.isEmpty());
        EXPECT_TRUE(download_history().isEmpty());
    }
}

// A stopped transfer leaves no part of its file behind, also none hidden in the download folder.
TEST_F(DownloadTaskTest, AStoppedTransferLeavesNoFile) {
    source.plan.until_stopped = true;
    auto task = latest(QStringLiteral("txt_gbk"), 5);
    std::thread stopper([&] {
        for (int waited = 0; source.running() == 0 && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        task->stop();
    });
    run_task(*task);
    stopper.join();
    // Asks for hidden entries and folders too, unlike folder_files(), because the work folder's
    // name starts with a dot. Without NoDotAndDotDot the entries "." and ".." would keep the list
    // from ever being empty.
    EXPECT_TRUE(QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// ---- A download never replaces an earlier one ------------------------------------------------------------------

// The same book again (or another source's book of the same title) in the same format takes the next free name, and
// the history rows keep pointing at their own files.
TEST_F(DownloadTaskTest, ALaterDownloadOfTheSameNameTakesAFreeName) {
    struct Case {
        QString format;
        int latest; // 0: the whole book
        // In the sorted order of folder_files(), which isn't the order of the downloads: the plain
        // name of the first download comes last.
        QStringList files;
    };
    const QList<Case> cases = {
        {"txt_utf-8", 0, {"星河尽头 (2).txt", "星河尽头 (3).txt", "星河尽头.txt"}},
        {"txt_gbk", 5, {"星河尽头最新5章_gbk (2).txt", "星河尽头最新5章_gbk (3).txt", "星河尽头最新5章_gbk.txt"}},
        {"epub", 0, {"星河尽头 (2).epub", "星河尽头 (3).epub", "星河尽头.epub"}},
    };
    for (const Case& c : cases) {
        FakeConverterTools tools;
        settings().set_rows(DOWNLOAD_HISTORY_KEY, {});
        const QStringList texts = {QStringLiteral("第一次"), QStringLiteral("第二次"), QStringLiteral("第三次")};
        for (const QString& text : texts) {
            source.plan.text = text.toUtf8();
            std::unique_ptr<DownloadTaskBase> task;
            if (c.latest > 0)
                task = latest(c.format, c.latest);
            else
                task = whole(c.format);
            const Outcome outcome = run_task(*task);
            ASSERT_EQ(outcome.outcomes.size(), 1) << c.format;
            EXPECT_TRUE(outcome.outcomes[0].succeeded) << outcome.messages[0];
        }
        EXPECT_EQ(folder_files(), c.files) << c.format;
        const QList<DownloadRecord> rows = download_history(); // all of one second: oldest first
        ASSERT_EQ(rows.size(), 3) << c.format;
        // Turns the sorted names back into the order of the downloads: the plain name first, then
        // (2), then (3). Row 0 must therefore point at files[2] and row 1 at files[0].
        const QStringList in_order = {c.files[2], c.files[0], c.files[1]};
        for (int index = 0; index < 3; ++index) {
            EXPECT_EQ(rows[index].file_path, in_folder(in_order[index])) << c.format;
            if (!c.format.startsWith(QStringLiteral("txt")))
                continue; // the stand-in converter writes its own bytes
            // The three texts differ, so reading each file through its row shows that a later
            // download neither overwrote an earlier file nor redirected its row.
            const QByteArray bytes = read_bytes(rows[index].file_path);
            EXPECT_EQ(c.format == QStringLiteral("txt_gbk") ? QTextCodec::codecForName("GBK")->toUnicode(bytes)
                                                            : QString::fromUtf8(bytes),
                      texts[index])
                << c.format;
        }
        for (const QString& file : c.files)
            QFile::remove(in_folder(file));
    }
}

// ---- Success or failure travels with the message -----------------------------------------------------------

// The words never decide: a title (or a chapter title) may contain "成功" in a failure, and the flag still says
// failure; the task's own success message says success.
TEST_F(DownloadTaskTest, EveryEndingMessageSaysWhetherTheDownloadSucceeded) {
    using Kaf = FakeConverterTools::Kaf;
    const QString title = QStringLiteral("成功之路");
    struct Case {
        QString name;
        QString format;
        bool latest;
        bool transfer_ok;
        QStringList adapter_errors;
        Kaf kaf;
        QList<DownloadOutcome> expected;
    };
    // In the last case one chapter fails and the download still goes on: a failure message comes
    // first and the success message for the file second. The list compares order, flag and text,
    // so swapping the two would fail.
    const QList<Case> cases = {
        {"whole book in txt",
         "txt_utf-8",
         false,
         true,
         {},
         Kaf::Succeeds,
         {DownloadOutcome::success("下载《成功之路》成功！txt文件：0.0MB，耗时：1.25秒")}},
        {"adapter failure",
         "epub",
         false,
         false,
         {"下载《成功之路》失败：404"},
         Kaf::Succeeds,
         {DownloadOutcome::failure("下载《成功之路》失败：404")}},
        {"converter failure", "azw3", false, true, {}, Kaf::Fails, {DownloadOutcome::failure("转换azw3失败")}},
        {"book missing after conversion",
         "epub",
         false,
         true,
         {},
         Kaf::ReportsSuccessWithoutFile,
         {DownloadOutcome::failure("转换epub失败：没有找到转换后的文件成功之路.epub")}},
        {"failed chapter, then the file",
         "txt_utf-8",
         true,
         true,
         {"下载第3章 大获成功失败：timeout"},
         Kaf::Succeeds,
         {DownloadOutcome::failure("下载第3章 大获成功失败：timeout"),
          DownloadOutcome::success("下载《成功之路》最新3章成功！txt文件：0.0MB，耗时：1.25秒")}},
    };
    for (const Case& c : cases) {
        FakeConverterTools tools(c.kaf);
        // One fake source serves all cases, so each round sets every field that the cases vary. A
        // value left from the round before, such as the 404 error, would turn up in the next one.
        source.plan.ok = c.transfer_ok;
        source.plan.write_file = c.transfer_ok;
        source.plan.errors = c.adapter_errors;
        source.plan.size = 0;
        std::unique_ptr<DownloadTaskBase> task;
        if (c.latest)
            task = LatestDownloadThread::create(book(title), c.format, path(), 3);
        else
            task = DownloadThread::create(book(title), c.format, path());
        ASSERT_NE(task, nullptr) << c.name;
        const Outcome outcome = run_task(*task);
        EXPECT_EQ(outcome.outcomes, c.expected) << c.name;
    }
}

// ---- The history ------------------------------------------------------------------------------------------

TEST_F(DownloadTaskTest, AFullHistoryStaysFullWithTheNewRowFirstAndTheOldestGone) {
    // Filled oldest first with rows 0 to MAX_DOWNLOAD_HISTORY - 1, although the history itself is
    // kept newest first. Recording has to order the rows by time and not just put the new one in
    // front.
    SettingsRows rows;
    for (int number = 0; number < MAX_DOWNLOAD_HISTORY; ++number)
        rows.append(old_row(number));
    settings().set_rows(DOWNLOAD_HISTORY_KEY, rows);
    auto task = whole(QStringLiteral("txt_utf-8"));
    run_task(*task);

    const QList<DownloadRecord> after = download_history();
    ASSERT_EQ(after.size(), MAX_DOWNLOAD_HISTORY);
    EXPECT_EQ(after.first().title, TITLE);
    // The new row makes one too many. Behind it come the old rows from the highest number down,
    // and the cut at the end takes row 0.
    EXPECT_EQ(after[1].id, QString::number(MAX_DOWNLOAD_HISTORY - 1));
    EXPECT_EQ(after.last().id, QStringLiteral("1")); // row 0 was the oldest
}

TEST_F(DownloadTaskTest, TheNewRowGoesBehindOlderRowsOfTheSameSecond) {
    DownloadRecord same{QStringLiteral("a"),     QStringLiteral("/x/a.txt"),  SOURCE, QStringLiteral("甲"),
                        QStringLiteral("1.0MB"), QStringLiteral("txt_utf-8"), NOW};
    DownloadRecord other = same;
    other.id = QStringLiteral("b");
    // Stored with the oldest row in front on purpose. Sorting newest first moves it to the end,
    // while "a" and "b" with their equal times must keep their order and the new row joins behind
    // them.
    settings().set_rows(DOWNLOAD_HISTORY_KEY, {old_row(1), same.to_row(), other.to_row()});
    auto task = whole(QStringLiteral("txt_utf-8"));
    run_task(*task);

    const QList<DownloadRecord> after = download_history();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[0].id, QStringLiteral("a"));
    EXPECT_EQ(after[1].id, QStringLiteral("b"));
    EXPECT_EQ(after[2].title, TITLE);
    EXPECT_EQ(after[3].id, QStringLiteral("1"));
}

// Two tasks that record at the same moment both keep their rows.
TEST_F(DownloadTaskTest, TasksFinishingTogetherLoseNoHistoryRow) {
    std::mutex mutex;
    std::condition_variable both_there;
    int arrived = 0;
    // Runs on both task threads just before the transfer answers and holds the first until the
    // second is there, so both go on to record at nearly the same time. An even count means the
    // pair is complete. The limit of 10 seconds lets a lone task go on instead of waiting forever.
    source.plan.before_answer = [&] {
        std::unique_lock lock(mutex);
        ++arrived;
        both_there.notify_all();
        both_there.wait_for(lock, std::chrono::seconds(10), [&] { return arrived % 2 == 0; });
    };
    // One round seldom hits the critical moment, so it is repeated. The 2 * 60 = 120 rows have to
    // fit below MAX_DOWNLOAD_HISTORY, as a full history drops its oldest rows and the final count
    // would be wrong.
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        auto first = whole(QStringLiteral("txt_utf-8"));
        auto second = latest(QStringLiteral("txt_utf-8"), 1);
        first->start();
        second->start();
        // Both tasks have to end before the next round starts. Then the arrival count is even
        // again and each new pair meets its own partner.
        ASSERT_TRUE(first->wait(20000));
        ASSERT_TRUE(second->wait(20000));
    }
    EXPECT_EQ(download_history().size(), 2 * kRounds);
}

// A history that cannot be written is told once, in the success message: the book itself was saved.
TEST_F(DownloadTaskTest, AHistoryThatCannotBeWrittenIsToldOnce) {
    static QTemporaryDir stores; // outlives the test: later tests go on with a store in it
    const QString config = stores.filePath(QStringLiteral("norvane_config.ini"));
    ASSERT_TRUE(init_config(config));
    // The settings now point at this path. Replacing the file by a folder of the same name makes
    // the next write fail, while the rows held in memory stay usable.
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_TRUE(QDir(stores.path()).mkdir(QStringLiteral("norvane_config.ini"))); // fails for the superuser too

    auto task = whole(QStringLiteral("txt_utf-8"));
    const Outcome outcome = run_task(*task);

    ASSERT_EQ(outcome.messages.size(), 1);
    EXPECT_TRUE(outcome.messages[0].startsWith(QStringLiteral("下载《星河尽头》成功！")));
    // The warning is a second line of the one success message, not a message of its own, so the
    // text still starts as a success and ends with the reason and the path.
    EXPECT_TRUE(outcome.messages[0].endsWith(
        QStringLiteral("\n下载记录没有保存：无法写入配置文件 %1：同名的文件夹已存在").arg(config)));
    EXPECT_EQ(download_history().size(), 1); // kept in memory

    // rmdir removes just an empty folder, so this also shows that nothing was written into it. The
    // store is then opened again at the same path, because later tests need one that can be
    // written.
    ASSERT_TRUE(QDir(stores.path()).rmdir(QStringLiteral("norvane_config.ini")));
    ASSERT_TRUE(init_config(config));
}

} // namespace
