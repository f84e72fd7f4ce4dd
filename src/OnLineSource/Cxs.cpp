/*
 * Fetches search results, book facts and chapter text from one reading site and turns them into
 * the program's own records. The run methods and select_newest make the requests, while the page
 * readers only take apart a parsed Page; the reading window and the newest-chapters file both get
 * their text from page_markup. Headers and the cover travel in the OperationContext, so a header
 * has to be set before the request that needs it, and book_page has to run before ctx.cover is
 * read.
 */
#include "OnLineSource/Cxs.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "com/Settings.h"

#include <QRegularExpression>

using markup_rules::strip;

using text_cuts::checked;

namespace {

// The text before the last occurrence of word; the whole text when it has none.
QString before_last_or_all(const QString& text, const QString& word) {
    const int at = text.lastIndexOf(word);
    return at >= 0 ? text.left(at) : text;
}

// The text after the last occurrence of word; the whole text when it has none.
QString after_last_or_all(const QString& text, const QString& word) {
    const int at = text.lastIndexOf(word);
    return at >= 0 ? text.mid(at + word.size()) : text;
}

// The navigation links of a chapter page: previous chapter, list, next page or chapter.
NodeList navigation(const Page& page) {
    const Node bar = page.first(cls("bottem2"));
    return bar ? bar.all(tag("a")) : NodeList();
}

QString heading(const Page& page) {
    return page.first(cls("bookname")).first(tag("h1")).text();
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

NodeList Cxs::result_rows(const Page& results) {
    const Node block = results.first(cls("cover"));
    return block ? block.all(cls("line")) : NodeList();
}

// A row: its genre link, the book's link, then "/" and the author.
SearchHit Cxs::found_book(const Node& row, SearchHit hit) {
    const Node book = row.all(tag("a")).second();
    hit.title = book.text();
    hit.book_url = book.href();
    // The cut is at the row's last slash, so "A/B/C" gives "C"; a row without a slash gives its
    // whole text.
    hit.author = strip(after_last_or_all(row.text(), "/"));
    return hit;
}

BookInfo Cxs::book_info(const Page& page, BookInfo info) {
    const OgNovel book(page);
    info.title = book.title();
    info.author = book.author();
    info.update_time = book.update_time();
    info.latest_chapter = book.latest_chapter();
    info.status = book.status();
    info.description = strip(book.description());
    info.chapters = chapter_entries(listed_chapters(page));
    return info;
}

QList<TakenChapter> Cxs::listed_chapters(const Page& page) {
    // Of 30 links the first 9 are dropped and 21 remain; a list of 9 or fewer is kept whole, so a
    // short book does not lose its only entries.
    return drop_leading(link_entries(page.first(id("list")).all(tag("a"))), 9, Drop::WhenLonger);
}

QString Cxs::chapter_title(const Page& page) {
    // The cut is at the last bracket, so "Ten (a) (1/2)" keeps its own "(a)".
    return strip(before_last_or_all(heading(page), "("));
}

QString Cxs::page_markup(const Page& page) {
    // The block comes first because the script holds the end of the text. script_part gets the
    // page's raw text, since it searches the script's source and not an element.
    return page.first(id("content")).first(tag("div")).inner_markup() + script_part(page.html());
}

QString Cxs::script_part(const QString& page_text) {
    // The match ends at the first closing script tag. As "." does not match a line feed here, the
    // assignment and that tag have to stand on one line.
    static const QRegularExpression assignment("innerHTML.*?</script>");
    const QString found = assignment.match(page_text).captured();
    // Taking the outermost quotes keeps any quotes inside the string. In x="ab" open is 2 and
    // close is 5, so mid(3, 2) gives ab. Without a match both are -1, and with a single quote they
    // are equal; either way the result is empty.
    const int open = found.indexOf('"');
    const int close = found.lastIndexOf('"');
    return open >= 0 && close > open ? found.mid(open + 1, close - open - 1) : QString();
}

QString Cxs::move_address(const Node& link, const QString& word) const {
    // The link is tested before its text and href are read. The label has to be compared because
    // the same place in the bar holds different links from page to page.
    return link && strip(link.text()) == word && link.href().contains(".html") ? url + link.href() : QString();
}

ReadingPage Cxs::reading_page(const Page& page) const {
    const NodeList links = navigation(page);
    ReadingPage read;
    read.text = page_markup(page).replace("<p>", "<p>&nbsp;&nbsp;") + "</br>";
    read.title = chapter_title(page);
    read.previous = move_address(links.first(), "上一章");
    read.next_page = move_address(links.third(), "下一页");
    // The third link leads either to the next page or to the next chapter, so at most one of the
    // two fields is filled in here.
    if (read.next_page.isEmpty())
        read.next = move_address(links.third(), "下一章");
    return read;
}

QString Cxs::next_page_address(const Page& page) const {
    // The label check ends the chapter: on its last page the third link may lead to the next
    // chapter, which must not be taken for more of this one.
    return move_address(navigation(page).third(), "下一页");
}

// ---- The site -----------------------------------------------------------------------------------------------

const SiteTraits& Cxs::traits() {
    static const SiteTraits traits{"Cxs",           "三尺小说网",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                                   WholeBook::None};
    return traits;
}

Cxs::Cxs(AdapterSinks sinks)
    : ReadingSite(std::move(sinks), traits()), mobile_url(source_setting(traits().class_key, "mobile_url")) {}

Page Cxs::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/");
    Page page = parse(get(url + values.book_url, ctx.headers));
    // The cover is fetched with the same headers and left in ctx for run_read_online;
    // select_newest comes through here too and so fetches it as well.
    ctx.cover = get_img(ctx.headers, url + values.book_url, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page, on the mobile address, which the "Host" entry names.
void Cxs::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    const QString& mobile = required(mobile_url, "mobile_url");
    const QString encoded = checked(percent_encode_gb2312(name));
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", mobile + "/");
    ctx.headers.set("Host", host_of(mobile));
    // The name is already percent-encoded, so toLatin1 loses nothing of it.
    const Page results = parse(post(mobile + "/s.php", ctx.headers, ("s=" + encoded + "&submit=").toLatin1()));
    for (const Node& row : result_rows(results))
        add_hit(answer, found_book(row, new_hit()));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Cxs::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    BookInfo info = book_info(page, new_info(values));
    info.cover_url = cover_address(page);
    return {info, ctx.cover};
}

ChapterPage Cxs::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // For a link ending in "/12/34.html" the Referer ends in "/12", without a closing slash.
    ctx.headers.set("Referer", before_last_or_all(values.link, "/"));
    return read_pages(values, values.link, ctx, [this](const Page& page) { return reading_page(page); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// One list page holds the whole book; a page without a list has no chapters.
ChapterSelection Cxs::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    const QList<TakenChapter> entries = page.first(id("list")) ? listed_chapters(page) : QList<TakenChapter>();
    return newest(entries, chapter, ctx, url + values.book_url);
}

// The title line comes before the chapter's first page only.
SiteAdapter::SavedChapter Cxs::saved_chapter(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(page_markup(page));
    saved.done_name = saved.title_line;
    return saved;
}

// A later page is named by its whole heading, page count included.
SiteAdapter::SavedChapter Cxs::later_page(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.text = markup_rules::saved_text(page_markup(page));
    saved.done_name = heading(page);
    return saved;
}
