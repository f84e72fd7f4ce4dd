#pragma once

#include "Adapter/SiteAdapter.h"

// 书本网: a GBK site. Its search is a POST carrying the name and two random numbers in the query; a chapter may
// span several pages, each followed by its "下一页" link; the whole book comes from a download host as the site's
// GBK bytes.
class Shuben : public SiteAdapter {
public:
    explicit Shuben(AdapterSinks sinks = {});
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
    // The cover of the page at page_url: Referer that page, "Host" removed, only a 200 "image/jpeg" answer.
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
};
