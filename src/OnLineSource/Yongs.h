#pragma once

#include "SiteFamilies/ReadingSite.h"

// 永生文学: its search is one POST answered with result blocks whose book addresses are absolute. The book page
// links to a separate chapter-list page; that list and every chapter's text reach the page shuffled into fragments
// that carry their places, and both carry the site's watermarks, which are taken out again.
class Yongs : public ReadingSite {
public:
    explicit Yongs(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The watermarks the site writes into chapter text and into chapter names (settings
    // "sources/Yongs_text_watermark" and "sources/Yongs_name_watermark"); an empty one removes nothing.
    const QString text_watermark;
    const QString name_watermark;

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result blocks of a search page, and the hit one block gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The book page: its facts and cover address (the chapters are on the chapter-list page).
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // The address of the chapter-list page the book page links to.
    QString chapter_list_address(const Page& book) const;
    // The entries of the chapter-list page found at list_address, in their places, their names without the
    // watermark; each link is the list page's address followed by the href.
    QList<TakenChapter> chapter_list(const Page& list, const QString& list_address) const;
    // The base address before the image's path.
    QString cover_address(const Page& book) const override;
    // A chapter's text in its places, each paragraph opening with start_tag, without the watermark.
    QString chapter_markup(const Page& page, const QString& start_tag) const;
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    SavedChapter saved_chapter_of(const Page& page) const;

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
