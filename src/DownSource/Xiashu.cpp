/*
 * Reads one novel site's pages into search hits, book facts, chapter text and a whole-book
 * request. The static readers work on a parsed page and fetch nothing; the overrides set headers,
 * fetch, and pass the page to them. Book information, newest chapters and the whole-book file all
 * start from open_book_page, which also leaves the cover in the context. The context's headers
 * carry over from one request to the next, so the order in which they are set matters.
 */
#include "DownSource/Xiashu.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

using markup_rules::strip;

using text_cuts::last_directory_name;

namespace {

// The list opens with the newest chapters a second time; a longer list passes over them.
constexpr int kNewestListed = 10;

// Only an exact "连载" counts as running; other text, an empty mark included, reads as finished.
QString status_text(const QString& mark) {
    return mark == "连载" ? "连载中" : "已完结";
}

// The jump links under a reading page: previous chapter, chapter list, next page or chapter.
NodeList jump_links(const Page& page) {
    return page.first(id("bottom-jump-page")).all(tag("a"));
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

SearchHit Xiashu::found_book(const Node& book, SearchHit hit) {
    hit.book_url = book.first(cls("book-layout")).href();
    hit.title = book.first(tag("h4")).text();
    hit.author = book.first(cls("book-author")).stripped();
    hit.status = status_text(book.first(cls("tag-small red")).text());
    return hit;
}

BookInfo Xiashu::book_info(const Page& page, BookInfo info) {
    const OgNovel book(page);
    info.title = book.title();
    info.author = book.author();
    info.status = status_text(book.status());
    info.update_time = book.update_time();
    info.latest_chapter = book.latest_chapter();
    info.description = strip(book.description());
    for (const Node& link : listed_chapters(page))
        info.chapters.append({link.href(), link.stripped()});
    return info;
}

NodeList Xiashu::listed_chapters(const Page& page) {
    const NodeList all = page.first(id("list")).all(tag("a"));
    QList<Node> entries(all.begin(), all.end());
    // With 12 links the first 10 go and 2 stay. With 10 or fewer nothing is dropped, since a short
    // list would otherwise come out empty.
    if (entries.size() > kNewestListed)
        entries.erase(entries.begin(), entries.begin() + kNewestListed);
    return NodeList(entries, "id=\"list\" 内的 a");
}

// The third jump link is either the next chapter or the next page of this one. It is tested
// against both words, so at most one of next and next_page gets filled.
ReadingPage Xiashu::reading_page(const Page& page, const QString& base) {
    ReadingPage read;
    // Only a bare "<p>" gets the two-space indent; a paragraph tag with attributes does not match.
    read.text = markup_rules::inner(page.first(id("content")).markup().replace("<p>", "<p>&nbsp;&nbsp;"));
    const NodeList moves = jump_links(page);
    read.title = chapter_title(page_heading(page));
    read.previous = jump(moves.first(), "上一章");
    read.next = jump(moves.third(), "下一章");
    const QString further = jump(moves.third(), "下一页");
    // Without this test a chapter's last page would get the bare site address as its next page.
    if (!further.isEmpty())
        read.next_page = base + further;
    return read;
}

// An empty result means the link is not the wanted move; callers rely on that instead of catching
// an error.
QString Xiashu::jump(const Node& link, const QString& word) {
    return strip(link.text()) == word ? chapter_move(link, word) : QString();
}

QString Xiashu::page_heading(const Page& page) {
    return strip(page.first(cls("read-book-chapter")).text());
}

QString Xiashu::chapter_title(const QString& heading) {
    // The last "（" opens the page mark, so brackets within the title survive: "第3章 雨（上）（1/2）"
    // gives "第3章 雨（上）".
    const int at = heading.lastIndexOf("（");
    if (at < 0)
        throw SourceError(QString("“%1”中没有“（”").arg(heading));
    return strip(heading.left(at));
}

QString Xiashu::saved_text(const Page& page) {
    return markup_rules::saved_text(page.first(id("content")).inner_markup());
}

QString Xiashu::download_host(const QString& link) {
    const int start = link.indexOf("//");
    const int port = link.lastIndexOf(':');
    // In "//files:8080/x" start is 0 and port is 7, so the cut takes 5 characters from 2: "files".
    // In a link with a scheme but no port, the last colon is the scheme's, which stands before
    // "//" and is refused here.
    if (start < 0 || port < start + 2)
        throw SourceError(QString("下载地址缺少端口：%1").arg(link));
    return link.mid(start + 2, port - start - 2);
}

// ---- The site -----------------------------------------------------------------------------------------------

const SiteTraits& Xiashu::traits() {
    static const SiteTraits traits{
        "Xiashu",        "下书网",
        Accept::A,       SearchCode::None,
        Reading::Online, {{cls("book-cover")}, CoverReferer::Base, CoverHost::Dropped, CoverType::Any, "data-echo"},
        WholeBook::Gbk};
    return traits;
}

Xiashu::Xiashu(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

Page Xiashu::open_book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search/");
    Page page = parse(get(url + values.book_url, ctx.headers));
    // The cover is looked up in the parsed page, so this has to follow the GET.
    ctx.cover = get_img(ctx.headers, url + values.book_url, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// The site has one result page.
void Xiashu::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const Page results =
        parse(post_query("/search/?searchtype=all&searchkey=" + percent_encode_utf8(name), ctx.headers));
    // Each entry starts from a fresh hit, so no field carries over from the book before.
    for (const Node& book : results.all(cls("book-li")))
        add_hit(answer, found_book(book, new_hit()));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Xiashu::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    BookInfo info = book_info(page, new_info(values));
    // book_info leaves the cover address unset, so it is added here.
    info.cover_url = cover_address(page);
    return {info, ctx.cover};
}

ChapterPage Xiashu::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // The Referer is the book's page, rebuilt from the directory in the chapter link. Both values
    // go into one arg() call, so a "%" sequence in the first is not filled by the second.
    ctx.headers.set("Referer", QString("%1/book/%2.html").arg(url, last_directory_name(values.link)));
    return read_pages(values, url + values.link, ctx, [this](const Page& page) { return reading_page(page, url); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Xiashu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    // A page without the list has no chapters.
    const QList<TakenChapter> entries =
        page.first(id("list")) ? link_entries(listed_chapters(page)) : QList<TakenChapter>();
    return newest(entries, chapter, ctx, url + values.book_url);
}

// The chapter title heads a chapter's first page; every page is named by its heading.
SiteAdapter::SavedChapter Xiashu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const QString title = chapter_title(page_heading(page));
    // The text and done_name come from later_page; the title line is all a first page adds. For
    // "第1章 标题（1/2）" the title line is "第1章 标题" and done_name keeps the page mark.
    SavedChapter saved = later_page(page, chapter);
    saved.title_line = title;
    return saved;
}

// title_line stays empty, so a chapter's title is not repeated in the middle of its text.
SiteAdapter::SavedChapter Xiashu::later_page(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.text = saved_text(page);
    saved.done_name = page_heading(page);
    return saved;
}

QString Xiashu::next_page(const Page& page) const {
    // The same third link may name the next chapter instead; the result is then empty and the
    // chapter ends here.
    const QString further = jump(jump_links(page).third(), "下一页");
    return further.isEmpty() ? QString() : url + further;
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Xiashu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    const QString link = page.all(cls("btn-group-cell")).third().link().href();
    ctx.headers.set("Referer", url + values.book_url);
    // Host must change only after open_book_page, whose requests go to the site itself with these
    // same headers.
    ctx.headers.set("Host", download_host(link));
    return BookFile::streamed(link, ctx.headers);
}
