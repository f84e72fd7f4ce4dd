/*
 * Lets a test hold threads at a mutex-guarded gate, and pump Qt events on its own thread until a
 * condition holds.
 */
#include "support/ThreadTesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <chrono>

namespace test_support {

bool Gate::arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With a count of 2, the first arrival leaves 1 and waits; the second reaches 0 and opens. The
    // gate stays open, so later arrivals pass at once.
    if (missing_ > 0 && --missing_ == 0) {
        open_ = true;
        opened_.notify_all();
    }
    return opened_.wait_for(lock, std::chrono::milliseconds(timeout_ms_), [this] { return open_; });
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

bool spin_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A loop run by hand, outside exec(), leaves deleteLater() requests alone unless asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return done();
}

} // namespace test_support
