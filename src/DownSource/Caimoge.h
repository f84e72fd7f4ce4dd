#pragma once

#include "Adapter/SiteAdapter.h"

// 采墨阁: a GBK site. Its search takes the name as a raw UTF-8 form body, its search dates carry no year, its
// chapter list sits on a page of its own, and its whole-book file comes from a download host as GBK text.
class Caimoge : public SiteAdapter {
public:
    explicit Caimoge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result rows of a search page, and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book's facts and cover address on its book page, and the address of its chapter list page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    QString chapter_list_address(const Page& book) const;
    // The chapters of the chapter list page: for the reading window titled by each entry's text, stripped; for the
    // newest chapters by the text of each entry's link, and none when the list is missing.
    static ChapterEntries chapter_entries(const Page& list);
    static QList<TakenChapter> newest_entries(const Page& list);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    static SavedChapter saved_chapter_of(const Page& page, const QString& entry_title);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // GETs the book page (Referer the search page) and fetches its cover; the page address is base + book URL.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
