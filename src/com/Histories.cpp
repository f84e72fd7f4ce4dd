/*
 * Keeps the bookshelf and the reading history as stored lists with one entry per title. Both
 * writers follow the same path under the settings lock: read the list, replace or append, sort
 * newest first, write it back. They differ when full: the shelf refuses a new title, the history
 * drops its oldest entries.
 */
#include "com/Histories.h"

#include "Util/Constants.h"
#include "com/Settings.h"
#include "com/StoredList.h"

#include <algorithm>
#include <mutex>

namespace {

template <typename Record> int index_of_title(const QList<Record>& records, const QString& title) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&title](const Record& record) { return record.title == title; });
    return found == records.end() ? -1 : static_cast<int>(found - records.begin());
}

} // namespace

Result<ShelfAddition> add_to_shelf(const ShelfRecord& record) {
    std::lock_guard lock(settings_lock());
    StoredList<ShelfRecord> shelf = read_list<ShelfRecord>(BOOK_SHELF_KEY);
    // Only the title is compared, so the same title from another source replaces the entry, while
    // is_on_shelf asks for both to match.
    const int same_title = index_of_title(shelf.records, record.title);
    // A full shelf still accepts a title it already holds, since replacing adds no row.
    if (same_title < 0 && shelf.records.size() >= MAX_BOOK_SHELF)
        return ShelfAddition::shelf_full;
    if (same_title >= 0)
        shelf.records[same_title] = record;
    else
        shelf.records.append(record);
    // A replaced entry keeps its old position until this sort moves it by its new date.
    sort_newest_first(shelf.records, &ShelfRecord::added_at);
    const Status written = write_list(BOOK_SHELF_KEY, shelf);
    if (!written)
        return Failure{written.error()};
    return same_title >= 0 ? ShelfAddition::replaced : ShelfAddition::added;
}

bool is_on_shelf(const QString& title, const QString& source) {
    const QList<ShelfRecord> shelf = shelf_records();
    return std::any_of(shelf.begin(), shelf.end(),
                       [&](const ShelfRecord& record) { return record.title == title && record.source == source; });
}

QList<ShelfRecord> shelf_records() {
    return stored_records<ShelfRecord>(BOOK_SHELF_KEY);
}

Status remove_from_shelf(const ShelfRecord& record) {
    return remove_first_equal(BOOK_SHELF_KEY, record);
}

Status record_reading(const ReadRecord& record) {
    std::lock_guard lock(settings_lock());
    StoredList<ReadRecord> history = read_list<ReadRecord>(READ_HISTORY_KEY);
    const int same_title = index_of_title(history.records, record.title);
    if (same_title >= 0)
        history.records[same_title] = record;
    else
        history.records.append(record);
    sort_newest_first(history.records, &ReadRecord::read_at);
    // The sort has put the oldest entries last, so trimming from the end removes those.
    while (history.records.size() > MAX_READ_HISTORY)
        history.records.removeLast();
    return write_list(READ_HISTORY_KEY, history);
}

QList<ReadRecord> reading_records() {
    return stored_records<ReadRecord>(READ_HISTORY_KEY);
}

Status remove_reading(const ReadRecord& record) {
    return remove_first_equal(READ_HISTORY_KEY, record);
}
