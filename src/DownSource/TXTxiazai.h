#pragma once

#include "Adapter/SiteAdapter.h"

// TXT小说网: a GBK site on the "panel-body panel-chapterlist" site software. Its search takes the name
// GB2312-encoded, asks for every page but the first search by number, and answers a one-book search with the book's
// own page; book addresses are absolute. A chapter may span several pages, and the whole book is the site's GBK file,
// asked for with a visit cookie.
class TXTxiazai : public SiteAdapter {
public:
    explicit TXTxiazai(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything -------------------------------------------------------
    // Whether the search was answered with a book's own page.
    static bool is_book_page(const Page& results);
    // The one hit of such an answer, from the page's "og:" block.
    static SearchHit book_page_hit(const Page& book_page, SearchHit hit);
    // The rows of the result table, and one row's hit.
    static NodeList result_rows(const Page& results);
    static SearchHit found_book(const Node& row, SearchHit hit);
    // The number of result pages: the number in the last page link.
    static int last_page(const Page& results);
    // The book page: its "og:" facts and the dd entries of its second chapter list.
    static BookInfo book_info(const Page& page, BookInfo info);
    static NodeList chapter_list(const Page& page);
    // One page of a chapter for the reading window; its next page is the link's href unchanged.
    static ReadingPage reading_page(const Page& page);
    // One page of a chapter as the newest-chapters file holds it.
    static QString saved_text(const Page& page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override {
        return download_pages(chapter, file, ctx);
    }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    QString next_page(const Page& page) const override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // Referer the search page, GET the book's page (its address is absolute) and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    QString search_address() const { return url + "/modules/article/search.php"; }
};
