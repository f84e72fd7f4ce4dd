#pragma once

#include "Adapter/SiteAdapter.h"

// 炫书网: a UTF-8 site whose addresses are absolute. Its search is a POST with the query and answers a result box
// whose children come in pairs (a topic line, then an info line); the chapter list is a reading page of its own,
// and the whole book comes from a download host as the site sends it.
class Xuanshu : public SiteAdapter {
public:
    explicit Xuanshu(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    QString latest_opening_line(int chapter) const override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return address(chapter.href); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // The cover: the first img in the first class "downInfoRowL"; Referer the site, "Host" removed, any status.
    std::optional<QByteArray> get_img(HeaderSet& headers, const Page& page);
    // Referer the search page, GET the book page (its address is absolute) and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
