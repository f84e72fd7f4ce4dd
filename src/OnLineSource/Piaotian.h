#pragma once

#include "SiteFamilies/ReadingSite.h"

// 飘天文学: a GBK reading site. Its search takes the name GB2312-encoded, posts the first search and asks for later
// pages by number, and answers a one-book search with the book's own page. The book's chapter links are written
// relative to the book page; its chapter pages name their neighbours by full address.
class Piaotian : public ReadingSite {
public:
    explicit Piaotian(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything ------------------------------------------------------
    // Whether the search was answered with a book's own page: the keywords of a result page name the site.
    static bool is_book_page(const Page& results);
    // The one hit of such an answer, from the page's "og:" block.
    static SearchHit book_page_hit(const Page& book_page, SearchHit hit);
    // The rows of the result table (its heading row left out), and one row's hit.
    static QList<Node> result_rows(const Page& results);
    static SearchHit found_book(const Node& row, SearchHit hit);
    // The number of result pages: the text of the last page link, 1 without page links.
    static int last_page(const Page& results);
    // The book page's "og:" facts and its chapter entries, each link put after the book's address.
    static BookInfo book_info(const Page& page, BookInfo info);
    static QList<TakenChapter> listed_chapters(const Page& page, const QString& book_url);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    static ChapterPage chapter_page(const Page& page, ChapterPage chapter);
    static SavedChapter saved_chapter_of(const Page& page, const TakenChapter& chapter);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return chapter.href; }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;

private:
    // Referer the search page, GET the book's page (its address as the book URL gives it) and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    QString search_address() const { return url + "/modules/article/search.php"; }
};
