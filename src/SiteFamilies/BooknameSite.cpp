/*
 * Reads facts, chapter entries and chapter text out of pages that were fetched and parsed
 * elsewhere. book_info takes its chapters from chapters_listed, and the reading and saving paths
 * share chapter_heading and content_of, so a change in how any of these finds its element reaches
 * both users.
 */
#include "SiteFamilies/BooknameSite.h"

using markup_rules::strip;

BooknameSite::BooknameSite(AdapterSinks sinks, const SiteTraits& traits, const QString& navigation,
                           const StatusWords& status_words)
    : ReadingSite(std::move(sinks), traits), navigation_(navigation), status_words_(status_words) {}

BookInfo BooknameSite::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = status_in_words(og.status(), status_words_);
    info.description = strip(og.description());
    // chapters_listed returns the repeated newest entries as well; they are taken off only here,
    // before the links become chapter entries.
    info.chapters = chapter_entries(drop_leading(chapters_listed(book), repeated_newest(), Drop::Always));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> BooknameSite::chapters_listed(const Page& book) const {
    return list_entries(book.first(id("list")).all(tag("dd")), EntryTitle::Entry);
}

ChapterPage BooknameSite::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls(navigation_)).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(chapter_heading(page).text());
    chapter.previous = chapter_move(links.first(), "上一章");
    // The second link of the bar is skipped, so a bar with fewer than three links fails here.
    chapter.next = chapter_move(links.third(), "下一章");
    chapter.text = indented_markup(content_of(page));
    return chapter;
}

SiteAdapter::SavedChapter BooknameSite::saved_chapter_of(const Page& page, const QString& entry_title) {
    return saved_from(chapter_heading(page), content_of(page), "\n\n", entry_title);
}
