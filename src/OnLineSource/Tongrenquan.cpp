/*
 * Searches one fan-fiction site and reads its book and chapter pages, with the parsing kept apart
 * from the requests. The first search page is a form POST; later ones are GETs that need the
 * search id from an earlier answer, and page numbers are shifted by one on the way out and on the
 * way back. A book page holds the facts and the chapter list together, so book_info fills in the
 * chapters itself and reading a book takes no separate list request. Chapter links travel as site
 * paths, and the full address is built just before a request and then serves to recognise links
 * that lead nowhere new.
 */
#include "OnLineSource/Tongrenquan.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

#include <algorithm>

using markup_rules::strip;
using text_cuts::after;
using text_cuts::after_last;
using text_cuts::before_last;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// A chapter heading names the book first: the chapter's own title is its last word.
QString from_last_blank(const QString& text) {
    // "书名 第三章" has its last blank at 2, so " 第三章" is left and then stripped. Without a blank
    // lastIndexOf gives -1, which is raised to 0 and keeps the whole heading.
    return strip(text.mid(std::max(0, text.lastIndexOf(QLatin1Char(' ')))));
}

QString chapter_title(const Page& page) {
    return from_last_blank(page.first(cls("read_chapterName tc")).first(tag("h1")).text());
}

// Shared by the reading window, which takes this element through indented_markup, and the saved
// file, which takes its inner markup.
Node chapter_detail(const Page& page) {
    return page.first(cls("read_chapterDetail"));
}

// A result's author line is "作者：" + the author, then a blank and the book's size.
QString author_of(const QString& news) {
    // mid(3) drops the three characters of "作者：". Cutting at the last blank keeps blanks inside a
    // name: "作者：A B 120KB" gives "A B".
    return strip(ReadingSite::cut_before_last(news.mid(3), " "));
}

} // namespace

const SiteTraits& Tongrenquan::traits() {
    static const SiteTraits traits{"Tongrenquan",   "同人圈",
                                   Accept::A,       SearchCode::Sent,
                                   Reading::Online, {{cls("pic"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

Tongrenquan::Tongrenquan(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Tongrenquan::result_rows(const Page& results) {
    QList<Node> rows;
    const Node box = results.first(cls("books m-cols"));
    // A page without the box counts as a search with no hits, so it is tested here before a lookup
    // inside it could throw.
    if (!box)
        return rows;
    for (const Node& row : box.all(cls("bk")))
        rows.append(row);
    return rows;
}

SearchHit Tongrenquan::result_hit(const Node& row) const {
    const Node heading = row.first(cls("bk_right")).first(tag("h3"));
    SearchHit hit = new_hit();
    hit.book_url = heading.link().href();
    hit.title = heading.text();
    hit.author = author_of(row.first(cls("booknews")).text());
    hit.update_time = row.first(cls("date")).text();
    return hit;
}

// The last page link is ".../index.php?page={last - 1}&searchid={id}": the site counts its pages from 0.
std::optional<Tongrenquan::ResultPages> Tongrenquan::result_pages(const Page& results) {
    const Node pages = results.first(cls("page"));
    // Page links may be absent altogether, or the bar may be there with no link in it; both mean
    // there is no last page or search id to read.
    if (!pages || pages.all(tag("a")).empty())
        return std::nullopt;
    const QString href = pages.all(tag("a")).last().href();
    // For "index.php?page=4&searchid=77" the text after the first "=" is "4&searchid=77", cut at
    // the last "&" to "4", and the 1 added makes page 5 the last. The text after the last "=" is
    // the id, 77. The parsing relies on this order of the two parameters.
    return ResultPages{whole_number(before_last(after(href, "="), "&")) + 1, whole_number(after_last(href, "="))};
}

BookInfo Tongrenquan::book_info(const Page& book, const BookRef& values) const {
    const Node date = book.first(cls("date"));
    const QList<TakenChapter> chapters = chapter_list(book);
    BookInfo info = new_info(values);
    info.title = book.first(cls("infos")).first(tag("h1")).text();
    // The author sits in a span inside the date element, behind a label of three characters that
    // mid(3) drops; the date is cut from the text of the same element.
    info.author = date.first(tag("span")).text().mid(3);
    info.update_time = cut_after(date.text(), "日期：");
    info.description = book.meta_name("description");
    info.chapters = chapter_entries(chapters);
    // The newest chapter is the last list entry, and last() must not be called on an empty list,
    // so a book without chapters ends in a LookupError.
    if (chapters.isEmpty())
        throw LookupError(QStringLiteral("页面缺少元素：章节列表的最后一章"));
    info.latest_chapter = chapters.last().title;
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Tongrenquan::chapter_list(const Page& book) {
    return link_entries(book.first(cls("book_list clearfix")).first(cls("clearfix")).all(tag("a")));
}

ChapterPage Tongrenquan::chapter_page(const Page& page, const ChapterRef& values, const QString& address) const {
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.text = indented_markup(chapter_detail(page));
    // At the ends of a book the site points a move at the chapter itself; a later link replaces an earlier one.
    for (const Node& link : page.first(cls("pageNav")).all(tag("a"))) {
        const QString href = strip(link.href());
        // address is the full one and href usually a site path, so containment is tested, not
        // equality. It also passes over an empty href, which every string contains, and a link to
        // a parent directory: "/book/12/" lies within the address of "/book/12/5.html".
        if (address.contains(href))
            continue;
        const QString word = strip(link.text());
        // Links are told apart by their wording, not their position, and one with other words is
        // ignored. A direction that no link fills keeps the value new_chapter gave it.
        if (word == "上一章")
            chapter.previous = href;
        else if (word == "下一章")
            chapter.next = href;
    }
    return chapter;
}

SiteAdapter::SavedChapter Tongrenquan::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(chapter_detail(page).inner_markup());
    saved.done_name = saved.title_line;
    return saved;
}

QString Tongrenquan::cover_address(const Page& page) const {
    return url + ReadingSite::cover_address(page);
}

// ---- Requests -----------------------------------------------------------------------------------------------

// The book page is asked for from the site's address itself, without a trailing "/".
Page Tongrenquan::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url);
    Page book = parse(get(url + values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, full_address(values.book_url), book);
    return book;
}

// ---- Search -------------------------------------------------------------------------------------------------

// Pages 0 and 1 post the form; later pages are named by the search id, the page counted from 0.
void Tongrenquan::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                             OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Callers count pages from 1 and the site from 0, so page 2 is requested as page=1. The form
    // can go through toLatin1 because the percent-encoded name is plain ASCII.
    const Fetched answered =
        page <= 1 ? post("/e/search/indexstart.php", ctx.headers,
                         ("keyboard=" + checked(percent_encode_gb2312(name)) + "&show=title&classid=0").toLatin1())
                  : get(QStringLiteral("/e/search/result/index.php?page=%1&searchid=%2")
                            .arg(page - 1)
                            .arg(search_id(extend_param)),
                        ctx.headers);
    const Page results = parse(answered);
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    // Without page links answer.last keeps the value it came with and no search id is handed back.
    if (const std::optional<ResultPages> pages = result_pages(results)) {
        answer.last = pages->last;
        answer_search_id(answer, pages->search_id);
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Tongrenquan::run_read_online(const BookRef& values, OperationContext& ctx) {
    // book_page has to run before the answer is put together, since it is what fills ctx.cover.
    const Page book = book_page(values, ctx);
    return {book_info(book, values), ctx.cover};
}

ChapterPage Tongrenquan::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    // The same address serves the request and chapter_page, which compares the navigation links
    // with it.
    const QString address = url + values.link;
    return chapter_page(parse(get(address, ctx.headers)), values, address);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Tongrenquan::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    // The list comes from the book page just fetched, and that page's full address goes along with
    // it.
    return newest(chapter_list(book), chapter, ctx, full_address(values.book_url));
}

SiteAdapter::SavedChapter Tongrenquan::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
