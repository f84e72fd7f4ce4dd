#pragma once

#include "Adapter/SiteAdapter.h"

// 下书网: a GBK site. Its search is a form POST, its book pages carry the book in meta tags and a chapter list that
// opens with ten newest chapters, its chapters may span several pages, and its whole-book file comes from a download
// host, with a port of its own, that the book page links to.
class Xiashu : public SiteAdapter {
public:
    explicit Xiashu(AdapterSinks sinks = {});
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
    // Referer the search page, GET the book page (base address + book URL) and fetch its cover.
    Page open_book_page(const BookRef& values, OperationContext& ctx);
    // The cover: Referer the base address + "/", "Host" removed, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const Page& page);
    // The address of the chapter's next page, or empty when the chapter ends on this page.
    QString next_page(const Page& page) const;
};
