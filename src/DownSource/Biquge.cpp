/*
 * Reads a novel site's search results, book page and chapter pages, and names the text export as
 * the whole-book file. The request methods open a page and pass it to reading methods that send
 * nothing themselves. One book page serves both the book information and the newest chapters, so
 * both take their entries from listed_chapters. The statuses, neighbour links, book id and file
 * headers go through virtual methods, so a derived site can change one of these steps and keep the
 * rest of the flow.
 */
#include "DownSource/Biquge.h"

#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after;

namespace {

// The list opens with the newest chapters a second time; a longer list passes over them.
constexpr int kNewestListed = 9;

// The pair "\r\n" has to be replaced first: "a\r\nb" then becomes "a b" with one space, where the
// single replacements alone would leave two.
QString one_line(QString text) {
    return text.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
}

} // namespace

const SiteTraits& Biquge::traits() {
    static const SiteTraits traits{
        "Biquge",          "笔趣阁",
        Accept::B,         SearchCode::None,
        Reading::Online,   {{id("fmimg"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept, CoverType::JpegOnly},
        WholeBook::GbkText};
    return traits;
}

// Delegates to the protected constructor, the same one a derived site calls with its own traits.
Biquge::Biquge(AdapterSinks sinks) : Biquge(std::move(sinks), traits()) {}

Biquge::Biquge(AdapterSinks sinks, const SiteTraits& traits) : ArticleSearchSite(std::move(sinks), traits) {}

// Returned unstripped: chapter_page strips it for the reading window, while saved_chapter writes
// it as it is.
QString Biquge::page_title(const Page& page) {
    return page.first(cls("bookname")).first(tag("h1")).text();
}

QString Biquge::status_mark(const Page& book) {
    const QStringList marks = book.first(id("fmimg")).first(tag("span")).classes();
    // first() must not be called on an empty list, so a span without a class is reported like any
    // other missing element.
    if (marks.isEmpty())
        throw LookupError(QStringLiteral("页面缺少元素：id=\"fmimg\" 内的 span 的 class"));
    return marks.first();
}

QList<TakenChapter> Biquge::listed_chapters(const Page& book, EntryTitle title) {
    QList<TakenChapter> entries = list_entries(book.first(id("list")).all(tag("dd")), title);
    // A list of 12 entries keeps the last 3, and one of exactly 9 is left whole. The test also
    // keeps begin() + 9 from running past the end of the list.
    if (entries.size() > kNewestListed)
        entries.erase(entries.begin(), entries.begin() + kNewestListed);
    return entries;
}

// ---- Search -------------------------------------------------------------------------------------------------

Fetched Biquge::request_results(const QString& encoded_name, int page, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString query = search_address() + "?searchkey=" + encoded_name + "&searchtype=articlename";
    // Page 0 or below counts as the first page too. Page 3 is the same query with "&page=3" added,
    // sent with GET.
    return page <= 1 ? post_query(query, ctx.headers) : get(query + "&page=" + QString::number(page), ctx.headers);
}

// For a search that the site answers with a book's own page instead of a result list. The address
// passed in is not used; the hit takes the one the page states about itself.
SearchHit Biquge::own_page_hit(const Page& book, const QString&) const {
    const OgNovel og(book);
    SearchHit hit = new_hit();
    hit.book_url = og.read_url();
    hit.title = og.title();
    hit.latest_chapter = og.latest_chapter();
    hit.author = og.author();
    hit.update_time = og.update_time();
    hit.status = own_page_status(book);
    return hit;
}

QString Biquge::own_page_status(const Page& book) const {
    const QString mark = status_mark(book);
    // An unknown mark becomes the text "None" here, whereas book_status shows the mark itself.
    return mark == "b" ? "连载中" : mark == "a" ? "已完结" : "None";
}

void Biquge::read_result_rows(const Page& results, SearchAnswer& answer) const {
    // The rows share one id, so all() is needed to get more than the first. Each row must have at
    // least six cells, which are read by position.
    for (const Node& row : results.all(id("nr"))) {
        const NodeList cells = row.all(tag("td"));
        SearchHit hit = new_hit();
        hit.book_url = cells.at(0).link().href();
        hit.title = cells.at(0).text();
        hit.latest_chapter = cells.at(1).text();
        hit.author = cells.at(2).text();
        hit.size = cells.at(3).text();
        // "23-05-01" becomes "2023-05-01".
        hit.update_time = "20" + cells.at(4).text(); // the site writes a two-digit year
        hit.status = cells.at(5).text();
        // The row's whole text goes along with the hit, joined into one line because the text of
        // its cells may contain line breaks.
        add_hit(answer, hit, one_line(row.text()));
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Biquge::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = open_book_page(values.book_url, ctx);
    return {book_info(book, values), ctx.cover};
}

BookInfo Biquge::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = book_status(book);
    info.description = strip(og.description());
    // The entries come without the repeated newest chapters, so a longer list starts at its tenth
    // dd. Titles are taken from the entry here, but from the link in select_newest.
    for (const TakenChapter& entry : listed_chapters(book, EntryTitle::Entry))
        info.chapters.append({entry.href, entry.title});
    info.cover_url = cover_address(book);
    return info;
}

QString Biquge::book_status(const Page& book) const {
    const QString mark = status_mark(book);
    // A mark other than "a" or "b" is passed through, so a new one on the site shows up as it is.
    return mark == "a" ? "已完结" : mark == "b" ? "连载中" : mark;
}

ChapterPage Biquge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    return chapter_page(open_chapter_page(values.link, ctx), values);
}

ChapterPage Biquge::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList moves = page.first(cls("bottem1")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    // The links are read by position, and neighbour() then checks the text: at either end of the
    // book the address stays empty when the link leads to no chapter.
    chapter.previous = neighbour(moves.second(), "上一章");
    chapter.next = neighbour(moves.at(3), "下一章"); // the fourth: after the chapter list link
    chapter.title = strip(page_title(page));
    // The indent is put in while the paragraphs are still marked up; inner() then takes off the
    // content element around them.
    chapter.text = markup_rules::inner(page.first(id("content")).markup().replace("<p>", "<p>&nbsp;&nbsp;"));
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Biquge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    // One list page holds the whole book.
    const Page book = open_book_page(values.book_url, ctx);
    return newest(listed_chapters(book, EntryTitle::Link), chapter, ctx, values.book_url);
}

SiteAdapter::SavedChapter Biquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    SavedChapter saved;
    // The title line comes from the chapter page and the done name from the chapter list.
    saved.title_line = page_title(page);
    saved.text = page.first(id("content")).text();
    saved.closing = "\n\n";
    saved.done_name = chapter.title;
    return saved;
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Biquge::prepare_download(const BookRef& values, OperationContext& ctx) {
    // The id is worked out before the first request, so trouble with the address shows before the
    // site is asked.
    const QString book = book_id(values.book_url);
    open_book_page(values.book_url, ctx);
    wait_some_time();
    // Set only after the book page has been opened, so that these headers apply to the file
    // request and not to the page.
    set_file_headers(ctx.headers, values.book_url);
    return BookFile::streamed(text_export(book, ctx.headers));
}

QString Biquge::book_id(const QString& book_url) const {
    // Book addresses end in "_", the id and "/".
    const QString rest = after(book_url, "_");
    // "/book_1234/" leaves "1234/" and then "1234". The last character is dropped without a look,
    // so the address must end in "/". An empty rest stays empty, as left() with -1 returns the
    // whole string, and goes to checked_id like that.
    return checked_id(rest.left(rest.size() - 1), book_url);
}

void Biquge::set_file_headers(HeaderSet& headers, const QString& book_url) const {
    headers.set("Accept", "*/*");
    headers.set("Referer", book_url);
}
