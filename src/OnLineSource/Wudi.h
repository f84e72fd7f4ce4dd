#pragma once

#include "SiteFamilies/ReadingSite.h"

// 无敌小说网: a UTF-8 site that takes its search as a posted form. Its book page links to a second page holding the
// chapter list, and it shuffles that list and every chapter's text into fragments numbered by their data-id, so
// both are put back in order before they are read. It writes its own name into some fragments of a chapter and a
// watermark (an address spelled in mixed full-width and ASCII characters) into the text.
class Wudi : public ReadingSite {
public:
    explicit Wudi(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The watermark the site writes into chapter text (setting "sources/Wudi_watermark").
    const QString watermark;

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of a search page and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book page: its facts and cover address (the chapters are on the chapter-list page), and the path of that
    // page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QString list_link(const Page& book);
    // The entries of the chapter-list page found at list_address: its fragments in order, within each its links in
    // order, each link put after the list page's address. A page without fragments has none.
    static QList<TakenChapter> list_of(const Page& list, const QString& list_address);
    // "http:" before the image's address, which names no scheme.
    QString cover_address(const Page& book) const override;
    // The chapter's fragments in order, each opening with a plain "<dd>"; those naming the site are left out.
    static QString fragment_markup(const Page& page);
    // A chapter page for the reading window (without the watermark), and as the newest-chapters file holds it
    // (watermark kept, as the site writes it).
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    static SavedChapter saved_chapter_of(const Page& page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return address(chapter.href); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;

private:
    // GETs the book page, asked for from the search page, and fetches its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    // GETs the chapter-list page, asked for from the book page.
    Page chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx);
};
