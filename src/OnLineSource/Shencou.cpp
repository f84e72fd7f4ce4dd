#include "OnLineSource/Shencou.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

// The site's status words: "连载" → "连载中", "完成" → "已完成".
const QList<QPair<QString, QString>>& status_words() {
    static const QList<QPair<QString, QString>> words = {{"连载", "连载中"}, {"完成", "已完成"}};
    return words;
}

// The cells the book page sizes at 25% and 80% of its width: author and description.
NodeList cells_of_width(const Page& book, const QString& width) {
    return book.all(Match().attr("width", width));
}

// The h1 names the book, a blank, then the chapter.
QString chapter_title(const Page& page) {
    const QString heading = page.first(tag("h1")).text();
    const int blank = heading.indexOf(' ');
    return strip(blank >= 0 ? heading.mid(blank) : heading);
}

} // namespace

const SiteTraits& Shencou::traits() {
    static const SiteTraits traits{
        "Shencou",        "神凑文库",      Accept::A,
        SearchCode::None, Reading::Online, {{}, CoverReferer::BookPage, CoverHost::Kept, CoverType::JpegOnly, "href"},
        WholeBook::None};
    return traits;
}

Shencou::Shencou(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Shencou::result_rows(const Page& results) {
    return rows_below_heading(results.first(cls("grid")).all(tag("tr")));
}

// The row's cells alternate: odd ones title, author, date; even ones latest chapter, size, status.
SearchHit Shencou::result_hit(const Node& row, SearchHit hit) {
    const NodeList odd = row.all(cls("odd"));
    const NodeList even = row.all(cls("even"));
    hit.title = odd.first().text();
    hit.book_url = odd.first().first(tag("a")).href();
    hit.latest_chapter = even.first().text();
    hit.author = odd.second().text();
    hit.size = checked(byte_k_convert_mb(even.second().text()));
    hit.update_time = "20" + odd.third().text();
    hit.status = status_in_words(even.third().text(), status_words());
    return hit;
}

BookInfo Shencou::book_info(const Page& book, const BookRef& values) const {
    const Node facts = book.all(tag("table")).second().all(tag("tr")).at(3);
    const Node about = cells_of_width(book, "80%").second();
    BookInfo info = new_info(values);
    info.title =
        book.first(Match().attr("style", "font-size:25px; font-weight: bold; line-height: 150%")).text().remove("小说");
    // The cells are labelled "label：value".
    info.author = cut_after(cells_of_width(book, "25%").second().text(), "：");
    info.update_time = cut_after(facts.all(tag("td")).first().text(), "：");
    info.status = status_in_words(cut_after(facts.all(tag("td")).second().text(), "："), status_words());
    info.latest_chapter = strip(about.all(tag("a")).second().text());
    info.description = strip(cut_before(cut_after(about.text(), "内容简介："), "本书公告："));
    info.cover_url = cover_address(book);
    return info;
}

QString Shencou::chapter_list_address(const Page& book) {
    return book.all(cls("ulrow")).second().first(tag("a")).href();
}

QList<TakenChapter> Shencou::chapter_list(const Page& list, const QString& list_address) {
    const QString directory = directory_of(list_address);
    QList<TakenChapter> entries;
    for (const Node& item : list.first(cls("zjbox")).all(tag("li")))
        entries.append({directory + item.first(tag("a")).href(), item.text()});
    return entries;
}

QString Shencou::chapter_markup(const Page& page) {
    return cut_before(cut_after(page.first(tag("body")).markup(), "<!--go-->"), "<!--over-->");
}

// The navigation's first link leads back to the list ("index.html") on a book's first chapter, its third to the
// site's last-chapter notice ("/modules/article/lastchapter.php?aid=…", a site path or a full address) on the newest
// one: neither is a neighbour chapter.
ChapterPage Shencou::chapter_page(const Page& page, const ChapterRef& values) const {
    const QString directory = directory_of(values.link);
    const NodeList links = page.first(tag("center")).all(tag("a"));
    const QString previous = neighbour_chapter(strip(links.first().href()));
    const QString next = neighbour_chapter(strip(links.third().href()));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = previous.isEmpty() ? QString() : directory + previous;
    chapter.next = next.isEmpty() ? QString() : directory + next;
    chapter.text = chapter_markup(page).replace("<p>", "<p>&nbsp;&nbsp;");
    return chapter;
}

// A chapter of pictures has no text to save: it is kept as an empty paragraph.
SiteAdapter::SavedChapter Shencou::saved_chapter_of(const Page& page) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::saved_text(chapter_markup(page));
    if (saved.text.contains("<img"))
        saved.text = "\n\n";
    saved.done_name = saved.title_line;
    return saved;
}

QString Shencou::cover_address(const Page& book) const {
    return cells_of_width(book, "80%").second().first(tag("a")).href();
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Shencou::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/modules/article/search.php");
    const QString book = address(values.book_url);
    Page page = parse(get(book, ctx.headers));
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

Page Shencou::chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", address(values.book_url));
    return parse(get(list_address, ctx.headers));
}

// ---- Search -------------------------------------------------------------------------------------------------

// One result page, asked for by a POST whose form is its query.
void Shencou::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    const QString encoded = checked(percent_encode_gb2312(name));
    ctx.headers.set("Referer", url + "/");
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const Page results =
        parse(post_query(url + "/modules/article/search.php?searchtype=articlename+selected&searchkey=" + encoded +
                             "&t_btnsearch=%CB%D1%CB%F7",
                         ctx.headers));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row, new_hit()));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Shencou::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    const QString list = chapter_list_address(book);
    info.chapters = chapter_entries(chapter_list(chapter_list_page(list, values, ctx), list));
    return {info, ctx.cover};
}

ChapterPage Shencou::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString chapter = address(values.link);
    ctx.headers.set("Referer", directory_of(chapter));
    return chapter_page(parse(get(chapter, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The whole list is on the chapter-list page, read after a pause; none is dropped.
ChapterSelection Shencou::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    wait_some_time_param(1, 2);
    const QString list = chapter_list_address(book);
    return newest(chapter_list(chapter_list_page(list, values, ctx), list), chapter, ctx, address(list));
}

SiteAdapter::SavedChapter Shencou::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
