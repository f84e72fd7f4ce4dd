/*
 * Exercises the settings store against a real INI file in a temporary folder made anew for each
 * test. SetUp opens the store on that file; the tests write through settings(), call sync() to
 * push values to disk, then open the same path again to see what the file gives back. Row lists
 * are also checked against a plain QSettings object working on the same file. The rest covers
 * scalars, the resolved path, locking between threads and the values source_setting falls back to.
 */
#include "com/Settings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_config(path())); }
    QString path() const { return folder.filePath(QStringLiteral("norvane_config.ini")); }
    void reopen() { ASSERT_TRUE(init_config(path())); }

    QTemporaryDir folder;
};

SettingsRow row(std::initializer_list<QVariant> values) {
    return SettingsRow(values);
}

struct RowsCase {
    const char* name;
    SettingsRows rows;
};

// Names the case in test output instead of its bytes.
void PrintTo(const RowsCase& c, std::ostream* os) {
    *os << c.name;
}

class RowsTest : public SettingsTest, public testing::WithParamInterface<RowsCase> {};

TEST_P(RowsTest, RowsSurviveAReopen) {
    const QString key = QStringLiteral("history/download");
    settings().set_rows(key, GetParam().rows);
    // Without this the new rows might still be only in memory when reopen() loads the file.
    settings().sync();
    reopen();
    EXPECT_EQ(settings().rows(key), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowsTest,
    testing::Values(RowsCase{"OneRow",
                             {row({QStringLiteral("483920_1618033988749"), QStringLiteral("/书/斗破苍穹.txt"),
                                   QStringLiteral("傲世中文网"), QStringLiteral("斗破苍穹"), QStringLiteral("1.5MB"),
                                   QStringLiteral("txt_utf-8"), QStringLiteral("2021-04-10 12:00:00")})}},
                    RowsCase{"RowsWithMissingValuesAndSeparators",
                             {row({QStringLiteral("a, \"quoted\" = value"), QVariant(), QStringLiteral("")}),
                              row({QStringLiteral("第二行"), QStringLiteral("@at\\back\nslash")}),
                              row({QVariant(), QVariant()})}}),
    [](const testing::TestParamInfo<RowsCase>& info) { return info.param.name; });

TEST_F(SettingsTest, EmptyListIsStoredAsInvalidAndReadsBackAbsent) {
    const QString key = QStringLiteral("history/read");
    settings().set_rows(key, {row({QStringLiteral("x")})});
    // Replaces a stored row with an empty list, so the checks show that old content goes away; the
    // last check covers a key that was never written.
    settings().set_rows(key, {});
    settings().sync();
    reopen();
    EXPECT_FALSE(settings().value(key).isValid());
    EXPECT_TRUE(settings().rows(key).isEmpty());
    EXPECT_TRUE(settings().rows(QStringLiteral("history/book_shelf")).isEmpty());
}

// Rows written by any Qt program through QSettings (a list of lists of texts) read back the same, and the other way.
TEST_F(SettingsTest, RowsAreQtsOwnListNotation) {
    const SettingsRows rows = {row({QStringLiteral("甲"), QVariant()}), row({QStringLiteral("乙")})};
    QVariantList as_variants;
    // Each row is wrapped in a QVariant of its own, so two rows give an outer list of two nested
    // lists.
    for (const SettingsRow& r : rows)
        as_variants.append(QVariant(r));
    {
        // The scope matters: the QSettings destructor writes pending changes, so the rows are on
        // disk before reopen().
        QSettings other(path(), QSettings::IniFormat);
        other.setIniCodec(QTextCodec::codecForName("UTF-8"));
        other.setValue(QStringLiteral("history/book_shelf"), as_variants);
    }
    reopen();
    EXPECT_EQ(settings().rows(QStringLiteral("history/book_shelf")), rows);

    settings().set_rows(QStringLiteral("history/read"), rows);
    settings().sync();
    QSettings other(path(), QSettings::IniFormat);
    other.setIniCodec(QTextCodec::codecForName("UTF-8"));
    EXPECT_EQ(other.value(QStringLiteral("history/read")).toList(), as_variants);
}

TEST_F(SettingsTest, ScalarsKeepTheirTypeUntilRestartThenReadAsText) {
    settings().set_value(QStringLiteral("read_windows/volume_aloud"), 0.57);
    EXPECT_EQ(settings().value(QStringLiteral("read_windows/volume_aloud")).userType(), QMetaType::Double);
    settings().sync();
    reopen();
    // An INI file holds text without types, so the double comes back as a string once the file is
    // read again.
    EXPECT_EQ(settings().value(QStringLiteral("read_windows/volume_aloud")), QVariant(QStringLiteral("0.57")));
}

TEST_F(SettingsTest, PathIsResolvedWhenOpened) {
    EXPECT_EQ(settings().file_name(), path());
    const QString relative = QStringLiteral("./norvane_config.ini");
    // The current folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    init_config(relative);
    // From here the relative path would mean another file; file_name() must still give the path
    // fixed at opening.
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(settings().file_name(), path());
    QDir::setCurrent(before);
}

// A download task appends to a list while holding the lock across read, append, write and sync; concurrent tasks
// then lose no row.
TEST_F(SettingsTest, LockHeldAcrossReadAppendWriteLosesNoRow) {
    const QString key = QStringLiteral("history/download");
    constexpr int tasks = 4;
    constexpr int appends = 25;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < tasks; ++t) {
        threads.emplace_back(QThread::create([key, t] {
            for (int i = 0; i < appends; ++i) {
                std::lock_guard lock(settings_lock());
                SettingsRows rows = settings().rows(key);
                // Yielding between read and write invites another task to cut in. Without the lock
                // two tasks could append to the same old list and one row would be lost; 4 tasks
                // with 25 appends each must leave 100 rows.
                QThread::yieldCurrentThread();
                rows.append(row({QStringLiteral("%1-%2").arg(t).arg(i)}));
                settings().set_rows(key, rows);
                settings().sync();
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(settings().rows(key).size(), tasks * appends);
}

TEST_F(SettingsTest, SourceAddressesReadAsDefaultsUntilSet) {
    EXPECT_EQ(source_setting(QStringLiteral("Aoshi"), QStringLiteral("url")), source_default("Aoshi", "url"));
    // Reading a default must not store it.
    EXPECT_FALSE(settings().contains(QStringLiteral("sources/Aoshi_url")));

    settings().set_value(QStringLiteral("sources/Aoshi_url"), QStringLiteral("https://books.example.org/"));
    // The key joins the source name and the setting name with an underscore: Cxs and mobile_url
    // give Cxs_mobile_url.
    settings().set_value(QStringLiteral("sources/Cxs_mobile_url"), QStringLiteral("https://m.example.org"));
    // The stored value ends in a slash, the value read does not.
    EXPECT_EQ(source_setting(QStringLiteral("Aoshi"), QStringLiteral("url")),
              QStringLiteral("https://books.example.org"));
    EXPECT_EQ(source_setting(QStringLiteral("Cxs"), QStringLiteral("mobile_url")),
              QStringLiteral("https://m.example.org"));

    const QRegularExpression visitor_id(QStringLiteral("^[0-9a-f]+(-[0-9a-f]+){4}$"));
    const QString id = source_setting(QStringLiteral("Qibaxs"), QStringLiteral("visitor_id"));
    EXPECT_TRUE(visitor_id.match(id).hasMatch()) << id.toStdString();
    // 58 characters are 54 hexadecimal digits and the four hyphens between the five groups.
    EXPECT_EQ(id.size(), 58);
}

} // namespace
