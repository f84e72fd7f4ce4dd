#include "OnLineSource/Fanqianxs.h"

#include "Adapter/Charset.h"

#include <algorithm>

using markup_rules::strip;

namespace {

// The list repeats this many of the newest chapters before the first one.
constexpr int kRepeatedNewest = 15;

// A result row the site shows without a book behind it.
const char* const kNoLink = "javascript:void(0);";

Node content_of(const Page& page) {
    return page.first(id("content"));
}

Node chapter_heading(const Page& page) {
    return page.first(cls("bookname")).first(tag("h1"));
}

Node book_link(const Node& row) {
    return row.first(tag("span")).first(tag("a"));
}

} // namespace

const SiteTraits& Fanqianxs::traits() {
    static const SiteTraits traits{"Fanqianxs",     "西红柿小说",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                                   WholeBook::None};
    return traits;
}

Fanqianxs::Fanqianxs(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Fanqianxs::result_rows(const Page& results) {
    QList<Node> rows = rows_below_heading(results.first(cls("novelslist2")).all(tag("li")));
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [](const Node& row) { return book_link(row).href() == kNoLink; }),
        rows.end());
    return rows;
}

SearchHit Fanqianxs::result_hit(const Node& row) const {
    const NodeList spans = row.all(tag("span"));
    SearchHit hit = new_hit();
    hit.title = spans.first().text();
    hit.book_url = book_link(row).href();
    hit.latest_chapter = spans.second().text();
    hit.author = spans.third().text();
    hit.update_time = spans.at(3).text();
    hit.status = spans.at(4).text();
    return hit;
}

BookInfo Fanqianxs::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = og.status();
    info.description = strip(og.description());
    info.chapters = chapter_entries(drop_leading(list_of(book), kRepeatedNewest, Drop::Always));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Fanqianxs::list_of(const Page& book) {
    return link_entries(book.first(id("list")).all(tag("a")));
}

ChapterPage Fanqianxs::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("bottem1")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(chapter_heading(page).text());
    chapter.previous = chapter_move(links.first(), "上一章");
    chapter.next = chapter_move(links.third(), "下一章");
    chapter.text = indented_markup(content_of(page));
    return chapter;
}

SiteAdapter::SavedChapter Fanqianxs::saved_chapter_of(const Page& page, const QString& entry_title) {
    return saved_from(chapter_heading(page), content_of(page), "\n\n", entry_title);
}

// ---- Requests -----------------------------------------------------------------------------------------------

// The book URL is the full address the search gave.
Page Fanqianxs::book_page(const BookRef& values, OperationContext& ctx) {
    const QString book = address(values.book_url);
    ctx.headers.set("Referer", search_address());
    Page page = parse(get(book, ctx.headers));
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page, whatever page is asked for.
void Fanqianxs::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const QByteArray body = ("keyword=" + percent_encode_utf8(name)).toLatin1();
    const Page results = parse(post(search_address(), ctx.headers, body));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Fanqianxs::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    return {book_info(page, values), ctx.cover};
}

ChapterPage Fanqianxs::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// A list of fifteen entries or fewer is all chapters; a longer one opens with fifteen of the newest again.
ChapterSelection Fanqianxs::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    const QList<TakenChapter> entries = drop_leading(list_of(page), kRepeatedNewest, Drop::WhenLonger);
    return newest(entries, chapter, ctx, address(values.book_url));
}

SiteAdapter::SavedChapter Fanqianxs::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}
