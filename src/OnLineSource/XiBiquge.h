#pragma once

#include "SiteFamilies/BooknameSite.h"

// 新笔趣阁: its search is a POST carrying the name in its query (later pages a GET of the same address with
// "&page="), answered with one result table whose book addresses are absolute. The book page holds the chapter list
// (site paths) and tells a finished book from a running one by the class of the badge on its cover. A chapter's
// text closes with a paragraph of the site's own, which is left out; its paragraphs are not indented.
class XiBiquge : public BooknameSite {
public:
    explicit XiBiquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The rows of the result table ("grid"), its heading row left out, and the hit one row gives.
    QList<Node> search_rows(const Page& results) const override;
    SearchHit search_hit(const Node& row) const override;
    // The status the cover's badge class names: "a" finished, "b" running, any other class as it stands.
    static QString status_of(const Page& book);
    // The book page: its facts, every entry of its chapter list and its cover address.
    BookInfo book_info(const Page& book, const BookRef& values) const override;
    // The chapter's markup: the "content" element from after its start tag to before its last "<p>".
    static QString chapter_markup(const Page& page);
    // The heading without the volume word "正文卷", stripped.
    static QString chapter_title(const Page& page);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const override;
    static SavedChapter saved_chapter_of(const Page& page, const QString& entry_title);

protected:
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
};
