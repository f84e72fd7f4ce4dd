#pragma once

// Fetches the bookshelf's covers in the background: one SubBookShelfThread worker for every MAX_BOOK_THREAD queued
// covers begun, all over one shared queue. The workers end when the queue is empty, when the process-wide shelf
// flag is set (a bookshelf window closed) or when this task is stopped (its window filled its table again); this
// task waits for all of them, so nothing of it outlives its run.

#include "Threads/CoverQueue.h"
#include "Threads/RunFence.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <atomic>

class BookShelfThread : public QThread {
    Q_OBJECT
public:
    explicit BookShelfThread(const QList<CoverEntry>& queue, QObject* parent = nullptr);
    ~BookShelfThread() override;

    // ceil(covers / MAX_BOOK_THREAD).
    static int worker_count(int covers);
    // The workers take no further cover. Any thread.
    void stop();

Q_SIGNALS:
    // One fetched cover: the record's place in the shelf list and the bytes as the site sent them. Sent from the
    // workers' threads; receivers on the window thread get it queued.
    void img_data_signal(int row, const QByteArray& cover);

protected:
    void run() override;

private:
    bool stopped() const;

    CoverQueue queue_;
    std::atomic<bool> stop_{false};
    RunFence fence_;
};
