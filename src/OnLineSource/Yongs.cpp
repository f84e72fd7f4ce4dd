/*
 * Reads one novel site whose chapter list and chapter text come in fragments that have to be put
 * in order. A search is a single posted form. Both reading a book and picking its newest chapters
 * fetch the book page first, take the chapter list's address from it and then fetch that list. Two
 * watermarks from the settings are kept apart: one is removed from the titles in the list, the
 * other from chapter text, for the reading window and the saved file alike. Each request sets its
 * own Referer in the shared context before it is sent.
 */
#include "OnLineSource/Yongs.h"

#include "Adapter/Charset.h"
#include "Util/Util.h"
#include "com/Settings.h"

using markup_rules::strip;

namespace {

// Both the address the search is posted to and the Referer sent with a book page.
const QString kSearchPath = QStringLiteral("/modules/article/search.php");

// Text without the watermark; an empty watermark (none set) removes nothing.
QString without(QString text, const QString& watermark) {
    // The text is taken by value, so the removal works on a copy and leaves the caller's string
    // whole.
    return watermark.isEmpty() ? text : text.remove(watermark);
}

Node chapter_heading(const Page& page) {
    return page.first(cls("readerTitle")).first(tag("h1"));
}

} // namespace

const SiteTraits& Yongs::traits() {
    static const SiteTraits traits{"Yongs",         "永生文学",
                                   Accept::A,       SearchCode::None,
                                   Reading::Online, {{cls("articleInfoPic")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

// The base class is set up first; then both watermarks are looked up under the site's class key.
Yongs::Yongs(AdapterSinks sinks)
    : ReadingSite(std::move(sinks), traits()), text_watermark(source_setting(traits().class_key, "text_watermark")),
      name_watermark(source_setting(traits().class_key, "name_watermark")) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Yongs::result_rows(const Page& results) {
    // Takes every element of class "info" on the page, with no enclosing list to narrow the
    // search.
    return results.all(cls("info"));
}

// The block's links name the book, its title and its latest chapter; its fonts the author, ..., the status and the
// date, written without the century.
SearchHit Yongs::result_hit(const Node& row) const {
    const NodeList links = row.all(tag("a"));
    // This block is found by its style attribute, so a change to that style on the site would
    // leave the fonts unfound.
    const NodeList fonts = row.first(Match().attr("style", "margin-bottom:5px;")).all(tag("font"));
    SearchHit hit = new_hit();
    hit.book_url = links.first().href();
    hit.title = links.second().text();
    hit.latest_chapter = links.third().text();
    hit.author = fonts.first().text();
    // The second font is passed over; the third holds the status, which is put into the program's
    // words.
    hit.status = status_in_words(fonts.third().text(), serial_or_finished());
    // "24-05-01" becomes "2024-05-01", which holds for the years 2000 to 2099.
    hit.update_time = "20" + fonts.at(3).text();
    return hit;
}

BookInfo Yongs::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.book_name();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = og.status();
    // The description is what stands in the element before the reading notice; the notice and all
    // after it are cut.
    info.description = strip(cut_before(book.first(id("wrap")).text(), "阅读提示："));
    info.cover_url = cover_address(book);
    return info;
}

// The element of class "reader" is itself the link. Its href is completed here, so callers can
// request the result and put it before chapter links as it is.
QString Yongs::chapter_list_address(const Page& book) const {
    return address(book.first(cls("reader")).href());
}

QList<TakenChapter> Yongs::chapter_list(const Page& list, const QString& list_address) const {
    QList<TakenChapter> entries;
    // Stripping comes after the watermark is removed, so a space that stood between the two goes
    // as well: with the watermark "W", "第1章 W" becomes "第1章".
    for (const TakenChapter& link : fragment_links(list.first(id("newlist"))))
        entries.append({list_address + link.href, strip(without(link.title, name_watermark))});
    return entries;
}

QString Yongs::cover_address(const Page& book) const {
    // Needs a path on the site, such as "/img/1.jpg", since the site's address is put directly
    // before it.
    return url + ReadingSite::cover_address(book);
}

// The caller chooses how each fragment opens: the reading window passes a paragraph tag with an
// indent, the saved chapter a bare one. The watermark is removed after joining, so one pass covers
// the whole chapter.
QString Yongs::chapter_markup(const Page& page, const QString& start_tag) const {
    const QList<Node> fragments = in_fragment_order(page.first(id("content")).all(tag("p")));
    return without(joined_fragments(fragments, "舞文小说网", start_tag), text_watermark);
}

// The footer's first and third links lead to the neighbour chapters, file names beside this one.
ChapterPage Yongs::chapter_page(const Page& page, const ChapterRef& values) const {
    // Taken from the link as given, so the neighbours keep its form: "/5/12.html" with the move
    // "13.html" gives "/5/13.html". run_read_content completes such a path when it is requested.
    const QString directory = directory_of(values.link);
    const NodeList links = page.first(cls("readerFooterPage")).all(tag("a"));
    const QString previous = chapter_move(links.first(), "上一页");
    const QString next = chapter_move(links.third(), "下一页");
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_heading(page).text();
    // Without this test a missing neighbour would become the bare directory and look like a
    // chapter to open.
    chapter.previous = previous.isEmpty() ? QString() : directory + previous;
    chapter.next = next.isEmpty() ? QString() : directory + next;
    chapter.text = chapter_markup(page, "<p>&nbsp;&nbsp;");
    return chapter;
}

SiteAdapter::SavedChapter Yongs::saved_chapter_of(const Page& page) const {
    SavedChapter saved;
    saved.title_line = chapter_heading(page).text();
    saved.text = markup_rules::saved_text(chapter_markup(page, "<p>"));
    // The page's heading is also the name the chapter is recorded under, so the list entry's title
    // plays no part.
    saved.done_name = saved.title_line;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Yongs::book_page(const BookRef& values, OperationContext& ctx) {
    const QString book = address(values.book_url);
    ctx.headers.set("Referer", url + kSearchPath);
    Page page = parse(get(book, ctx.headers));
    // Needs the parsed page to find the cover, and stores the picture in the context for
    // run_read_online to return.
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

Page Yongs::chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx) {
    // Replaces the search address that book_page left as the Referer.
    ctx.headers.set("Referer", address(values.book_url));
    return parse(get(list_address, ctx.headers));
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page.
void Yongs::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // The encoding also keeps a name from breaking the form: "a&b" is sent as "a%26b" and stays
    // one value.
    const QByteArray body = "searchtype=articlename&searchkey=" + percent_encode_utf8(name).toLatin1();
    const Page results = parse(post(url + kSearchPath, ctx.headers, body));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Yongs::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    // The same string is requested and then put before each chapter's link, so the two cannot
    // differ.
    const QString list = chapter_list_address(book);
    info.chapters = chapter_entries(chapter_list(chapter_list_page(list, values, ctx), list));
    return {info, ctx.cover};
}

ChapterPage Yongs::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // Completed before use, so the link may be a site path; the Referer is then a full address
    // too.
    const QString chapter = address(values.link);
    ctx.headers.set("Referer", directory_of(chapter));
    return chapter_page(parse(get(chapter, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// Taking the newest from the end of the ordered list is taking the fragments from the highest place down, each
// one's links from the last. A list page without fragments has no chapters.
ChapterSelection Yongs::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    wait_some_time();
    const QString list = chapter_list_address(book);
    // Kept in a variable because it is read twice, for the check below and for the entries.
    const Page list_page = chapter_list_page(list, values, ctx);
    const Node fragments = list_page.first(id("newlist"));
    // The missing element is tested first, so all() is asked only of one that exists. Both cases
    // end as NoEntries before chapter_list is called.
    if (!fragments || fragments.all(tag("div")).empty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    return newest(chapter_list(list_page, list), chapter, ctx, list);
}

SiteAdapter::SavedChapter Yongs::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
