#pragma once

#include "Adapter/SiteAdapter.h"

// 来奇网: books live on an index page beside the book page, chapter text is cleaned of the site's notes, and the
// whole-book link is written into a script call on the book page.
class Laiqi : public SiteAdapter {
public:
    explicit Laiqi(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // Adds one hit per row of the result list; a broken row ends the reading, keeping the hits before it.
    void read_results(const Page& results, SearchAnswer& answer) const;
    BookInfo book_info(const Page& index, const BookRef& values) const;
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    // The whole book's chapters on the index page: the li of the first ul in the second class "showInfo".
    static QList<TakenChapter> index_entries(const Page& index);
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    // The file link of the book page's get_down_url('id','link') call, in its twelfth script.
    static QString download_link(const Page& book_page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

    // The cover is the first img in the sixth class "inner", a path on the site.
    QString cover_address(const Page& page) const override;

private:
    // GETs the index page beside the book page (Referer the book page) and fetches its cover.
    Page index_page(const BookRef& values, OperationContext& ctx);
};
