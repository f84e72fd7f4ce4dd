/*
 * Reads one novel site, turning its search, book, chapter-list and chapter pages into search hits,
 * book information and chapters. The run_ methods and select_newest make the requests and hand the
 * parsed pages to reading methods that make none. The book page has to come before the chapter
 * list, since it holds the link to it. List entries and chapter text both go through
 * in_fragment_order, because their order in the document is not the reading order. The request
 * headers live in the operation's context, so a Referer set for one request stays until the next
 * one replaces it.
 */
#include "OnLineSource/Wudi.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"
#include "com/Settings.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

// A fragment that names the site is its advertisement, not the chapter's text.
const QString kSiteName = QStringLiteral("无敌小说网");

// The fragment's markup with its numbered start tag made a plain "<dd>".
QString plain_fragment(const QString& markup) {
    // Cuts through the first ">". Without one, indexOf gives -1 and mid(0) keeps the whole markup
    // behind the new tag.
    return "<dd>" + markup.mid(markup.indexOf('>') + 1);
}

// Serves the reading window and the saved chapter alike, so both carry the same title.
QString chapter_heading(const Page& page) {
    return page.first(cls("neirong")).first(tag("h2")).text();
}

} // namespace

// Built on the first call and kept until the program ends, so the constructor can pass the
// reference to the base class and read class_key from it.
const SiteTraits& Wudi::traits() {
    static const SiteTraits traits{
        "Wudi",           "无敌小说网",    Accept::A,
        SearchCode::None, Reading::Online, {{cls("imgBox left"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept},
        WholeBook::None};
    return traits;
}

// The watermark is constant and read once, so a changed setting reaches only adapters made
// afterwards.
Wudi::Wudi(AdapterSinks sinks)
    : ReadingSite(std::move(sinks), traits()), watermark(source_setting(traits().class_key, "watermark")) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Wudi::result_rows(const Page& results) {
    return results.first(cls("leftBox left")).all(tag("li"));
}

SearchHit Wudi::result_hit(const Node& row) const {
    const Node about = row.first(cls("sCboxBookParR left"));
    const Node bottom = row.first(cls("bottom clearfix"));
    const Node heading = about.first(tag("h1"));
    SearchHit hit = new_hit();
    hit.title = heading.text();
    hit.book_url = heading.first(tag("a")).href();
    hit.author = strip(about.first(cls("s2")).text());
    hit.size = checked(byte_w_convert_mb(strip(about.first(cls("s4")).text())));
    hit.latest_chapter = strip(bottom.first(tag("a")).text());
    // The cut is at the full-width colon that ends the label; ASCII colons in a time of day do not
    // count.
    hit.update_time = cut_after(bottom.first(cls("time2")).text(), "：");
    return hit;
}

BookInfo Wudi::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.status = og.status();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    // The inner cut drops the label and what stands before it, the outer one the closing note.
    // Cutting at the last "（" keeps earlier brackets: "内容介绍：甲（乙）丙（丁）" gives "甲（乙）丙".
    info.description = strip(cut_before_last(cut_after(book.first(cls("brief")).text(), "内容介绍："), "（"));
    info.cover_url = cover_address(book);
    return info;
}

// Gives the href as the page writes it; callers put it through full_address before requesting it.
QString Wudi::list_link(const Page& book) {
    return book.first(cls("button clearfix")).first(tag("a")).href();
}

QList<TakenChapter> Wudi::list_of(const Page& list, const QString& list_address) {
    const Node newlist = list.first(id("newlist"));
    QList<TakenChapter> entries;
    // A page without the list gives no entries, instead of the LookupError that reading on from a
    // missing element raises.
    if (!newlist)
        return entries;
    for (const Node& fragment : in_fragment_order(newlist.all(tag("div")))) {
        // Only the fragments are numbered; the links inside one already stand in order.
        for (const Node& link : fragment.all(tag("a")))
            entries.append({list_address + link.href(), link.text()});
    }
    return entries;
}

QString Wudi::cover_address(const Page& book) const {
    return "http:" + ReadingSite::cover_address(book);
}

QString Wudi::fragment_markup(const Page& page) {
    QString joined;
    for (const Node& fragment : in_fragment_order(page.first(id("txt")).all(tag("dd")))) {
        const QString markup = fragment.markup();
        // The test looks at the whole markup of a fragment, and one match leaves out all of it.
        if (!markup.contains(kSiteName))
            joined += plain_fragment(markup);
    }
    return joined;
}

// The moves are written below the book's index (the third cell): "上一页" and "下一页" lead to chapters, at the ends
// of the book back to the index.
ChapterPage Wudi::chapter_page(const Page& page, const ChapterRef& values) const {
    // The first cell leads back, the third to the index and the fourth, at(3), onward; the second
    // is not read.
    const NodeList cells = page.first(cls("zjqh")).all(tag("span"));
    const QString index = url + cells.third().first(tag("a")).href();
    const QString previous = chapter_move(cells.first().first(tag("a")), "上一页");
    const QString next = chapter_move(cells.at(3).first(tag("a")), "下一页");
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_heading(page);
    // An empty move must stay empty: joined to index it would give the index's own address and
    // pass for a chapter. With an index ending in "/12/", the move "34.html" gives "/12/34.html"
    // below the site's address.
    chapter.previous = previous.isEmpty() ? QString() : index + previous;
    chapter.next = next.isEmpty() ? QString() : index + next;
    chapter.text = fragment_markup(page);
    if (!watermark.isEmpty())
        chapter.text.remove(watermark);
    return chapter;
}

SiteAdapter::SavedChapter Wudi::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_heading(page);
    // Removing the literal "<dd>" works because plain_fragment has already stripped the start tags
    // of their numbers.
    saved.text = markup_rules::saved_text(fragment_markup(page).remove("<dd>").remove("</dd>"));
    // The chapter is recorded under the page's heading, not under its title in the chapter list.
    saved.done_name = saved.title_line;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Wudi::book_page(const BookRef& values, OperationContext& ctx) {
    const QString book = full_address(values.book_url);
    ctx.headers.set("Referer", url + "/search.html");
    Page page = parse(get(book, ctx.headers));
    // Comes after parsing because the cover's address is read from the page. The result waits in
    // the context until run_read_online returns it.
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

Page Wudi::chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", full_address(values.book_url));
    return parse(get(list_address, ctx.headers));
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page, asked for with the name in a posted form.
void Wudi::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Percent-encoding leaves only ASCII ("中" becomes "%E4%B8%AD"), so toLatin1 loses nothing of a
    // Chinese name.
    const Page results =
        parse(post(url + "/search.html", ctx.headers, ("key=" + percent_encode_utf8(name)).toLatin1()));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Wudi::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    // The full address serves twice: it is requested, and list_of puts it before each link.
    const QString list = full_address(list_link(book));
    info.chapters = chapter_entries(list_of(chapter_list_page(list, values, ctx), list));
    return {info, ctx.cover};
}

ChapterPage Wudi::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", directory_of(values.link));
    return chapter_page(parse(get(values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The list page is read after a pause. Walking the ordered entries from the last is walking the fragments from the
// highest number down, each from its last link.
ChapterSelection Wudi::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    wait_some_time();
    const QString list = full_address(list_link(book));
    // The list's address is passed once more at the end as the page the chapters are asked for
    // from.
    return newest(list_of(chapter_list_page(list, values, ctx), list), chapter, ctx, list);
}

// The list entry is not needed, since title and name both come from the page.
SiteAdapter::SavedChapter Wudi::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
