#pragma once

#include "Adapter/SiteAdapter.h"

// 下书网: a GBK site. Its search is a form POST, its book pages carry the book in meta tags and a chapter list that
// opens with ten newest chapters, its chapters may span several pages, and its whole-book file comes from a download
// host, with a port of its own, that the book page links to.
class Xiashu : public SiteAdapter {
public:
    explicit Xiashu(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything -------------------------------------------------------
    // One search result (class "book-li").
    static SearchHit found_book(const Node& book, SearchHit hit);
    // The book page: its "og:" facts and its chapter list.
    static BookInfo book_info(const Page& page, BookInfo info);
    // The chapter list's links, without the ten newest a longer list opens with.
    static NodeList listed_chapters(const Page& page);
    // One page of a chapter for the reading window; base is the site's address.
    static ReadingPage reading_page(const Page& page, const QString& base);
    // The chapter heading of a reading page, as "第1章 标题（1/2）", and the chapter title in it.
    static QString page_heading(const Page& page);
    static QString chapter_title(const QString& heading);
    // One page of a chapter as the newest-chapters file holds it.
    static QString saved_text(const Page& page);
    // The host the download link names: between "//" and the port.
    static QString download_host(const QString& link);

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
    SavedChapter later_page(const Page& page, const TakenChapter& chapter) override;
    QString next_page(const Page& page) const override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

private:
    // Referer the search page, GET the book page (base address + book URL) and fetch its cover.
    Page open_book_page(const BookRef& values, OperationContext& ctx);
    // A jump link's move (chapter_move), looked at only when its text names the move: a link may lack its href.
    static QString jump(const Node& link, const QString& word);
};
