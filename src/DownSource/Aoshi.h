#pragma once

#include "Adapter/SiteAdapter.h"

// 傲世中文网: the reference download source. Its whole-book file comes from a download host behind a 302.
class Aoshi : public SiteAdapter {
public:
    explicit Aoshi(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    Page parse_chapter_page(const Fetched& fetched) const override { return parse_utf8_fallback(fetched); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    AfterBadStatus after_bad_status() const override { return AfterBadStatus::EndLoop; }
    void after_chapter(const TakenChapter& chapter, OperationContext& ctx) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    std::optional<QByteArray> get_img(HeaderSet& headers, const Page& page);
    QString list_address(const QString& book_url) const;
};
