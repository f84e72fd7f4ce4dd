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

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // Adds one hit per topic and info line pair of the result box; a broken line ends the reading, keeping the
    // hits before it.
    void read_results(const Page& results, SearchAnswer& answer) const;
    // The book's facts and cover address; its chapters are on the reading list page.
    BookInfo book_info(const Page& book, const BookRef& values) const;
    // The address of the book's reading list: the link in the second class "downAddress_li".
    static QString reading_list_address(const Page& book);
    // The reading list's entries, each title without the book's title in it.
    static ChapterEntries reading_list(const Page& list, const QString& book_title);
    // The reading list's entries as the newest chapters take them; none when the page has no list.
    static QList<TakenChapter> reading_entries(const Page& list);
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    QString latest_opening_line(int chapter) const override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    QString chapter_address(const TakenChapter& chapter) const override { return address(chapter.href); }
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // Referer the search page, GET the book page (its address is absolute) and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
};
