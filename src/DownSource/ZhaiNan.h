#pragma once

#include "DownSource/XQishu.h"

// 宅男小说网: built like 新奇书网 and using its reading and download hosts, but with a search of its own (the name
// in UTF-8, its own result rows and page links). Its books link to the reading host only when they have chapter
// pages there, and its whole-book file is kept exactly as received.
class ZhaiNan : public XQishu {
public:
    explicit ZhaiNan(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading its pages ------------------------------------------------------------------------------------
    // One hit per result: the title link, the author named by the address of the second link.
    SearchHits result_hits(const Page& results) const override;
    // The page links of a result page, as /search-4-37.html; none when it has none.
    std::optional<PageLinks> page_links(const Page& results) const override;

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    QString book_page_referer() const override { return url; }
    std::optional<QString> reading_address(const Page& book_page) const override;
    QString file_referer(const BookRef&) const override { return url; }
    std::unique_ptr<BodyWriter> body_writer() const override { return SiteAdapter::body_writer(); }
};
