/*
 * Measures chapters per second from the first noted count and derives the remaining time from it.
 */
#include "Threads/ChapterPace.h"

namespace {
constexpr qint64 kFirstMeasureMs = 1000;
}

void ChapterPace::note(int done) {
    if (!timer_.isValid()) {
        // Chapters finished by the first report are the baseline: going from 3 to 13 in 2 seconds
        // gives 5 per second.
        timer_.start();
        first_done_ = done;
    }
    done_ = done;
}

std::optional<double> ChapterPace::per_second() const {
    if (!timer_.isValid() || timer_.elapsed() < kFirstMeasureMs)
        return std::nullopt;
    return (done_ - first_done_) * 1000.0 / static_cast<double>(timer_.elapsed());
}

std::optional<int> ChapterPace::seconds_left(int total) const {
    const std::optional<double> speed = per_second();
    if (!speed || *speed <= 0)
        return std::nullopt;
    // Adding 0.5 rounds to the nearest second: 20 chapters at 8 per second are 2.5, shown as 3.
    return static_cast<int>((total - done_) / *speed + 0.5);
}

QString ChapterPace::words(int total) const {
    const std::optional<double> speed = per_second();
    const std::optional<int> left = seconds_left(total);
    if (!speed || !left)
        return QString();
    return QStringLiteral("%1 章/秒，剩余约 %2 秒").arg(*speed, 0, 'f', 1).arg(*left);
}
