/*
 * Downloads a list of chapters with several threads and saves each result in the chapter store.
 * Each worker draws the next index from a shared counter, asks its own adapter for the chapter,
 * and lets the verdict on the answer decide between saving, recording a failure and waiting for
 * another try. The counts, the outcome and the store's failure text are shared under one mutex,
 * while the stop flags and the index are atomics. A failed write to the store halts all workers,
 * and the fetch then returns that failure instead of its counts.
 */
#include "Threads/BookFetcher.h"

#include "Store/ChapterText.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMostRequestsPerHost = 8;
// Back-offs are slept in slices this long, so a stop is seen within a second.
constexpr int kSliceMs = 1000;

// What one request for a chapter gave.
struct ChapterAnswer {
    int status = 0;
    QString retry_after;
    std::optional<QString> markup; // the reader markup when the page was read
    QString failure;
};

enum class Verdict { Save, Again, Fail };

// Status 0 is what an answer starts with, so a request that got no HTTP status counts as busy and
// is tried again.
bool site_is_busy(int status) {
    return status == 0 || status == 429 || status == 502 || status == 503 || status == 504;
}

} // namespace

FetchSettings FetchSettings::from_settings() {
    FetchSettings chosen;
    bool ok = false;
    const int per_host = settings().value(REQUESTS_PER_HOST_KEY).toInt(&ok);
    // A missing or unreadable setting keeps the default; a readable one is forced into range, so 0
    // becomes 1 and 20 becomes 8.
    if (ok)
        chosen.requests_per_host = std::clamp(per_host, 1, kMostRequestsPerHost);
    return chosen;
}

std::optional<int> retry_after_ms(const QString& value, const QDateTime& now) {
    const QString text = value.trimmed();
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // Capping at one day before the cast keeps the result at 86,400,000 ms or less, which fits an
    // int. A negative number counts as no usable value.
    if (ok)
        return seconds < 0 ? std::nullopt
                           : std::optional<int>(static_cast<int>(std::min<qint64>(seconds, 86400) * 1000));
    // The format has no zone field, so the last word is cut off first: "Wed, 21 Oct 2015 07:28:00
    // GMT" is parsed up to "07:28:00". The C locale reads the English day and month names whatever
    // the user's language.
    const QDateTime when = QLocale::c().toDateTime(text.left(text.lastIndexOf(QLatin1Char(' '))),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!when.isValid() || !text.endsWith(QLatin1String("GMT")))
        return std::nullopt;
    // The parsed digits are local time so far; setting the spec relabels them as UTC without
    // shifting the clock. A date already past gives 0.
    QDateTime utc = when;
    utc.setTimeSpec(Qt::UTC);
    return static_cast<int>(std::clamp<qint64>(now.toUTC().msecsTo(utc), 0, 86400 * 1000));
}

// One fetch: the shared queue of chapters, the workers and their counts.
class BookFetcher::Run {
public:
    Run(BookFetcher& fetcher, const QList<StoredEntry>& wanted, const std::atomic<bool>& stop,
        const ProgressSink& progress)
        : fetcher_(fetcher), wanted_(wanted), stop_(stop), progress_(progress) {
        counts_.total = static_cast<int>(wanted.size());
    }

    Result<FetchOutcome> go() {
        const int workers = std::max(1, std::min<int>(fetcher_.settings_.requests_per_host, wanted_.size()));
        // All adapters are made before the first thread starts, so the early return leaves no
        // running thread behind. The threads hold references to the vector's elements, so it must
        // not change until they are joined.
        std::vector<std::unique_ptr<SourceAdapter>> adapters;
        for (int i = 0; i < workers; ++i) {
            adapters.push_back(fetcher_.make_adapter_());
            if (!adapters.back())
                return Failure{QStringLiteral("无法创建书源")};
        }
        std::vector<std::thread> threads;
        for (auto& adapter : adapters)
            threads.emplace_back([this, &adapter] { work(*adapter); });
        for (std::thread& thread : threads)
            thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!store_failure_.isEmpty())
            return Failure{store_failure_};
        outcome_.stopped = stopped();
        return outcome_;
    }

private:
    bool stopped() const { return stop_.load() || halted_.load(); }

    // Sleeps through the sleeper in slices, watching the stop flag; false when a stop came.
    bool pause(int milliseconds) {
        while (milliseconds > 0) {
            if (stopped())
                return false;
            // A wait of 2500 ms is slept as 1000, 1000 and 500, with the stop flags read before
            // each slice.
            const int slice = std::min(milliseconds, kSliceMs);
            pause_exactly(slice);
            milliseconds -= slice;
        }
        return !stopped();
    }

    void work(SourceAdapter& adapter) {
        for (;;) {
            if (stopped())
                return;
            // The atomic step gives each index to exactly one worker. An index past the end just
            // ends the worker that drew it.
            const int index = next_.fetch_add(1);
            if (index >= wanted_.size())
                return;
            fetch_one(adapter, wanted_[index]);
            if (fetcher_.settings_.pauses && !stopped())
                wait_some_time();
        }
    }

    ChapterAnswer ask(SourceAdapter& adapter, const StoredEntry& entry) {
        {
            // The lock covers the count alone; held during the request, it would let only one
            // worker download at a time.
            std::lock_guard<std::mutex> lock(mutex_);
            ++outcome_.requests;
        }
        const std::optional<Result<ChapterPage>> page =
            adapter.read_content(ChapterRef{adapter.class_name(), entry.href, entry.title});
        // The note must be read before this adapter is asked for anything else, as it tells of the
        // latest answer.
        const SourceAdapter::AnswerNote note = adapter.last_answer();
        ChapterAnswer answer{note.status, note.retry_after, std::nullopt, QString()};
        if (!page)
            answer.failure = QStringLiteral("此书源不能逐章阅读");
        else if (!*page)
            answer.failure = page->error();
        else
            answer.markup = (*page)->text;
        return answer;
    }

    Verdict verdict_of(const ChapterAnswer& answer, const QString& text, int attempt) const {
        // With 4 attempts, a tiny text is asked for again after tries 1 to 3 and saved as it is
        // after try 4, since a chapter may really be that short.
        const bool last_try = attempt >= fetcher_.settings_.attempts;
        if (answer.markup) {
            const bool throttled = text.trimmed().size() < fetcher_.settings_.tiny_chapter;
            return throttled && !last_try ? Verdict::Again : Verdict::Save;
        }
        // This compares with the very words ask() sets when the adapter gives no page, so both
        // places must change together. Such a source fails at the first try, as repeating would
        // not help.
        if (answer.failure == QStringLiteral("此书源不能逐章阅读"))
            return Verdict::Fail;
        // A page that answered but could not be read may be a site's "too fast" page: it gets the same tries.
        const bool worth_again = site_is_busy(answer.status) || answer.status == 200;
        return worth_again && !last_try ? Verdict::Again : Verdict::Fail;
    }

    int backoff_ms(int attempt, const ChapterAnswer& answer) const {
        const FetchSettings& chosen = fetcher_.settings_;
        // From 2000 ms the waits grow to 4000 and 8000 after the second and third try. The 64-bit
        // value and the shift limit of 20 keep the doubling from overflowing before the cap
        // applies.
        const qint64 grown = static_cast<qint64>(chosen.first_backoff_ms) << std::min(attempt - 1, 20);
        qint64 wait = std::min<qint64>(grown, chosen.longest_backoff_ms);
        // Retry-After can lengthen the wait but not shorten it: 30 seconds replaces a back-off of
        // 2, 1 second does not, and 600 seconds is cut to the longest back-off.
        if (const std::optional<int> asked = retry_after_ms(answer.retry_after, QDateTime::currentDateTimeUtc()))
            wait = std::max<qint64>(wait, std::min(*asked, chosen.longest_backoff_ms));
        return static_cast<int>(wait);
    }

    void fetch_one(SourceAdapter& adapter, const StoredEntry& entry) {
        for (int attempt = 1;; ++attempt) {
            const ChapterAnswer answer = ask(adapter, entry);
            const QString text = answer.markup ? saved_text_of_markup(*answer.markup) : QString();
            switch (verdict_of(answer, text, attempt)) {
            case Verdict::Save:
                return finish(
                    entry,
                    fetcher_.store_.save_chapter(fetcher_.book_.id, entry.href, text, *answer.markup, answer.status),
                    false);
            case Verdict::Fail:
                log_line(QStringLiteral("<---下载%1失败：%2").arg(entry.title, failure_words(answer)));
                return finish(
                    entry,
                    fetcher_.store_.save_failure(fetcher_.book_.id, entry.href, answer.status, failure_words(answer)),
                    true);
            case Verdict::Again: {
                const int wait = backoff_ms(attempt, answer);
                log_line(QStringLiteral("<---%1第%2次请求未成功（%3），%4秒后重试")
                             .arg(entry.title)
                             .arg(attempt)
                             .arg(failure_words(answer))
                             .arg(wait / 1000.0));
                // A stop during the back-off leaves the chapter without a saved text or a new
                // failure record, and uncounted, so done can end below total.
                if (!pause(wait))
                    return;
                break;
            }
            }
        }
    }

    static QString failure_words(const ChapterAnswer& answer) {
        // When there is markup, only a text below the tiny limit gets here, as any other text is
        // saved without asking for words.
        if (answer.markup)
            return QStringLiteral("章节内容为空");
        if (answer.status != 0 && answer.status != 200)
            return QStringLiteral("status_code=%1").arg(answer.status);
        return answer.failure;
    }

    // The progress sink runs under the lock, which keeps its calls one at a time and the counts in
    // step; a slow sink therefore holds up the other workers. A chapter the store could not take
    // is not counted.
    void finish(const StoredEntry& entry, const Status& saved, bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!saved) {
            store_failure_ = QStringLiteral("无法保存%1：%2").arg(entry.title, saved.error());
            halted_ = true;
            return;
        }
        ++counts_.done;
        if (failed) {
            ++counts_.failed;
            ++outcome_.failed;
        } else {
            ++outcome_.saved;
        }
        if (progress_)
            progress_(counts_);
    }

    BookFetcher& fetcher_;
    const QList<StoredEntry>& wanted_;
    const std::atomic<bool>& stop_;
    const ProgressSink& progress_;
    std::atomic<int> next_{0};
    std::atomic<bool> halted_{false}; // the store failed: every worker ends
    std::mutex mutex_;
    FetchProgress counts_;
    FetchOutcome outcome_;
    QString store_failure_;
};

BookFetcher::BookFetcher(ChapterStore& store, StoredBook book, AdapterMaker make_adapter, FetchSettings settings)
    : store_(store), book_(std::move(book)), make_adapter_(std::move(make_adapter)), settings_(settings) {}

Result<FetchOutcome> BookFetcher::fetch(const QList<StoredEntry>& wanted, const std::atomic<bool>& stop,
                                        const ProgressSink& progress) {
    if (wanted.isEmpty())
        return FetchOutcome{};
    // Run keeps references to these arguments, which is sound because go() joins every worker
    // before it returns.
    Run run(*this, wanted, stop, progress);
    return run.go();
}
