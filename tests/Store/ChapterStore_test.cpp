/*
 * Tests the SQLite store of books, chapter lists and chapter texts through real files in a
 * temporary folder. A test gets a book's id from book(), saves its list, then saves texts or
 * failures by chapter link, and reads them back, often after closing and reopening the file. The
 * later tests open files that are damaged, of a newer schema, or left behind by a killed writer,
 * and check whether the store replaces, refuses or recovers them.
 */
#include "Store/ChapterStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Links and titles share the number n, so entries_of(3) gives /book/1/1.html to /book/1/3.html;
// the tests spell out the same links when they save chapters.
ChapterEntries entries_of(int count, int from = 1) {
    ChapterEntries entries;
    for (int n = from; n < from + count; ++n)
        entries.append({QStringLiteral("/book/1/%1.html").arg(n), QStringLiteral("第%1章").arg(n)});
    return entries;
}

class ChapterStoreTest : public ::testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("chapters.sqlite")); }
    // Opens the one file of this test, so a second call reopens what the first left. A failed open
    // is recorded and gives null, which callers have to check before they use the store.
    std::unique_ptr<ChapterStore> opened() {
        Result<std::unique_ptr<ChapterStore>> store = ChapterStore::open(path());
        EXPECT_TRUE(store.ok()) << store.error().toStdString();
        return store ? std::move(store).value() : nullptr;
    }
    QTemporaryDir folder;
};

TEST_F(ChapterStoreTest, NewFileIsMadeAtTheNewestSchemaInWalMode) {
    auto store = opened();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schema_version(), ChapterStore::kSchemaVersion);
    EXPECT_TRUE(store->set_aside().isEmpty());
    const Result<StoredBook> book = store->book(QStringLiteral("笔趣窝"), QStringLiteral("/book/1/"));
    ASSERT_TRUE(book.ok());
    // Checked while the store is still open: SQLite normally removes the -wal file when the last
    // connection closes.
    EXPECT_TRUE(QFileInfo::exists(path() + QStringLiteral("-wal")));
}

TEST_F(ChapterStoreTest, ReopeningKeepsBooksListsAndChapters) {
    {
        auto store = opened();
        const StoredBook book = *store->book(QStringLiteral("笔趣窝"), QStringLiteral("/b/"), QStringLiteral("星河"),
                                             QStringLiteral("吴小舟"));
        ASSERT_TRUE(store->save_list(book.id, entries_of(3)).ok());
        ASSERT_TRUE(store
                        ->save_chapter(book.id, QStringLiteral("/book/1/2.html"), QStringLiteral("  正文二  "),
                                       QStringLiteral("<p>正文二</p>"), 200)
                        .ok());
        ASSERT_TRUE(store->save_failure(book.id, QStringLiteral("/book/1/3.html"), 503, QStringLiteral("忙")).ok());
    }
    auto store = opened();
    // Asked for without title and author this time: the stored ones have to come back, not be
    // overwritten with blanks.
    const StoredBook book = *store->book(QStringLiteral("笔趣窝"), QStringLiteral("/b/"));
    EXPECT_EQ(book.title, QStringLiteral("星河"));
    EXPECT_EQ(book.author, QStringLiteral("吴小舟"));
    EXPECT_FALSE(book.list_read_at.isEmpty());
    const QList<ChapterRow> rows = *store->rows(book.id);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0].stored);
    EXPECT_TRUE(rows[0].fetched_at.isEmpty());
    EXPECT_TRUE(rows[1].stored);
    EXPECT_EQ(rows[1].length, 3); // white space around the text does not count
    EXPECT_EQ(rows[1].status, 200);
    EXPECT_FALSE(rows[2].stored);
    EXPECT_EQ(rows[2].status, 503);
    EXPECT_EQ(rows[2].failure, QStringLiteral("忙"));

    QStringList seen;
    ASSERT_TRUE(store
                    ->each_text(book.id, 1, 3,
                                [&](const StoredEntry& entry, const std::optional<QString>& text) {
                                    seen << entry.title + QLatin1Char('=') + text.value_or(QStringLiteral("-"));
                                    return true;
                                })
                    .ok());
    // A chapter never fetched and one that failed both arrive without a text, shown as "-". The
    // spaces around 正文二 are kept in the text, although the length above leaves them out.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("第1章=-"), QStringLiteral("第2章=  正文二  "), QStringLiteral("第3章=-")}));
}

TEST_F(ChapterStoreTest, ALongerListKeepsWhatWasSavedByLink) {
    auto store = opened();
    const StoredBook book = *store->book(QStringLiteral("s"), QStringLiteral("/b/"));
    ASSERT_TRUE(store->save_list(book.id, entries_of(2)).ok());
    ASSERT_TRUE(store->save_chapter(book.id, QStringLiteral("/book/1/1.html"), QStringLiteral("一"), {}, 200).ok());
    ASSERT_TRUE(store->save_list(book.id, entries_of(4)).ok());
    EXPECT_EQ(*store->saved_links(book.id), (QSet<QString>{QStringLiteral("/book/1/1.html")}));
    EXPECT_EQ(store->list(book.id)->size(), 4);
    // Both ends of the range count: positions 2 and 3 make two rows.
    EXPECT_EQ(store->rows(book.id, 2, 3)->size(), 2);
}

TEST_F(ChapterStoreTest, AFailureAfterASavedTextKeepsTheText) {
    auto store = opened();
    const StoredBook book = *store->book(QStringLiteral("s"), QStringLiteral("/b/"));
    ASSERT_TRUE(store->save_list(book.id, entries_of(1)).ok());
    ASSERT_TRUE(store->save_chapter(book.id, QStringLiteral("/book/1/1.html"), QStringLiteral("一"), {}, 200).ok());
    ASSERT_TRUE(store->save_failure(book.id, QStringLiteral("/book/1/1.html"), 429, QStringLiteral("x")).ok());
    EXPECT_TRUE(store->rows(book.id)->first().stored);
}

TEST_F(ChapterStoreTest, ADamagedFileIsSetAsideAndANewOneBegun) {
    // An SQLite file begins with a fixed header string, so 8192 bytes of 'x' cannot pass for a
    // database. The same bytes are looked for in the file set aside, to show that nothing of it
    // was lost.
    const QByteArray junk(8192, 'x');
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    auto store = opened();
    ASSERT_TRUE(store);
    ASSERT_FALSE(store->set_aside().isEmpty());
    QFile kept(store->set_aside());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
    EXPECT_TRUE(store->set_aside().startsWith(path() + QStringLiteral(".bad-")));
    EXPECT_EQ(store->schema_version(), ChapterStore::kSchemaVersion);
}

TEST_F(ChapterStoreTest, AFileOfANewerSchemaIsRefusedAndLeftAlone) {
    // The store is a temporary and closes at the end of this statement, so the header is patched
    // with no connection open that could write over it.
    ASSERT_TRUE(opened());
    {
        // A later program's file: user_version (offset 60 of the header, big-endian) says 99.
        QFile file(path());
        // ReadWrite keeps the existing content; WriteOnly alone would truncate the database before
        // the four bytes are written.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(60));
        const char version[4] = {0, 0, 0, 99};
        ASSERT_EQ(file.write(version, 4), 4);
    }
    const Result<std::unique_ptr<ChapterStore>> store = ChapterStore::open(path());
    EXPECT_FALSE(store.ok());
    EXPECT_TRUE(QFileInfo::exists(path()));
    // A newer schema must not be treated as damage: no .bad- copy may appear beside the file.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.bad-*")}).isEmpty());
}

// A process killed while it writes chapter after chapter leaves a store that opens clean and holds every chapter
// whose transaction ended; only the one in flight is missing.
TEST_F(ChapterStoreTest, AKillWhileWritingLeavesAStoreThatOpensClean) {
    {
        auto store = opened();
        const StoredBook book = *store->book(QStringLiteral("s"), QStringLiteral("/b/"));
        // The list is far longer than the child can get through before the kill. The block closes
        // the store before fork(), because an SQLite connection must not be carried into a child
        // process; the child opens its own.
        ASSERT_TRUE(store->save_list(book.id, entries_of(100000)).ok());
    }
    const QString file = path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Result<std::unique_ptr<ChapterStore>> store = ChapterStore::open(file);
        // _exit leaves without running the exit handlers and static destructors copied from the
        // test process. Status 3 marks a failed open; otherwise the loop below has no end and only
        // the signal stops the child.
        if (!store)
            _exit(3);
        const qint64 id = (*store)->book(QStringLiteral("s"), QStringLiteral("/b/"))->id;
        const QString text(4000, QChar(0x5B57));
        for (int n = 1;; ++n)
            (*store)->save_chapter(id, QStringLiteral("/book/1/%1.html").arg(n), text, text, 200);
    }
    usleep(400 * 1000);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child makes sure that it is gone, and its file locks with it, before the store
    // is reopened. kill() also succeeds on a child that has exited but was not yet waited for, so
    // only the status tells whether the signal ended it.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed: " << WEXITSTATUS(status);

    auto store = opened();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->set_aside().isEmpty());
    const StoredBook book = *store->book(QStringLiteral("s"), QStringLiteral("/b/"));
    // A set has no order, but if it holds k links and each of 1 to k is found in it, there is
    // neither a gap nor an extra chapter.
    const QSet<QString> saved = *store->saved_links(book.id);
    ASSERT_FALSE(saved.isEmpty());
    // The saved chapters are exactly 1..k: written in order, each whole.
    for (int n = 1; n <= saved.size(); ++n)
        EXPECT_TRUE(saved.contains(QStringLiteral("/book/1/%1.html").arg(n))) << n;
    // The child wrote texts of 4000 characters, so a shorter length would mean a chapter stored in
    // part.
    const QList<ChapterRow> rows = *store->rows(book.id, 1, saved.size());
    for (const ChapterRow& row : rows)
        EXPECT_EQ(row.length, 4000);
}

} // namespace
