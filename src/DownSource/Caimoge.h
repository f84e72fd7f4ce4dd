#pragma once

#include "Adapter/SiteAdapter.h"

// 采墨阁: a GBK site. Its search takes the name as a raw UTF-8 form body, its search dates carry no year, its
// chapter list sits on a page of its own, and its whole-book file comes from a download host as GBK text.
class Caimoge : public SiteAdapter {
public:
    explicit Caimoge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // The cover of the page at page_url: Referer that page, "Host" removed, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    // GETs the book page (Referer the search page) and fetches its cover; the page address is base + book URL.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
