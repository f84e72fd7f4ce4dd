#pragma once

// What a site's row in the table of sources says about it: names, the Accept value it is sent, whether its search
// carries a search id, whether its books are read online, where its cover is and how it is asked for, and how its
// whole-book file is written. Each site states its row once (`Site::traits()`); the registry and the adapter base
// read everything else from it.

#include "Adapter/Page.h"

#include <QList>
#include <QString>

#include <optional>

// The two values of the "Accept" entry the sites are sent.
enum class Accept { A, B };

// Whether the site's search answers with a search id (sent back with the next pages of the same search).
enum class SearchCode { None, Sent };

// Whether the site's books can be read online (book information and chapter text).
enum class Reading { Online, None };

// The cover: where its image is on the book page, and how it is asked for.
enum class CoverReferer { Base, BookPage }; // Referer the base address + "/", or the page the cover belongs to
enum class CoverHost { Kept, Dropped };     // the operation's "Host" entry stays, or is removed for the image host
// After a cover fetch that dropped "Host": the operation's later requests go without it too, or get it back.
enum class HostAfterCover { StaysRemoved, Restored };
enum class CoverType { Any, JpegOnly }; // any answer counts, or only status 200 with "image/jpeg"
struct CoverRule {
    // The way down from the page to the image element; empty where the site has no cover or finds it its own way.
    QList<Match> image;
    CoverReferer referer = CoverReferer::BookPage;
    CoverHost host = CoverHost::Kept;
    CoverType type = CoverType::Any;
    QString attribute = QStringLiteral("src"); // the image element's attribute holding the address
    HostAfterCover host_after = HostAfterCover::StaysRemoved;
};

// How the search is asked for: the method, the page on the site and its query.
enum class SearchMethod {
    None,      // the site asks in a way of its own (its run_search)
    Get,       // GET path?query
    PostForm,  // POST path with the query as its form body
    PostQuery, // POST path?query with an empty body; numbered pages are a GET of the same address
};
// How the name is written into the query.
enum class NameCharset { Utf8, Gb2312, AsTyped };
// Whether a search that finds one book is answered with that book's own page, and how it is told apart.
enum class OneBookAnswer { Never, KeywordsHoldName };
struct SearchRule {
    SearchMethod method = SearchMethod::None;
    QString path;      // on the base address, e.g. "/modules/article/search.php"
    QString query_key; // the name's key, e.g. "searchkey"
    NameCharset charset = NameCharset::Utf8;
    bool form_type = true;                 // the form's "Content-Type" is sent
    QString referer = QStringLiteral("/"); // on the base address
    QString page_key;                      // the key of a numbered result page; empty: the site answers one page
    int first_numbered_page = 2;           // pages before it are asked for without the page key
    OneBookAnswer one_book = OneBookAnswer::Never;
};

// How the whole-book file is written and which charset it is in.
enum class WholeBook {
    None,    // the site serves no whole book
    Utf8,    // the file as received, UTF-8
    Gbk,     // the file as received, GBK
    GbkText, // GBK text, decoded and written again as GBK (broken sequences dropped)
};

struct SiteTraits {
    QString class_key;    // the class name, e.g. "Aoshi": names the settings keys and the search id key
    QString display_name; // e.g. "傲世中文网": the registry key and field 2 of every hit
    Accept accept = Accept::A;
    SearchCode search_code = SearchCode::None;
    Reading reading = Reading::Online;
    CoverRule cover;
    WholeBook whole_book = WholeBook::None;

    // ---- How the operations ask (the adapter base runs them from these) -------------------------------------
    SearchRule search;
    QString book_referer;    // the book page's Referer on the base address (e.g. the search page)
    int repeated_newest = 0; // the newest entries a chapter list repeats before its first; the newest-chapters
                             // download drops them only from a longer list

    // The charset named with a whole-book file: "gbk", or none for UTF-8.
    std::optional<QString> whole_book_charset() const {
        if (whole_book == WholeBook::Gbk || whole_book == WholeBook::GbkText)
            return QStringLiteral("gbk");
        return std::nullopt;
    }
};
