#pragma once

#include "SiteFamilies/ArticleSearchSite.h"

// 笔趣阁: a GBK site on the article module. Its search form is POSTed as a query for the first page and asked for
// with GET after that. The chapter list opens with the nine newest chapters, which a longer list passes over, and
// the whole book comes as GBK text that is written as GBK text again.
class Biquge : public ArticleSearchSite {
public:
    explicit Biquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    BookInfo book_info(const Page& book, const BookRef& values) const;
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;

protected:
    // For sites built like this one (T笔趣阁).
    Biquge(AdapterSinks sinks, const SiteTraits& traits);

    Fetched request_results(const QString& encoded_name, int page, OperationContext& ctx) override;
    SearchHit own_page_hit(const Page& book, const QString& address) const override;
    void read_result_rows(const Page& results, SearchAnswer& answer) const override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

    // ---- Where sites built like this one differ ------------------------------------------------------------------
    // The status of a search answered with the book's own page, and of the book information.
    virtual QString own_page_status(const Page& book) const;
    virtual QString book_status(const Page& book) const;
    // A "上一章" / "下一章" link of a chapter page: its address when it leads to a chapter, else empty.
    virtual QString neighbour(const Node& link, const QString& word) const { return chapter_move(link, word); }
    // The book id the whole book is asked for by.
    virtual QString book_id(const QString& book_url) const;
    // The headers of the whole-book file request, on top of the operation's set.
    virtual void set_file_headers(HeaderSet& headers, const QString& book_url) const;

    // The chapter title of a chapter page: the text of the first h1 in first class "bookname".
    static QString page_title(const Page& page);
    // The first class name of the first span in id "fmimg": the site's status mark.
    static QString status_mark(const Page& book);
    // The chapter list: all dd in id "list", without the nine newest the list opens with.
    static QList<TakenChapter> listed_chapters(const Page& book, EntryTitle title);
};
