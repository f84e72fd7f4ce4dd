#pragma once

// The bookshelf's cover queue: one entry per shelf row, shared by the cover workers, who take from it without
// waiting for more (the queue only shrinks once the workers run).

#include <QList>
#include <QString>

#include <deque>
#include <mutex>
#include <optional>

struct CoverEntry {
    int row = 0; // the record's place in the shelf list, from 0
    QString cover_url;
};

class CoverQueue {
public:
    explicit CoverQueue(const QList<CoverEntry>& entries = {});

    // The next entry; nothing when the queue is empty.
    std::optional<CoverEntry> take();
    int size() const;

private:
    mutable std::mutex mutex_;
    std::deque<CoverEntry> entries_;
};
