#pragma once

#include "SiteFamilies/ReadingSite.h"

// 三尺小说网: a GBK reading site searched on its mobile address. Its chapter list repeats the newest chapters in
// front; a chapter runs over several pages, and each page writes the end of its text from a script.
class Cxs : public ReadingSite {
public:
    explicit Cxs(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The site's mobile address (setting "sources/Cxs_mobile_url"), without a trailing "/": its search is there.
    const QString mobile_url;

    // ---- The site's pages, read without fetching anything ------------------------------------------------------
    // The rows of a search answer (none when it has no result block), and one row's hit.
    static NodeList result_rows(const Page& results);
    static SearchHit found_book(const Node& row, SearchHit hit);
    // The book page's "og:" facts and its chapter entries.
    static BookInfo book_info(const Page& page, BookInfo info);
    // The chapter list's links, without the newest chapters it repeats in front when it is longer than those.
    static QList<TakenChapter> listed_chapters(const Page& page);
    // A chapter page's title: the heading without its page count "(1/2)".
    static QString chapter_title(const Page& page);
    // A chapter page's text: the content's first block, then the part a script writes into the page.
    static QString page_markup(const Page& page);
    // The part a script writes into the page: the string its first "innerHTML" line assigns, or empty.
    static QString script_part(const QString& page_text);
    // One page of a chapter for the reading window.
    ReadingPage reading_page(const Page& page) const;
    // The address of the chapter's next page; empty on its last.
    QString next_page_address(const Page& page) const;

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
    QString next_page(const Page& page) const override { return next_page_address(page); }

private:
    // Referer the home page, GET the book's page and fetch its cover.
    Page book_page(const BookRef& values, OperationContext& ctx);
    // The navigation link of a chapter page as a site address, when it reads word and leads to a page; else empty.
    QString move_address(const Node& link, const QString& word) const;
};
