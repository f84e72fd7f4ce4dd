#pragma once

#include "SiteFamilies/ArticleSearchSite.h"

// 小说楼: a GBK site on the article module. Its search pages are GETs that come from the page before, its result
// table opens with a heading row, and its book page names title, author and latest chapter in its own blocks. Its
// chapter list sits on a page of its own, its chapter text carries a watermark and the site's host name, and the
// whole book comes from the text export, received whole.
class Xslou : public ArticleSearchSite {
public:
    explicit Xslou(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The book page's facts without its chapters, which are on the chapter list page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // The chapter list page's entries: every link in first class "list".
    static QList<TakenChapter> chapter_list(const NodeList& links);
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;

protected:
    Fetched request_results(const QString& encoded_name, int page, OperationContext& ctx) override;
    SearchHit own_page_hit(const Page& book, const QString& address) const override;
    void read_result_rows(const Page& results, SearchAnswer& answer) const override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // The markup of id "booktext" without the watermark and the site's host name.
    QString clean_booktext(const Page& page) const;
};
