/*
 * Keeps books, numbered chapter lists and fetched chapters in three SQLite tables. A list and its
 * texts are tied only by book id and link, so either can be rewritten without touching the other.
 * open() checks the file, moves a damaged one away, migrates the schema and hands the connection
 * to the store. Lists and chapters are written through in_transaction(), while book() and the
 * reads take the mutex themselves. Callers need book() first, because the list and chapter calls
 * work on the id it returns.
 */
#include "Store/ChapterStore.h"

#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    // A failed prepare leaves stmt_ null and ok_ false; step() then answers SQLITE_ERROR without
    // touching the statement, and finalising null does nothing.
    Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return ok_; }
    // Ready to run again with new values.
    void reset() {
        // sqlite3_reset keeps the old bindings, so they are cleared separately. ok_ is not
        // restored: after one failed bind the statement goes on answering errors.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Parameters count from 1, while the column readers below count from 0. A failed bind is
    // remembered in ok_, so a chain of binds needs just one check, at step() or run().
    Statement& bind(int index, qint64 value) {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
        return *this;
    }
    Statement& bind(int index, const QString& value) {
        const QByteArray bytes = value.toUtf8();
        // bytes dies when this function returns, so SQLITE_TRANSIENT makes SQLite take its own
        // copy. An empty string is bound as empty text, not as NULL, which matters to the queries
        // that test text IS NOT NULL.
        ok_ = ok_ && sqlite3_bind_text(stmt_, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Runs a statement that answers no rows.
    bool run() { return step() == SQLITE_DONE; }
    // A NULL column reads as 0 here and as an empty string in text(); rows() relies on both for
    // entries without a chapter row.
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    QString text(int column) const {
        // The text is fetched before its byte count, because fetching may convert the value and so
        // change the count.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

// Each step brings the schema from the version before it to its own number.
const char* const kMigrations[] = {
    // 1: books, their chapter lists and their chapters.
    "CREATE TABLE books ("
    "  id INTEGER PRIMARY KEY,"
    "  source TEXT NOT NULL,"
    "  book_url TEXT NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  author TEXT NOT NULL DEFAULT '',"
    "  list_read_at TEXT NOT NULL DEFAULT '',"
    "  UNIQUE (source, book_url));"
    "CREATE TABLE list_entries ("
    "  book_id INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,"
    "  number INTEGER NOT NULL,"
    "  href TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  PRIMARY KEY (book_id, number));"
    "CREATE TABLE chapters ("
    "  book_id INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,"
    "  href TEXT NOT NULL,"
    "  text TEXT,"
    "  markup TEXT,"
    "  text_length INTEGER NOT NULL DEFAULT 0,"
    "  text_hash TEXT NOT NULL DEFAULT '',"
    "  status INTEGER NOT NULL DEFAULT 0,"
    "  failure TEXT NOT NULL DEFAULT '',"
    "  fetched_at TEXT NOT NULL DEFAULT '',"
    "  PRIMARY KEY (book_id, href));",
};
constexpr int kMigrationCount = static_cast<int>(sizeof(kMigrations) / sizeof(kMigrations[0]));
// A new schema version needs both a new kMigrations entry and a higher kSchemaVersion; changing
// one alone stops the build.
static_assert(kMigrationCount == ChapterStore::kSchemaVersion, "one migration per schema version");

QString text_hash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// SQLite keeps one message per connection, and a later call replaces it. It has to be read right
// after the failure, with the store's lock still held.
QString sqlite_text(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Opens the file and answers whether it is a sound database; the handle stays open either way (closed by caller).
bool open_checked(const QString& path, sqlite3** db, QString& why) {
    // A missing file is created here, and an empty new database passes the check below.
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // SQLite normally gives a handle even when opening fails, and the reason is read from it;
        // without a handle only a fixed text is left.
        why = *db ? sqlite_text(*db) : QStringLiteral("无法打开");
        return false;
    }
    // Statements wait up to 5000 ms for another connection's lock before they fail as busy.
    sqlite3_busy_timeout(*db, 5000);
    // SQLite opens files lazily, so a file that is no database may open without complaint and fail
    // only at this first real read. The statement is finalised on return, which the caller's
    // sqlite3_close needs.
    Statement check(*db, "PRAGMA quick_check");
    if (!check.ok()) {
        why = sqlite_text(*db);
        return false;
    }
    // A sound database answers a single row "ok"; otherwise the first row describes a problem and
    // becomes the reason. If no row came, the connection's error text is used instead.
    if (check.step() != SQLITE_ROW || check.text(0) != QStringLiteral("ok")) {
        why = check.text(0).isEmpty() ? sqlite_text(*db) : check.text(0);
        return false;
    }
    return true;
}

// Moves a damaged file (and its journal files) beside itself as "<name>.bad-<time>"; answers the new name.
Result<QString> move_aside(const QString& path) {
    const QFileInfo original(path);
    const QString stamp = now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = original.absoluteFilePath() + QStringLiteral(".bad-") + stamp;
    // Two moves within the same second would get the same name, so the second one ends in "-2",
    // the next in "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = original.absoluteFilePath() + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, target))
        return Failure{QStringLiteral("无法移走损坏的章节库 %1").arg(native(path))};
    // SQLite finds these files by the database's name. Left behind, they would be taken for the
    // journal of the new database made at the same path; renamed alike, they stay with the damaged
    // one.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

} // namespace

QString ChapterStore::file_name() {
    return QStringLiteral("quillora_chapters.sqlite");
}

QString ChapterStore::default_path() {
    return QFileInfo(settings().file_name()).absoluteDir().filePath(file_name());
}

Result<std::unique_ptr<ChapterStore>> ChapterStore::open(const QString& path) {
    sqlite3* db = nullptr;
    QString why;
    QString set_aside;
    if (!open_checked(path, &db, why)) {
        // The handle stays open after a failed check and has to go before the file is renamed.
        // Closing a null handle does nothing.
        sqlite3_close(db);
        db = nullptr;
        log_line(QStringLiteral("<---章节库 %1 已损坏：%2").arg(native(path), why));
        const Result<QString> moved = move_aside(path);
        if (!moved)
            return Failure{moved.error()};
        set_aside = *moved;
        log_line(QStringLiteral("<---已将损坏的章节库移至 %1").arg(native(set_aside)));
        // The path is free now, so this makes an empty database. A second failure is not about the
        // old content, so it is reported and nothing more is moved.
        if (!open_checked(path, &db, why)) {
            sqlite3_close(db);
            return Failure{QStringLiteral("无法打开章节库 %1：%2").arg(native(path), why)};
        }
    }
    // From here the store owns the handle, and each early return below closes it through the
    // destructor.
    std::unique_ptr<ChapterStore> store(new ChapterStore(path, db, set_aside));
    // Setup runs in a lambda so that its failures all leave by one door and get the file name put
    // in front below.
    const Status ready = [&]() -> Status {
        // foreign_keys holds for this connection only and is ignored inside a transaction, so it
        // is set at each opening, before the migrations begin.
        if (const Status wal = store->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                                           "PRAGMA foreign_keys=ON;");
            !wal)
            return wal;
        // A new file has version 0, so the loop runs kMigrations[0] and then sets the version to
        // 1. A file already at kSchemaVersion skips the loop.
        const int version = store->schema_version();
        // A newer schema is refused rather than set aside, so the file stays where it is with its
        // content untouched.
        if (version > kSchemaVersion)
            return Failure{QStringLiteral("章节库由更新的版本写成（版本 %1）").arg(version)};
        for (int step = version; step < kSchemaVersion; ++step) {
            const QByteArray bump = QStringLiteral("PRAGMA user_version=%1;").arg(step + 1).toUtf8();
            // Tables and version number are committed together. If a step fails both roll back,
            // and the next opening repeats that step from the same starting point.
            const Status migrated = store->in_transaction([&]() -> Status {
                if (const Status made = store->exec(kMigrations[step]); !made)
                    return made;
                return store->exec(bump.constData());
            });
            if (!migrated)
                return migrated;
        }
        return done();
    }();
    if (!ready)
        return Failure{QStringLiteral("无法打开章节库 %1：%2").arg(native(path), ready.error())};
    return store;
}

ChapterStore::ChapterStore(QString path, sqlite3* db, QString set_aside)
    : path_(std::move(path)), db_(db), set_aside_(std::move(set_aside)) {}

ChapterStore::~ChapterStore() {
    // sqlite3_close refuses while statements are open; the methods keep theirs as locals, so none
    // outlives its call.
    sqlite3_close(db_);
}

QString ChapterStore::error_text() const {
    return sqlite_text(db_);
}

// Takes no lock itself: open() calls it before the store is shared, and in_transaction() while
// holding the mutex.
Status ChapterStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return done();
    // The message belongs to SQLite, so it is copied before being freed.
    const QString text = message ? QString::fromUtf8(message) : error_text();
    sqlite3_free(message);
    return Failure{text};
}

Status ChapterStore::in_transaction(const std::function<Status()>& work) {
    // The mutex is recursive, so work may call other methods of the store that lock it again. It
    // must not call in_transaction() again, because SQLite does not nest BEGIN.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through the work.
    if (const Status begun = exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    // work returns its error text ready made, so the rollback cannot overwrite the message. Its
    // statements are finalised by then too.
    const Status worked = work();
    if (!worked) {
        exec("ROLLBACK");
        return worked;
    }
    if (const Status committed = exec("COMMIT"); !committed) {
        // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail.
        exec("ROLLBACK");
        return committed;
    }
    return done();
}

int ChapterStore::schema_version() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement version(db_, "PRAGMA user_version");
    return version.step() == SQLITE_ROW ? static_cast<int>(version.integer(0)) : -1;
}

Result<StoredBook> ChapterStore::book(const QString& source, const QString& book_url, const QString& title,
                                      const QString& author) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An existing row is left alone and keeps its id. Replacing it would delete it first, and the
    // cascade would take its list and chapters along.
    Statement add(db_, "INSERT INTO books (source, book_url) VALUES (?, ?) ON CONFLICT DO NOTHING");
    if (!add.bind(1, source).bind(2, book_url).run())
        return Failure{error_text()};
    // An empty title or author means "not given" and leaves the stored value as it is.
    if (!title.isEmpty()) {
        Statement name(db_, "UPDATE books SET title = ? WHERE source = ? AND book_url = ?");
        if (!name.bind(1, title).bind(2, source).bind(3, book_url).run())
            return Failure{error_text()};
    }
    if (!author.isEmpty()) {
        Statement name(db_, "UPDATE books SET author = ? WHERE source = ? AND book_url = ?");
        if (!name.bind(1, author).bind(2, source).bind(3, book_url).run())
            return Failure{error_text()};
    }
    // Reads the row back, so the id and any title or author not given now come from the store,
    // whether the row is new or old.
    Statement read(db_, "SELECT id, title, author, list_read_at FROM books WHERE source = ? AND book_url = ?");
    if (read.bind(1, source).bind(2, book_url).step() != SQLITE_ROW)
        return Failure{error_text()};
    return StoredBook{read.integer(0), source, book_url, read.text(1), read.text(2), read.text(3)};
}

Status ChapterStore::save_list(qint64 book_id, const ChapterEntries& entries) {
    return in_transaction([&]() -> Status {
        // The old entries must go first, since (book_id, number) is the primary key and the new
        // list starts at 1 again. If a later insert fails, the rollback brings them back.
        Statement clear(db_, "DELETE FROM list_entries WHERE book_id = ?");
        if (!clear.bind(1, book_id).run())
            return Failure{error_text()};
        Statement add(db_, "INSERT INTO list_entries (book_id, number, href, title) VALUES (?, ?, ?, ?)");
        for (int i = 0; i < entries.size(); ++i) {
            add.reset();
            // The index counts from 0 and the number from 1: three entries get 1, 2 and 3. Links
            // may repeat within a list; such entries share one chapter row.
            if (!add.bind(1, book_id).bind(2, i + 1).bind(3, entries[i].href).bind(4, entries[i].title).run())
                return Failure{error_text()};
        }
        Statement noted(db_, "UPDATE books SET list_read_at = ? WHERE id = ?");
        if (!noted.bind(1, today()).bind(2, book_id).run())
            return Failure{error_text()};
        return done();
    });
}

Result<QList<StoredEntry>> ChapterStore::list(qint64 book_id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement read(db_, "SELECT number, href, title FROM list_entries WHERE book_id = ? ORDER BY number");
    read.bind(1, book_id);
    QList<StoredEntry> entries;
    int step = SQLITE_ROW;
    while ((step = read.step()) == SQLITE_ROW)
        entries.append({static_cast<int>(read.integer(0)), read.text(1), read.text(2)});
    // The loop ends on an error as well as on the last row; only SQLITE_DONE means the list is
    // complete. A book without entries gives an empty list, not a failure.
    if (step != SQLITE_DONE)
        return Failure{error_text()};
    return entries;
}

Status ChapterStore::save_chapter(qint64 book_id, const QString& href, const QString& text, const QString& markup,
                                  int status) {
    return in_transaction([&]() -> Status {
        // Fetching a chapter again overwrites its row, and failure is emptied so that an earlier
        // failed attempt no longer shows.
        Statement save(db_, "INSERT INTO chapters (book_id, href, text, markup, text_length, text_hash, status, "
                            "failure, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?, '', ?) "
                            "ON CONFLICT (book_id, href) DO UPDATE SET text = excluded.text, markup = excluded.markup, "
                            "text_length = excluded.text_length, text_hash = excluded.text_hash, "
                            "status = excluded.status, failure = '', fetched_at = excluded.fetched_at");
        // Length and hash are taken from the trimmed text, while the text itself is stored
        // untrimmed: "  ab" with two line ends after it has length 2. Changes in outer white space
        // alone therefore leave the hash the same.
        const QString words = text.trimmed();
        save.bind(1, book_id).bind(2, href).bind(3, text).bind(4, markup).bind(5, words.size());
        save.bind(6, text_hash(words)).bind(7, status).bind(8, today());
        return save.run() ? done() : Status(Failure{error_text()});
    });
}

Status ChapterStore::save_failure(qint64 book_id, const QString& href, int status, const QString& failure) {
    return in_transaction([&]() -> Status {
        // Text, markup, length and hash are not named in the update, so an earlier saved text
        // survives. In a new row text stays NULL, and saved_links() leaves the chapter out.
        Statement save(db_, "INSERT INTO chapters (book_id, href, status, failure, fetched_at) VALUES (?, ?, ?, ?, ?) "
                            "ON CONFLICT (book_id, href) DO UPDATE SET status = excluded.status, "
                            "failure = excluded.failure, fetched_at = excluded.fetched_at");
        save.bind(1, book_id).bind(2, href).bind(3, status).bind(4, failure).bind(5, today());
        return save.run() ? done() : Status(Failure{error_text()});
    });
}

Result<QSet<QString>> ChapterStore::saved_links(qint64 book_id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Statement read(db_, "SELECT href FROM chapters WHERE book_id = ? AND text IS NOT NULL");
    read.bind(1, book_id);
    QSet<QString> links;
    int step = SQLITE_ROW;
    while ((step = read.step()) == SQLITE_ROW)
        links.insert(read.text(0));
    if (step != SQLITE_DONE)
        return Failure{error_text()};
    return links;
}

Result<QList<ChapterRow>> ChapterStore::rows(qint64 book_id, int first, int last) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The left join keeps entries that have no chapter row; their chapter columns come back NULL
    // and turn into 0 or empty. The query asks only whether a text exists and does not return it.
    Statement read(db_, "SELECT e.number, e.href, e.title, c.text IS NOT NULL, c.text_length, c.text_hash, "
                        "c.status, c.failure, c.fetched_at FROM list_entries e "
                        "LEFT JOIN chapters c ON c.book_id = e.book_id AND c.href = e.href "
                        "WHERE e.book_id = ? AND e.number BETWEEN ? AND ? ORDER BY e.number");
    read.bind(1, book_id).bind(2, first).bind(3, last);
    QList<ChapterRow> rows;
    int step = SQLITE_ROW;
    while ((step = read.step()) == SQLITE_ROW) {
        ChapterRow row;
        row.entry = {static_cast<int>(read.integer(0)), read.text(1), read.text(2)};
        // stored and status are independent: a chapter saved once and then failed on a later
        // attempt is stored, yet carries the status and reason of that failure.
        row.stored = read.integer(3) != 0;
        row.length = static_cast<int>(read.integer(4));
        row.text_hash = row.stored ? read.text(5) : QString();
        row.status = static_cast<int>(read.integer(6));
        row.failure = read.text(7);
        row.fetched_at = read.text(8);
        rows.append(row);
    }
    if (step != SQLITE_DONE)
        return Failure{error_text()};
    return rows;
}

Status ChapterStore::each_text(qint64 book_id, int first, int last,
                               const std::function<bool(const StoredEntry&, const std::optional<QString>&)>& take) {
    // One entry at a time by its number, so the lock is never held while take writes and no read stays open.
    const Result<QList<StoredEntry>> entries = list(book_id);
    if (!entries)
        return Failure{entries.error()};
    for (const StoredEntry& entry : *entries) {
        if (entry.number < first || entry.number > last)
            continue;
        std::optional<QString> text;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            Statement read(db_, "SELECT text FROM chapters WHERE book_id = ? AND href = ? AND text IS NOT NULL");
            read.bind(1, book_id).bind(2, entry.href);
            const int step = read.step();
            // No row is a normal outcome and leaves text unset, whereas a saved empty text arrives
            // as a set but empty string. An error ends the run after take may already have had
            // earlier entries.
            if (step == SQLITE_ROW)
                text = read.text(0);
            else if (step != SQLITE_DONE)
                return Failure{error_text()};
        }
        // Stopping early at take's wish counts as success, so the caller has to remember for
        // itself that it stopped.
        if (!take(entry, text))
            break;
    }
    return done();
}
