#pragma once

// Helpers for tests of threaded code: a gate that holds threads until enough of them (or the test) open it, and an
// event-loop spin that waits for queued signals.

#include <condition_variable>
#include <functional>
#include <mutex>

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

} // namespace test_support
