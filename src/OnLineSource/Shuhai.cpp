/*
 * Reads one novel site: the page readers turn a parsed page into hits, facts, chapter entries or
 * text without sending anything, and the run methods make the requests and pass the pages to them.
 * A search answers its rows with a last page number and a search id, and that id has to come back
 * in extend_param before a page past the first can be asked for. Reading online and picking the
 * newest chapters both start at book_page, which fills ctx.cover besides returning the page. The
 * reading window and the saved file share the same helpers for a chapter's title and text.
 */
#include "OnLineSource/Shuhai.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"
#include "com/Settings.h"

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::before;
using text_cuts::last_directory_name;
using text_cuts::whole_number;

namespace {

// The text of a chapter: the content's markup from its first line break (the site's heading line before it) up to
// its first plain paragraph (the site's note after the text).
QString content_part(const Page& page) {
    // The cut at the break is made first, so a "<p>" in front of it cannot end the text; only one
    // after the break does.
    return ReadingSite::cut_before(ReadingSite::cut_after(page.first(cls("content")).markup(), "<br/>"), "<p>");
}

QString chapter_title(const Page& page) {
    return page.first(cls("read_title")).first(tag("h1")).text();
}

// A navigation link names a neighbour chapter unless it leads back to the book's list.
QString neighbour(const Node& link) {
    // Both tests must hold, otherwise the empty string leaves that direction without a chapter.
    // The href is kept as a site path, because run_read_content puts url in front of the link it
    // is given.
    return strip(link.text()) != "全文阅读列表" && link.href().contains(".html") ? strip(link.href()) : QString();
}

} // namespace

const SiteTraits& Shuhai::traits() {
    static const SiteTraits traits{
        "Shuhai",         "书海阁",        Accept::B,
        SearchCode::Sent, Reading::Online, {{cls("book_cover"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
        WholeBook::None};
    return traits;
}

// traits() is static, so it can be called before the base exists. The analytics id is read once
// and is const: a setting changed later reaches only adapters built after the change.
Shuhai::Shuhai(AdapterSinks sinks)
    : ReadingSite(std::move(sinks), traits()), analytics_id(source_setting(traits().class_key, "analytics_id")) {}

QString Shuhai::analytics_cookie(const QString& analytics_id, qint64 seconds) {
    const QString time = QString::number(seconds);
    return "Hm_lvt_" + analytics_id + "=" + time + ";Hm_lpvt_" + analytics_id + "=" + time;
}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Shuhai::result_rows(const Page& results) {
    return rows_below_heading(results.first(cls("novelslist2")).all(tag("li")));
}

SearchHit Shuhai::result_hit(const Node& row) const {
    const NodeList spans = row.all(tag("span"));
    SearchHit hit = new_hit();
    hit.book_url = spans.second().link().href();
    hit.title = spans.second().text();
    hit.author = spans.at(3).text();
    hit.update_time = spans.at(4).text();
    hit.status = status_in_words(spans.at(5).text(), serial_or_finished());
    return hit;
}

// The last page link is "/search/{id}/{last}.html".
Shuhai::ResultPages Shuhai::result_pages(const Page& results) {
    const QString href = results.first(id("pagelink")).all(tag("a")).last().href();
    // For "/search/123/7.html" the part after the last "/" is "7.html", which is cut to "7" for
    // the last page, while the directory name "123" becomes the search id.
    return {whole_number(before(after_last(href, "/"), ".html")), whole_number(last_directory_name(href))};
}

BookInfo Shuhai::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = og.status();
    info.description = strip(cut_before(book.first(id("intro")).text(), "Tags："));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Shuhai::chapter_list(const Page& book) {
    return link_entries(book.all(cls("novel_list")).second().all(tag("a")));
}

ChapterPage Shuhai::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("pagego")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    // The links are taken by position, the first for the previous chapter and the third for the
    // next, so a link added to this bar would shift them.
    chapter.previous = neighbour(links.first());
    chapter.next = neighbour(links.third());
    chapter.text = content_part(page);
    return chapter;
}

SiteAdapter::SavedChapter Shuhai::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(content_part(page));
    saved.done_name = saved.title_line;
    return saved;
}

QString Shuhai::cover_address(const Page& page) const {
    return url + ReadingSite::cover_address(page);
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Shuhai::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search.html");
    Page book = parse(get(url + values.book_url, ctx.headers));
    // The cover is looked up in the parsed page, so this has to follow the GET; callers may use
    // ctx.cover only once book_page has returned.
    ctx.cover = get_img(ctx.headers, full_address(values.book_url), book);
    return book;
}

// ---- Search -------------------------------------------------------------------------------------------------

// Pages 0 and 1 post the form; later pages are named by the search id the first page linked to.
void Shuhai::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    ctx.headers.set("Cookie", analytics_cookie(analytics_id, now_local().toSecsSinceEpoch()));
    const Fetched answered =
        page <= 1
            ? post("/search.html", ctx.headers, ("searchtype=all&searchkey=" + percent_encode_utf8(name)).toUtf8())
            : get(QStringLiteral("/search/%1/%2.html").arg(search_id(extend_param)).arg(page), ctx.headers);
    const Page results = parse(answered);
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    // This runs for later pages as well as the first, so each of them needs its page links; the
    // rows are already in answer by then.
    const ResultPages pages = result_pages(results);
    answer.last = pages.last;
    answer_search_id(answer, pages.search_id);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Shuhai::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    info.chapters = chapter_entries(chapter_list(book));
    return {info, ctx.cover};
}

ChapterPage Shuhai::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // The Referer is the chapter's directory: a link "/read/12/3.html" gives url + "/read/12/".
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Shuhai::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    return newest(chapter_list(book), chapter, ctx, full_address(values.book_url));
}

// The page's own heading supplies the title, so the list entry is not needed.
SiteAdapter::SavedChapter Shuhai::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
