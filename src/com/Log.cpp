/*
 * Writes each log line to standard output as UTF-8, flushes it and passes the text to an observer
 * if one is set, all under one mutex so lines do not mix.
 */
#include "com/Log.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex& log_mutex() {
    static QMutex mutex;
    return mutex;
}
LogObserver& observer() {
    static LogObserver instance;
    return instance;
}
} // namespace

void log_line(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    QMutexLocker lock(&log_mutex());
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    // The observer runs with the mutex held, so it must not call log_line or set_log_observer.
    if (observer())
        observer()(text);
}

void set_log_observer(LogObserver new_observer) {
    QMutexLocker lock(&log_mutex());
    observer() = std::move(new_observer);
}
