#pragma once

#include "Adapter/SiteAdapter.h"

// 小说楼: a GBK site. Its search takes the name GB2312-encoded, pages through a result table and answers a one-book
// search with the book's own page; book addresses are absolute. Its chapter list sits on a page of its own, its
// chapter text carries a watermark and the site's host name, and the whole book comes from a text export of the
// site, received whole.
class Xslou : public SiteAdapter {
public:
    explicit Xslou(AdapterSinks sinks = {});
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
    // Referer the search page, GET the book page (its address is absolute) and fetch its cover.
    Page open_book_page(const QString& book_url, OperationContext& ctx);
    // The cover of the page at page_url: Referer that page, "Host" stays, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    // The markup of id "booktext" without the watermark and the site's host name.
    QString clean_booktext(const Page& page) const;
    void read_own_page(const Page& book, const QString& book_url, SearchAnswer& answer) const;
    void read_result_rows(const Page& results, SearchAnswer& answer) const;
};
