#pragma once

// The bookshelf's cover queue: one entry per shelf row, shared by the cover workers, who take from it without
// waiting for more (the queue only shrinks once the workers run).

#include "Adapter/SourceAdapter.h"

#include <QList>
#include <QString>

#include <deque>
#include <mutex>
#include <optional>

// A shelf row's cover as the shelf knows it.
struct CoverEntry {
    int row = 0; // the record's place in the shelf list, from 0
    QString cover_url;
    QString source;   // the source's display name; its cover rule makes the request
    QString family;   // "DownSource" or "OnLineSource"
    QString book_url; // the book page the cover belongs to
};

// A cover as the workers ask for it: the request its source's cover rule makes (no address: nothing to fetch).
struct CoverJob {
    int row = 0;
    CoverRequest cover;
};

class CoverQueue {
public:
    explicit CoverQueue(const QList<CoverJob>& jobs = {});

    // The next job; nothing when the queue is empty.
    std::optional<CoverJob> take();
    int size() const;

private:
    mutable std::mutex mutex_;
    std::deque<CoverJob> jobs_;
};
