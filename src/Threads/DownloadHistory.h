#pragma once

// The download history: the finished downloads, newest first, at most MAX_DOWNLOAD_HISTORY rows. Every change reads,
// changes, writes and syncs the list as one step under the settings lock, so download tasks and the history window
// writing at the same moment lose no row. A stored row that cannot be read as a record is skipped with a log line
// and kept in the file as it is, behind the readable rows.

#include "Util/Result.h"
#include "com/Records.h"

#include <QList>
#include <QString>

// The settings key of the download history.
inline const QString DOWNLOAD_HISTORY_KEY = QStringLiteral("history/download");

// Adds one finished download: appended, sorted newest first (stable, so a row of the same second as older rows goes
// behind them), the oldest row dropped beyond the cap. Fails when the configuration file cannot be written (the row
// stays in memory).
Status append_download_record(const DownloadRecord& record);
// The readable rows in stored order.
QList<DownloadRecord> download_records();
// Removes the first entry equal to the record (all seven fields). The downloaded file stays on disk.
Status remove_download(const DownloadRecord& record);
