#pragma once

#include "OnLineSource/ReadingSite.h"

// 西红柿小说: searched by a form on the "modules/article/search.php" page, which answers one result page. Its book
// page holds the chapter list, opening with fifteen of the newest chapters again. Book links are full addresses,
// chapter links paths on the site.
class Fanqianxs : public ReadingSite {
public:
    explicit Fanqianxs(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page: the li of its result list after the heading row, without the rows that link
    // nowhere; and the hit one row gives.
    static QList<Node> result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book page: its facts, its chapter entries (the fifteen it opens with left out) and its cover address.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // Every link of the book page's chapter list.
    static QList<TakenChapter> list_of(const Page& book);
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

private:
    // GETs the book page with the search page as Referer and fetches the cover on it.
    Page book_page(const BookRef& values, OperationContext& ctx);
    QString search_address() const { return url + "/modules/article/search.php"; }
};
