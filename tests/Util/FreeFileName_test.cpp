// Finished downloads take the first free name of their series and never replace a file.

#include "Util/FreeFileName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns from this helper alone, so the calling test goes on after a failed open. The
// file is flushed and closed when it leaves scope.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, so the tests compare with contents that are
// not empty.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FreeFileNameTest, NumberedNamesKeepTheSuffix) {
    struct Case {
        const char* name;
        int number;
        const char* expected;
    };
    // Number 1 is the plain name. The number goes before the last dot, so "v1.2 书.txt" keeps
    // "v1.2", and a dot that opens the name starts no suffix.
    const Case cases[] = {
        {"星河尽头最新5章_gbk.txt", 1, "星河尽头最新5章_gbk.txt"},
        {"星河尽头最新5章_gbk.txt", 2, "星河尽头最新5章_gbk (2).txt"},
        {"星河尽头.epub", 12, "星河尽头 (12).epub"},
        {"v1.2 书.txt", 3, "v1.2 书 (3).txt"},
        {"无后缀", 2, "无后缀 (2)"},
        {".hidden", 2, ".hidden (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numbered_file_name(QString::fromUtf8(c.name), c.number), QString::fromUtf8(c.expected)) << c.name;
}

TEST(FreeFileNameTest, MovesUnderTheFirstFreeNameAndReplacesNothing) {
    QTemporaryDir from;
    QTemporaryDir into;
    ASSERT_TRUE(from.isValid() && into.isValid());
    // The plain name and number 2 are taken, so the move must settle on number 3.
    write(into.filePath(QStringLiteral("书.txt")), "earlier");
    write(into.filePath(QStringLiteral("书 (2).txt")), "earlier 2");
    write(from.filePath(QStringLiteral("part")), "new");

    const Result<QString> moved =
        move_to_free_name(from.filePath(QStringLiteral("part")), into.path(), QStringLiteral("书.txt"));
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(moved.value(), into.filePath(QStringLiteral("书 (3).txt")));
    EXPECT_EQ(read(moved.value()), "new");
    EXPECT_EQ(read(into.filePath(QStringLiteral("书.txt"))), "earlier");
    EXPECT_EQ(read(into.filePath(QStringLiteral("书 (2).txt"))), "earlier 2");
    EXPECT_FALSE(QFile::exists(from.filePath(QStringLiteral("part"))));

    // A source that does not exist is a failure, even though a free name is still to be had.
    EXPECT_FALSE(move_to_free_name(from.filePath(QStringLiteral("gone")), into.path(), QStringLiteral("书.txt")).ok());
}

} // namespace
