#pragma once

#include "Util/Result.h"
#include "com/Records.h"

#include <QString>

// The settings key of the download history.
inline const QString DOWNLOAD_HISTORY_KEY = QStringLiteral("history/download");

// Adds one finished download to the download history, newest first, at most MAX_DOWNLOAD_HISTORY rows. The whole
// read, append, sort, trim, write and sync happens under the settings lock, so download tasks finishing at the same
// time never lose each other's rows. Fails when the configuration file cannot be written (the row stays in memory).
Status append_download_record(const DownloadRecord& record);
