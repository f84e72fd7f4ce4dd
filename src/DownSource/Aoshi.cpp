/*
 * Turns the pages of one novel site into search hits, book facts, chapter lists and chapter text,
 * and finds the address of the whole-book file. The reading methods work on a parsed page alone,
 * while the request methods fetch pages and hand them over. What the requests of one operation
 * share lives in the OperationContext: its headers, whose Referer is moved on as the operation
 * goes from page to page, and the cover. The first list page has to be read before any later one,
 * because its page links tell how many there are.
 */
#include "DownSource/Aoshi.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QUrl>

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::before_last;
using text_cuts::checked;
using text_cuts::last_directory_name;
using text_cuts::whole_number;

namespace {

// Book URLs end in the id followed by ".html".
QString book_id(const QString& book_url) {
    // "/book/1234.html" is cut to "1234.html" and then to "1234". list_address and the Referers
    // are built from this id.
    return before_last(after_last(book_url, "/"), ".");
}

// A result's title is quoted: 《title》.
QString unquoted(const QString& title) {
    // Drops the first and the last character without looking at them, so the text must carry both
    // quotes: 《ab》 has four characters, and mid(1, 2) leaves "ab".
    return title.mid(1, title.size() - 2);
}

// A result's update time follows its label and "："; a cell without one holds the time alone.
QString after_label(const QString& cell) {
    // The full-width colon is searched for, so the ASCII ":" inside the time is not mistaken for
    // the end of the label: "更新：2024-01-02 10:30" gives "2024-01-02 10:30".
    const int colon = cell.indexOf("：");
    return colon >= 0 ? cell.mid(colon + 1) : cell;
}

QString chapter_title(const Page& page) {
    return page.first(cls("book-title text-center py-4 mb-3")).first(tag("h1")).text();
}

QString content_markup(const Page& page) {
    return page.first(cls("chapter-content")).markup();
}

// The chapter text of the content's markup (its paragraphs already marked): the advert call removed, then the
// inner markup up to the site's scripts at its end.
QString chapter_text(QString markup) {
    // Has to go before the cut below: left in place, the advert's own "<script>" could be the last
    // one found, and the chapter would end there. Only this exact spelling is removed.
    markup.remove("<script>show(pc_c)</script>");
    return markup_rules::cut_from_last(markup_rules::inner(markup), "<script>");
}

// The neighbour link of a navigation cell, when the cell's text names the move.
QString neighbour(const Node& cell, const QString& word) {
    // A cell that doesn't name the move gives an empty address. The word may be part of a longer
    // text, as contains() is used and not equality.
    return strip(cell.text()).contains(word) ? strip(cell.link().href()) : QString();
}

} // namespace

const SiteTraits& Aoshi::traits() {
    // Built on the first call and kept for the life of the program, so the reference returned
    // stays valid. The values go by position and must follow the order of SiteTraits.
    static const SiteTraits traits{"Aoshi",
                                   "傲世中文网",
                                   Accept::A,
                                   SearchCode::None,
                                   Reading::Online,
                                   {{cls("intro"), tag("img")},
                                    CoverReferer::Base,
                                    CoverHost::Dropped,
                                    CoverType::Any,
                                    "src",
                                    HostAfterCover::Restored},
                                   WholeBook::Utf8};
    return traits;
}

// traits() is static, so it can be called here before the base class exists.
Aoshi::Aoshi(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Aoshi::result_rows(const Page& results) {
    return results.all(cls("col-4 search_book p-2"));
}

SearchHit Aoshi::result_hit(const Node& row) const {
    const Node link = row.first(tag("h2")).link();
    const NodeList cells = row.all(cls("nowrap"));
    SearchHit hit = new_hit();
    // The link is joined to the base address without a separator, so it has to be a path that
    // brings its own "/".
    hit.book_url = url + link.href();
    hit.title = unquoted(link.text());
    // Puts a space between a chapter's number and its name: "第12章开始" becomes "第12章 开始". Every "章"
    // in the text gets one.
    hit.latest_chapter = row.first(cls("small")).text().replace("章", "章 ");
    hit.author = cells.second().link().text();
    hit.update_time = checked(time_parse(after_label(cells.third().text())));
    return hit;
}

// Leaves the chapters unfilled, since this page may hold only the first part of the list;
// run_read_online adds them page by page.
BookInfo Aoshi::book_info(const Page& list, const BookRef& values) const {
    const OgNovel og(list);
    BookInfo info = new_info(values);
    info.title = og.book_name();
    info.author = og.author();
    info.status = og.status();
    info.latest_chapter = og.latest_chapter();
    info.update_time = og.update_time();
    info.description = og.description();
    info.cover_url = cover_address(list);
    return info;
}

Aoshi::ListPages Aoshi::list_pages(const Page& list) {
    const Node pagination = list.first(cls("pagination"));
    // The default 1 and 1 makes the loop in run_read_online run zero times and select_newest take
    // its one-page branch.
    if (!pagination)
        return {};
    const NodeList links = pagination.all(cls("page-link"));
    // The last link is passed over and the one before it is read as the last number: links "1",
    // "2", "3", "下一页" give 1 and 3.
    return {static_cast<int>(whole_number(links.first().text())),
            static_cast<int>(whole_number(links.second_to_last().text()))};
}

ChapterEntries Aoshi::chapter_entries(const Page& list) {
    return stripped_entries(list.all(cls("novel-list")).last().all(tag("dd")));
}

QList<TakenChapter> Aoshi::newest_entries(const Page& list) {
    return list_entries(list.all(cls("novel-list")).last(), tag("dd"), EntryTitle::Entry);
}

ChapterPage Aoshi::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList cells = page.all(cls("col-auto text-gray"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = neighbour(cells.first(), "上一章");
    chapter.next = neighbour(cells.second(), "下一章");
    // The two no-break spaces indent each paragraph in the reading window. content_markup returns
    // a string of its own, so the replacement leaves the page unchanged.
    chapter.text = chapter_text(content_markup(page).replace("<p>", "<p>&nbsp;&nbsp;"));
    return chapter;
}

SiteAdapter::SavedChapter Aoshi::saved_chapter_of(const Page& page, const QString& entry_title) {
    SavedChapter saved;
    saved.title_line = entry_title;
    // The file gets plain text, so the paragraph tags become layout: "<p>甲</p><p>乙</p>" turns into
    // three spaces, 甲, a blank line, three spaces, 乙 and a blank line. The reading window's
    // version in chapter_page keeps the tags instead.
    saved.text = chapter_text(content_markup(page).replace("<p>", "   ").replace("</p>", "\n\n"));
    // The heading of the chapter page is the done name, while the title line written to the file
    // is the one from the chapter list.
    saved.done_name = chapter_title(page);
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

QString Aoshi::list_address(const QString& book_url) const {
    // The closing "/" is needed: later_list_page appends its page name straight to this address.
    return url + "/" + book_id(book_url) + "/";
}

Page Aoshi::first_list_page(const QString& list, const QString& referer, OperationContext& ctx) {
    ctx.headers.set("Referer", referer);
    Page page = parse(get(list, ctx.headers));
    // Leaves the cover in the context, where run_read_online picks it up for its answer. Callers
    // that drop the returned page still get this effect.
    ctx.cover = get_img(ctx.headers, list, page);
    return page;
}

Page Aoshi::later_list_page(const QString& list, int number, OperationContext& ctx) {
    wait_some_time_param(1, 2);
    // Page 3 of book 1234 is "/1234/page-3.html". No Referer is set here, so the one the caller
    // left in the context is sent.
    return parse(get(list + QStringLiteral("page-%1.html").arg(number), ctx.headers));
}

// ---- Search -------------------------------------------------------------------------------------------------

// Every page request gets the first result page again.
void Aoshi::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const Page results = parse(get("/search.php?q=" + percent_encode_utf8(name), ctx.headers));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Aoshi::run_read_online(const BookRef& values, OperationContext& ctx) {
    const QString list = list_address(values.book_url);
    const Page first = first_list_page(list, url + "/search.php", ctx);
    BookInfo info = book_info(first, values);

    const ListPages pages = list_pages(first);
    // From here on the requests name the first list page as their origin, so this has to come
    // after first_list_page, which sets the Referer it was given.
    ctx.headers.set("Referer", list);
    info.chapters = chapter_entries(first);
    // Starts one past the first page, whose entries are already in: with 1 and 3, pages 2 and 3
    // are fetched. Reading them in rising order keeps the chapters in the order of the list.
    for (int number = pages.first + 1; number <= pages.last; ++number)
        info.chapters += chapter_entries(later_list_page(list, number, ctx));
    return {info, ctx.cover};
}

ChapterPage Aoshi::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // The directory in the chapter's link takes the place of the book id, which gives an address
    // of the same form as list_address.
    ctx.headers.set("Referer", url + "/" + last_directory_name(values.link) + "/");
    return chapter_page(parse_chapter_page(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The newest entries are on the last list page; when it holds fewer than wanted, the page before it gives the rest
// and no further page is read.
ChapterSelection Aoshi::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list = list_address(values.book_url);
    const Page first = first_list_page(list, url + "/book/" + book_id(values.book_url) + ".html", ctx);

    const ListPages pages = list_pages(first);
    // Here the outcome is passed on just as newest() sets it; the check for too few chapters
    // further down covers only books with several list pages.
    if (pages.last <= pages.first) // one list page: all its entries may be taken
        return newest(newest_entries(first), chapter, ctx, list);

    QList<TakenChapter> entries = newest_entries(later_list_page(list, pages.last, ctx));
    // With 20 wanted and 7 on the last page, the page before it is read and its entries go in
    // front, which keeps the list order. An empty last page asks for nothing more and goes to
    // newest() as it is. With two list pages, the page before is requested as "page-1.html" and
    // not taken from the page already read.
    if (!entries.isEmpty() && entries.size() < chapter)
        entries = newest_entries(later_list_page(list, pages.last - 1, ctx)) + entries;
    ChapterSelection selection = newest(entries, chapter, ctx, list);
    // If 30 are wanted and the two pages hold 7 and 20, the 27 taken are reported as not enough.
    // Only a Taken outcome is changed, so any other result of newest() is kept.
    if (selection.outcome == ChapterSelection::Outcome::Taken && selection.taken.size() < chapter)
        selection.outcome = ChapterSelection::Outcome::NotEnough;
    return selection;
}

SiteAdapter::SavedChapter Aoshi::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}

// The next chapter is asked for from the one before it.
void Aoshi::after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
    ctx.headers.set("Referer", chapter_address(chapter));
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Aoshi::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString id = book_id(values.book_url);
    // The page itself isn't used here; the visit comes before the download request, with a pause
    // between them.
    first_list_page(list_address(values.book_url), url + "/search.php", ctx);
    wait_some_time();

    const QString action = url + "/main.php?action-downtxt-id-" + id;
    ctx.headers.set("Host", host_of(url));
    ctx.headers.set("Referer", url + "/txt/xiazai" + id + ".html");
    const Fetched answer = get(action, ctx.headers, false);
    // Only a 302 leads on to the file. Any other status is handed back as the answer, and no file
    // address is formed.
    if (answer.status != 302)
        return BookFile::answered(answer);

    // The file itself comes from the download host the answer names.
    ctx.headers.set("Referer", action);
    // Replaces the site's host set above, since the file is on another one. The name comes from
    // down_url and not from the Location header, so both have to mean the same host.
    ctx.headers.set("Host", host_of(required(down_url, "down_url")));
    // A relative Location is completed from the address that answered; an absolute one is used as
    // it stands.
    return BookFile::streamed(QUrl(answer.final_url).resolved(QUrl(answer.response.location())).toString(),
                              ctx.headers);
}
