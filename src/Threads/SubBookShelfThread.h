#pragma once

// One bookshelf cover worker: takes jobs from the shared cover queue until the queue is empty or it is told to
// stop, fetches each cover, decodes it at the size the shelf shows (decode_picture's bounds) and hands [row,
// picture] on. A cover that cannot be fetched or shown is logged and skipped. Runs on a thread of its own with its
// own HTTP client.

#include "Adapter/Http.h"
#include "Threads/CoverQueue.h"
#include "Util/Result.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <thread>

class SubBookShelfThread {
public:
    using CoverSink = std::function<void(int row, const QImage& cover)>;
    using StopCheck = std::function<bool()>;

    // name: "Thread_<number>"; img_data_signal: where covers go (called on the worker's thread); stopped: checked
    // before each job.
    SubBookShelfThread(const QString& name, CoverQueue& queue, CoverSink img_data_signal, StopCheck stopped);
    ~SubBookShelfThread();
    SubBookShelfThread(const SubBookShelfThread&) = delete;
    SubBookShelfThread& operator=(const SubBookShelfThread&) = delete;

    // Starts the worker's thread; a failure when the system makes no more threads.
    Status start();
    // Waits until the worker has ended.
    void join();

    // The request headers of a cover whose source is not known.
    static HeaderSet cover_headers();
    static constexpr int COVER_TIMEOUT_SECONDS = 10;
    // The size the shelf shows a cover at; covers are kept at most this large.
    static inline const QSize COVER_SIZE{150, 180};

private:
    void run();
    Result<QImage> fetch(HttpClient& client, const CoverRequest& cover) const;

    QString name_;
    CoverQueue& queue_;
    CoverSink img_data_signal_;
    StopCheck stopped_;
    std::thread thread_;
};
