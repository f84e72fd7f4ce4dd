#pragma once

#include "Adapter/SiteAdapter.h"

// 来奇网: books live on an index page beside the book page, chapter text is cleaned of the site's notes, and the
// whole-book link is written into a script call on the book page.
class Laiqi : public SiteAdapter {
public:
    explicit Laiqi(AdapterSinks sinks = {});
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
    // The cover of the page at page_url: Referer that page, "Host" kept, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    QString cover_address(const Page& page) const override;
    // GETs the index page beside the book page (Referer the book page) and fetches its cover.
    Page index_page(const BookRef& values, OperationContext& ctx);
};
