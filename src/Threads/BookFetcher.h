#pragma once

// Fetches the chapters of a book that the chapter store lacks, politely and in parallel: a fixed number of workers,
// each with an adapter of its own (so at most that many requests are in flight to the source's host), each pausing
// the source's own pause after a chapter; a chapter whose answer says the site is busy (429, 503, no answer in time)
// or looks throttled (an empty or tiny text where the list promises a chapter) is asked again after a growing
// back-off, at least as long as the site's Retry-After, up to a cap of attempts. Every chapter goes into the store
// as soon as it arrives, so a stop, failure or kill loses at most the chapters in flight.

#include "Adapter/SourceAdapter.h"
#include "Store/ChapterStore.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The settings key of the number of requests in flight per host.
inline const QString REQUESTS_PER_HOST_KEY = QStringLiteral("download/requests_per_host");

struct FetchSettings {
    int requests_per_host = 2;
    int attempts = 4;                // tries per chapter, the first included
    int first_backoff_ms = 2000;     // before the second try; doubled before each later one
    int longest_backoff_ms = 120000; // no wait is longer, whatever Retry-After asks
    int tiny_chapter = 10;           // a text shorter than this (white space aside) looks throttled
    bool pauses = true;              // the source's own pause after each chapter of a worker

    // The defaults, with the requests per host of the setting (1 to 8).
    static FetchSettings from_settings();
};

// How far a fetch has come; sent after every chapter.
struct FetchProgress {
    int done = 0;   // chapters finished, saved or failed
    int failed = 0; // of them, failed
    int total = 0;
};

struct FetchOutcome {
    int saved = 0;
    int failed = 0;
    int requests = 0; // chapter requests made, repeats included
    bool stopped = false;
};

// The milliseconds a Retry-After value asks for: whole seconds or an HTTP date; none when it says nothing usable.
std::optional<int> retry_after_ms(const QString& value, const QDateTime& now);

class BookFetcher {
public:
    using AdapterMaker = std::function<std::unique_ptr<SourceAdapter>()>;
    using ProgressSink = std::function<void(const FetchProgress&)>;

    BookFetcher(ChapterStore& store, StoredBook book, AdapterMaker make_adapter, FetchSettings settings);

    // Fetches these entries and saves each; returns when all are done or stop was seen (before each request, and
    // during every pause and back-off). progress is called from the workers, one call at a time.
    Result<FetchOutcome> fetch(const QList<StoredEntry>& wanted, const std::atomic<bool>& stop,
                               const ProgressSink& progress = {});

private:
    class Run;
    ChapterStore& store_;
    StoredBook book_;
    AdapterMaker make_adapter_;
    FetchSettings settings_;
};
