#pragma once

// A whole book chapter by chapter, for any source that shows its chapters: the book's chapter list is read through
// the source's book information and kept in the chapter store, the chapters the store lacks are fetched
// (BookFetcher), and the text file is written from the store one chapter at a time, in list order: "\n", the
// chapter's title, "\n\n", its text. Afterwards the completeness report says what is missing.

#include "Store/CompletenessReport.h"
#include "Threads/BookFetcher.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <climits>
#include <functional>

// Which chapters, numbered from 1 in the list's order, both ends included.
struct ChapterRange {
    int first = 1;
    int last = INT_MAX;
    bool whole() const { return first <= 1 && last == INT_MAX; }
    // "300-500", "300-" or "7"; none when the text is no range.
    static std::optional<ChapterRange> parse(const QString& text);
};

struct WholeBookPlan {
    BookRef book;
    ChapterRange range;
    // Ask again for the chapters the last report named (failed, empty, short, repeated), and only for them.
    bool retry_failed = false;
    QString text_file; // where the book's text goes (UTF-8)
};

struct WholeBookResult {
    bool ok = false;
    bool stopped = false;
    QString failure; // the message for the user when not ok and not stopped
    qint64 size = 0; // of the text file
    double seconds = 0;
    std::optional<QByteArray> cover;
    FetchOutcome fetched;
    CompletenessReport report;
};

class WholeBookDownload {
public:
    using LineSink = std::function<void(const QString&)>;

    // list_adapter reads the book's chapter list; make_adapter makes one adapter per worker.
    WholeBookDownload(ChapterStore& store, SourceAdapter& list_adapter, BookFetcher::AdapterMaker make_adapter,
                      FetchSettings settings);

    WholeBookResult run(const WholeBookPlan& plan, const std::atomic<bool>& stop,
                        const BookFetcher::ProgressSink& progress = {});

private:
    Result<QList<StoredEntry>> wanted(qint64 book_id, const WholeBookPlan& plan);
    Result<qint64> write_text(qint64 book_id, const WholeBookPlan& plan);

    ChapterStore& store_;
    SourceAdapter& list_adapter_;
    BookFetcher::AdapterMaker make_adapter_;
    FetchSettings settings_;
};
