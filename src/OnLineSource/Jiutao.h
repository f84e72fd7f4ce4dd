#pragma once

#include "OnLineSource/Dstiejuan.h"

// 九桃小说: built like 丹书铁卷 (the same result list, search id, two-page book and chapter navigation). Its search
// runs on a host of its own, its book pages have covers, and its chapters carry the site's name in paragraphs of
// their own, which are left out.
class Jiutao : public Dstiejuan {
public:
    explicit Jiutao(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The site's search address (setting "sources/Jiutao_search_url"), without a trailing "/".
    const QString search_url;

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The chapter's paragraphs without those naming the site, their markup joined.
    static QString paragraphs(const Page& page);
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

private:
    // The book page (its cover fetched) and its chapter-list page; the Referer is left at the list page.
    struct BookPages {
        Page book;
        Page list;
        QString list_address;
    };
    BookPages book_pages(const BookRef& values, OperationContext& ctx);
};
