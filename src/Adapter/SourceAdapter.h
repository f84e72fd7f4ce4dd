#pragma once

// The contract every source adapter keeps: one class per novel site, the same constructor and operations in both
// families. Operations block, run on worker threads only, and never let a failure escape: each returns its result
// values or its failure value.

#include "Adapter/Http.h"
#include "Util/Result.h"
#include "com/Records.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <variant>

// The three sinks a task hands to the adapter it makes; each may be empty.
struct AdapterSinks {
    std::function<void(const QString&)> error; // a message for the user; ends a download
    std::function<void(double)> number;        // megabytes of the whole-book file received so far
    std::function<void(const QString&)> text;  // one progress line per chapter
};

// Why a search came back without its hits. The window and the client show the hits or the site's text; the source
// check tells its user which of these it was.
struct SearchTrouble {
    enum class Kind { AddressNotSet, Connection, TimeOut, PageNotUnderstood, Other };
    Kind kind = Kind::Other;
    QString text; // the failure's own words: the setting not set, the connection's reason, the element looked for
};

// What search answers: the hits or the site's no-hit text, the result pages known, and the search ids.
struct SearchAnswer {
    std::variant<SearchHits, QString> result = SearchHits{};
    int last = 1;
    std::optional<ExtendParam> extras;
    std::optional<SearchTrouble> trouble; // the failure that ended the search early, if one did
    int status = 0;                       // the HTTP status of the last answer the search read; 0 when none came

    bool has_hits() const { return std::holds_alternative<SearchHits>(result); }
    const SearchHits& hits() const { return std::get<SearchHits>(result); }
    const QString& message() const { return std::get<QString>(result); }
};

// What read_online answers: the book (or the failure) and the cover bytes, if any.
struct BookAnswer {
    Result<BookInfo> info = Failure{};
    std::optional<QByteArray> cover;
};

// latest_download: (true, size in bytes, seconds, cover) or (false, -, -, -).
struct LatestDownloadResult {
    bool ok = false;
    qint64 size = 0;
    double seconds = 0;
    std::optional<QByteArray> cover;
};

// download: (true, bytes received, seconds, cover, charset) or (false, -, -, -, -). No charset means UTF-8.
struct DownloadResult {
    bool ok = false;
    qint64 bytes = 0;
    double seconds = 0;
    std::optional<QByteArray> cover;
    std::optional<QString> charset;
};

// A stored cover address asked for as the site's cover rule says (the bookshelf's covers).
struct CoverRequest {
    HttpRequest request;
    bool only_jpeg = false; // only an answer with status 200 and "Content-Type" "image/jpeg" is a cover
};

class SourceAdapter {
public:
    explicit SourceAdapter(AdapterSinks sinks = {}) : sinks_(std::move(sinks)) {}
    virtual ~SourceAdapter() = default;
    SourceAdapter(const SourceAdapter&) = delete;
    SourceAdapter& operator=(const SourceAdapter&) = delete;

    // The display name, e.g. "傲世中文网": the registry key and field 2 of every hit.
    virtual QString class_name() const = 0;

    virtual SearchAnswer search(const QString& name, int page, const ExtendParam& extend_param) = 0;
    // Sources that cannot be read online answer nothing at all.
    virtual std::optional<BookAnswer> read_online(const BookRef& values) {
        (void)values;
        return std::nullopt;
    }
    virtual std::optional<Result<ChapterPage>> read_content(const ChapterRef& values) {
        (void)values;
        return std::nullopt;
    }
    virtual LatestDownloadResult latest_download(const QString& path, const BookRef& values, int chapter) = 0;
    // Only the download family serves the whole book.
    virtual bool has_download() const { return false; }
    virtual DownloadResult download(const QString& path, const BookRef& values) {
        (void)path;
        (void)values;
        return {};
    }

    // How a cover address a book page gave (BookInfo field 9: a site path or a whole address) is asked for outside
    // an operation, as the book page's own cover fetch asks for it: the whole address, the site's headers with the
    // cover rule's Referer and Host. None for an empty address or a source without covers.
    virtual std::optional<CoverRequest> cover_request(const QString& cover_url, const QString& book_url) const {
        (void)cover_url;
        (void)book_url;
        return std::nullopt;
    }

    // Shortens the time each request may wait to connect and for data (30 seconds unless shortened), for a caller
    // that must answer sooner than a download does. Called before the first operation.
    virtual void limit_waits(int seconds) { (void)seconds; }

    // Set by the window thread to end a running download; never reset.
    std::atomic<bool> stop{false};

    // The last answer an operation of this adapter read: its status (0 when the request got no answer) and its
    // "Retry-After" header. A whole-book download reads it after each chapter to tell a site that asks it to slow
    // down from a page it could not read.
    struct AnswerNote {
        int status = 0;
        QString retry_after;
    };
    AnswerNote last_answer() const { return last_answer_; }

protected:
    void note_answer(int status, const QString& retry_after) { last_answer_ = {status, retry_after}; }

    void emit_error(const QString& text) const {
        if (sinks_.error)
            sinks_.error(text);
    }
    void emit_number(double megabytes) const {
        if (sinks_.number)
            sinks_.number(megabytes);
    }
    void emit_text(const QString& text) const {
        if (sinks_.text)
            sinks_.text(text);
    }

private:
    AdapterSinks sinks_;
    AnswerNote last_answer_;
};
