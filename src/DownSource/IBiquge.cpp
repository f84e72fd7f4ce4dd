/*
 * Reads one site through two kinds of request: pages parsed for search hits, book facts and
 * chapter text, and one plain file address for the whole book. The static page readers take a
 * parsed page and fetch nothing, while the overrides set the Referer, make the request and pass
 * the page on. Book and chapter links stay site paths throughout, so url is put in front at each
 * get. A chapter may run over several pages, and the link "next_url" decides by its label whether
 * the chapter continues or ends.
 */
#include "DownSource/IBiquge.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

using markup_rules::strip;

using text_cuts::after;
using text_cuts::after_last;
using text_cuts::before;

namespace {

// The full-width colon of the page's labels; the ASCII colon in a clock time does not match it.
const QString kColon = "：";

// One page of a chapter as the reading window shows it.
QString shown_text(const Page& page) {
    // The fixed font size is cut from the markup, and paragraphs are indented with &nbsp; because
    // HTML would collapse ordinary leading spaces.
    QString text = page.first(id("article")).markup();
    text.remove("style=\"font-size: 19pt;\"");
    return text.replace("<p>", "<p>&nbsp;&nbsp;");
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

SearchHit IBiquge::found_book(const Node& result, SearchHit hit) {
    const Node heading = result.first(cls("flex flex-between commend-title"));
    const Node link = heading.link();
    hit.book_url = link.href();
    hit.title = link.text();
    hit.author = heading.first(tag("span")).text();
    return hit;
}

BookInfo IBiquge::book_info(const Page& page, BookInfo info) {
    const Node head = page.first(cls("w100"));
    info.title = head.first(tag("h1")).text();
    // "作者：… 状态：…"
    const QString byline = page.first(cls("w100 dispc")).first(tag("span")).text();
    // For "作者：甲 状态：全本" the text behind the colon is cut at "状态", leaving "甲"; the last colon
    // leaves "全本", stored as "已完结". Any other status counts as still running.
    info.author = strip(before(after(byline, kColon), "状态"));
    info.status = strip(after_last(byline, kColon)) == "全本" ? "已完结" : "连载中";
    const Node updated = head.all(cls("dispc")).second();
    info.update_time = strip(after(updated.first(tag("span")).text(), kColon));
    info.latest_chapter = strip(after(updated.link().text(), kColon));
    info.description = page.first(cls("info-main-intro")).text();
    // The second chapter block holds the whole list; the first only the newest chapters.
    for (const Node& link : page.all(cls("info-chapters flex flex-wrap")).second().all(tag("a")))
        info.chapters.append({link.href(), link.text()});
    return info;
}

ReadingPage IBiquge::reading_page(const Page& page, const QString& base) {
    ReadingPage read;
    read.text = shown_text(page) + "</br>";
    const Node previous = page.first(id("prev_url"));
    // The link is taken only under this label, so under any other one previous stays empty.
    if (strip(previous.text()) == "上一章")
        read.previous = previous.href();
    read.title = keywords_title(page);
    const Node next = page.first(id("next_url"));
    // One link serves two purposes. "下一章" fills next with the path as written; "下一页" fills
    // next_page with a full address, since the same chapter goes on there. Under any other label
    // both stay empty.
    const QString move = strip(next.text());
    if (move == "下一章")
        read.next = next.href();
    else if (move == "下一页")
        read.next_page = base + next.href();
    return read;
}

QString IBiquge::keywords_title(const Page& page) {
    return before(page.meta_name("keywords"), ",");
}

QString IBiquge::reader_title(const Page& page) {
    return page.first(cls("reader-main")).first(tag("h1")).text();
}

QString IBiquge::saved_text(const Page& page) {
    QString text = page.first(id("article")).markup();
    // Paragraph tags become indents and blank lines while they are still markup, before inner
    // handles the rest.
    text.replace("<p>", "   ").replace("</p>", "\n\n");
    return markup_rules::inner(text);
}

const SiteTraits& IBiquge::traits() {
    // Built on the first call and alive until the program ends, so the constructor can pass it on
    // and callers may keep the reference.
    static const SiteTraits traits{"IBiquge",       "I笔趣阁", Accept::A,     SearchCode::None,
                                   Reading::Online, {},        WholeBook::Gbk};
    return traits;
}

IBiquge::IBiquge(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

// ---- Search -------------------------------------------------------------------------------------------------

// Every page request gets the first result page again.
void IBiquge::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // post_query gets only the path, unlike get. A single arg() call fills the name in, so the %XX
    // sequences of the encoded name are not taken for place markers.
    const Page results =
        parse(post_query(QString("/search/?searchkey=%1&Submit=").arg(percent_encode_utf8(name)), ctx.headers));
    for (const Node& result : results.all(cls("category-div")))
        add_hit(answer, found_book(result, new_hit()));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer IBiquge::run_read_online(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search/");
    const Page page = parse(get(url + values.book_url, ctx.headers));
    return {book_info(page, new_info(values)), std::nullopt};
}

ChapterPage IBiquge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // The Referer is the chapter's directory without its last slash: "/12/345.html" gives url +
    // "/12". A link with no slash throws before anything is requested.
    const int slash = values.link.lastIndexOf('/');
    if (slash < 0)
        throw SourceError(QString("“%1”中没有“/”").arg(values.link));
    ctx.headers.set("Referer", url + values.link.left(slash));
    return read_pages(values, url + values.link, ctx, [this](const Page& page) { return reading_page(page, url); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The first chapter block holds the newest chapters.
ChapterSelection IBiquge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString book_page = url + values.book_url;
    ctx.headers.set("Referer", url + "/search/");
    const Page page = parse(get(book_page, ctx.headers));
    const Node block = page.first(cls("info-chapters flex flex-wrap"));
    // A book page without the block gives newest an empty list instead of a search inside a
    // missing node.
    return newest(block ? link_entries(block.all(tag("a"))) : QList<TakenChapter>(), chapter, ctx, book_page);
}

// The keywords title heads a chapter's first page; every page is named by the reader's title.
SiteAdapter::SavedChapter IBiquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const QString title = keywords_title(page);
    // The text and the done name come from later_page, so first and later pages are cut alike and
    // differ only in the title line.
    SavedChapter saved = later_page(page, chapter);
    saved.title_line = title;
    return saved;
}

SiteAdapter::SavedChapter IBiquge::later_page(const Page& page, const TakenChapter&) {
    // title_line stays empty here, which keeps the chapter title from being repeated in the middle
    // of a chapter.
    SavedChapter saved;
    saved.text = saved_text(page);
    saved.done_name = reader_title(page);
    return saved;
}

QString IBiquge::next_page(const Page& page) const {
    // An empty result means the chapter has no further page; the label is the same one
    // reading_page tests.
    const Node next = page.first(id("next_url"));
    return strip(next.text()) == "下一页" ? url + next.href() : QString();
}

// ---- Whole book ---------------------------------------------------------------------------------------------

// No page is read first.
BookFile IBiquge::prepare_download(const BookRef& values, OperationContext& ctx) {
    // Book URLs are "/", the id and "/".
    const QString& book_url = values.book_url;
    // "/1/" is the shortest URL with an id. Taking size - 2 characters from position 1 turns
    // "/123/" into "123".
    if (book_url.size() < 3)
        throw SourceError(QString("无法从地址取得书号：%1").arg(book_url));
    required(down_url, "down_url");
    const QString book_id = book_url.mid(1, book_url.size() - 2);

    // The file comes from down_url's host and not from url's, so Host has to name that one, while
    // the Referer still points to the site.
    ctx.headers.set("Host", host_of(down_url));
    ctx.headers.set("Referer", url + "/");
    return BookFile::streamed(QString("%1/modules/article/txtarticle.php?id=%2").arg(down_url, book_id), ctx.headers);
}
