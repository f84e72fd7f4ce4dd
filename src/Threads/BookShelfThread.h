#pragma once

// Fetches the bookshelf's covers in the background: a fixed pool of SubBookShelfThread workers (one for every
// MAX_BOOK_THREAD queued covers begun, at most MAX_COVER_WORKERS) over one shared queue, so a shelf of any length
// makes a few threads and a few requests at a time. Each cover is asked for as its source's cover rule says (the
// whole address, the site's Referer and Host), made on the window thread when the task is made. The workers end
// when the queue is empty, when the process-wide shelf flag is set (a bookshelf window closed) or when this task
// is stopped (its window filled its table again); this task waits for all of them, so nothing of it outlives its
// run. A worker the system cannot start is logged, and the others do the work.

#include "Threads/CoverQueue.h"
#include "Threads/RunFence.h"

#include <QImage>
#include <QList>
#include <QThread>

#include <atomic>

class BookShelfThread : public QThread {
    Q_OBJECT
public:
    static constexpr int MAX_COVER_WORKERS = 4;

    // Made on the window thread: the entries' sources are looked up there.
    explicit BookShelfThread(const QList<CoverEntry>& entries, QObject* parent = nullptr);
    ~BookShelfThread() override;

    // min(ceil(covers / MAX_BOOK_THREAD), MAX_COVER_WORKERS).
    static int worker_count(int covers);
    // The requests of the entries: through each source's cover rule; an entry whose source is not known asks for
    // its address as it stands, with the shelf's own headers.
    static QList<CoverJob> cover_jobs(const QList<CoverEntry>& entries);
    // The workers take no further cover. Any thread.
    void stop();
    // The workers this run started (for the record).
    int started_workers() const { return started_; }

Q_SIGNALS:
    // One cover, decoded at the shelf's size: the record's place in the shelf list and the picture. Sent from the
    // workers' threads; receivers on the window thread get it queued.
    void img_data_signal(int row, const QImage& cover);

protected:
    void run() override;

private:
    bool stopped() const;

    CoverQueue queue_;
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    RunFence fence_;
};
