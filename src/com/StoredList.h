#pragma once

// One stored list of records (the bookshelf, the reading and the download history) as read from the settings
// store: the rows that read as records, and those that do not. An unreadable row (a value missing, a wrong type, a
// hand-edited file) is skipped with a log line and written back as it was, behind the readable rows, so no change
// of the list ever loses it. Callers hold the settings lock from the read to the sync.

#include "Util/Log.h"
#include "Util/Result.h"
#include "com/Settings.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <mutex>
#include <optional>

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

// The readable records of a list, in stored order.
template <typename Record> QList<Record> stored_records(const QString& key) {
    std::lock_guard lock(settings_lock());
    return read_list<Record>(key).records;
}

// Newest first by a time text of the form "%Y-%m-%d %H:%M:%S", whose text order is its order in time. Stable, so
// entries of the same second keep their order.
template <typename Record, typename Time> void sort_newest_first(QList<Record>& records, Time time) {
    std::stable_sort(records.begin(), records.end(),
                     [time](const Record& left, const Record& right) { return left.*time > right.*time; });
}

// Reads the list afresh and removes the first record equal to this one (all fields), as one step.
template <typename Record> Status remove_first_equal(const QString& key, const Record& record) {
    std::lock_guard lock(settings_lock());
    StoredList<Record> list = read_list<Record>(key);
    list.records.removeOne(record);
    return write_list(key, list);
}
