#pragma once

#include "Adapter/SiteAdapter.h"

// 傲世中文网: the reference download source, and the site file to copy. Its chapter list runs over numbered list
// pages, its chapter pages may name no charset (read as UTF-8), and its whole-book file comes from a download host
// behind a 302.
class Aoshi : public SiteAdapter {
public:
    explicit Aoshi(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result rows of a search page, and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book's facts and cover address on its first list page; the chapter entries come page by page.
    BookInfo book_info(const Page& list, const BookRef& values) const;
    // The numbers of the first and the last list page a list page links to: 1 and 1 without page links.
    struct ListPages {
        int first = 1;
        int last = 1;
    };
    static ListPages list_pages(const Page& list);
    // The chapter entries of one list page: every dd in its last "novel-list". For the reading window the titles
    // are stripped; for the newest chapters they stay as written, and a page without a list has none.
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
    Page parse_chapter_page(const Fetched& fetched) const override { return parse_utf8_fallback(fetched); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    AfterBadStatus after_bad_status() const override { return AfterBadStatus::EndLoop; }
    void after_chapter(const TakenChapter& chapter, OperationContext& ctx) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // "{base}/{id}/": the book's first list page.
    QString list_address(const QString& book_url) const;
    // GETs the first list page with the Referer given and fetches the cover on it.
    Page first_list_page(const QString& list, const QString& referer, OperationContext& ctx);
    // GETs list page number, after the pause between list pages.
    Page later_list_page(const QString& list, int number, OperationContext& ctx);
};
