/*
 * Searches one reading site and reads its books, whose facts and chapter list stand on two
 * separate pages. book_pages fetches both for run_read_online and select_newest; the page readers
 * then take the parsed pages apart without any request. A search reads the id and the page count
 * from its own result page and hands them back in the answer, which is how a later page can be
 * asked for. Headers are kept in the OperationContext from one request to the next.
 */
#include "OnLineSource/Dstiejuan.h"

#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::before_last;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The list repeats this many of the newest chapters before the first one.
constexpr int kRepeatedNewest = 12;

// The text after the last "|"; the whole text without one.
QString after_last_bar(const QString& text) {
    // Without a bar lastIndexOf gives -1, so mid starts at 0.
    return text.mid(text.lastIndexOf('|') + 1);
}

Node content_of(const Page& page) {
    return page.first(id("content"));
}

QString chapter_heading(const Page& page) {
    return page.first(cls("area")).first(tag("h1")).text();
}

} // namespace

const SiteTraits& Dstiejuan::traits() {
    static const SiteTraits traits{"Dstiejuan",     "丹书铁卷",  Accept::A,      SearchCode::Sent,
                                   Reading::Online, CoverRule{}, WholeBook::None};
    return traits;
}

// Passes this site's own row on; a derived site gives its row to the protected constructor
// instead.
Dstiejuan::Dstiejuan(AdapterSinks sinks) : Dstiejuan(std::move(sinks), traits()) {}

Dstiejuan::Dstiejuan(AdapterSinks sinks, const SiteTraits& traits) : ReadingSite(std::move(sinks), traits) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Dstiejuan::result_rows(const Page& results) {
    const Node library = results.first(cls("library"));
    if (!library || library.children().empty())
        return {};
    return library.all(tag("li"));
}

SearchHit Dstiejuan::result_hit(const Node& row) const {
    const Node book = row.first(cls("bookname"));
    SearchHit hit = new_hit();
    hit.author = row.first(cls("author")).text();
    hit.book_url = book.href();
    hit.title = book.text();
    hit.status = status_in_words(row.first(cls("layui-badge")).text(), serial_or_finished());
    hit.latest_chapter = row.first(cls("chapter")).text().remove("最新章节：");
    // Only what follows the last bar is converted: "a|b|123" passes on "123".
    hit.size = checked(byte_w_convert_mb(after_last_bar(row.first(tag("p")).text())));
    return hit;
}

Dstiejuan::ResultPages Dstiejuan::result_pages(const Page& results) {
    const Node pages = results.first(cls("page"));
    const NodeList links = pages ? pages.all(tag("a")) : NodeList();
    // Without page links the defaults stand: one page of results and search id 0.
    if (links.empty())
        return {};
    const QString href = links.last().href();
    const QString search_path = before_last(href, "/");
    // For "/search/57/8.html" the file name gives last = 8 and the directory before it gives
    // search_id = 57. Both are ints filled by position, so their order has to match ResultPages;
    // swapped values would still compile.
    return {whole_number(before_last(after_last(href, "/"), ".html")),
            whole_number(search_path.mid(search_path.lastIndexOf('/') + 1))};
}

BookInfo Dstiejuan::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.book_name();
    info.author = og.author();
    info.status = og.status();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.description = og.description();
    return info;
}

QString Dstiejuan::list_link(const Page& book) {
    return book.first(cls("more")).href();
}

QList<TakenChapter> Dstiejuan::list_of(const Page& list) {
    // A list of 40 links loses its first 12 and keeps 28; one of 12 or fewer stays whole.
    return drop_leading(link_entries(list.first(cls("read")).all(tag("a"))), kRepeatedNewest, Drop::WhenLonger);
}

ChapterPage Dstiejuan::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("page")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_heading(page);
    // The links are taken by position, first for the previous chapter and third for the next; the
    // labels passed with them include the site's keyboard hint.
    chapter.previous = chapter_move(links.first(), "上一章【快捷键：←】");
    chapter.next = chapter_move(links.third(), "下一章【快捷键：→】");
    chapter.text = indented_markup(content_of(page));
    return chapter;
}

SiteAdapter::SavedChapter Dstiejuan::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_heading(page);
    // The text comes from the same element as in the reading window, but goes through saved_text
    // instead of indented_markup.
    saved.text = markup_rules::saved_text(content_of(page).inner_markup());
    saved.done_name = saved.title_line;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Dstiejuan::BookPages Dstiejuan::book_pages(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search.html");
    Page book = parse(get(values.book_url, ctx.headers));
    // The list page's address is known only once the book page has been read, so the two requests
    // cannot change places. The link is a path and needs url in front, while book_url is requested
    // as it stands.
    const QString list_address = url + list_link(book);
    ctx.headers.set("Referer", values.book_url);
    Page list = parse(get(list_address, ctx.headers));
    return {std::move(book), std::move(list), list_address};
}

// ---- Search -------------------------------------------------------------------------------------------------

// The first search posts the name as it was typed; later pages are asked for under the id it was given.
void Dstiejuan::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                           OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Page 3 of the search with id 57 is "/search/57/3.html"; page numbers below 1 count as a
    // first search.
    const Fetched fetched =
        page <= 1 ? post_query("/search.html?searchkey=" + name, ctx.headers)
                  : get(QString("/search/%1/%2.html").arg(search_id(extend_param)).arg(page), ctx.headers);
    const Page results = parse(fetched);
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    const ResultPages pages = result_pages(results);
    answer.last = pages.last;
    // Hands the id back with the answer, since a later call builds its page address from it.
    answer_search_id(answer, pages.search_id);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

// The site has no covers.
BookAnswer Dstiejuan::run_read_online(const BookRef& values, OperationContext& ctx) {
    const BookPages pages = book_pages(values, ctx);
    BookInfo info = book_info(pages.book, values);
    // book_info leaves the chapters out because they stand on the other page, so they are added
    // here.
    info.chapters = chapter_entries(list_of(pages.list));
    return {info, std::nullopt};
}

ChapterPage Dstiejuan::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // Unlike book_url, the chapter link is a path, so url goes in front of it for both the Referer
    // and the request.
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Dstiejuan::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const BookPages pages = book_pages(values, ctx);
    // The address passed on is the list page's and not the book page's, since that is where these
    // links stand.
    return newest(list_of(pages.list), chapter, ctx, pages.list_address);
}

SiteAdapter::SavedChapter Dstiejuan::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}

// The next chapter is asked for from the one before it.
void Dstiejuan::after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
    // The entry stays in ctx, so the next request made with these headers carries it.
    ctx.headers.set("Referer", chapter_address(chapter));
}
