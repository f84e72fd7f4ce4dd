#include "OnLineSource/Hben.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

// The site's status words.
const QList<QPair<QString, QString>> kStatusWords = {{"连载", "连载中"}, {"全本", "已完结"}};

// The navigation links of a chapter page: previous chapter or page, list, next chapter or page. A page without
// them names no neighbour and ends its chapter.
NodeList navigation(const Page& page) {
    const Node bar = page.first(cls("read_nav"));
    return bar ? bar.all(tag("a")) : NodeList();
}

// The link's stripped href when its stripped text is word; else empty.
QString move_named(const Node& link, const QString& word) {
    return link && strip(link.text()) == word ? strip(link.href()) : QString();
}

// The chapter's text on a page without its first and last paragraph, which are the site's own.
QString between_outer_paragraphs(const QString& markup) {
    return ReadingSite::cut_before_last(ReadingSite::cut_after(markup, "</p>"), "<p>");
}

QString chapter_name(const Page& page) {
    return page.meta("og:novel:chapter_name");
}

} // namespace

const SiteTraits& Hben::traits() {
    // The cover is asked for with the Referer the operation has already set: its hooks pass that as the page.
    static const SiteTraits traits{
        "Hben",          "红本小说网",
        Accept::A,       SearchCode::None,
        Reading::Online, {{cls("novel_info_main"), tag("img")}, CoverReferer::BookPage, CoverHost::Dropped},
        WholeBook::None};
    return traits;
}

Hben::Hben(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Hben::result_rows(const Page& results) {
    return results.root().all(cls("searchresult"));
}

// A row: the book's link and heading, a line with the author and a grey note "35万字 2小时前", the latest chapter
// in its last line.
SearchHit Hben::result_hit(const Node& row) const {
    const Node line = row.first(tag("p"));
    const QString note = line.first(cls("s_gray")).text();
    SearchHit hit = new_hit();
    hit.book_url = row.first(tag("a")).href();
    hit.title = row.first(tag("h3")).text();
    hit.author = strip(QString(line.text()).remove(note));
    hit.size = checked(byte_w_convert_mb(text_cuts::before_last(note, "字") + "字"));
    hit.update_time = checked(time_parse(strip(text_cuts::after_last(note, "字"))));
    hit.latest_chapter = row.all(tag("p")).last().text();
    return hit;
}

BookInfo Hben::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.book_name();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = book.meta("og:novel:lastest_chapter_name"); // the site's own spelling
    info.status = status_in_words(og.status(), kStatusWords);
    info.description = og.description();
    info.chapters = chapter_entries(list_of(book));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Hben::list_of(const Page& book) {
    return link_entries(book.first(id("ul_all_chapters")).all(tag("a")));
}

ReadingPage Hben::reading_page(const Page& page) const {
    QString markup = page.first(id("article")).markup().replace("<p>", "<p>&nbsp;&nbsp;");
    markup.remove("最新网址：www.</p>");
    const NodeList links = navigation(page);
    ReadingPage read;
    read.text = between_outer_paragraphs(markup_rules::inner(markup));
    read.title = chapter_name(page);
    read.previous = move_named(links.first(), "上一章");
    read.next = move_named(links.third(), "下一章");
    read.next_page = next_page_address(page);
    return read;
}

SiteAdapter::SavedChapter Hben::saved_page(const Page& page) {
    SavedChapter saved;
    saved.text = markup_rules::saved_text(between_outer_paragraphs(page.first(id("article")).inner_markup()));
    saved.done_name = page.first(cls("style_h1")).text();
    return saved;
}

QString Hben::next_page_address(const Page& page) const {
    const QString next = move_named(navigation(page).third(), "下一页");
    return next.isEmpty() ? next : url + next;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Hben::book_page(const BookRef& values, const QString& referer, OperationContext& ctx) {
    ctx.headers.set("Referer", referer);
    Page page = parse(get(url + values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, referer, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page, whatever page is asked for.
void Hben::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const QByteArray body = ("searchkey=" + percent_encode_utf8(name) + "&searchtype=all&Submit=").toLatin1();
    const Page results = parse(post("/search/", ctx.headers, body));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Hben::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, url + "/search/", ctx);
    return {book_info(page, values), ctx.cover};
}

// Each later page of the chapter is asked for from the page before it.
ChapterPage Hben::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    return read_pages(values, url + values.link, ctx, [this](const Page& page) { return reading_page(page); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The book page is asked for from the home page, named without a trailing "/".
ChapterSelection Hben::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, url, ctx);
    return newest(list_of(page), chapter, ctx, url + values.book_url);
}

// The title line comes before the chapter's first page only.
SiteAdapter::SavedChapter Hben::saved_chapter(const Page& page, const TakenChapter&) {
    SavedChapter saved = saved_page(page);
    saved.title_line = chapter_name(page);
    return saved;
}

SiteAdapter::SavedChapter Hben::later_page(const Page& page, const TakenChapter&) {
    return saved_page(page);
}
