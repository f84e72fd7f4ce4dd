#pragma once

#include "Adapter/SiteAdapter.h"

// 笔趣阁: a GBK site. Its search takes the name GB2312-encoded and answers a one-book search with the book's own
// page; book addresses are absolute. The chapter list opens with the nine newest chapters, which are passed over,
// and the whole book comes as GBK text that is written as GBK text again.
class Biquge : public SiteAdapter {
public:
    explicit Biquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    // For sites built like this one (T笔趣阁).
    Biquge(AdapterSinks sinks, const SiteTraits& traits);

    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;

    // ---- Where sites built like this one differ --------------------------------------------------------------
    // The status of a search answered with the book's own page, and of the book information.
    virtual QString own_page_status(const Page& page) const;
    virtual QString book_status(const Page& page) const;
    // Whether a "上一章" / "下一章" link of a chapter page leads to a chapter (word is the text it must have).
    virtual bool is_chapter_link(const QString& stripped_text, const QString& href, const QString& word) const;
    // The book id the whole-book file is asked for by.
    virtual QString book_id(const QString& book_url) const;
    // The headers of the whole-book file request, on top of the operation's set.
    virtual void set_file_headers(HeaderSet& headers, const QString& book_url) const;

    // The first class name of the first span in id "fmimg": the site's status mark.
    static QString status_mark(const Page& page);
    // The chapter title of a chapter page: the text of the first h1 in first class "bookname".
    static QString page_title(const Page& page);

private:
    // Referer the search page, GET the book's page (its address is absolute).
    Page open_book_page(const QString& book_url, OperationContext& ctx);
    // The list's entries: all dd in id "list", without the nine newest the list opens with.
    static QList<Node> listed_chapters(const Page& page);
    QString search_address() const;
    std::optional<QByteArray> get_img(HeaderSet& headers, const QString& page_url, const Page& page);
    void read_result_rows(const Page& results, SearchAnswer& answer) const;
    void read_own_page(const Page& book, SearchAnswer& answer) const;
};
