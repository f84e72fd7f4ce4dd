#include "DownSource/Xslou.h"

#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after;
using text_cuts::after_last;
using text_cuts::before;
using text_cuts::checked;
using text_cuts::last_directory_name;

namespace {

// The site's own line, put into every chapter text.
const QString kWatermark = QStringLiteral("☆百☆度☆搜☆索☆小☆说☆楼☆免☆费☆小☆说☆在☆线☆阅☆读☆");

QString book_title(const Page& book) {
    return strip(book.first(cls("info")).first(tag("h2")).text());
}

// "作者：… 分类：…"
QString book_author(const Page& book) {
    return strip(after(before(book.first(cls("intr")).text(), "分类："), "作者："));
}

QString book_latest_chapter(const Page& book) {
    return book.first(cls("bd")).first(tag("li")).text();
}

// The chapter page's h1 reads "book》chapter".
QString chapter_title(const Page& page) {
    return strip(after(page.first(tag("h1")).text(), "》"));
}

// A "上一章" / "下一章" link counts unless it leads to the book's end page "0.html".
QString neighbour(const Node& link, const QString& word) {
    const QString href = link.href();
    return strip(link.text()) == word && !href.contains("/0.html") ? strip(href) : QString();
}

// The chapter list page of a book: the address's last segment (book addresses end in "/").
QString list_id(const QString& book_url) {
    return after_last(book_url.left(book_url.size() - 1), "/");
}

} // namespace

const SiteTraits& Xslou::traits() {
    static const SiteTraits traits{"Xslou",         "小说楼",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("BookImage")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Gbk};
    return traits;
}

Xslou::Xslou(AdapterSinks sinks) : ArticleSearchSite(std::move(sinks), traits()) {}

QString Xslou::clean_booktext(const Page& page) const {
    return page.first(id("booktext")).markup().remove(kWatermark).remove(host_of(url));
}

// ---- Search -------------------------------------------------------------------------------------------------

Fetched Xslou::request_results(const QString& encoded_name, int page, OperationContext& ctx) {
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString search = search_address() + "?searchkey=" + encoded_name;
    if (page <= 1) {
        ctx.headers.set("Referer", url + "/");
        return get(search, ctx.headers);
    }
    // As if coming from the page before.
    ctx.headers.set("Referer", search + "&page=" + QString::number(page - 1));
    return get(search + "&page=" + QString::number(page), ctx.headers);
}

SearchHit Xslou::own_page_hit(const Page& book, const QString& address) const {
    SearchHit hit = new_hit();
    hit.book_url = address;
    hit.title = book_title(book);
    hit.latest_chapter = book_latest_chapter(book);
    hit.author = book_author(book);
    return hit;
}

void Xslou::read_result_rows(const Page& results, SearchAnswer& answer) const {
    const NodeList rows = results.first(cls("grid")).all(tag("tr"));
    for (int row = 1; row < rows.size(); ++row) { // the first is the heading row
        const NodeList cells = rows.at(row).all(tag("td"));
        SearchHit hit = new_hit();
        hit.book_url = cells.at(0).link().href();
        hit.title = cells.at(0).text();
        hit.latest_chapter = cells.at(1).text();
        hit.author = cells.at(2).text();
        hit.size = checked(byte_k_convert_mb(cells.at(3).text()));
        hit.update_time = "20" + cells.at(4).text(); // the site writes a two-digit year
        const QString status = cells.at(5).text();
        hit.status = status == "连载" ? "连载中" : status;
        // The site's rows are logged by their place in the table, the heading row being the first.
        add_hit_logged(answer, hit, QStringLiteral("%1.%2").arg(row + 1).arg(record_text(hit)));
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Xslou::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = open_book_page(values.book_url, ctx);
    BookInfo info = book_info(book, values);
    // The chapter list is a page of its own, linked from the book page.
    ctx.headers.set("Referer", values.book_url);
    const Page list = parse(get(url + book.first(cls("readnow")).href(), ctx.headers));
    for (const TakenChapter& entry : chapter_list(list.first(cls("list")).all(tag("a"))))
        info.chapters.append({entry.href, entry.title});
    return {info, ctx.cover};
}

BookInfo Xslou::book_info(const Page& book, const BookRef& values) const {
    BookInfo info = new_info(values);
    info.title = book_title(book);
    info.author = book_author(book);
    info.latest_chapter = book_latest_chapter(book);
    info.description = strip(book.first(cls("con")).text());
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Xslou::chapter_list(const NodeList& links) {
    QList<TakenChapter> entries;
    for (const Node& link : links)
        entries.append({link.href(), link.text()});
    return entries;
}

ChapterPage Xslou::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    return chapter_page(open_chapter_page(values.link, ctx), values);
}

ChapterPage Xslou::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList moves = page.first(cls("page")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = neighbour(moves.first(), "上一章");
    chapter.next = neighbour(moves.third(), "下一章");
    chapter.text = markup_rules::inner(clean_booktext(page).replace("<p>", "<p>&nbsp;&nbsp;"));
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Xslou::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    open_book_page(values.book_url, ctx);
    ctx.headers.set("Referer", values.book_url);
    const QString list_address = url + "/shu/" + list_id(values.book_url) + "/";
    const Page list = parse(get(list_address, ctx.headers));
    const Node box = list.first(cls("list"));
    return newest(box ? chapter_list(box.all(tag("a"))) : QList<TakenChapter>(), chapter, ctx, list_address);
}

SiteAdapter::SavedChapter Xslou::saved_chapter(const Page& page, const TakenChapter&) {
    // The text follows the block that opens the chapter box; the box's own end tag goes.
    const QString text = markup_rules::cut_from_last(after(clean_booktext(page), "</div>"), "<");
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(text);
    saved.done_name = saved.title_line;
    return saved;
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Xslou::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = checked_id(last_directory_name(values.book_url), values.book_url);
    open_book_page(values.book_url, ctx);
    ctx.headers.set("Referer", values.book_url);
    return BookFile::received_whole(text_export(book, ctx.headers));
}
