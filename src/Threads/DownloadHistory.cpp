/*
 * Keeps the download history in the settings, with adding done as one locked read, change and
 * write.
 */
#include "Threads/DownloadHistory.h"

#include "Util/Constants.h"
#include "com/Settings.h"
#include "com/StoredList.h"

#include <mutex>

Status append_download_record(const DownloadRecord& record) {
    std::lock_guard lock(settings_lock());
    StoredList<DownloadRecord> history = read_list<DownloadRecord>(DOWNLOAD_HISTORY_KEY);
    history.records.append(record);
    sort_newest_first(history.records, &DownloadRecord::finished_at);
    // Sorting comes first so that the last row is the oldest. One row was added, so dropping one
    // keeps a full list at the cap.
    if (history.records.size() > MAX_DOWNLOAD_HISTORY)
        history.records.removeLast();
    return write_list(DOWNLOAD_HISTORY_KEY, history);
}

QList<DownloadRecord> download_records() {
    return stored_records<DownloadRecord>(DOWNLOAD_HISTORY_KEY);
}

Status remove_download(const DownloadRecord& record) {
    return remove_first_equal(DOWNLOAD_HISTORY_KEY, record);
}
