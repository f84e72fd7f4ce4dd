#include "Threads/CoverQueue.h"

CoverQueue::CoverQueue(const QList<CoverEntry>& entries) : entries_(entries.begin(), entries.end()) {}

std::optional<CoverEntry> CoverQueue::take() {
    std::lock_guard lock(mutex_);
    if (entries_.empty())
        return std::nullopt;
    CoverEntry next = std::move(entries_.front());
    entries_.pop_front();
    return next;
}

int CoverQueue::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(entries_.size());
}
