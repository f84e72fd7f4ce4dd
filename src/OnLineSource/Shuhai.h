#pragma once

#include "SiteFamilies/ReadingSite.h"

// 书海阁: its search is a form POST carrying the site's two analytics cookies, and later result pages are named by
// the search id the first one links to. Its chapter text sits between the content's first line break and the
// site's note paragraph.
class Shuhai : public ReadingSite {
public:
    explicit Shuhai(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The "Cookie" entry of a search: both analytics cookies of the site's analytics id carry the same second.
    static QString analytics_cookie(const QString& analytics_id, qint64 seconds);

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result rows of a search page (its heading row passed over), and the hit one row gives.
    static QList<Node> result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The last result page and the search id, both read from the last page link; a page without its page links
    // throws.
    struct ResultPages {
        int last = 1;
        int search_id = 0;
    };
    static ResultPages result_pages(const Page& results);
    // The book's facts and cover address on its page; the chapter list is every link of its second "novel_list".
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QList<TakenChapter> chapter_list(const Page& book);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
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

    // The site's analytics id (setting "sources/Shuhai_analytics_id").
    const QString analytics_id;
};
