#pragma once

#include "Adapter/SiteAdapter.h"

// Sites built on the same article module (笔趣阁, T笔趣阁, 小说楼). Their search page "/modules/article/search.php"
// takes the name GB2312-encoded. A search that finds one book is answered with that book's own page (its keywords
// hold the name); any other with rows of results and page links, the last of which names the number of result
// pages. Book pages are asked for from the search page by their absolute address, chapter pages from their own
// directory, and the whole book is the module's text export "/modules/article/txtarticle.php?id={}".
class ArticleSearchSite : public SiteAdapter {
public:
    // ---- Reading a search answer (no requests; a missing element throws LookupError) -----------------------------
    // The hits of a search for name that was answered with results from address: the book's own page gives its one
    // hit, any other page its rows, and last the number of result pages. A page that fails partway keeps the hits
    // read before the failure in answer.
    void read_search_page(const Page& results, const QString& name, const QString& address, SearchAnswer& answer) const;

protected:
    ArticleSearchSite(AdapterSinks sinks, const SiteTraits& traits);

    void run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                    OperationContext& ctx) final;

    // ---- Where the sites differ -------------------------------------------------------------------------------
    // Asks for result page `page` (0 and 1 both mean the first) of the GB2312-encoded name.
    virtual Fetched request_results(const QString& encoded_name, int page, OperationContext& ctx) = 0;
    // The one hit of a search answered with the book's own page, which came from address.
    virtual SearchHit own_page_hit(const Page& book, const QString& address) const = 0;
    // Adds the hit of every result row, in order.
    virtual void read_result_rows(const Page& results, SearchAnswer& answer) const = 0;

    // ---- The module's pages -----------------------------------------------------------------------------------
    QString search_address() const { return url + "/modules/article/search.php"; }
    // Referer the search page; GET the book page by its absolute address and fetch its cover into ctx.
    Page open_book_page(const QString& book_url, OperationContext& ctx);
    // Referer the chapter's own directory; GET the chapter page on the base address.
    Page open_chapter_page(const QString& link, OperationContext& ctx);
    // The text export of the book with this id, asked for with headers.
    HttpRequest text_export(const QString& book_id, const HeaderSet& headers) const;
    // The id cut from book_url, or a failure naming the address when the cut left nothing.
    static QString checked_id(const QString& id, const QString& book_url);
};
