#include "com/Histories.h"

#include "Util/Constants.h"
#include "Util/Log.h"
#include "com/Settings.h"

#include <algorithm>
#include <mutex>

namespace {

// A stored list split into the rows that read as records and those that do not.
template <typename Record> struct StoredList {
    QList<Record> records;
    SettingsRows unreadable;
};

template <typename Record> StoredList<Record> read_list(const QString& key) {
    StoredList<Record> list;
    const SettingsRows rows = settings().rows(key);
    for (int i = 0; i < rows.size(); ++i) {
        if (std::optional<Record> record = Record::from_row(rows.at(i)))
            list.records.append(*record);
        else {
            log_line(QStringLiteral("<---%1第%2条记录无法读取，已跳过并原样保留").arg(key).arg(i + 1));
            list.unreadable.append(rows.at(i));
        }
    }
    return list;
}

template <typename Record> Status write_list(const QString& key, const StoredList<Record>& list) {
    SettingsRows rows;
    for (const Record& record : list.records)
        rows.append(record.to_row());
    rows.append(list.unreadable);
    settings().set_rows(key, rows);
    return settings().sync();
}

// Newest first by a time text of the form "%Y-%m-%d %H:%M:%S", whose text order is its order in time. Stable, so
// entries of the same second keep their order.
template <typename Record, typename Time> void sort_newest_first(QList<Record>& records, Time time) {
    std::stable_sort(records.begin(), records.end(),
                     [time](const Record& left, const Record& right) { return left.*time > right.*time; });
}

template <typename Record> int index_of_title(const QList<Record>& records, const QString& title) {
    const auto found =
        std::find_if(records.begin(), records.end(), [&title](const Record& record) { return record.title == title; });
    return found == records.end() ? -1 : static_cast<int>(found - records.begin());
}

template <typename Record> Status remove_first_equal(const QString& key, const Record& record) {
    std::lock_guard lock(settings_lock());
    StoredList<Record> list = read_list<Record>(key);
    list.records.removeOne(record);
    return write_list(key, list);
}

} // namespace

Result<ShelfAddition> add_to_shelf(const ShelfRecord& record) {
    std::lock_guard lock(settings_lock());
    StoredList<ShelfRecord> shelf = read_list<ShelfRecord>(BOOK_SHELF_KEY);
    const int same_title = index_of_title(shelf.records, record.title);
    if (same_title < 0 && shelf.records.size() >= MAX_BOOK_SHELF)
        return ShelfAddition::shelf_full;
    if (same_title >= 0)
        shelf.records[same_title] = record;
    else
        shelf.records.append(record);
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
    std::lock_guard lock(settings_lock());
    return read_list<ShelfRecord>(BOOK_SHELF_KEY).records;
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
    while (history.records.size() > MAX_READ_HISTORY)
        history.records.removeLast();
    return write_list(READ_HISTORY_KEY, history);
}

QList<ReadRecord> reading_records() {
    std::lock_guard lock(settings_lock());
    return read_list<ReadRecord>(READ_HISTORY_KEY).records;
}

Status remove_reading(const ReadRecord& record) {
    return remove_first_equal(READ_HISTORY_KEY, record);
}
