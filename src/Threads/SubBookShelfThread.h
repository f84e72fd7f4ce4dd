#pragma once

// One bookshelf cover worker: takes entries from the shared cover queue until the queue is empty or it is told to
// stop, fetches each cover and hands [row, cover bytes] on. A cover that cannot be fetched is logged and skipped.
// Runs on a thread of its own with its own HTTP client.

#include "Adapter/Http.h"
#include "Threads/CoverQueue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

class SubBookShelfThread {
public:
    using CoverSink = std::function<void(int row, const QByteArray& cover)>;
    using StopCheck = std::function<bool()>;

    // name: "Thread_<number>"; img_data_signal: where fetched covers go (called on the worker's thread);
    // stopped: checked before each entry.
    SubBookShelfThread(const QString& name, CoverQueue& queue, CoverSink img_data_signal, StopCheck stopped);
    ~SubBookShelfThread();
    SubBookShelfThread(const SubBookShelfThread&) = delete;
    SubBookShelfThread& operator=(const SubBookShelfThread&) = delete;

    void start();
    // Waits until the worker has ended.
    void join();

    // The request headers of a cover.
    static HeaderSet cover_headers();
    static constexpr int COVER_TIMEOUT_SECONDS = 10;

private:
    void run();
    Result<QByteArray> fetch(HttpClient& client, const QString& cover_url) const;

    QString name_;
    CoverQueue& queue_;
    CoverSink img_data_signal_;
    StopCheck stopped_;
    std::thread thread_;
};
