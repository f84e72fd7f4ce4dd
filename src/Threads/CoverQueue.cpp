/*
 * Hands out cover jobs from the front under one lock, so two workers cannot take the same job.
 */
#include "Threads/CoverQueue.h"

CoverQueue::CoverQueue(const QList<CoverJob>& jobs) : jobs_(jobs.begin(), jobs.end()) {}

std::optional<CoverJob> CoverQueue::take() {
    std::lock_guard lock(mutex_);
    if (jobs_.empty())
        return std::nullopt;
    CoverJob next = std::move(jobs_.front());
    jobs_.pop_front();
    return next;
}

int CoverQueue::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(jobs_.size());
}
