#include "OnLineSource/Jiutao.h"

#include "com/Settings.h"

namespace {

// The site's name in a paragraph marks a line of its own advertising.
const QString kSiteName = QStringLiteral("九桃小说");

} // namespace

const SiteTraits& Jiutao::traits() {
    static const SiteTraits traits{
        "Jiutao",         "九桃小说",      Accept::A,
        SearchCode::Sent, Reading::Online, {{cls("bookimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
        WholeBook::None};
    return traits;
}

Jiutao::Jiutao(AdapterSinks sinks)
    : Dstiejuan(std::move(sinks), traits()), search_url(source_setting(traits().class_key, "search_url")) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QString Jiutao::paragraphs(const Page& page) {
    QString markup;
    for (const Node& paragraph : page.first(id("content")).all(tag("p"))) {
        if (!paragraph.text().contains(kSiteName))
            markup += paragraph.markup();
    }
    return markup;
}

// Navigation and title as on the site it is built like; the text is the paragraphs kept, indented.
ChapterPage Jiutao::chapter_page(const Page& page, const ChapterRef& values) const {
    ChapterPage chapter = Dstiejuan::chapter_page(page, values);
    chapter.text = paragraphs(page).replace("<p>", "<p>&nbsp;&nbsp;");
    return chapter;
}

SiteAdapter::SavedChapter Jiutao::saved_chapter_of(const Page& page) {
    SavedChapter saved = Dstiejuan::saved_chapter_of(page);
    saved.text = markup_rules::saved_text(paragraphs(page));
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

// The cover is fetched between the two pages: the list page is asked for without the site's "Host" entry.
Jiutao::BookPages Jiutao::book_pages(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/");
    Page book = parse(get(values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, values.book_url, book);
    const QString list_address = url + list_link(book);
    ctx.headers.set("Referer", values.book_url);
    Page list = parse(get(list_address, ctx.headers));
    return {std::move(book), std::move(list), list_address};
}

// ---- Search -------------------------------------------------------------------------------------------------

// On the search host: the first search posts the name as it was typed, later pages are asked for under its id.
void Jiutao::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    const QString& search = required(search_url, "search_url");
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    ctx.headers.set("Host", host_of(search));
    const Fetched fetched =
        page <= 1 ? post_query(search + "/www/?searchkey=" + name, ctx.headers)
                  : get(search + QString("/www/%1/%2.html").arg(search_id(extend_param)).arg(page), ctx.headers);
    const Page results = parse(fetched);
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
    const ResultPages pages = result_pages(results);
    answer.last = pages.last;
    answer_search_id(answer, pages.search_id);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Jiutao::run_read_online(const BookRef& values, OperationContext& ctx) {
    const BookPages pages = book_pages(values, ctx);
    BookInfo info = book_info(pages.book, values);
    info.cover_url = cover_address(pages.book);
    info.chapters = chapter_entries(list_of(pages.list));
    return {info, ctx.cover};
}

ChapterPage Jiutao::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + directory_of(values.link));
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Jiutao::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const BookPages pages = book_pages(values, ctx);
    return newest(list_of(pages.list), chapter, ctx, pages.list_address);
}

SiteAdapter::SavedChapter Jiutao::saved_chapter(const Page& page, const TakenChapter&) {
    return saved_chapter_of(page);
}
