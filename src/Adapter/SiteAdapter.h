#pragma once

// The shared base of every site adapter. It owns fetching, decoding, parsing, logging and the failure edge of each
// operation, and the two download engines; a site's class states only where its site differs, in the hooks below.
//
// Inside a site's hooks a failure may be thrown (LookupError from a page lookup, SourceError from a request); the
// operation's edge here turns it into that operation's failure value. Nothing is thrown out of an operation.

#include "Adapter/BodyWriter.h"
#include "Adapter/ChapterFileWriter.h"
#include "Adapter/Http.h"
#include "Adapter/Page.h"
#include "Adapter/SourceAdapter.h"
#include "Adapter/SourceError.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

// The two values of the "Accept" entry the sites are sent.
enum class Accept { A, B };

// A fetched answer: status, headers, final address and body bytes.
struct Fetched {
    int status = 0;
    QByteArray body;
    QString final_url;
    HttpResponse response;
};

// One newest chapter chosen from the list: its link as the site gives it and its entry title.
struct TakenChapter {
    QString href;
    QString title;
};

// The newest-chapters selection: the taken entries, newest first (the order they were taken in).
struct ChapterSelection {
    enum class Outcome { Taken, NoEntries, NotEnough };
    Outcome outcome = Outcome::Taken;
    QList<TakenChapter> taken;
};

// What the newest-chapters loop does after a chapter answered another status than 200.
enum class AfterBadStatus { EndLoop, NextChapter };

// The state of one operation: its own copy of the default header set, shared with the cover fetch.
struct OperationContext {
    HeaderSet headers;
    std::optional<QByteArray> cover;
};

// Where the whole-book file comes from, as the site's download hook decided.
struct BookFile {
    std::optional<HttpRequest> request; // the file request, when the body is still to be read
    bool streamed = true;               // false: the body is received whole first, then written in pieces
    std::optional<Fetched> in_hand;     // an answer already received (e.g. a non-302 answer of the 302 flow)
};

class SiteAdapter : public SourceAdapter {
public:
    // The operations with their edges: opening log line, timing, failure values.
    SearchAnswer search(const QString& name, int page, const ExtendParam& extend_param) final;
    std::optional<BookAnswer> read_online(const BookRef& values) override;
    std::optional<Result<ChapterPage>> read_content(const ChapterRef& values) override;
    LatestDownloadResult latest_download(const QString& path, const BookRef& values, int chapter) final;
    DownloadResult download(const QString& path, const BookRef& values) final;

    QString class_name() const final { return display_name_; }

    // The site's addresses (settings "sources/<Class>_url" and friends), without a trailing "/".
    const QString url;
    const QString down_url;
    const QString read_url;
    const int time_out = 30;
    // The default request header set; each operation starts from a copy.
    const HeaderSet header;

    // The host of an address: everything up to and including "//" removed, up to the next "/".
    static QString host_of(const QString& address);

protected:
    struct Identity {
        QString class_key;    // the class name, e.g. "Aoshi": names the settings keys and the search id key
        QString display_name; // e.g. "傲世中文网"
        Accept accept = Accept::A;
        bool has_search_code = false;
    };
    SiteAdapter(AdapterSinks sinks, const Identity& identity);

    // ---- Hooks: search --------------------------------------------------------------------------------------
    // Appends hits to answer (add_hit) and sets answer.last / extras; a throw keeps what was gathered.
    virtual void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                            OperationContext& ctx) = 0;
    // The key under which this member's search id travels: the class name + "_search_id".
    QString search_code() const;
    void add_hit(SearchAnswer& answer, const SearchHit& hit) const;
    void add_hit(SearchAnswer& answer, const SearchHit& hit, const QString& logged_as) const;

    // ---- Hooks: book information and chapter text (online reading) -----------------------------------------
    virtual BookAnswer run_read_online(const BookRef& values, OperationContext& ctx);
    virtual ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx);
    // Members without online reading answer nothing at all from read_online and read_content.
    virtual bool reads_online() const { return true; }

    // ---- Hooks: newest chapters -----------------------------------------------------------------------------
    // The log line that opens the operation: "--->书源：{}，下载最新{}章节" unless the site words it otherwise.
    virtual QString latest_opening_line(int chapter) const;
    // Reads the list page(s), fetches the cover, and takes up to N entries, newest first.
    virtual ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) = 0;
    // Fetches one chosen chapter and writes it; returns false to end the chapter loop (no pause after it).
    virtual bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx);
    // The pieces of the one-page chapter the default download_chapter uses.
    virtual QString chapter_address(const TakenChapter& chapter) const { return url + chapter.href; }
    struct SavedChapter {
        QString title_line; // written after "\n" and before "\n\n"
        QString text;
        QString closing;   // written after the text
        QString done_name; // named in "{}下载完成"
    };
    virtual SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) = 0;
    virtual AfterBadStatus after_bad_status() const { return AfterBadStatus::NextChapter; }
    // Called after a chapter was written (e.g. the next Referer).
    virtual void after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
        (void)chapter;
        (void)ctx;
    }
    // true: chapters are written in the order they were taken (newest first).
    virtual bool writes_newest_first() const { return false; }

    // ---- Hooks: whole book ----------------------------------------------------------------------------------
    virtual BookFile prepare_download(const BookRef& values, OperationContext& ctx);
    virtual std::unique_ptr<BodyWriter> body_writer() const;
    // The charset of the written file: "gbk", or none for UTF-8.
    virtual std::optional<QString> whole_book_charset() const { return std::nullopt; }

    // ---- Helpers for the hooks ------------------------------------------------------------------------------
    // The base address + path, or the address itself when it already names a scheme.
    QString address(const QString& path_or_url) const;

    // The address, or a failure naming its setting ("sources/<Class>_<field>") when it is not set.
    const QString& required(const QString& address, const QString& field) const;

    Fetched get(const QString& path_or_url, const HeaderSet& headers, bool follow_redirects = true);
    Fetched post(const QString& path_or_url, const HeaderSet& headers, const QByteArray& body,
                 bool follow_redirects = true);
    // POST with the query: the form text is the query of the address, the body empty.
    Fetched post_query(const QString& path_or_url, const HeaderSet& headers);
    // Decodes with the detected charset (no charset named is a failure) and parses tolerantly.
    Page parse(const Fetched& fetched) const;
    Page parse_plain(const Fetched& fetched) const;
    QString decode(const Fetched& fetched) const;
    // The chapter rule of some members: the detected charset, but UTF-8 when none or "Windows-1254" is named.
    Page parse_utf8_fallback(const Fetched& fetched) const;
    // Parses a chapter page for the default download_chapter; members with their own charset rule override it.
    virtual Page parse_chapter_page(const Fetched& fetched) const { return parse(fetched); }
    // The cover: the body of a GET of image_url with the operation's headers, or none on any failure.
    // With only_jpeg, the answer counts only with status 200 and Content-Type exactly "image/jpeg".
    std::optional<QByteArray> fetch_cover(const QString& image_url, const HeaderSet& headers, bool only_jpeg = false);

    // Taking the newest entries: walks entries from the last to the first until want are taken in all.
    static void take_newest(const QList<TakenChapter>& entries, int want, QList<TakenChapter>& taken);

    // Reports a chapter that answered another status than 200 (log and text sink).
    void report_bad_status(const QString& entry_title, int status) const;
    // Reports a written chapter (log and text sink).
    void report_chapter_done(const QString& name) const;

private:
    StreamResponse http_stream(HttpRequest request, const HttpClient::HeadHandler& on_head,
                               const HttpClient::PieceHandler& on_piece);
    Result<QString> decode_text(const Fetched& fetched) const;
    DownloadResult write_book(const BookFile& file, const QString& path, const BookRef& values, OperationContext& ctx,
                              const QElapsedTimer& timer);
    DownloadResult write_in_hand(const Fetched& answer, const QString& file_path, const BookRef& values,
                                 OperationContext& ctx, const QElapsedTimer& timer);
    DownloadResult book_written(qint64 bytes, const QElapsedTimer& timer, OperationContext& ctx) const;
    OperationContext new_context() const { return {header, std::nullopt}; }

    QString display_name_;
    QString class_key_;
    bool has_search_code_ = false;
    HttpClient http_;
};

// Chapter markup clean-up used by many members.
namespace markup_rules {
// "<p>" → three blanks, "</p>" → two line feeds, "<br/>" → one line feed, "&nbsp;" and U+00A0 → one blank.
QString saved_text(QString markup);
// Everything from the last occurrence of marker on is cut (nothing when there is none).
QString cut_from_last(const QString& text, const QString& marker);
// Leading and trailing white space removed (Unicode white space, U+00A0 and U+3000 included).
QString strip(const QString& text);
// The part of a serialized element between its first ">" and its last "<".
QString inner(const QString& markup);
} // namespace markup_rules

// The seconds since timer started, as "%.2f".
QString seconds_text(const QElapsedTimer& timer);
// A record as the log writes it: ['a', 'b', ...].
QString record_text(const SearchHit& hit);
QString record_text(const TakenChapter& chapter);
