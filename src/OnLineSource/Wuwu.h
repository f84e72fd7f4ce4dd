#pragma once

#include "SiteFamilies/ReadingSite.h"

// 55小说网: a GBK site on older article software. Its search takes the name GB2312-encoded in a posted form (later
// result pages by GET) and answers a one-book search with that book's page, whose address the answer ends at. The
// book page states its facts in a table and links to a second page holding the chapter list; book, list and chapter
// addresses are full addresses.
class Wuwu : public ReadingSite {
public:
    explicit Wuwu(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // Whether the search was answered with a book's own page: its keywords are not empty.
    static bool is_book_page(const Page& answer);
    // The one hit of such an answer, ending at final_address.
    SearchHit book_page_hit(const Page& book, const QString& final_address) const;
    // The size the book page states: its characters counted in megabytes.
    static QString book_size(const Page& book);
    // The rows of a result page and the hit one row gives.
    static NodeList result_rows(const Page& results);
    SearchHit result_hit(const Node& row) const;
    // The number of result pages: the "page=" number of the last page link, 1 without page links.
    static int last_page(const Page& results);
    // The book page: its facts and cover address (the chapters are on the chapter-list page), and that page's
    // address.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    static QString list_address(const Page& book);
    // The entries of the chapter-list page found at list_address, each link put after that address.
    static QList<TakenChapter> list_of(const Page& list, const QString& list_address);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    static SavedChapter saved_chapter_of(const Page& page, const QString& entry_title);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return address(chapter.href); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;

private:
    // The facts the book page states, read alike for a one-book search answer and the book information.
    struct BookFacts {
        QString title;
        QString author;
        QString status;
        QString latest_chapter;
        QString update_time;
    };
    static BookFacts book_facts(const Page& book);
    // GETs the book page, asked for from the search page, and fetches its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    // GETs the chapter-list page, asked for from the book page.
    Page chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx);
    QString search_address() const { return url + "/modules/article/search.php"; }
};
