#pragma once

// Helpers for tests of threaded code: a gate that holds threads until enough of them (or the test) open it, an
// event-loop spin that waits for queued signals, and a recorder of a task's signal as a window receives it.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

namespace test_support {

// Threads wait at the gate until `count` of them have arrived (0: never) or open() is called; a wait gives up after
// timeout_ms so a broken test cannot hang (arrive_and_wait then answers false).
class Gate {
public:
    explicit Gate(int count = 0, int timeout_ms = 10000) : missing_(count), timeout_ms_(timeout_ms) {}
    bool arrive_and_wait();
    void open();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int missing_;
    int timeout_ms_;
    bool open_ = false;
};

// Runs this thread's event loop, deferred deletions included, until done() holds or timeout_ms has passed;
// answers done().
bool spin_until(const std::function<bool()>& done, int timeout_ms = 20000);

// Records each emission of a one-argument signal on the test's thread through a queued connection, the way a window
// hears a task. QSignalSpy connects directly, so a signal emitted on the task's own thread races the spy's wait().
template <typename Sender, typename Arg> class QueuedRecorder {
public:
    using Value = std::decay_t<Arg>;

    QueuedRecorder(const Sender* sender, void (Sender::*signal)(Arg)) {
        QObject::connect(
            sender, signal, &receiver_, [this](Arg value) { values_.push_back(value); }, Qt::QueuedConnection);
    }
    // Runs the event loop until the signal has arrived `count` times in all; false after timeout_ms.
    bool wait(size_t count = 1, int timeout_ms = 20000) {
        return spin_until([this, count] { return values_.size() >= count; }, timeout_ms);
    }
    const std::vector<Value>& values() const { return values_; }

private:
    QObject receiver_;
    std::vector<Value> values_;
};

} // namespace test_support
