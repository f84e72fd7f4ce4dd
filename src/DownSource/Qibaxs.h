#pragma once

#include "Adapter/SiteAdapter.h"

// 7878小说: a GB2312 site. Its search wants a "cuid" visitor cookie, its chapter list comes from a form POST to
// /ashx/zj.ashx, and its addresses are absolute. The whole book is behind a keyed download address whose 302 sets
// a "dtime" cookie that the file request must send back with the visitor id. The site shows no cover.
class Qibaxs : public SiteAdapter {
public:
    explicit Qibaxs(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // Adds one hit per row of the result list; a broken row ends the reading, keeping the hits before it.
    void read_results(const Page& results, SearchAnswer& answer) const;
    // The book's facts from its page's meta block; its chapters come from the list form.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // The chapter entries of the list form's answer: every link in it.
    static QList<TakenChapter> listed_chapters(const Page& list);
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    // The key the download page's tenth script appends to the download address: var key = "…";
    static QString download_key(const Page& key_page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return chapter.href; }
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // The "cuid" cookie of a search: host, local time to the millisecond and a random number from 100 to 1000.
    QString visitor_cookie() const;
    // POSTs the chapter-list form of the book (Referer the book page) and reads its entries.
    QList<TakenChapter> chapter_list(const QString& book_url, OperationContext& ctx);

    // The visitor id sent in the "UM_distinctid" cookie of the file request (setting "sources/Qibaxs_visitor_id").
    const QString visitor_id;
};
