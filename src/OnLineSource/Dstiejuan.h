#pragma once

#include "SiteFamilies/ReadingSite.h"

// 丹书铁卷: its search pages through results under an id the site assigns to the first search, its book page links
// to a second page holding the chapter list (opening with twelve of the newest chapters again when the book is
// longer), and it has no covers. Its book addresses are full addresses, its chapter links paths on the site.
class Dstiejuan : public ReadingSite {
public:
    explicit Dstiejuan(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page (none when its result list is missing or empty), and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The last page link names the search id and the number of result pages: ".../search/{id}/{last}.html".
    struct ResultPages {
        int last = 1;
        int search_id = 0;
    };
    static ResultPages result_pages(const Page& results);
    // The book page: its facts, and the address of its chapter-list page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QString list_link(const Page& book);
    // The chapter-list page's entries, the twelve it opens with left out when there are more.
    static QList<TakenChapter> list_of(const Page& list);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    static SavedChapter saved_chapter_of(const Page& page);

protected:
    // For a site built like this one (九桃小说): its own row in the table of sources.
    Dstiejuan(AdapterSinks sinks, const SiteTraits& traits);

    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    void after_chapter(const TakenChapter& chapter, OperationContext& ctx) override;

private:
    // The book page and its chapter-list page; the Referer is left at the list page.
    struct BookPages {
        Page book;
        Page list;
        QString list_address;
    };
    BookPages book_pages(const BookRef& values, OperationContext& ctx);
};
