// The store on configuration files it cannot read whole: the file stays as it is, a copy lies beside it, and what
// could be read is used in memory. Also rows it cannot read, and writes that fail.

#include "Util/Util.h"
#include "com/Settings.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <functional>

namespace {

using test_support::fixture_path;
using test_support::LogCapture;

// A file that cannot be opened gives the same empty result as an empty one. Comparing with
// non-empty bytes therefore also shows that the file exists.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fixture(const char* name) {
    return read_bytes(fixture_path(QStringLiteral("settings/") + QLatin1String(name)));
}

// Bytes no INI writer makes: every value 0..255 in a scrambled order.
QByteArray binary_garbage() {
    QByteArray bytes;
    // 37 and 256 have no common factor, so the first 256 steps give each byte value once and the
    // other 44 repeat the start. Step 0 gives 11, and step 7 gives 270 % 256 = 14.
    for (int i = 0; i < 300; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    return bytes;
}

// A list that announces two rows and holds one, closed all the same.
const QByteArray CUT_INSIDE_A_LIST =
    "[history]\n"
    "read=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\n\\0\\0\\0"
    "\\x2\\0\\x61)\n"
    "read_width=1200\n";

// Lists inside lists, deeper than any reader's stack.
QByteArray deeply_nested_lists() {
    // Each round opens one more list, so a reader that calls itself once per level would go 200000
    // calls deep.
    QByteArray value;
    for (int i = 0; i < 200000; ++i)
        value += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    return "[history]\nbook_shelf=@Variant(" + value + "\\0\\0\\0\\t\\0\\0\\0\\0)\n";
}

// One damaged file and what must come of it. bytes is a function so that the content is made or
// read when the test runs, not when the cases are set up.
struct DamagedCase {
    const char* name;
    std::function<QByteArray()> bytes;
    QString why;                               // part of the message
    std::function<void(SettingsStore&)> check; // what could be read is there
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFileTest : public testing::TestWithParam<DamagedCase> {
protected:
    QString path() const { return folder.filePath(QStringLiteral("norvane_config.ini")); }
    // Matches any time stamp, so a second copy made at another moment would show up here as an
    // extra name.
    QStringList backups() const {
        return QDir(folder.path()).entryList({QStringLiteral("norvane_config.ini.bad-*")}, QDir::Files);
    }

    QTemporaryDir folder;
    LogCapture log;
};

TEST_P(DamagedFileTest, FileStaysAsItIsIsCopiedBesideItselfAndIsNeverWritten) {
    const QByteArray original = GetParam().bytes();
    {
        // The inner block closes the file, which puts the bytes on disk before init_config reads
        // them. Without the Text flag Qt writes them unchanged, with no translation of line ends.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    // The time goes into the backup's name, so it is held still to make that name known: 1 April
    // 2026, 09:08:07 becomes 20260401-090807. It is released right after opening.
    set_fixed_now(QDateTime(QDate(2026, 4, 1), QTime(9, 8, 7)));
    const Status opened = init_config(path());
    set_fixed_now(QDateTime());

    // A failed opening still leaves a store that can be used: settings() below answers with the
    // values that could be read.
    ASSERT_FALSE(opened);
    const QString backup = folder.filePath(QStringLiteral("norvane_config.ini.bad-20260401-090807"));
    EXPECT_TRUE(opened.error().contains(path())) << opened.error().toStdString();
    EXPECT_TRUE(opened.error().contains(QStringLiteral("已备份为 ") + backup)) << opened.error().toStdString();
    EXPECT_TRUE(opened.error().contains(GetParam().why)) << opened.error().toStdString();
    EXPECT_EQ(read_bytes(backup), original);
    GetParam().check(settings());

    // Changes live in memory; the file is not touched, not even when the store goes.
    settings().set_value(QStringLiteral("main_windows/width"), 1234);
    settings().set_rows(QStringLiteral("history/download"), {{QStringLiteral("新的一行")}});
    // Leaving the damaged file alone does not count as a failed write, so sync reports success
    // while the changes stay in memory.
    EXPECT_TRUE(settings().sync());
    EXPECT_EQ(settings().value(QStringLiteral("main_windows/width")).toInt(), 1234);

    // A second start finds the same bytes and keeps the one copy.
    EXPECT_FALSE(init_config(path()));
    // Read after the second init_config, so a write made when the first store was given up would
    // be noticed too.
    EXPECT_EQ(read_bytes(path()), original);
    EXPECT_EQ(backups(), QStringList{QStringLiteral("norvane_config.ini.bad-20260401-090807")});
}

// The messages are of two kinds: a value that breaks off is named by its key, while lines that are
// no INI at all get a general text. The check is empty where nothing in particular is expected to
// be readable.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    testing::Values(
        DamagedCase{
            "HugeListCount", [] { return fixture("huge-list-count.ini"); },
            QStringLiteral("“history/download”的值不完整"),
            [](SettingsStore& store) { EXPECT_TRUE(store.rows(QStringLiteral("history/download")).isEmpty()); }},
        DamagedCase{"UnterminatedSection", [] { return fixture("unterminated-section.ini"); },
                    QStringLiteral("有格式错误的行"),
                    [](SettingsStore& store) {
                        EXPECT_EQ(store.value(QStringLiteral("main_windows/width")).toString(), QStringLiteral("1000"));
                    }},
        DamagedCase{"TruncatedInHistory", [] { return fixture("truncated-in-history.ini"); },
                    QStringLiteral("“history/read”的值不完整"),
                    [](SettingsStore& store) {
                        // The list before the cut is read in full, while the one that was cut is
                        // absent altogether and not handed out in part. The size is asserted first
                        // because the row is then taken by index.
                        const SettingsRows rows = store.rows(QStringLiteral("history/download"));
                        ASSERT_EQ(rows.size(), 1);
                        EXPECT_EQ(rows[0].value(6).toString(), QStringLiteral("2024-01-01 10:00:00"));
                        EXPECT_FALSE(store.value(QStringLiteral("history/read")).isValid());
                    }},
        DamagedCase{"BinaryGarbage", binary_garbage, QStringLiteral("有格式错误的行"), [](SettingsStore&) {}},
        DamagedCase{"CutInsideAList", [] { return CUT_INSIDE_A_LIST; }, QStringLiteral("“history/read”的值不完整"),
                    [](SettingsStore& store) {
                        // This key comes after the broken list in the same section, so one bad
                        // value does not stop the reading of the lines below it.
                        EXPECT_EQ(store.value(QStringLiteral("history/read_width")).toString(), QStringLiteral("1200"));
                    }},
        DamagedCase{"DeeplyNestedLists", deeply_nested_lists, QStringLiteral("“history/book_shelf”的值不完整"),
                    [](SettingsStore&) {}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

class StoreTest : public testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("norvane_config.ini")); }
    // Opens the same file through plain QSettings, as a writer or reader apart from the store. The
    // codec has to be set before any value is touched. The pointer belongs to other and is valid
    // until the next call or reset.
    QSettings* other_program() {
        other = std::make_unique<QSettings>(path(), QSettings::IniFormat);
        other->setIniCodec(QTextCodec::codecForName("UTF-8"));
        return other.get();
    }

    QTemporaryDir folder;
    std::unique_ptr<QSettings> other;
    LogCapture log;
};

// An entry of a history list that is no row is skipped when read and stays in the list when it is written.
TEST_F(StoreTest, EntriesThatAreNoRowsAreSkippedWithALogLineAndKept) {
    const QVariant first(QVariantList{QStringLiteral("甲")});
    const QVariant stray(QStringLiteral("no row"));
    const QVariant second(QVariantList{QStringLiteral("乙")});
    // The stray entry sits between two rows, so the skipping must go on past it. Log lines count
    // entries from 1, which makes it number 2.
    other_program()->setValue(QStringLiteral("history/read"), QVariantList{first, stray, second});
    other_program()->setValue(QStringLiteral("history/book_shelf"), QStringLiteral("a lone text"));
    // Destroying the QSettings object writes its pending values to disk, where init_config has to
    // find them.
    other.reset();
    ASSERT_TRUE(init_config(path()));

    EXPECT_EQ(settings().rows(QStringLiteral("history/read")),
              (SettingsRows{{QStringLiteral("甲")}, {QStringLiteral("乙")}}));
    EXPECT_TRUE(log.contains(QStringLiteral("<---跳过无法读取的记录：history/read 第2条")));
    // A single text in place of a list is treated as a list with one entry that is no row: nothing
    // is returned, and the log names entry 1.
    EXPECT_TRUE(settings().rows(QStringLiteral("history/book_shelf")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("<---跳过无法读取的记录：history/book_shelf 第1条")));

    // set_rows replaces the two readable rows with one, but the stray entry stays behind it.
    // Setting no rows at all on the shelf likewise leaves its lone text in place.
    settings().set_rows(QStringLiteral("history/read"), {{QStringLiteral("丙")}});
    settings().set_rows(QStringLiteral("history/book_shelf"), {});
    ASSERT_TRUE(settings().sync());
    EXPECT_EQ(other_program()->value(QStringLiteral("history/read")).toList(),
              (QVariantList{QVariant(QVariantList{QStringLiteral("丙")}), stray}));
    EXPECT_EQ(other_program()->value(QStringLiteral("history/book_shelf")).toList(),
              QVariantList{QStringLiteral("a lone text")});
}

TEST_F(StoreTest, AWriteThatFailsNamesTheFileAndKeepsTheValues) {
    ASSERT_TRUE(init_config(path()));
    // The file has to go first, as a folder cannot be made under a name already taken. The
    // assertion also relies on init_config having created the file.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("norvane_config.ini"))); // fails for the superuser too
    settings().set_value(QStringLiteral("main_windows/width"), 1234);

    const Status synced = settings().sync();
    ASSERT_FALSE(synced);
    // The message is compared whole, so it must give both the path and the reason.
    EXPECT_EQ(synced.error(), QStringLiteral("无法写入配置文件 %1：同名的文件夹已存在").arg(path()));
    EXPECT_EQ(settings().value(QStringLiteral("main_windows/width")).toInt(), 1234);
}

// A complete file from an earlier run is opened as it is, typed values included.
TEST_F(StoreTest, AFileReadWholeIsUsedAndWrittenAsUsual) {
    // The second cell is an invalid QVariant and has to come back as one, not as an empty text or
    // a shorter row.
    const SettingsRows rows = {{QStringLiteral("甲"), QVariant()}};
    ASSERT_TRUE(init_config(path()));
    settings().set_rows(QStringLiteral("history/download"), rows);
    // In an INI file a leading @ marks typed values such as @Variant, so a plain text that begins
    // with it must be escaped to come back unchanged.
    settings().set_value(QStringLiteral("main_windows/download_path"), QStringLiteral("@书"));
    ASSERT_TRUE(settings().sync());

    ASSERT_TRUE(init_config(path()));
    EXPECT_EQ(settings().rows(QStringLiteral("history/download")), rows);
    EXPECT_EQ(settings().value(QStringLiteral("main_windows/download_path")).toString(), QStringLiteral("@书"));
    // A file that was read whole gets no backup copy.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.bad-*")}).isEmpty());
}

} // namespace
