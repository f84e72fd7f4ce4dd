#include "Threads/BookShelfThread.h"

#include "Threads/SubBookShelfThread.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "com/AppState.h"

#include <memory>
#include <vector>

BookShelfThread::BookShelfThread(const QList<CoverEntry>& queue, QObject* parent) : QThread(parent), queue_(queue) {}

BookShelfThread::~BookShelfThread() {
    stop();
    wait();
    fence_.pass();
}

int BookShelfThread::worker_count(int covers) {
    return (covers + MAX_BOOK_THREAD - 1) / MAX_BOOK_THREAD;
}

void BookShelfThread::stop() {
    stop_ = true;
}

bool BookShelfThread::stopped() const {
    return stop_ || get_thread_safe_value();
}

void BookShelfThread::run() {
    const auto running = fence_.hold();
    const auto send = [this](int row, const QByteArray& cover) { Q_EMIT img_data_signal(row, cover); };
    const auto check = [this] { return stopped(); };
    std::vector<std::unique_ptr<SubBookShelfThread>> workers;
    const int count = worker_count(queue_.size());
    for (int number = 0; number < count; ++number)
        workers.push_back(
            std::make_unique<SubBookShelfThread>(QStringLiteral("Thread_%1").arg(number), queue_, send, check));
    for (const auto& worker : workers)
        worker->start();
    // Joined, not left behind: a worker never outlives the queue it takes from. Each ends within one cover's
    // time-out of a stop.
    for (const auto& worker : workers)
        worker->join();
    log_line(QStringLiteral("<---异步线程加载图片完毕"));
}
