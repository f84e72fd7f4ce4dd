/*
 * Writes log lines under one mutex that also guards the target and the observer, so lines from
 * several threads do not mix and neither can be swapped halfway through a line.
 */
#include "Util/Log.h"

#include <cstdio>
#include <mutex>

namespace {
// A standard mutex: thread-sanitizer sees it, unlike Qt 5's QMutex.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::FILE*& target() {
    static std::FILE* instance = stdout;
    return instance;
}
LogObserver& observer() {
    static LogObserver instance;
    return instance;
}
} // namespace

void log_line(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(log_mutex());
    if (target() != nullptr) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), target());
        std::fflush(target());
    }
    // The mutex is still held and is not recursive: an observer must not log or call the setters.
    if (observer())
        observer()(text);
}

void set_log_observer(LogObserver new_observer) {
    std::lock_guard<std::mutex> lock(log_mutex());
    observer() = std::move(new_observer);
}

void set_log_target(std::FILE* new_target) {
    std::lock_guard<std::mutex> lock(log_mutex());
    // The previous stream is not closed here.
    target() = new_target;
}
