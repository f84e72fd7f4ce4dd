#pragma once

#include "SiteFamilies/ReadingSite.h"

// 神凑文库: a GBK site on older article software. Its search is a POST carrying the GB2312-encoded name in its
// query and answers one result table; book addresses are absolute. The book page holds the facts in layout tables
// and links to a separate chapter-list page, whose entries are file names beside it. A chapter's text is the part
// of the page between the site's "go" and "over" comments; some chapters are pictures only.
class Shencou : public ReadingSite {
public:
    explicit Shencou(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of the result table ("grid"), its heading row left out; a page without the table throws.
    static QList<Node> result_rows(const Page& results);
    static SearchHit result_hit(const Node& row, SearchHit hit);
    // The book page: its facts and cover address (the chapters are on the chapter-list page).
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // The address of the chapter-list page the book page links to.
    static QString chapter_list_address(const Page& book);
    // The entries of the chapter-list page found at list_address: file names beside it, titled by their item.
    static QList<TakenChapter> chapter_list(const Page& list, const QString& list_address);
    // The chapter's markup: the page body between the first "<!--go-->" and the first "<!--over-->" after it.
    static QString chapter_markup(const Page& page);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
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
    // The cover is the link in the book's description cell.
    QString cover_address(const Page& book) const override;

private:
    // GETs the book page, asked for from the search page, and fetches its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    // GETs the chapter-list page, asked for from the book page.
    Page chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx);
};
