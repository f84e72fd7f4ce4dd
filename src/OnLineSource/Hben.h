#pragma once

#include "SiteFamilies/ReadingSite.h"

// 红本小说网: searched by a form on "/search/", which answers one result page. Its book page holds the whole chapter
// list; a chapter runs over several pages, each opening and closing with a line of the site's own that is left out.
// Every link the site gives is a path on the site.
class Hben : public ReadingSite {
public:
    explicit Hben(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book page: its facts, its chapter entries and its cover address.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QList<TakenChapter> list_of(const Page& book);
    // One page of a chapter for the reading window.
    ReadingPage reading_page(const Page& page) const;
    // One page of a chapter as the newest-chapters file holds it: its text, and its name in "{}下载完成".
    static SavedChapter saved_page(const Page& page);
    // The address of the chapter's next page; empty on its last.
    QString next_page_address(const Page& page) const;

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override {
        return download_pages(chapter, file, ctx);
    }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    SavedChapter later_page(const Page& page, const TakenChapter& chapter) override;
    QString next_page(const Page& page) const override { return next_page_address(page); }

private:
    // GETs the book page with referer and fetches the cover on it, the Referer left as it is.
    Page book_page(const BookRef& values, const QString& referer, OperationContext& ctx);
};
