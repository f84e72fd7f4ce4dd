#pragma once

#include "SiteFamilies/ReadingSite.h"

// 同人圈: its search is a form POST with the name in GB2312, and later result pages are named by the search id the
// first one links to, counted from 0. At the ends of a book its navigation links point at the chapter itself.
class Tongrenquan : public ReadingSite {
public:
    explicit Tongrenquan(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result rows of a search page (none without its result box), and the hit one row gives.
    static QList<Node> result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The last result page and the search id, read from the last page link; none without page links.
    struct ResultPages {
        int last = 1;
        int search_id = 0;
    };
    static std::optional<ResultPages> result_pages(const Page& results);
    // The book's facts, chapter entries and cover address on its page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QList<TakenChapter> chapter_list(const Page& book);
    // A chapter page for the reading window (read from address, the chapter's own address), and as the
    // newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values, const QString& address) const;
    static SavedChapter saved_chapter_of(const Page& page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    // The cover's src is a site path.
    QString cover_address(const Page& page) const override;

private:
    // GETs the book page and fetches its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
