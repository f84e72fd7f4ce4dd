#pragma once

#include "OnLineSource/ReadingSite.h"

// 笔趣窝: its search pages by "&page=", its book page holds the chapter list, opening with twelve of the newest
// chapters again, and names its cover without a scheme. Every link the site gives is a path on the site.
class Biquwoo : public ReadingSite {
public:
    explicit Biquwoo(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page: the li of its result list after the heading row, and the hit one row gives.
    static QList<Node> result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The number of result pages: the "page=" number of the last page link, 1 without page links.
    static int last_page(const Page& results);
    // The book page: its facts, its chapter entries (the twelve it opens with left out) and its cover address.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // Every entry of the book page's chapter list, titled by the whole dd.
    static QList<TakenChapter> list_of(const Page& book);
    // "https:" before the image's address, which names no scheme.
    QString cover_address(const Page& book) const override;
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
    void after_chapter(const TakenChapter& chapter, OperationContext& ctx) override;

private:
    // GETs the book page with the search page as Referer and fetches the cover on it.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
