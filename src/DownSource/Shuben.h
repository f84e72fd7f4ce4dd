#pragma once

#include "Adapter/SiteAdapter.h"

// 书本网: a GBK site. Its search is a POST carrying the name and two random numbers in the query; a chapter may
// span several pages, each followed by its "下一页" link; the whole book comes from a download host as the site's
// GBK bytes.
class Shuben : public SiteAdapter {
public:
    explicit Shuben(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- The site's pages, read without fetching anything -------------------------------------------------------
    // The books the result page lists for name; none when its heading does not name it (the box then only lists
    // recommendations).
    static QList<Node> found_books(const Page& results, const QString& name);
    // One listed book (a dl): title, book URL, author, size and update time.
    static SearchHit found_book(const Node& book, SearchHit hit);
    // The reading page of a book: its facts and chapter list.
    static BookInfo book_info(const Page& page, BookInfo info);
    // One page of a chapter for the reading window; base is the site's address.
    static ReadingPage reading_page(const Page& page, const QString& base);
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
};
