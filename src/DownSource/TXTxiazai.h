#pragma once

#include "Adapter/SiteAdapter.h"

// TXT小说网: a GBK site. Its search takes the name GB2312-encoded, asks for every page but the first search by
// number, and answers a one-book search with the book's own page; book addresses are absolute. A chapter may span
// several pages, and the whole book is the site's GBK file, asked for with a visit cookie.
class TXTxiazai : public SiteAdapter {
public:
    explicit TXTxiazai(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // The cover of the page at page_url: Referer that page, "Host" kept, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    // Referer the search page, GET the book's page (its address is absolute) and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    QString search_address() const;
};
