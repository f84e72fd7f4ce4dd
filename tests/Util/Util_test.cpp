/*
 * Pins down the helpers that turn site texts into dates and sizes, compare versions, make ids and
 * move files. The table tests run one case after another through a helper and compare the outcome
 * with an expected value, where nullopt stands for a failed Result. Tests that depend on the
 * present moment hold the shared clock still with a scoped guard. The file moves run in a
 * temporary folder that is fresh for each test.
 */
#include "Util/Util.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Reads the instant as local time. A text that does not fit the pattern gives an invalid
// QDateTime, the same value that FixedClock passes to let the clock go, so a mistyped instant
// would not hold the clock.
QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Holds the clock at one instant for a scope and releases it even when a failed ASSERT leaves the
// test early. The clock is shared and the destructor clears it instead of restoring an earlier
// instant, so two guards must not overlap.
class FixedClock {
public:
    explicit FixedClock(const char* now) { set_fixed_now(at(now)); }
    ~FixedClock() { set_fixed_now(QDateTime()); }
};

// A normaliser's answer: the text, or nullopt for a failure.
std::optional<QString> answer(const Result<QString>& result) {
    // The error text is dropped here, so the tables tell a failure from a value but not one
    // failure from another.
    return result ? std::optional<QString>(*result) : std::nullopt;
}

struct TimeCase {
    const char* now;
    const char* param;
    std::optional<QString> expected;
};

TEST(TimeParseTest, RelativeTimesAtFixedInstants) {
    // Months and years keep the day where they can and otherwise take the last day of the month:
    // 2024-03-31 less one month is 02-29, and in 2023 it is 02-28. "昨天 12:30" is simply one day
    // back at the present time, so its 12:30 is not used. A plain date comes back as it was given,
    // without a time.
    const TimeCase cases[] = {
        {"2024-05-10 08:30:15", "5分钟前", QStringLiteral("2024-05-10 08:25:15")},
        {"2024-05-10 08:30:15", " 90 分钟前", QStringLiteral("2024-05-10 07:00:15")},
        {"2024-05-10 08:30:15", "5小时前", QStringLiteral("2024-05-10 03:30:15")},
        {"2024-05-10 08:30:15", "昨天 12:30", QStringLiteral("2024-05-09 08:30:15")},
        {"2024-05-10 08:30:15", "3天前", QStringLiteral("2024-05-07 08:30:15")},
        {"2024-05-10 08:30:15", "3周前", QStringLiteral("2024-04-19 08:30:15")},
        {"2024-03-31 10:00:00", "1个月前", QStringLiteral("2024-02-29 10:00:00")},
        {"2023-03-31 10:00:00", "1个月前", QStringLiteral("2023-02-28 10:00:00")},
        {"2024-02-29 10:00:00", "1年前", QStringLiteral("2023-02-28 10:00:00")},
        {"2024-01-01 00:10:00", "20分钟前", QStringLiteral("2023-12-31 23:50:00")},
        {"2024-01-01 09:00:00", "昨天", QStringLiteral("2023-12-31 09:00:00")},
        {"2024-01-15 09:00:00", "2个月前", QStringLiteral("2023-11-15 09:00:00")},
        {"2024-05-10 08:30:15", "2021-04-10", QStringLiteral("2021-04-10")},
        {"2024-05-10 08:30:15", "刚刚", QStringLiteral("2024-05-10 08:30:15")},
        {"2024-05-10 08:30:15", "半小时前", std::nullopt},
        {"2024-05-10 08:30:15", "今天", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        // Made anew in each round, so the clock is released before the next case sets its own
        // instant.
        FixedClock clock(c.now);
        EXPECT_EQ(answer(time_parse(QString::fromUtf8(c.param))), c.expected) << c.now << " " << c.param;
    }
}

// Site texts with absurd numbers: refused like any text that is no time, never a wrapped or overflowing shift.
TEST(TimeParseTest, AbsurdNumbersAreFailuresNotOverflows) {
    // The smallest 64-bit number is among the cases because its negation does not fit in 64 bits,
    // so turning "ago" into a negative shift would overflow. The year has to stay within 1 to
    // 9999: 2024 + 7975 is 9999 and passes, while 2024 + 8000 is 10024 and fails. A negative count
    // moves forward, so "-2天前" on the 10th gives the 12th.
    const TimeCase cases[] = {
        {"2024-05-10 08:30:15", "200000000000000000分钟前", std::nullopt},
        {"2024-05-10 08:30:15", "-9223372036854775808天", std::nullopt},
        {"2024-05-10 08:30:15", "9223372036854775807小时前", std::nullopt},
        {"2024-05-10 08:30:15", "-9223372036854775808周前", std::nullopt},
        {"2024-05-10 08:30:15", "4294967297个月前", std::nullopt}, // would wrap to one month as an int
        {"2024-05-10 08:30:15", "4294967297年前", std::nullopt},
        {"2024-05-10 08:30:15", "99999999999999999999天前", std::nullopt}, // beyond every whole number type
        {"2024-05-10 08:30:15", "2025年前", std::nullopt},                 // before year 1
        {"2024-05-10 08:30:15", "-8000年前", std::nullopt},                // a five-digit year
        // Far but writable: the figures stay exact.
        {"2024-05-10 08:30:15", "2023年前", QStringLiteral("0001-05-10 08:30:15")},
        {"2024-05-10 08:30:15", "-7975年前", QStringLiteral("9999-05-10 08:30:15")},
        {"2024-05-10 08:30:15", "1000000分钟前", QStringLiteral("2022-06-15 21:50:15")},
        {"2024-05-10 08:30:15", "-2天前", QStringLiteral("2024-05-12 08:30:15")},
    };
    for (const TimeCase& c : cases) {
        FixedClock clock(c.now);
        EXPECT_EQ(answer(time_parse(QString::fromUtf8(c.param))), c.expected) << c.now << " " << c.param;
    }
}

TEST(TimeParseTest, XibiqugeDates) {
    // The text has no year, so the clock's year is tried first. A day up to and including today
    // keeps that year and gains a midnight time; a later day falls back to the year before and has
    // no time, as 05-11 does when read on 05-10. 02-29 read in 2023 is refused because that year
    // has no such day.
    const TimeCase cases[] = {
        {"2024-05-10 08:30:15", "05-10", QStringLiteral("2024-05-10 00:00:00")},
        {"2024-05-10 08:30:15", "05-11", QStringLiteral("2023-05-11")},
        {"2024-12-31 23:59:59", "01-01", QStringLiteral("2024-01-01 00:00:00")},
        {"2025-01-01 00:00:00", "12-31", QStringLiteral("2024-12-31")},
        {"2025-01-01 00:00:00", "01-01", QStringLiteral("2025-01-01 00:00:00")},
        {"2024-03-01 12:00:00", "02-29", QStringLiteral("2024-02-29 00:00:00")},
        {"2023-03-01 12:00:00", "02-29", std::nullopt},
        {"2024-05-10 08:30:15", "13-01", std::nullopt},
        {"2024-05-10 08:30:15", "昨天", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        FixedClock clock(c.now);
        EXPECT_EQ(answer(xibiquge_convert_date(QString::fromUtf8(c.param))), c.expected) << c.now << " " << c.param;
    }
}

TEST(UtilTest, TodayAndUuidUseTheClock) {
    FixedClock clock("2021-04-10 12:06:28");
    EXPECT_EQ(today(), QStringLiteral("2021-04-10 12:06:28"));
    // Computed through the same local-time reading as the clock, so the expected number holds in
    // whatever time zone the test runs.
    const QString millis = QString::number(at("2021-04-10 12:06:28").toMSecsSinceEpoch());
    // An id is a number from 100000 to 999999, an underscore and the clock's milliseconds.
    const QRegularExpression form(QStringLiteral("^[1-9][0-9]{5}_") + millis + QStringLiteral("$"));
    // The clock part is the same in each round; the repeats are there for the six leading digits,
    // of which just the form is known.
    for (int i = 0; i < 20; ++i) {
        const QString id = uuid();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    }
}

TEST(UtilTest, CompareToVersion) {
    // The answers turn at 1.5.1: it is not newer, but 1.5.2 is. Parts compare as numbers, so
    // 1.5.10 and 1.10.0 are newer, although as text "1.10.0" sorts before "1.5.1". Fewer parts are
    // accepted, as are a missing "v" and white space around the text. An empty part, a letter in a
    // part or seven parts is a failure and not "not newer".
    const struct {
        const char* param;
        std::optional<bool> newer;
    } cases[] = {
        {"v1.5.2", true},
        {"v1.5.1", false},
        {"v1.5.0", false},
        {"v1.6", true},
        {"v1.5.10", true},
        {"v1.5.2\n", true},
        {" v2.0.0 ", true},
        {"v1.5.x", std::nullopt},
        {"", std::nullopt},
        {"v1.4.9", false},
        {"v0.9.9", false},
        {"v1.10.0", true},
        {"v2", true},
        {"v1.5", false},
        {"1.5.2", true},
        {"v1..5", std::nullopt},
        {"v1.5.1.0.0.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        const Result<bool> result = compareToVersion(QString::fromLatin1(c.param));
        EXPECT_EQ(result ? std::optional<bool>(*result) : std::nullopt, c.newer) << c.param;
    }
}

// Every version of the shipped form ("v" and three one-digit parts) orders as it did when the digits were read as
// one number.
TEST(UtilTest, VersionsOfTheShippedFormKeepTheirOrder) {
    QStringList versions;
    // Steps of 7 keep the double loop small: 143 versions make 20449 pairs, with the digits still
    // varied. 154 becomes "v1.5.4".
    for (int number = 0; number < 1000; number += 7)
        versions.append(QStringLiteral("v%1.%2.%3").arg(number / 100).arg(number / 10 % 10).arg(number % 10));
    for (const QString& param : versions)
        for (const QString& than : versions) {
            const Result<bool> newer = is_newer_version(param, than);
            // Stops at the first failed Result, which must not be dereferenced below.
            ASSERT_TRUE(newer) << param.toStdString();
            const auto number = [](QString text) {
                // The text is a copy, so removing characters leaves the list alone. "v1.5.4" reads
                // as 154, an order that holds just because each part has one digit.
                return text.remove(QLatin1Char('v')).remove(QLatin1Char('.')).toInt();
            };
            EXPECT_EQ(*newer, number(param) > number(than)) << param.toStdString() << " " << than.toStdString();
        }
}

TEST(UtilTest, SizeNormalisers) {
    using Normaliser = Result<QString> (*)(const QString&);
    // The units differ between the normalisers. convert_mb divides KB by 1024, so 512 KB is 0.50
    // MB. byte_k_convert_mb takes K as 1000 bytes: 1024 * 1000 / 1048576 is 0.98.
    // byte_w_convert_mb takes 万 as 10000 bytes, so 100万 is 0.95, and byte_z_convert_mb counts one
    // byte for a 字. The K, 万 and 字 counts must fit a 64-bit whole number, but the product may go
    // beyond it, as 9223372036854775807K shows.
    const struct {
        Normaliser normalise;
        const char* param;
        std::optional<QString> expected;
    } cases[] = {
        {convert_mb, "512 KB", QStringLiteral("0.50 MB")},
        {convert_mb, "2048.5 KB", QStringLiteral("2.00 MB")},
        {convert_mb, "3.2 MB", QStringLiteral("3.2 MB")},
        {convert_mb, "多 KB", std::nullopt},
        {byte_k_convert_mb, "1024K", QStringLiteral("0.98 MB")},
        {byte_k_convert_mb, "2048K", QStringLiteral("1.95 MB")},
        {byte_k_convert_mb, "abcK", std::nullopt},
        {byte_w_convert_mb, "100万", QStringLiteral("0.95 MB")},
        {byte_w_convert_mb, "35万", QStringLiteral("0.33 MB")},
        {byte_w_convert_mb, "3.5万", std::nullopt},
        {byte_z_convert_mb, "2097152字", QStringLiteral("2.00 MB")},
        {byte_z_convert_mb, "3.5MB", QStringLiteral("3.5 MB")},
        {byte_z_convert_mb, "3.5 MB", QStringLiteral("3.5 MB")},
        {byte_z_convert_mb, "很多字", std::nullopt},
        // Absurd numbers: refused, or written in full, never wrapped or cut short.
        {convert_mb, "inf KB", std::nullopt},
        {convert_mb, "nan KB", std::nullopt},
        {convert_mb, "1e400 KB", std::nullopt},
        {convert_mb, "1e70 KB",
         QStringLiteral("9765625000000000708314808413371436778890375094204315971857521049600.00 MB")},
        {byte_k_convert_mb, "99999999999999999999K", std::nullopt},
        {byte_k_convert_mb, "9223372036854775807K", QStringLiteral("8796093022208000.00 MB")},
        {byte_w_convert_mb, "-9223372036854775808万", QStringLiteral("-87960930222080000.00 MB")},
        {byte_z_convert_mb, "99999999999999999999字", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.normalise(QString::fromUtf8(c.param))), c.expected) << c.param;
    // This one takes a number of bytes instead of a text, so there is no failure to unwrap.
    EXPECT_EQ(byte_c_convert_mb(1048576 * 1.5), QStringLiteral("1.50 MB"));
    // printf's rounding of the exact binary value: 0.125 MB is a tie and goes to the even digit.
    EXPECT_EQ(byte_c_convert_mb(131072), QStringLiteral("0.12 MB"));
}

// Gives each test two empty folders, "from" and "to", inside its own temporary folder, which is
// removed together with the fixture.
class MoveFileTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on missing folders.
    void SetUp() override {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("from")));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("to")));
    }
    QString from(const QString& name) const { return folder.filePath(QStringLiteral("from/") + name); }
    // Without a name this is the folder itself with a slash at the end, the form in which the
    // tests hand move_file its destination.
    QString to(const QString& name = QString()) const { return folder.filePath(QStringLiteral("to/") + name); }
    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that cannot be opened gives empty bytes, so contents are compared with text that is
    // not empty.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Lists files and folders without "." and "..", so an emptied folder gives an empty list.
    QStringList entries(const QString& sub) const {
        return QDir(folder.filePath(sub)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

TEST_F(MoveFileTest, MissingSourceIsLoggedAndChangesNothing) {
    write(to(QStringLiteral("斗破苍穹.epub")), "old");
    // Started after the files are prepared, so the log holds just what the move itself writes.
    test_support::LogCapture log;
    // A missing source still returns true; the log line is what tells it apart from a move that
    // happened.
    EXPECT_TRUE(move_file(from(QStringLiteral("斗破苍穹.epub")), to()));
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("<---要移动的文件不存在")}));
    EXPECT_TRUE(entries(QStringLiteral("from")).isEmpty());
    EXPECT_EQ(entries(QStringLiteral("to")), QStringList({QStringLiteral("斗破苍穹.epub")}));
    EXPECT_EQ(read(to(QStringLiteral("斗破苍穹.epub"))), "old");
}

// Here the newer file wins, unlike move_to_free_name, which numbers the new file and keeps the old
// one.
TEST_F(MoveFileTest, MovesUnderItsOwnNameAndReplacesAnExistingFile) {
    write(from(QStringLiteral("斗破苍穹.epub")), "new");
    write(to(QStringLiteral("斗破苍穹.epub")), "old");
    EXPECT_TRUE(move_file(from(QStringLiteral("斗破苍穹.epub")), to()));
    EXPECT_TRUE(entries(QStringLiteral("from")).isEmpty());
    EXPECT_EQ(read(to(QStringLiteral("斗破苍穹.epub"))), "new");
}

TEST_F(MoveFileTest, AFolderIsNoFileToMove) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("from/sub")));
    test_support::LogCapture log;
    // A folder is treated like a missing file: true is returned, the same line is logged and
    // nothing reaches the destination.
    EXPECT_TRUE(move_file(from(QStringLiteral("sub")), to()));
    EXPECT_TRUE(log.contains(QStringLiteral("<---要移动的文件不存在")));
    EXPECT_TRUE(entries(QStringLiteral("to")).isEmpty());
}

TEST_F(MoveFileTest, MovingAFileOntoItselfKeepsIt) {
    write(to(QStringLiteral("a.txt")), "same");
    // Source and target are one path here. Replacing by deleting the target first would destroy
    // the only copy.
    EXPECT_TRUE(move_file(to(QStringLiteral("a.txt")), to()));
    EXPECT_EQ(read(to(QStringLiteral("a.txt"))), "same");
}

} // namespace
