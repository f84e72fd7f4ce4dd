#pragma once

// The pace of a chapter-by-chapter download, for its progress line: chapters per second since the first report, and
// the seconds left at that pace. Nothing is said until a second has passed, so the first chapters do not promise a
// speed the site will not keep.

#include <QElapsedTimer>
#include <QString>

#include <optional>

class ChapterPace {
public:
    void note(int done);
    std::optional<double> per_second() const;
    std::optional<int> seconds_left(int total) const;
    // "12.5 章/秒，剩余约 40 秒", or empty while the pace is unknown.
    QString words(int total) const;

private:
    QElapsedTimer timer_;
    int first_done_ = 0;
    int done_ = 0;
};
