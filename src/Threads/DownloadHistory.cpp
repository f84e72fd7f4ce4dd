#include "Threads/DownloadHistory.h"

#include "Util/Constants.h"
#include "com/Settings.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr int FINISHED_AT = 6; // field 7 of a DownloadRecord
}

Status append_download_record(const DownloadRecord& record) {
    std::lock_guard lock(settings_lock());
    SettingsStore& store = settings();
    SettingsRows rows = store.rows(DOWNLOAD_HISTORY_KEY);
    rows.append(record.to_row());
    // Stable: a row of the same second as older rows goes behind them.
    std::stable_sort(rows.begin(), rows.end(), [](const SettingsRow& left, const SettingsRow& right) {
        return left.value(FINISHED_AT).toString() > right.value(FINISHED_AT).toString();
    });
    if (rows.size() > MAX_DOWNLOAD_HISTORY)
        rows.removeLast();
    store.set_rows(DOWNLOAD_HISTORY_KEY, rows);
    return store.sync();
}
