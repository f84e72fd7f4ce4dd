#include "OnLineSource/Bxwx.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

using markup_rules::strip;

using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The text before the first occurrence of word; the whole text when it has none.
QString up_to(const QString& text, const QString& word) {
    const int at = text.indexOf(word);
    return at >= 0 ? text.left(at) : text;
}

// The chapter list's address, which the links of a chapter page are written relative to.
QString index_address(const Page& page) {
    return page.first(id("linkIndex")).href();
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

// A result page without keywords is no book page.
bool Bxwx::is_book_page(const Page& results) {
    const Node keywords = results.first(tag("meta").attr("name", "keywords"));
    return keywords && keywords.has_attr("content") && keywords.attr("content").contains("最新章节");
}

SearchHit Bxwx::book_page_hit(const Page& book_page, SearchHit hit) {
    const OgNovel book(book_page);
    hit.book_url = book.url();
    hit.title = book.title();
    hit.author = book.author();
    hit.status = book.status();
    hit.update_time = book.update_time();
    hit.latest_chapter = strip(book.latest_chapter().remove("章节目录"));
    return hit;
}

NodeList Bxwx::result_rows(const Page& results) {
    return results.first(cls("panel-body")).first(cls("row")).all(cls("row"));
}

SearchHit Bxwx::found_book(const Node& row, SearchHit hit) {
    const Node caption = row.first(cls("caption"));
    const Node heading = caption.first(tag("h4"));
    hit.book_url = heading.link().href();
    hit.title = strip(heading.text());
    hit.author = strip(up_to(caption.first(tag("small")).text(), "/"));
    return hit;
}

int Bxwx::last_page(const Page& results) {
    return whole_number(results.first(id("pagelink")).all(tag("a")).last().text());
}

BookInfo Bxwx::book_info(const Page& page, const QString& final_address, BookInfo info) {
    const OgNovel book(page);
    info.title = book.title();
    info.author = book.author();
    info.status = book.status();
    info.update_time = book.update_time();
    info.latest_chapter = book.latest_chapter();
    info.description = book.description();
    for (const Node& dd : chapter_list(page)) {
        const Node link = dd.link();
        if (link)
            info.chapters.append({final_address + link.href(), strip(dd.text())});
    }
    return info;
}

NodeList Bxwx::chapter_list(const Page& page) {
    return page.all(cls("panel-body panel-chapterlist")).second().all(tag("dd"));
}

QList<TakenChapter> Bxwx::newest_entries(const Page& page, const QString& final_address) {
    QList<TakenChapter> entries;
    for (const Node& dd : chapter_list(page)) {
        const Node link = dd.link();
        if (link)
            entries.append({final_address + link.href(), link.text()});
    }
    return entries;
}

QString Bxwx::content_without_notices(const Page& page) const {
    const Node content = page.first(id("htmlContent"));
    QString markup = content.markup();
    for (const Node& notice : {content.first(cls("show-app2")), content.first(cls("text-danger text-center mg0")),
                               content.first(tag("a"))}) {
        if (notice)
            markup.remove(notice.markup());
    }
    return markup.remove("笔下文学 " + host_of(url) + "，最快更新").remove("最新章节！").remove("... --&gt;&gt;");
}

ReadingPage Bxwx::reading_page(const Page& page) const {
    ReadingPage read;
    read.text = content_without_notices(page).remove("style=\"font-size: 24px;\"") + "</br>";
    read.title = strip(page.first(cls("active")).text());
    // A page without one of its move links simply does not move that way.
    const Node previous = page.first(id("linkPrev"));
    if (previous && !chapter_move(previous, "上一章").isEmpty())
        read.previous = index_address(page) + chapter_move(previous, "上一章");
    const Node next = page.first(id("linkNext"));
    if (!next)
        return read;
    if (strip(next.text()) == "下一页")
        read.next_page = index_address(page) + next.href();
    else if (!chapter_move(next, "下一章").isEmpty())
        read.next = index_address(page) + chapter_move(next, "下一章");
    return read;
}

QString Bxwx::saved_text(const Page& page) const {
    return markup_rules::saved_text(markup_rules::inner(content_without_notices(page)));
}

// Only a link reading exactly "下一页" continues a saved chapter.
QString Bxwx::next_saved_page(const Page& page) {
    const Node next = page.first(id("linkNext"));
    return next && next.text() == "下一页" ? index_address(page) + next.href() : QString();
}

// ---- The site -----------------------------------------------------------------------------------------------

const SiteTraits& Bxwx::traits() {
    static const SiteTraits traits{"Bxwx",          "笔下文学",
                                   Accept::A,       SearchCode::None,
                                   Reading::Online, {{cls("img-thumbnail")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::None};
    return traits;
}

Bxwx::Bxwx(AdapterSinks sinks) : ReadingSite(std::move(sinks), traits()) {}

Bxwx::BookPage Bxwx::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", search_address());
    const Fetched answer = get(values.book_url, ctx.headers);
    BookPage book{parse(answer), answer.final_url};
    ctx.cover = get_img(ctx.headers, values.book_url, book.page);
    return book;
}

// ---- Search -------------------------------------------------------------------------------------------------

void Bxwx::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    const QString encoded = checked(percent_encode_gb2312(name));
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own. Only the first search of a
    // name leaves the page out; page 1 is asked for by number.
    QString query = search_address() + "?searchkey=" + encoded;
    if (page != 0)
        query += "&page=" + QString::number(page);
    const Page results = parse(get(query, ctx.headers));

    if (is_book_page(results)) {
        add_hit(answer, book_page_hit(results, new_hit()));
        return;
    }
    for (const Node& row : result_rows(results))
        add_hit(answer, found_book(row, new_hit()));
    // Read before the no-hit test: a page without page links fails here, keeping the rows gathered, with last 1.
    answer.last = last_page(results);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Bxwx::run_read_online(const BookRef& values, OperationContext& ctx) {
    const BookPage book = book_page(values, ctx);
    BookInfo info = book_info(book.page, book.final_address, new_info(values));
    info.cover_url = cover_address(book.page);
    return {info, ctx.cover};
}

ChapterPage Bxwx::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", directory_of(values.link));
    return read_pages(values, values.link, ctx, [this](const Page& page) { return reading_page(page); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// One list page holds the whole book. Entries without a link are passed over but count towards the list's size:
// a list longer than wanted must give all the chapters wanted.
ChapterSelection Bxwx::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const BookPage book = book_page(values, ctx);
    const int listed = chapter_list(book.page).size();
    ChapterSelection selection = newest(newest_entries(book.page, book.final_address), chapter, ctx, values.book_url);
    if (listed > chapter && selection.taken.size() < chapter)
        selection.outcome = ChapterSelection::Outcome::NotEnough;
    return selection;
}

// The site leaves a blank line before the chapter title and opens every page on an indented line of its own.
SiteAdapter::SavedChapter Bxwx::saved_chapter(const Page& page, const TakenChapter& chapter) {
    SavedChapter saved = later_page(page, chapter);
    saved.title_line = "\n" + strip(page.first(cls("active")).text());
    return saved;
}

SiteAdapter::SavedChapter Bxwx::later_page(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.text = "\n    " + saved_text(page);
    saved.closing = "\n";
    saved.done_name = page.first(cls("readTitle")).text();
    return saved;
}
