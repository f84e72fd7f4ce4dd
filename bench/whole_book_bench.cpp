// A whole book chapter by chapter from a loopback reading site, through the chapter store:
// 1. speed: 2,000 chapters answered after 20 ms each, pauses off; the total against the bound the politeness setting
//    allows (chapters x 20 ms / requests in flight). Goal: within 1.25x.
// 2. memory: 10,000 chapters of about 9 KB; the peak memory growth of the whole run (list, fetch, file written from
//    the store). Goal: under 40 MB.
// 3. resume: a stop at half, then a second run; the second run's requests against the chapters missing. Goal: equal.

#include "Store/ChapterStore.h"
#include "Threads/WholeBookDownload.h"
#include "Util/Util.h"
#include "support/LoopbackBook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

using test_support::LoopbackBook;

// A "Name:   123 kB" line of /proc/self/status, in kB.
long status_kb(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Takes what follows the name up to the first space: with "VmRSS:", a line "VmRSS:   5120
        // kB" gives 5120. The name must include its colon.
        if (line.startsWith(name))
            return line.mid(static_cast<int>(std::strlen(name))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resets the peak so VmHWM measures from now.
void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If this can't be opened the peak stays as it was, and VmHWM then still includes what earlier
    // goals used.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Run {
    WholeBookResult result;
    double seconds = 0;
};

// Runs one download into the given store and times only the run itself, not the setup. The stop
// flag is passed by reference, so the progress callback can raise it while the run is under way.
Run whole_book(LoopbackBook& site, ChapterStore& store, const QString& folder, int per_host,
               const std::atomic<bool>& stop, const BookFetcher::ProgressSink& progress = {}) {
    FetchSettings chosen;
    chosen.requests_per_host = per_host;
    chosen.pauses = false;
    const std::unique_ptr<SourceAdapter> lister = site.adapter();
    // The lister is one adapter of its own, while the lambda makes a new one at each call. It
    // holds the site by reference, so the site must outlive the download.
    WholeBookDownload download(
        store, *lister, [&site] { return site.adapter(); }, chosen);
    const WholeBookPlan plan{site.book(), {}, false, folder + QStringLiteral("/book.txt")};
    QElapsedTimer timer;
    timer.start();
    Run run;
    run.result = download.run(plan, stop, progress);
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return run;
}

// Ends the process with status 1 when the store can't be opened, so callers use the pointer
// unchecked.
std::unique_ptr<ChapterStore> fresh_store(const QTemporaryDir& folder, const QString& name) {
    Result<std::unique_ptr<ChapterStore>> store = ChapterStore::open(folder.filePath(name));
    if (!store) {
        std::printf("store: %s\n", qPrintable(store.error()));
        std::exit(1);
    }
    return std::move(store).value();
}

bool speed() {
    constexpr int kChapters = 2000;
    constexpr int kDelayMs = 20;
    bool met = true;
    // Each pass gets its own folder, site and store; with a shared store the second pass would
    // find its chapters already saved.
    for (int per_host : {2, 4}) {
        QTemporaryDir folder;
        LoopbackBook site(kChapters, kDelayMs);
        auto store = fresh_store(folder, QStringLiteral("speed.sqlite"));
        const std::atomic<bool> stop{false};
        const Run run = whole_book(site, *store, folder.path(), per_host, stop);
        // 2,000 x 20 ms is 40 s of waiting: 20 s with 2 in flight, 10 s with 4. The goal of 1.25
        // therefore allows 25 s and 12.5 s.
        const double bound = kChapters * kDelayMs / 1000.0 / per_host;
        const double ratio = run.seconds / bound;
        std::printf("speed: %d chapters x %d ms, %d in flight: %.2f s, bound %.2f s, ratio %.3f (goal <= 1.25), "
                    "most in flight at the server %d, saved %d\n",
                    kChapters, kDelayMs, per_host, run.seconds, bound, ratio, site.server().most_in_flight(),
                    run.result.fetched.saved);
        // The server's own count is checked too, as a run could otherwise beat the bound by
        // sending more requests at once than the setting allows.
        met = met && ratio <= 1.25 && run.result.ok && site.server().most_in_flight() <= per_host;
    }
    return met;
}

bool memory() {
    constexpr int kChapters = 10000;
    QTemporaryDir folder;
    LoopbackBook site(kChapters, 0, 430); // about 3,000 characters, 9 KB of UTF-8 each
    auto store = fresh_store(folder, QStringLiteral("memory.sqlite"));
    // Comes after the site and store are set up, so their memory is part of the baseline and not
    // of the growth.
    reset_peak();
    const long before = status_kb("VmRSS:");
    const std::atomic<bool> stop{false};
    const Run run = whole_book(site, *store, folder.path(), 2, stop);
    const long peak = status_kb("VmHWM:");
    const double growth_mb = (peak - before) / 1024.0;
    const double file_mb = static_cast<double>(run.result.size) / 1048576.0;
    std::printf("memory: %d chapters, book file %.1f MB, %.2f s; peak growth %.1f MB (goal < 40 MB)\n", kChapters,
                file_mb, run.seconds, growth_mb);
    return run.result.ok && growth_mb < 40;
}

bool resume() {
    constexpr int kChapters = 2000;
    QTemporaryDir folder;
    LoopbackBook site(kChapters, 1);
    auto store = fresh_store(folder, QStringLiteral("resume.sqlite"));
    std::atomic<bool> stop{false};
    // Raises the flag once 1,000 of the 2,000 chapters are done.
    const Run first = whole_book(site, *store, folder.path(), 2, stop, [&stop](const FetchProgress& progress) {
        if (progress.done >= kChapters / 2)
            stop = true;
    });
    const StoredBook book = *store->book(site.book().source, site.book().book_url);
    // Counted from the store itself, since the number saved may differ from the number requested
    // when the run stops.
    const int saved = static_cast<int>(store->saved_links(book.id)->size());
    const int first_requests = site.chapter_requests();
    site.server().clear_requests();
    // Still true from the first run; left so, it would stop the second one too.
    stop = false;
    const Run second = whole_book(site, *store, folder.path(), 2, stop);
    const int second_requests = site.chapter_requests();
    // With 1,001 saved, for instance, 999 are missing and the second run must make exactly 999
    // requests: more means chapters fetched again, fewer means some left out.
    const int missing = kChapters - saved;
    std::printf("resume: stopped after %d requests with %d saved; the second run made %d requests for %d missing "
                "chapters (goal: equal), book complete: %s\n",
                first_requests, saved, second_requests, missing,
                second.result.report.complete() && second.result.report.fetched == kChapters ? "yes" : "no");
    // The first run must really have been stopped, or there would be nothing to resume.
    return first.result.stopped && second_requests == missing && second.result.ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    set_sleeper([](int) {});
    // Each result is kept before they are combined, so a missed goal doesn't keep the later ones
    // from running.
    const bool speed_met = speed();
    const bool memory_met = memory();
    const bool resume_met = resume();
    std::printf("goals: speed %s, memory %s, resume %s\n", speed_met ? "met" : "missed", memory_met ? "met" : "missed",
                resume_met ? "met" : "missed");
    return speed_met && memory_met && resume_met ? 0 : 1;
}
