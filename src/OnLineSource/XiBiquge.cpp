#include "OnLineSource/XiBiquge.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

const QString kSearchPath = QStringLiteral("/modules/article/waps.php");

// The badge on the cover is classed "a" for a finished book and "b" for one still running.
const QList<QPair<QString, QString>> kBadgeWords = {{"a", "已完结"}, {"b", "连载中"}};

Node chapter_heading(const Page& page) {
    return page.first(cls("bookname")).first(tag("h1"));
}

// The saved text keeps the site's paragraphs as they stand: only line breaks and no-break spaces are written plainly.
QString plain_text(QString markup) {
    return markup.replace("<br/>", "\n").replace("&nbsp;", " ").replace(QChar(0x00A0), ' ');
}

} // namespace

const SiteTraits& XiBiquge::traits() {
    static const SiteTraits traits{"XiBiquge",      "新笔趣阁",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

XiBiquge::XiBiquge(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> XiBiquge::result_rows(const Page& results) {
    return rows_below_heading(results.first(cls("grid")).all(tag("tr")));
}

SearchHit XiBiquge::result_hit(const Node& row) const {
    const NodeList cells = row.all(tag("td"));
    SearchHit hit = new_hit();
    hit.book_url = cells.first().first(tag("a")).href();
    hit.title = cells.first().text();
    hit.latest_chapter = strip(cells.second().text());
    hit.author = cells.third().text();
    hit.update_time = checked(xibiquge_convert_date(strip(cells.at(3).text())));
    return hit;
}

QString XiBiquge::status_of(const Page& book) {
    // A badge without a class attribute names no status: a failure, as a missing badge is.
    const QString classes = book.first(id("fmimg")).first(tag("span")).attr("class");
    return status_in_words(classes.simplified().section(' ', 0, 0), kBadgeWords);
}

BookInfo XiBiquge::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    const NodeList facts = book.first(id("info")).all(tag("p"));
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = cut_after(facts.third().text(), "：");
    info.latest_chapter = facts.at(3).first(tag("a")).text();
    info.status = status_of(book);
    info.description = strip(og.description());
    info.chapters = chapter_entries(list_of(book));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> XiBiquge::list_of(const Page& book) {
    return list_entries(book.first(id("list")).all(tag("dd")), EntryTitle::Entry);
}

QString XiBiquge::chapter_markup(const Page& page) {
    return cut_before_last(cut_after(page.first(id("content")).markup(), ">"), "<p>");
}

QString XiBiquge::chapter_title(const Page& page) {
    return strip(chapter_heading(page).text().remove("正文卷"));
}

ChapterPage XiBiquge::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("bottem2")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = chapter_move(links.second(), "上一章");
    chapter.next = chapter_move(links.at(3), "下一章");
    chapter.text = chapter_markup(page);
    return chapter;
}

SiteAdapter::SavedChapter XiBiquge::saved_chapter_of(const Page& page, const QString& entry_title) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = plain_text(chapter_markup(page));
    saved.closing = "\n\n";
    saved.done_name = entry_title;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page XiBiquge::book_page(const BookRef& values, OperationContext& ctx) {
    const QString book = address(values.book_url);
    ctx.headers.set("Referer", url + kSearchPath);
    Page page = parse(get(book, ctx.headers));
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// The first page (0 or 1) is a POST whose form is its query; later pages are a GET of the same query and the page.
void XiBiquge::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                          OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const QString query = url + kSearchPath + "?searchkey=" + percent_encode_utf8(name);
    const Page results =
        parse(page > 1 ? get(query + "&page=" + QString::number(page), ctx.headers) : post_query(query, ctx.headers));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer XiBiquge::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    return {book_info(page, values), ctx.cover};
}

ChapterPage XiBiquge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The whole list is on the book page; none is dropped.
ChapterSelection XiBiquge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    return newest(list_of(page), chapter, ctx, address(values.book_url));
}

SiteAdapter::SavedChapter XiBiquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}
