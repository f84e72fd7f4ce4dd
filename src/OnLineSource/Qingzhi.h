#pragma once

#include "SiteFamilies/ReadingSite.h"

#include <QRegularExpression>

// 轻之文库: a UTF-8 light-novel site. Its search takes the name raw and answers one page; book addresses and chapter
// links are site paths. Its chapter paragraphs carry the site's own start tags, which are made plain "<p>" before
// the text is read, and its navigation names the first and the newest chapter in words instead of leaving a link out.
class Qingzhi : public ReadingSite {
public:
    explicit Qingzhi(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

    // The paragraph start tags of the chapter text as the markup writer gives them: with the site's inline style,
    // and with the class and the paragraph number alone.
    static const QRegularExpression patten;
    static const QRegularExpression patten2;

    // ---- Reading the site's pages (no requests; a missing element throws LookupError) ----------------------------
    // The result rows that describe a book: every "search-book" element holding a "book-extra" line.
    QList<Node> search_rows(const Page& results) const override;
    SearchHit search_hit(const Node& row) const override;
    // The book page: its facts, its chapter entries and its cover address.
    BookInfo book_info(const Page& book, const BookRef& values) const override;
    // Every "chapter" element, in order: the href of its link and its own text.
    QList<TakenChapter> chapters_listed(const Page& book) const override;
    // The chapter's markup with the site's paragraph tags made plain "<p>".
    static QString article_markup(const Page& page);
    // A chapter page for the reading window, and as the newest-chapters file holds it.
    ChapterPage chapter_page(const Page& page, const ChapterRef& values) const override;
    static SavedChapter saved_chapter_of(const Page& page);

protected:
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
};
