#pragma once

// The chapter store: one SQLite file beside the settings file that keeps, per book of a source, its chapter list and
// every chapter fetched so far, so a whole-book download that stopped, failed or was killed goes on where it ended
// and the book file is written from here. WAL journal; each chapter is written in a transaction of its own, so a
// kill at any moment loses at most the chapter in flight. A file that fails its check at opening is set aside as
// "<name>.bad-<time>" and a new one begun; it is never deleted.
//
// One store may be shared by several threads: every call takes the store's lock.

#include "Util/Result.h"
#include "com/Records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;

// One entry of a stored chapter list, numbered from 1 in the site's list order.
struct StoredEntry {
    int number = 0;
    QString href;
    QString title;
};

// What the store knows of one chapter of the list.
struct ChapterRow {
    StoredEntry entry;
    bool stored = false; // a text was saved
    int length = 0;      // characters of the saved text without leading and trailing white space
    QString text_hash;   // of that text; empty when none saved
    int status = 0;      // the answer's status of the last attempt (0: no answer came)
    QString failure;     // why the last attempt failed; empty after a saved text
    QString fetched_at;  // "%Y-%m-%d %H:%M:%S"; empty when never fetched
};

// The stored book a download works on.
struct StoredBook {
    qint64 id = 0;
    QString source;   // display name
    QString book_url; // as the source gave it
    QString title;
    QString author;
    QString list_read_at;
};

class ChapterStore {
public:
    // The newest schema this program writes.
    static constexpr int kSchemaVersion = 1;
    // The store's file name, beside the settings file.
    static QString file_name();
    // The store beside the settings file in use.
    static QString default_path();

    // Opens (creating or migrating) the store at path. A file that is no database or fails its check is set aside
    // first (set_aside() names where it went). The failure names the file and the reason.
    static Result<std::unique_ptr<ChapterStore>> open(const QString& path);
    ~ChapterStore();
    ChapterStore(const ChapterStore&) = delete;
    ChapterStore& operator=(const ChapterStore&) = delete;

    const QString& path() const { return path_; }
    // Where a damaged file found at opening was moved; empty when none was.
    const QString& set_aside() const { return set_aside_; }
    int schema_version();

    // The book of that source and address, made when new; title and author are updated when given.
    Result<StoredBook> book(const QString& source, const QString& book_url, const QString& title = QString(),
                            const QString& author = QString());
    // Replaces the book's chapter list and notes when it was read. Chapters already saved stay: they are kept by
    // their links, so a longer list of the same book asks only for what is new.
    Status save_list(qint64 book_id, const ChapterEntries& entries);
    Result<QList<StoredEntry>> list(qint64 book_id);

    // Saves a fetched chapter: the text as the file gets it and the reader markup.
    Status save_chapter(qint64 book_id, const QString& href, const QString& text, const QString& markup, int status);
    // Notes a chapter that could not be fetched; a text saved before stays.
    Status save_failure(qint64 book_id, const QString& href, int status, const QString& failure);
    // The links of the book whose text is saved.
    Result<QSet<QString>> saved_links(qint64 book_id);

    // Every entry of the list from first to last (numbers, both included) with what is known of it, in list order.
    Result<QList<ChapterRow>> rows(qint64 book_id, int first = 1, int last = INT_MAX);
    // Calls take with each saved text of the entries first to last in list order, one at a time, so a book of any
    // length is written without holding it; an entry without text is passed with none. take returning false ends it.
    Status each_text(qint64 book_id, int first, int last,
                     const std::function<bool(const StoredEntry&, const std::optional<QString>& text)>& take);

private:
    ChapterStore(QString path, sqlite3* db, QString set_aside);
    Status exec(const char* sql);
    Status in_transaction(const std::function<Status()>& work);
    QString error_text() const;

    QString path_;
    sqlite3* db_ = nullptr;
    QString set_aside_;
    std::recursive_mutex mutex_;
};
