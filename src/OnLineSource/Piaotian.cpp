/*
 * Turns the site's search, book and chapter pages into the program's own records. The request
 * methods fetch and parse a page, then pass it to static readers, several of which fill a record
 * the caller has started with new_hit, new_info or new_chapter. Opening a book and picking its
 * newest chapters share book_page, which leaves the cover in ctx.cover, and listed_chapters, which
 * completes the chapter links. The Referer in ctx.headers has to be set before each page is
 * fetched.
 */
#include "OnLineSource/Piaotian.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The search button's caption as the site's form sends it, GBK-encoded.
const QString kSubmit = QStringLiteral("&submit=%CB%D1%CB%F7");

// The book page's word for a finished book, in the program's words.
QString book_status(const QString& word) {
    // Words other than this one pass through unchanged, so an unfinished book keeps the site's own
    // wording.
    return word == "已完成" ? QStringLiteral("已完结") : word;
}

// The chapter's text as the page holds it: the site's link line before it and its "最新章节！" left out.
QString chapter_markup(const Page& page) {
    return ReadingSite::cut_after(page.first(id("htmlContent")).inner_markup().remove("最新章节！"), "</a>");
}

} // namespace

const SiteTraits& Piaotian::traits() {
    static const SiteTraits traits{"Piaotian",      "飘天文学",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{cls("pic"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

// traits() is static, so it can be called here before the base class has been constructed.
Piaotian::Piaotian(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- The site's pages ---------------------------------------------------------------------------------------

bool Piaotian::is_book_page(const Page& results) {
    // The test is for the name's absence, so a page with empty keywords also counts as a book
    // page.
    return !results.meta_name("keywords").contains("飘天文学");
}

SearchHit Piaotian::book_page_hit(const Page& book_page, SearchHit hit) {
    const OgNovel book(book_page);
    // There is no result row to take a link from, so the address comes from the page's own facts.
    hit.book_url = book.read_url();
    hit.title = book.title();
    hit.author = book.author();
    hit.status = book_status(book.status());
    hit.latest_chapter = book.latest_chapter();
    hit.update_time = book.update_time();
    return hit;
}

QList<Node> Piaotian::result_rows(const Page& results) {
    return rows_below_heading(results.first(cls("grid")).all(tag("tr")));
}

SearchHit Piaotian::found_book(const Node& row, SearchHit hit) {
    static const StatusWords words = {{"连载", "连载中"}, {"完成", "已完结"}};
    // Cells are read by position: title with link, latest chapter, author, size, date, status. A
    // column added or moved on the site shifts every field after it.
    const NodeList cells = row.all(tag("td"));
    hit.title = cells.first().text();
    hit.book_url = cells.first().first(tag("a")).href();
    hit.latest_chapter = cells.second().text();
    hit.author = cells.third().text();
    hit.size = checked(byte_k_convert_mb(cells.at(3).text()));
    // The century is put before the cell's text: "24-05-01" becomes "2024-05-01".
    hit.update_time = "20" + cells.at(4).text();
    hit.status = status_in_words(cells.at(5).text(), words);
    return hit;
}

int Piaotian::last_page(const Page& results) {
    const Node pages = results.first(id("pagelink"));
    // The link block may be absent; the empty list then leads to the answer 1 below.
    const NodeList links = pages ? pages.all(tag("a")) : NodeList();
    return links.empty() ? 1 : whole_number(links.last().text());
}

BookInfo Piaotian::book_info(const Page& page, BookInfo info) {
    const OgNovel book(page);
    info.title = book.title();
    info.author = book.author();
    info.update_time = book.update_time();
    info.latest_chapter = book.latest_chapter();
    info.status = book_status(book.status());
    info.description = strip(book.description());
    return info;
}

QList<TakenChapter> Piaotian::listed_chapters(const Page& page, const QString& book_url) {
    // The page has more than one block of this class, and the chapters are taken from the second.
    QList<TakenChapter> entries = link_entries(page.all(cls("chapterlist")).second().all(tag("a")));
    // The loop needs the reference to change the entries themselves. Nothing is put between the
    // two parts: a book address ending in "/8/" and the href "123.html" give one ending in
    // "/8/123.html". chapter_address and run_read_content rely on this, as they use the link
    // without adding the site's address.
    for (TakenChapter& entry : entries)
        entry.href.prepend(book_url);
    return entries;
}

ChapterPage Piaotian::chapter_page(const Page& page, ChapterPage chapter) {
    // The neighbours are found by place among these links: the second is the previous chapter and,
    // as at() counts from zero, the fourth is the next.
    const NodeList links = page.first(cls("chapter-pages")).all(tag("a"));
    chapter.title = strip(page.first(cls("h1title")).text());
    chapter.previous = chapter_move(links.second(), "上一章");
    chapter.next = chapter_move(links.at(3), "下一章");
    // The indent is added for the reading window only; saved_chapter_of starts from the same
    // markup without it.
    chapter.text = chapter_markup(page).replace("<p>", "<p>&nbsp;&nbsp;");
    return chapter;
}

SiteAdapter::SavedChapter Piaotian::saved_chapter_of(const Page& page, const TakenChapter& chapter) {
    SavedChapter saved;
    saved.title_line = page.first(cls("h1title")).text();
    saved.text = markup_rules::saved_text(chapter_markup(page));
    saved.closing = "\n\n";
    // The name comes from the chapter list entry, while the title line above is the heading on the
    // chapter page.
    saved.done_name = chapter.title;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Piaotian::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", search_address());
    Page book = parse(get(values.book_url, ctx.headers));
    // The headers still carry the search page as Referer here; the book's address is passed
    // separately as the page the cover belongs to.
    ctx.cover = get_img(ctx.headers, values.book_url, book);
    return book;
}

// ---- Search -------------------------------------------------------------------------------------------------

// The first search posts the form's address with an empty body; later pages are asked for by number.
void Piaotian::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                          OperationContext& ctx) {
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString query = search_address() + "?searchkey=" + checked(percent_encode_gb2312(name)) + kSubmit;
    ctx.headers.set("Referer", url + "/");
    // Page numbers of 1 and below all post. Page 3 is a GET of the same query with "&page=3" at
    // its end, so the name and button caption are sent again.
    const Fetched fetched =
        page <= 1 ? post(query, ctx.headers, QByteArray()) : get(query + "&page=" + QString::number(page), ctx.headers);
    const Page results = parse(fetched);
    // This has to come before the rows are read, because a book's own page is not laid out as a
    // result table. The early return adds one hit and leaves answer.last as it was.
    if (is_book_page(results)) {
        add_hit(answer, book_page_hit(results, new_hit()));
        return;
    }
    for (const Node& row : result_rows(results))
        add_hit(answer, found_book(row, new_hit()));
    answer.last = last_page(results);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Piaotian::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, new_info(values));
    info.chapters = chapter_entries(listed_chapters(book, values.book_url));
    info.cover_url = cover_address(book);
    return {info, ctx.cover};
}

// The link is fetched as the page gave it.
ChapterPage Piaotian::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // The link is already a full address, so its directory serves as Referer without the site's
    // address before it.
    ctx.headers.set("Referer", directory_of(values.link));
    return chapter_page(parse(get(values.link, ctx.headers)), new_chapter(values));
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Piaotian::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    // The list is completed with the book's address first, so the chosen chapters can be fetched
    // by their href alone.
    return newest(listed_chapters(book, values.book_url), chapter, ctx, values.book_url);
}

SiteAdapter::SavedChapter Piaotian::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter);
}
