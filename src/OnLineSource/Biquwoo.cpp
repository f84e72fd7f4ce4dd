#include "OnLineSource/Biquwoo.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The list repeats this many of the newest chapters before the first one.
constexpr int kRepeatedNewest = 12;

// The site's status words: only "连载" is said otherwise.
const QList<QPair<QString, QString>> kSerial = {{"连载", "连载中"}};

Node content_of(const Page& page) {
    return page.first(id("content"));
}

Node chapter_heading(const Page& page) {
    return page.first(cls("bookname")).first(tag("h1"));
}

} // namespace

const SiteTraits& Biquwoo::traits() {
    static const SiteTraits traits{"Biquwoo",       "笔趣窝",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                                   WholeBook::None};
    return traits;
}

Biquwoo::Biquwoo(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Biquwoo::result_rows(const Page& results) {
    return rows_below_heading(results.first(cls("novelslist2")).all(tag("li")));
}

SearchHit Biquwoo::result_hit(const Node& row) const {
    const NodeList spans = row.all(tag("span"));
    SearchHit hit = new_hit();
    hit.book_url = spans.second().first(tag("a")).href();
    hit.title = spans.second().text();
    hit.latest_chapter = spans.third().text();
    hit.author = spans.at(3).text();
    hit.update_time = checked(xibiquge_convert_date(strip(spans.at(5).text())));
    hit.status = status_in_words(strip(spans.at(6).text()), kSerial);
    return hit;
}

int Biquwoo::last_page(const Page& results) {
    const Node pagelink = results.first(id("pagelink"));
    const NodeList links = pagelink ? pagelink.all(tag("a")) : NodeList();
    if (links.empty())
        return 1;
    return whole_number(after_last(links.last().href(), "page="));
}

BookInfo Biquwoo::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = status_in_words(og.status(), kSerial);
    info.description = strip(og.description());
    info.chapters = chapter_entries(drop_leading(list_of(book), kRepeatedNewest, Drop::Always));
    info.cover_url = cover_address(book);
    return info;
}

QList<TakenChapter> Biquwoo::list_of(const Page& book) {
    return list_entries(book.first(id("list")).all(tag("dd")), EntryTitle::Entry);
}

QString Biquwoo::cover_address(const Page& book) const {
    return "https:" + ReadingSite::cover_address(book);
}

ChapterPage Biquwoo::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("bottem2")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(chapter_heading(page).text());
    chapter.previous = chapter_move(links.first(), "上一章");
    chapter.next = chapter_move(links.third(), "下一章");
    chapter.text = indented_markup(content_of(page));
    return chapter;
}

SiteAdapter::SavedChapter Biquwoo::saved_chapter_of(const Page& page, const QString& entry_title) {
    return saved_from(chapter_heading(page), content_of(page), "\n\n", entry_title);
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Biquwoo::book_page(const BookRef& values, OperationContext& ctx) {
    const QString address = full_address(values.book_url);
    ctx.headers.set("Referer", url + "/searchbook.php");
    Page page = parse(get(address, ctx.headers));
    ctx.cover = get_img(ctx.headers, address, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// The first search of a name and its page 1 are the same request.
void Biquwoo::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                         OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    QString query = "/searchbook.php?keyword=" + percent_encode_utf8(name);
    if (page > 1)
        query += "&page=" + QString::number(page);
    const Page results = parse(get(query, ctx.headers));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    answer.last = last_page(results);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Biquwoo::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    return {book_info(page, values), ctx.cover};
}

ChapterPage Biquwoo::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// A list of twelve entries or fewer is all chapters; a longer one opens with twelve of the newest again.
ChapterSelection Biquwoo::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    const QList<TakenChapter> entries = drop_leading(list_of(page), kRepeatedNewest, Drop::WhenLonger);
    return newest(entries, chapter, ctx, full_address(values.book_url));
}

SiteAdapter::SavedChapter Biquwoo::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}

// The next chapter is asked for from the one before it.
void Biquwoo::after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
    ctx.headers.set("Referer", chapter_address(chapter));
}
