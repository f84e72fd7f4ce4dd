#pragma once

#include "SiteFamilies/BooknameSite.h"

// 西红柿小说: searched by a form on the "modules/article/search.php" page, which answers one result page. Its book
// page holds the chapter list, opening with fifteen of the newest chapters again. Book links are full addresses,
// chapter links paths on the site.
class Fanqianxs : public BooknameSite {
public:
    explicit Fanqianxs(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page: the li of its result list after the heading row, without the rows that link
    // nowhere; and the hit one row gives.
    QList<Node> search_rows(const Page& results) const override;
    SearchHit search_hit(const Node& row) const override;
    // Every link of the book page's chapter list.
    QList<TakenChapter> chapters_listed(const Page& book) const override;
};
