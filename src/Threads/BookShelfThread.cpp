/*
 * Turns shelf entries into cover requests and has a small pool of workers fetch them. The requests
 * are made in the constructor, on the thread that creates the task, and put into the queue; run()
 * then starts the workers, which take jobs from that queue and hand pictures back through a
 * signal. Either the task's own stop flag or the process-wide one ends the work, and run() joins
 * its workers before it returns.
 */
#include "Threads/BookShelfThread.h"

#include "Sources/Registry.h"
#include "Threads/EscapedError.h"
#include "Threads/SubBookShelfThread.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "com/AppState.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// One adapter per source of the shelf, made once; nullptr for a source the program does not have.
class CoverRules {
public:
    // A blank address gives no request, a known source's adapter makes its own, and only a source
    // without an adapter gets the plain request.
    std::optional<CoverRequest> request(const CoverEntry& entry) {
        if (entry.cover_url.trimmed().isEmpty())
            return std::nullopt;
        if (SourceAdapter* adapter = adapter_of(entry.family, entry.source))
            return adapter->cover_request(entry.cover_url, entry.book_url);
        CoverRequest plain;
        plain.request.url = entry.cover_url.trimmed();
        plain.request.headers = SubBookShelfThread::cover_headers();
        plain.request.timeout_seconds = SubBookShelfThread::COVER_TIMEOUT_SECONDS;
        return plain;
    }

private:
    SourceAdapter* adapter_of(const QString& family, const QString& source) {
        const auto key = std::make_pair(family, source);
        auto found = adapters_.find(key);
        if (found == adapters_.end()) {
            std::unique_ptr<SourceAdapter> adapter;
            try {
                adapter = make_adapter(family, WEBSITES(source));
            } catch (...) {
                log_line(QStringLiteral("<---封面地址无法确定：%1").arg(escaped_error_text(std::current_exception())));
            }
            if (adapter)
                adapter->limit_waits(SubBookShelfThread::COVER_TIMEOUT_SECONDS);
            // A null adapter is stored too, so a source that cannot be made is tried and logged
            // once, not for each of its covers.
            found = adapters_.emplace(key, std::move(adapter)).first;
        }
        return found->second.get();
    }

    std::map<std::pair<QString, QString>, std::unique_ptr<SourceAdapter>> adapters_;
};

} // namespace

BookShelfThread::BookShelfThread(const QList<CoverEntry>& entries, QObject* parent)
    : QThread(parent), queue_(cover_jobs(entries)) {}

BookShelfThread::~BookShelfThread() {
    // The stop has to come before the wait, which would otherwise last until the whole queue was
    // fetched. The members that run() uses are destroyed only after this body.
    stop();
    wait();
    fence_.pass();
}

int BookShelfThread::worker_count(int covers) {
    // Adding one less than the divisor rounds the division up: with a divisor of 10, 11 covers
    // give 2 workers and 0 covers give none.
    return qMin((covers + MAX_BOOK_THREAD - 1) / MAX_BOOK_THREAD, MAX_COVER_WORKERS);
}

QList<CoverJob> BookShelfThread::cover_jobs(const QList<CoverEntry>& entries) {
    CoverRules rules;
    QList<CoverJob> jobs;
    jobs.reserve(entries.size());
    for (const CoverEntry& entry : entries) {
        // An entry without a request still gets a job with an empty one, so there is one job per
        // entry, in the same order.
        CoverJob job{entry.row, {}};
        if (std::optional<CoverRequest> cover = rules.request(entry))
            job.cover = std::move(*cover);
        jobs.append(std::move(job));
    }
    return jobs;
}

void BookShelfThread::stop() {
    stop_ = true;
}

bool BookShelfThread::stopped() const {
    return stop_ || get_thread_safe_value();
}

void BookShelfThread::run() {
    const auto running = fence_.hold();
    const auto send = [this](int row, const QImage& cover) { Q_EMIT img_data_signal(row, cover); };
    const auto check = [this] { return stopped(); };
    std::vector<std::unique_ptr<SubBookShelfThread>> workers;
    // The count is taken before a worker runs, while the queue still holds all its jobs.
    const int count = worker_count(queue_.size());
    for (int number = 0; number < count; ++number) {
        auto worker =
            std::make_unique<SubBookShelfThread>(QStringLiteral("Thread_%1").arg(number), queue_, send, check);
        const Status started = worker->start();
        if (!started) {
            // The system makes no more threads now: the workers that run take the whole queue.
            log_line(QStringLiteral("<---封面线程无法启动：%1").arg(started.error()));
            // If even the first worker cannot start, the run ends with the queue untouched.
            break;
        }
        workers.push_back(std::move(worker));
    }
    started_ = static_cast<int>(workers.size());
    // Joined, not left behind: a worker never outlives the queue it takes from. Each ends within one cover's
    // time-out of a stop.
    for (const auto& worker : workers)
        worker->join();
    log_line(QStringLiteral("<---异步线程加载图片完毕"));
}
