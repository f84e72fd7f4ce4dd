#pragma once

#include "Adapter/SiteAdapter.h"

// 新奇书网: a GBK site built on a CMS whose search hands out a search id for paging through results. Books are not
// read here: the chapters sit on a reading host, the whole book on a download host, named by the book's title, and
// every line of that file naming the site is dropped. The site shows no cover.
class XQishu : public SiteAdapter {
public:
    explicit XQishu(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading its pages ------------------------------------------------------------------------------------
    // The last result page (counted from 1) and the search id, as the last page link names them.
    struct PageLinks {
        int last = 1;
        int search_id = 0;
    };
    // One hit per entry of the result list; none when the page has no list.
    virtual SearchHits result_hits(const Page& results) const;
    // The page links of a result page; none when it has none.
    virtual std::optional<PageLinks> page_links(const Page& results) const;
    // The chapter entries of the reading host's catalog; none when it has no catalog.
    QList<TakenChapter> catalog_entries(const Page& catalog) const;
    // A chapter page as saved: the title from its first "第", the text with line breaks.
    SavedChapter saved_chapter_of(const Page& page, const QString& entry_title) const;

protected:
    // For sites that share its reading and download hosts (宅男小说网).
    XQishu(AdapterSinks sinks, const SiteTraits& traits);

    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    // Adds the hits of a result page, then, when there are any, the page links' last page and search id (a failure
    // there keeps the hits gathered).
    void read_results(const Page& results, SearchAnswer& answer) const;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;
    std::unique_ptr<BodyWriter> body_writer() const override;

    // ---- Where sites sharing the hosts differ -----------------------------------------------------------------
    // The Referer of the book page the newest chapters start from.
    virtual QString book_page_referer() const;
    // The book's address on the reading host, or none when the book has no chapter pages there.
    virtual std::optional<QString> reading_address(const Page& book_page) const;
    // The Referer of the whole-book file request.
    virtual QString file_referer(const BookRef& values) const;

    // The search form's headers, shared by the sites of this CMS.
    void set_search_headers(OperationContext& ctx) const;
    // The whole number in text, or a failure naming what it is.
    static int number(const QString& text);
};

// Writes the whole-book file without the lines that name the site: the body is cut into lines (each ending after
// a "\n" byte) across the pieces it arrives in, and a line whose GBK reading holds the name is dropped and logged.
class LineDroppingWriter : public BodyWriter {
public:
    explicit LineDroppingWriter(QString name) : name_(std::move(name)) {}
    QByteArray piece(const char* data, qint64 size) override;
    QByteArray finish() override;

private:
    QByteArray kept(const QByteArray& line) const;

    QString name_;
    QByteArray carry_; // the start of a line whose end is in a later piece
};
