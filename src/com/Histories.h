#pragma once

// The stored lists of the reader: the bookshelf and the reading history. Every change reads, changes, writes and
// syncs its list as one step under the settings lock, so windows and tasks writing at the same moment lose no row.
// A stored row that cannot be read as a record (a value missing, a wrong type, a hand-edited file) is skipped with a
// log line and kept in the file as it is, behind the readable rows.

#include "Util/Result.h"
#include "com/Records.h"

#include <QList>
#include <QString>

inline const QString BOOK_SHELF_KEY = QStringLiteral("history/book_shelf");
inline const QString READ_HISTORY_KEY = QStringLiteral("history/read");

// ---- Bookshelf: newest first, at most MAX_BOOK_SHELF books, one per title ----------------------------------------

enum class ShelfAddition { added, replaced, shelf_full };

// Puts the book on the shelf: in place of the entry with the same title, else appended; a full shelf refuses a
// new title and changes nothing. Fails when the configuration file cannot be written.
Result<ShelfAddition> add_to_shelf(const ShelfRecord& record);
// True when the shelf holds an entry with this title from this source.
bool is_on_shelf(const QString& title, const QString& source);
// The readable rows in stored order.
QList<ShelfRecord> shelf_records();
// Removes the first entry equal to the record (all seven fields).
Status remove_from_shelf(const ShelfRecord& record);

// ---- Reading history: newest first, at most MAX_READ_HISTORY books, one per title --------------------------------

// Records the chapter last read of a book, in place of the book's earlier entry.
Status record_reading(const ReadRecord& record);
// The readable rows in stored order.
QList<ReadRecord> reading_records();
// Removes the first entry equal to the record (all six fields).
Status remove_reading(const ReadRecord& record);
