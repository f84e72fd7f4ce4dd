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
#include "Adapter/SiteTraits.h"
#include "Adapter/SourceAdapter.h"
#include "Adapter/SourceError.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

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

// One page of a chapter that runs over several pages, as the reading window gets it: its piece of the text, the
// chapter title, the neighbour chapters it names (empty when it names none) and the address of the chapter's next
// page (empty on its last).
struct ReadingPage {
    QString text;
    QString title;
    QString previous;
    QString next;
    QString next_page;
};

// The state of one operation: its own copy of the default header set, shared with the cover fetch.
struct OperationContext {
    HeaderSet headers;
    std::optional<QByteArray> cover;
};

// Where the whole-book file comes from, as the site's download hook decided.
struct BookFile {
    // The file's GET, its body streamed into the file piece by piece.
    static BookFile streamed(const QString& url, const HeaderSet& headers);
    static BookFile streamed(HttpRequest request);
    // The file's request, its body received whole first and then written in pieces.
    static BookFile received_whole(HttpRequest request);
    // An answer already received (e.g. a non-302 answer of the 302 flow).
    static BookFile answered(Fetched answer);

    std::optional<HttpRequest> request; // the file request, when the body is still to be read
    bool stream = true;                 // false: the body is received whole first, then written in pieces
    std::optional<Fetched> in_hand;
};

// The facts a book page states in its "og:" meta block. Each read throws LookupError when the page lacks it.
class OgNovel {
public:
    explicit OgNovel(const Page& page) : page_(page) {}
    QString title() const { return page_.meta("og:title"); }
    QString book_name() const { return page_.meta("og:novel:book_name"); }
    QString author() const { return page_.meta("og:novel:author"); }
    QString status() const { return page_.meta("og:novel:status"); }
    QString update_time() const { return page_.meta("og:novel:update_time"); }
    QString latest_chapter() const { return page_.meta("og:novel:latest_chapter_name"); }
    QString description() const { return page_.meta("og:description"); }
    QString read_url() const { return page_.meta("og:novel:read_url"); }
    QString url() const { return page_.meta("og:url"); }

private:
    const Page& page_;
};

class SiteAdapter : public SourceAdapter {
public:
    // The operations with their edges: opening log line, timing, failure values.
    SearchAnswer search(const QString& name, int page, const ExtendParam& extend_param) final;
    std::optional<BookAnswer> read_online(const BookRef& values) override;
    std::optional<Result<ChapterPage>> read_content(const ChapterRef& values) override;
    LatestDownloadResult latest_download(const QString& path, const BookRef& values, int chapter) final;
    DownloadResult download(const QString& path, const BookRef& values) final;

    QString class_name() const final { return traits_.display_name; }
    bool has_download() const final { return traits_.whole_book != WholeBook::None; }
    void limit_waits(int seconds) final { time_out_ = qMax(1, seconds); }
    std::optional<CoverRequest> cover_request(const QString& cover_url, const QString& book_url) const override;
    // Seconds each request may wait to connect and for data.
    int time_out() const { return time_out_; }

    // The site's addresses (settings "sources/<Class>_url" and friends), without a trailing "/".
    const QString url;
    const QString down_url;
    const QString read_url;
    // The default request header set; each operation starts from a copy.
    const HeaderSet header;

    // The host of an address: everything up to and including "//" removed, up to the next "/".
    static QString host_of(const QString& address);

protected:
    SiteAdapter(AdapterSinks sinks, const SiteTraits& traits);

    // ---- Hooks: search --------------------------------------------------------------------------------------
    // Appends hits to answer (add_hit) and sets answer.last / extras; a throw keeps what was gathered. By default:
    // the search the traits describe (request_search), then the readers: the one-book answer's hit, or the hit of
    // every result row and the last result page.
    virtual void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                            OperationContext& ctx);
    // The key under which this member's search id travels: the class name + "_search_id".
    QString search_code() const;
    void add_hit(SearchAnswer& answer, const SearchHit& hit) const;
    void add_hit(SearchAnswer& answer, const SearchHit& hit, const QString& logged_as) const;
    // Adds hit and logs line as it stands, for a site that numbers its hits its own way (or not at all).
    void add_hit_logged(SearchAnswer& answer, const SearchHit& hit, const QString& line) const;

    // ---- Hooks: book information and chapter text (online reading) -----------------------------------------
    // By default: the book page (open_book) read by book_info, with its cover.
    virtual BookAnswer run_read_online(const BookRef& values, OperationContext& ctx);
    // By default: the chapter at its link (a site path or a full address), asked for from its own directory, read
    // by chapter_page.
    virtual ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx);
    // Members without online reading answer nothing at all from read_online and read_content.
    bool reads_online() const { return traits_.reading == Reading::Online; }
    // The newest entries the site's chapter list repeats before its first.
    int repeated_newest() const { return traits_.repeated_newest; }

    // ---- Hooks: newest chapters -----------------------------------------------------------------------------
    // The log line that opens the operation: "--->书源：{}，下载最新{}章节" unless the site words it otherwise.
    virtual QString latest_opening_line(int chapter) const;
    // Reads the list page(s), fetches the cover, and takes up to N entries, newest first. By default: the book
    // page (open_book), its chapters_listed without the repeated newest ones (from a longer list), the chapters
    // asked for from the book page.
    virtual ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx);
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
    virtual void after_chapter(const TakenChapter&, OperationContext&) {}
    // true: chapters are written in the order they were taken (newest first).
    virtual bool writes_newest_first() const { return false; }

    // ---- Hooks: whole book ----------------------------------------------------------------------------------
    virtual BookFile prepare_download(const BookRef& values, OperationContext& ctx);
    // Writes the body as the site's whole-book rule says; a site that filters its file gives its own.
    virtual std::unique_ptr<BodyWriter> body_writer() const;

    // ---- Page readers the default operations call (no requests; a missing element throws LookupError) --------
    // A site reads its pages by overriding those its operations use; the others fail as "not supported".
    // The result rows of a search page, and the hit of one row.
    virtual QList<Node> search_rows(const Page& results) const;
    virtual SearchHit search_hit(const Node& row) const;
    // The number of result pages a search page names; 1 unless the site numbers its pages.
    virtual int last_search_page(const Page&) const { return 1; }
    // The one hit of a search answered with the book's own page, which came from address.
    virtual SearchHit one_book_hit(const Page& book, const QString& address) const;
    // The book page's facts, chapter entries and cover address.
    virtual BookInfo book_info(const Page& book, const BookRef& values) const;
    // Every entry of the chapter list on page, in the site's order.
    virtual QList<TakenChapter> chapters_listed(const Page& page) const;
    // A chapter page for the reading window.
    virtual ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;

    // ---- Requests the default operations make -------------------------------------------------------------------
    // The search the traits describe: the form's Content-Type (unless the site sends none), the Referer, the name in
    // the named charset under the query key, and the page key from the first numbered page on.
    Fetched request_search(const QString& name, int page, OperationContext& ctx);
    // Where a book URL is asked for: by default the base address + a site path, or the full address as it stands.
    virtual QString book_address(const QString& book_url) const { return address(book_url); }
    // GETs the book page from the traits' book Referer and fetches the cover on it into ctx.
    Page open_book(const BookRef& values, OperationContext& ctx);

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
    // ---- The cover, as the site's cover rule says ----------------------------------------------------------
    // The cover address on a book page: the rule's attribute of its image element.
    virtual QString cover_address(const Page& page) const;
    // The cover of the book page at page_url: the rule's Referer is set in headers (the operation's own set, so later
    // requests see it) and the image fetched with the rule's Host; none on any failure. "Host" stays removed from
    // headers only where the rule says so.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    // The body of a GET of image_url, or none on any failure; the rule's type decides which answers count.
    std::optional<QByteArray> fetch_cover(const QString& image_url, const HeaderSet& headers);
    // The cover rule's Referer for the page at page_url; set_cover_headers puts it and the rule's Host in headers.
    QString cover_referer(const QString& page_url) const;
    void set_cover_headers(HeaderSet& headers, const QString& page_url) const;

    // ---- Records, prefilled with the source and the addresses they answer -----------------------------------
    SearchHit new_hit() const;
    BookInfo new_info(const BookRef& values) const;
    ChapterPage new_chapter(const ChapterRef& values) const;

    // ---- Chapter lists and moves --------------------------------------------------------------------------------
    // A list entry's title: the text of its link, or the text of the whole entry.
    enum class EntryTitle { Link, Entry };
    // The entries of a chapter list: each item's link href and title. A missing container has no entries.
    static QList<TakenChapter> list_entries(const Node& container, const Match& item,
                                            EntryTitle title = EntryTitle::Link);
    static QList<TakenChapter> list_entries(const NodeList& items, EntryTitle title = EntryTitle::Link);
    // The entries of a list of links: each link's own href and text.
    static QList<TakenChapter> link_entries(const NodeList& links);
    // The chapter entries a book shows: each item's link href, titled by the item's text, stripped.
    static ChapterEntries stripped_entries(const NodeList& items);
    // The newest chapters of a list: up to want entries, taken from the last; none taken: NoEntries. With
    // entries, referer becomes the Referer of the chapter requests that follow.
    ChapterSelection newest(const QList<TakenChapter>& entries, int want, OperationContext& ctx,
                            const QString& referer) const;
    // Leading entries some sites list before the chapters (the newest ones again): dropped always, or only when the
    // list is longer than their count.
    enum class Drop { Always, WhenLonger };
    template <typename Entry> static QList<Entry> drop_leading(QList<Entry> entries, int count, Drop when) {
        if (entries.size() > count)
            entries.erase(entries.begin(), entries.begin() + count);
        else if (when == Drop::Always)
            entries.clear();
        return entries;
    }
    // The directory of a link: up to and including its last "/".
    static QString directory_of(const QString& link);
    // Taking the newest entries: walks entries from the last to the first until want are taken in all.
    static void take_newest(const QList<TakenChapter>& entries, int want, QList<TakenChapter>& taken);
    // A "上一章" / "下一章" link: its stripped href when its stripped text is word and it leads to a ".html" page
    // (at the ends of a book the link leads back to the chapter list); else empty.
    static QString chapter_move(const Node& link, const QString& word);
    // The neighbour-link rule of every source: a "上一章" / "下一章" link names a neighbour chapter only when it leads
    // to a chapter page. At a book's first and last chapter the sites link elsewhere: back to the chapter list (a
    // folder, "index.html", "…_index.html"), to a script of their own ("/modules/article/lastchapter.php?aid=…")
    // or nowhere ("javascript:…"). Such a link gives no neighbour (empty), so the ends look the same for every
    // source; read_content keeps to it whatever a site's reader gave.
    static QString neighbour_chapter(const QString& link);
    // Reads a chapter that runs over several pages, from address on: read_page gets each page's answer and gives
    // the address of the next page, or an empty text after the last. A next page already read ends the chapter:
    // a site that links a page to itself must not keep an operation reading forever. Each GET uses headers as
    // they are at that moment.
    void walk_pages(QString address, const HeaderSet& headers,
                    const std::function<QString(const QString& address, const Fetched& answer)>& read_page);

    // ---- Chapters that run over several pages ----------------------------------------------------------------
    // Reads a chapter that runs over several pages for the reading window, from address on (walk_pages): the
    // pieces joined in order, the title of the last page read, the neighbours the pages name; the Referer becomes
    // each page's address once it is read.
    ChapterPage read_pages(const ChapterRef& values, const QString& address, OperationContext& ctx,
                           const std::function<ReadingPage(const Page& page)>& read_page);
    // Writes a newest chapter that runs over pages, from chapter_address on (walk_pages), each GET with the
    // operation's headers: the first page as saved_chapter gives it, every later one as later_page gives it (its
    // text and closing; no title line), each reported; next_page names the page after it. A page answering another
    // status than 200 is reported and ends the chapter; after_bad_status says whether the loop goes on. A stop found
    // before a later page ends the download as a stop before a chapter does (false, and the loop sees the stop). Sites
    // whose chapters run over pages call it from download_chapter.
    bool download_pages(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx);
    virtual SavedChapter later_page(const Page& page, const TakenChapter& chapter) {
        return saved_chapter(page, chapter);
    }
    // The address of the chapter's next page, or empty when the chapter ends on this page.
    virtual QString next_page(const Page&) const { return QString(); }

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
    std::optional<QString> whole_book_charset() const { return traits_.whole_book_charset(); }

    // A fetched answer, or the request's failure thrown with its kind; notes the answer's status.
    Fetched fetched_from(const Result<HttpResponse>& answer);

    const SiteTraits traits_;
    HttpClient http_;
    int time_out_ = 30;
    int last_status_ = 0; // of the last answer this adapter read, for the search's answer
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
