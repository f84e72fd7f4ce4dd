#include "OnLineSource/Wuwu.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The cells of the book page's fact table: "全文长度：…字" is the 4th, "文章状态：…" the 6th.
NodeList fact_cells(const Page& book) {
    return book.first(cls("content bc gz")).first(tag("table")).all(tag("td"));
}

Node chapter_heading(const Page& page) {
    return page.first(id("amain")).first(tag("h1"));
}

Node content_of(const Page& page) {
    return page.first(id("contents"));
}

// A "上一页" / "下一页" link beside the chapter: its stripped href below the chapter's directory when its stripped
// text is word; "0.html" is the site's way of saying there is no such chapter.
QString chapter_move_in(const Node& link, const QString& word, const QString& directory) {
    const QString href = strip(link.href());
    return strip(link.text()) == word && href != "0.html" ? directory + href : QString();
}

} // namespace

const SiteTraits& Wuwu::traits() {
    static const SiteTraits traits{"Wuwu",          "55小说网",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{cls("atc"), tag("img")}, CoverReferer::Base, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

Wuwu::Wuwu(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

// A result list names no keywords; a page without the keywords meta is no book page either.
bool Wuwu::is_book_page(const Page& answer) {
    const Node keywords = answer.first(tag("meta").attr("name", "keywords"));
    return keywords && keywords.has_attr("content") && !keywords.attr("content").isEmpty();
}

Wuwu::BookFacts Wuwu::book_facts(const Page& book) {
    BookFacts facts;
    facts.title = strip(cut_before(book.first(id("book")).text(), "本书作者："));
    facts.author = book.meta_name("author");
    facts.status = cut_after(fact_cells(book).at(5).text(), "文章状态：");
    facts.latest_chapter = book.first(cls("last")).first(tag("a")).text();
    facts.update_time = cut_after(book.first(cls("intro")).first(tag("p")).first(tag("em")).text(), "最后更新：");
    return facts;
}

// "全文长度：123456字": the count without its unit.
QString Wuwu::book_size(const Page& book) {
    QString count = cut_after(fact_cells(book).at(3).text(), "全文长度：");
    count.chop(1);
    return byte_c_convert_mb(whole_number(count));
}

SearchHit Wuwu::book_page_hit(const Page& book, const QString& final_address) const {
    const BookFacts facts = book_facts(book);
    SearchHit hit = new_hit();
    hit.book_url = final_address;
    hit.title = facts.title;
    hit.author = facts.author;
    hit.size = book_size(book);
    hit.status = facts.status;
    hit.latest_chapter = facts.latest_chapter;
    hit.update_time = facts.update_time;
    return hit;
}

NodeList Wuwu::result_rows(const Page& results) {
    return results.first(cls("listtab")).all(tag("dl"));
}

// The first cell holds the link (around the cover), the second the title.
SearchHit Wuwu::result_hit(const Node& row) const {
    const NodeList cells = row.all(tag("dd"));
    SearchHit hit = new_hit();
    hit.book_url = cells.first().first(tag("a")).href();
    hit.title = cells.second().text();
    hit.latest_chapter = cells.third().text();
    hit.author = cells.at(3).text();
    hit.update_time = "20" + strip(cells.at(4).text());
    hit.size = checked(byte_k_convert_mb(strip(cells.at(5).text())));
    return hit;
}

int Wuwu::last_page(const Page& results) {
    const Node pagelink = results.first(id("pagelink"));
    const NodeList links = pagelink ? pagelink.all(tag("a")) : NodeList();
    if (links.empty())
        return 1;
    return whole_number(after_last(links.last().href(), "page="));
}

BookInfo Wuwu::book_info(const Page& book, const BookRef& values) const {
    const BookFacts facts = book_facts(book);
    BookInfo info = new_info(values);
    info.title = facts.title;
    info.author = facts.author;
    info.status = facts.status;
    info.latest_chapter = facts.latest_chapter;
    info.update_time = facts.update_time;
    info.description = strip(book.first(cls("intro")).all(tag("p")).second().text());
    info.cover_url = cover_address(book);
    return info;
}

QString Wuwu::list_address(const Page& book) {
    return book.first(cls("btn cl")).first(cls("a")).first(tag("a")).href();
}

QList<TakenChapter> Wuwu::list_of(const Page& list, const QString& list_address) {
    QList<TakenChapter> entries;
    for (const Node& link : list.first(cls("list")).all(tag("a")))
        entries.append({list_address + link.href(), link.text()});
    return entries;
}

ChapterPage Wuwu::chapter_page(const Page& page, const ChapterRef& values) const {
    const QString directory = directory_of(values.link);
    const NodeList links = page.first(id("footlink")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(chapter_heading(page).text());
    chapter.previous = chapter_move_in(links.first(), "上一页", directory);
    chapter.next = chapter_move_in(links.third(), "下一页", directory);
    chapter.text = indented_markup(content_of(page));
    return chapter;
}

SiteAdapter::SavedChapter Wuwu::saved_chapter_of(const Page& page, const QString& entry_title) {
    return saved_from(chapter_heading(page), content_of(page), "\n\n", entry_title);
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Wuwu::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", search_address());
    Page page = parse(get(values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, address(values.book_url), page);
    return page;
}

Page Wuwu::chapter_list_page(const QString& list_address, const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", address(values.book_url));
    return parse(get(list_address, ctx.headers));
}

// ---- Search -------------------------------------------------------------------------------------------------

// The first result page is asked for with a posted form, later ones with the same form in the address. A one-book
// answer is that book's page, reached after the site's redirect: the address it ends at is the book's.
void Wuwu::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString form =
        "searchkey=" + checked(percent_encode_gb2312(name)) + "&searchtype=articlename&submit=%CB%D1%CB%F7";
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    const Fetched fetched = page <= 1
                                ? post(search_address(), ctx.headers, form.toLatin1())
                                : get(search_address() + "?" + form + "&page=" + QString::number(page), ctx.headers);
    const Page results = parse(fetched);
    if (is_book_page(results)) {
        add_hit(answer, book_page_hit(results, fetched.final_url));
        return;
    }
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    answer.last = last_page(results);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Wuwu::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    const QString list = list_address(book);
    info.chapters = chapter_entries(list_of(chapter_list_page(list, values, ctx), list));
    return {info, ctx.cover};
}

ChapterPage Wuwu::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", directory_of(values.link));
    return chapter_page(parse(get(values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// The list page is read after a pause and nothing is dropped from it; the chapters are asked for from the book page.
ChapterSelection Wuwu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    wait_some_time();
    const QString list = list_address(book);
    return newest(list_of(chapter_list_page(list, values, ctx), list), chapter, ctx, address(values.book_url));
}

SiteAdapter::SavedChapter Wuwu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}
