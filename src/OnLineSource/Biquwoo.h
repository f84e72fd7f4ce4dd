#pragma once

#include "SiteFamilies/BooknameSite.h"

// 笔趣窝: its search pages by "&page=", its book page holds the chapter list, opening with twelve of the newest
// chapters again, and names its cover without a scheme. Every link the site gives is a path on the site.
class Biquwoo : public BooknameSite {
public:
    explicit Biquwoo(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page: the li of its result list after the heading row, and the hit one row gives.
    QList<Node> search_rows(const Page& results) const override;
    SearchHit search_hit(const Node& row) const override;
    // The number of result pages: the "page=" number of the last page link, 1 without page links.
    int last_search_page(const Page& results) const override;
    // "https:" before the image's address, which names no scheme.
    QString cover_address(const Page& book) const override;

protected:
    // Book links are site paths; one given as a full address is asked for as it stands.
    QString book_address(const QString& book_url) const override { return full_address(book_url); }
};
