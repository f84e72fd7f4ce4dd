#pragma once

#include "SiteFamilies/ReadingSite.h"

// 笔下文学: a GBK reading site on the "panel-body panel-chapterlist" site software. Its search takes the name
// GB2312-encoded, asks for every page but the first search by number and answers a one-book search with the book's
// own page. Chapter links are the book page's final address followed by the list's hrefs; a chapter runs over
// several pages, whose links are written relative to the chapter list (id "linkIndex").
class Bxwx : public ReadingSite {
public:
    explicit Bxwx(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything ------------------------------------------------------
    // Whether the search was answered with a book's own page (its keywords name the newest chapters).
    static bool is_book_page(const Page& results);
    // The one hit of such an answer, from the page's "og:" block.
    static SearchHit book_page_hit(const Page& book_page, SearchHit hit);
    // The rows of the result table, and one row's hit.
    static NodeList result_rows(const Page& results);
    static SearchHit found_book(const Node& row, SearchHit hit);
    // The number of result pages: the text of the last page link.
    static int last_page(const Page& results);
    // The book page: its "og:" facts and its chapter entries, each link put after the page's final address.
    static BookInfo book_info(const Page& page, const QString& final_address, BookInfo info);
    // The dd elements of the second chapter list (the first holds the newest chapters again).
    static NodeList chapter_list(const Page& page);
    // The entries of the chapter list that have a link, titled by the link's text.
    static QList<TakenChapter> newest_entries(const Page& page, const QString& final_address);
    // One page of a chapter for the reading window.
    ReadingPage reading_page(const Page& page) const;
    // One page of a chapter as the newest-chapters file holds it (after a line feed and four blanks).
    QString saved_text(const Page& page) const;
    // The address of the chapter's next page in the newest-chapters download; empty on its last.
    static QString next_saved_page(const Page& page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override {
        return download_pages(chapter, file, ctx);
    }
    QString chapter_address(const TakenChapter& chapter) const override { return chapter.href; }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    SavedChapter later_page(const Page& page, const TakenChapter& chapter) override;
    QString next_page(const Page& page) const override { return next_saved_page(page); }

private:
    struct BookPage {
        Page page;
        QString final_address;
    };
    // Referer the search page, GET the book's page (its address as the book URL gives it) and fetch its cover.
    BookPage book_page(const BookRef& values, OperationContext& ctx);
    // The content element's markup without the site's notices, its first link and its promotional lines.
    QString content_without_notices(const Page& page) const;
    QString search_address() const { return url + "/modules/article/search.php"; }
};
