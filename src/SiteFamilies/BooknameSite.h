#pragma once

#include "SiteFamilies/ReadingSite.h"

// The reading software of 笔趣窝, 西红柿小说 and 新笔趣阁: the cover in "fmimg", the book's facts in its "og:" block,
// the chapter list in "list", a chapter's heading in "bookname" and its text in "content", the neighbour chapters
// first and third in the navigation bar under the text. A member names its navigation bar and its status words.
class BooknameSite : public ReadingSite {
public:
    // ---- Reading the software's pages (no requests; a missing element throws LookupError) -----------------------
    // The book page: the "og:" facts, the chapter entries (the repeated newest ones always left out) and the cover.
    BookInfo book_info(const Page& book, const BookRef& values) const override;
    // Every entry of the book page's chapter list, titled by the whole dd.
    QList<TakenChapter> chapters_listed(const Page& book) const override;
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const override;
    static SavedChapter saved_chapter_of(const Page& page, const QString& entry_title);

protected:
    BooknameSite(AdapterSinks sinks, const SiteTraits& traits, const QString& navigation,
                 const StatusWords& status_words = {});

    static Node chapter_heading(const Page& page) { return page.first(cls("bookname")).first(tag("h1")); }
    static Node content_of(const Page& page) { return page.first(id("content")); }
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override {
        return saved_chapter_of(page, chapter.title);
    }

private:
    const QString navigation_; // the class of the navigation bar under the text
    const StatusWords status_words_;
};
