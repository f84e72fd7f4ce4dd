#pragma once

#include "Adapter/SiteAdapter.h"

// I笔趣阁: chapters span several pages, joined when read and written page by page when saved; the newest chapters
// are taken from the book page's first chapter block and written in the order they were taken. The whole book is a
// GBK text file on a download host of its own, asked for without reading any page first. The site shows no cover.
class IBiquge : public SiteAdapter {
public:
    explicit IBiquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything -------------------------------------------------------
    // One search result (class "category-div"): title, book URL and author from its heading.
    static SearchHit found_book(const Node& result, SearchHit hit);
    // The book page: its facts and the whole chapter list (its second chapter block).
    static BookInfo book_info(const Page& page, BookInfo info);
    // One page of a chapter for the reading window; base is the site's address.
    static ReadingPage reading_page(const Page& page, const QString& base);
    // The chapter title the site puts first in its keywords.
    static QString keywords_title(const Page& page);
    // The title the reading page shows above the text.
    static QString reader_title(const Page& page);
    // One page of a chapter as the newest-chapters file holds it.
    static QString saved_text(const Page& page);

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool writes_newest_first() const override { return true; }
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override {
        return download_pages(chapter, file, ctx);
    }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    SavedChapter later_page(const Page& page, const TakenChapter& chapter) override;
    QString next_page(const Page& page) const override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;
};
