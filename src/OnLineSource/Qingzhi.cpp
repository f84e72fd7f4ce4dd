/*
 * Reads the site's search, book and chapter pages; it sends no request itself, but describes the
 * search in its traits. Search rows are filtered before search_hit reads them, since a hit needs
 * the author and time line. Chapter text for the reading window and for the saved file both start
 * from article_markup, which reduces the site's decorated paragraph tags to plain ones.
 */
#include "OnLineSource/Qingzhi.h"

#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

// The two parts of a result's "book-extra" line: author and update time, split at "丨" (U+4E28).
QStringList extra_parts(const Node& row) {
    const QStringList parts = row.first(cls("book-extra")).text().split(QChar(0x4E28));
    // search_hit reads parts 0 and 1, so a line without the separator is refused here instead of
    // being indexed past its end. "甲丨3小时前" gives two parts; further parts would be ignored.
    if (parts.size() < 2)
        throw SourceError(QString("搜索结果缺少更新时间：%1").arg(parts.value(0)));
    return parts;
}

QString chapter_title(const Page& page) {
    return strip(page.first(cls("article-title")).text());
}

// The previous chapter: the "last-chapter" link, unless its caption says the book starts with the prologue here.
QString previous_chapter(const Page& page) {
    const Node link = page.first(cls("last-chapter"));
    const Node caption = link.first(cls("last-chapter-text"));
    // The space after "序章" belongs to the match, so a caption that runs on directly after that
    // word still yields a link.
    return caption && !caption.text().contains("上一章 —— 序章 ") ? strip(link.href()) : QString();
}

// The next chapter: the footer's link, unless its caption says this is the newest chapter.
QString next_chapter(const Page& page) {
    const Node footer = page.first(cls("read-footer"));
    const Node caption = footer.first(cls("next-chapter-name"));
    // The address sits on the footer element itself; the caption inside it only decides whether it
    // is used.
    return caption && !caption.text().contains("已经读到最新一章") ? strip(footer.href()) : QString();
}

} // namespace

// Matches an opening paragraph tag with this exact style, whatever its number. A change in any
// attribute, or in their order, leaves the tag as it is.
const QRegularExpression
    Qingzhi::patten(R"(<p class="l" data-i="[0-9]+" style="font-size: 16px; line-height: 32px; margin-top: 22px;">)");
// The same tag without a style. The ">" must follow the number directly, so this never matches a
// styled tag and the two replacements can run in either order.
const QRegularExpression Qingzhi::patten2(R"(<p class="l" data-i="[0-9]+">)");

const SiteTraits& Qingzhi::traits() {
    // The lambda runs once, on the first call, so the search fields can be set by name while the
    // finished row stays const.
    static const SiteTraits traits = [] {
        SiteTraits site{"Qingzhi",       "轻之文库",
                        Accept::A,       SearchCode::None,
                        Reading::Online, {{cls("book-cover"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                        WholeBook::None};
        // One result page; the name goes into the address as typed (the client escapes what an address cannot carry).
        site.search.method = SearchMethod::Get;
        site.search.path = "/search/";
        site.search.query_key = "kw";
        site.search.charset = NameCharset::AsTyped;
        site.search.form_type = false;
        site.book_referer = "/search/";
        return site;
    }();
    return traits;
}

Qingzhi::Qingzhi(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Qingzhi::search_rows(const Page& results) const {
    QList<Node> rows;
    for (const Node& row : results.all(cls("search-book"))) {
        // Elements of this class without the extra line are passed over; extra_parts would throw
        // on them and end the search.
        if (row.first(cls("book-extra")))
            rows.append(row);
    }
    return rows;
}

SearchHit Qingzhi::search_hit(const Node& row) const {
    const QStringList extra = extra_parts(row);
    SearchHit hit = new_hit();
    // The row element is itself the link to the book.
    hit.book_url = row.href();
    hit.title = strip(row.first(cls("book-name")).text());
    hit.author = strip(extra.at(0));
    hit.update_time = checked(time_parse(strip(extra.at(1))));
    return hit;
}

BookInfo Qingzhi::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = book.first(cls("novelist")).first(cls("name")).first(tag("a")).text();
    // The status is the seventh span of the block, found by position alone, so a span added before
    // it would put another fact here.
    info.status = strip(book.first(cls("book-data")).all(tag("span")).at(6).text());
    // Drops the three characters before the time; a text of three characters or fewer gives an
    // empty time.
    info.update_time = book.first(cls("book-last-update")).text().mid(3);
    info.description = og.description();
    const QList<TakenChapter> chapters = chapters_listed(book);
    info.chapters = chapter_entries(chapters);
    // Uses the same elements as chapters_listed and takes the last, which relies on the page
    // listing its newest chapter at the end.
    info.latest_chapter = book.all(cls("chapter")).last().text();
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Qingzhi::chapters_listed(const Page& book) const {
    return list_entries(book.all(cls("chapter")), EntryTitle::Entry);
}

QString Qingzhi::article_markup(const Page& page) {
    // The markup still includes the article element's own tag: chapter_page passes it on whole,
    // while saved_chapter_of takes the inside.
    return page.first(cls("article-text")).markup().replace(patten, "<p>").replace(patten2, "<p>");
}

ChapterPage Qingzhi::chapter_page(const Page& page, const ChapterRef& values) const {
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = previous_chapter(page);
    chapter.next = next_chapter(page);
    chapter.text = indented(article_markup(page));
    return chapter;
}

SiteAdapter::SavedChapter Qingzhi::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(markup_rules::inner(article_markup(page)));
    // Copied from the title line, which must therefore be set first.
    saved.done_name = saved.title_line;
    return saved;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

SiteAdapter::SavedChapter Qingzhi::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
