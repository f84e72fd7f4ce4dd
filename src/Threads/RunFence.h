#pragma once

#include <mutex>

// Orders a task's destruction after everything its run did, in a way thread-sanitizer can see. QThread::wait()
// already guarantees the order, but through Qt's own mutex, which the sanitizer cannot see; without this a
// sanitizer build reports the destruction of what the run used as a race. The run holds the fence for its whole
// length; whoever destroys the task passes it after wait().
class RunFence {
public:
    [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mutex_); }
    void pass() { std::lock_guard<std::mutex> lock(mutex_); }

private:
    std::mutex mutex_;
};
