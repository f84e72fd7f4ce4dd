#include "DownSource/Laiqi.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Log.h"
#include "Util/Util.h"

using markup_rules::strip;

using text_cuts::last_directory_name;

namespace {

const QString kContentStyle = QStringLiteral("style=\"background-color: rgb(233, 250, 255); font-size: 16pt;\"");
const QString kBreak = QStringLiteral("<br/>");

// Book URLs are paths ending in the id and ".html", as /shu/1234.html.
QString book_id(const QString& book_url) {
    const int slash = book_url.lastIndexOf('/');
    const int dot = book_url.indexOf('.');
    if (slash < 0 || dot <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, dot - slash - 1);
}

// The search row names the author as "作者：[name]".
QString bracketed(const QString& text) {
    const int open = text.indexOf('[');
    const int close = text.indexOf(']');
    if (open < 0 || close <= open)
        throw SourceError(QStringLiteral("作者缺少“[]”：%1").arg(text));
    return text.mid(open + 1, close - open - 1);
}

// The index page sits beside the book page: 1234.html → 1234_index.html.
QString index_address(const QString& book_page) {
    return QString(book_page).replace(".html", "_index.html");
}

// The markup of the chapter text without the site's reading tip inside it.
QString content_markup(const Page& page) {
    const Node content = page.first(id("content"));
    QString markup = content.markup();
    const Node tip = content.first(id("content_tip"));
    if (tip)
        markup.remove(tip.markup());
    return markup;
}

// The chapter text for the reading window: after the last line break the site appends its own line, which is
// removed wherever it appears.
QString reading_text(const Page& page) {
    QString text = content_markup(page);
    text.remove(kContentStyle);
    const int last_break = text.lastIndexOf(kBreak);
    if (last_break < 0)
        throw SourceError("章节内容缺少“<br/>”");
    const QString site_line = text.mid(last_break + kBreak.size());
    text.remove(site_line);
    return text + "</div></br>";
}

// The chapter text for the newest-chapters file: up to the last line break, one line feed per break.
QString saved_text(const Page& page) {
    const QString markup = content_markup(page);
    const int open_end = markup.indexOf('>');
    const int last_break = markup.lastIndexOf(kBreak);
    if (last_break <= open_end)
        throw SourceError("章节内容缺少“<br/>”");
    QString text = strip(markup.mid(open_end + 1, last_break - open_end - 1));
    // The page's &nbsp; arrive as no-break spaces in the markup.
    return text.replace(kBreak, "\n").replace("&nbsp;", " ").replace(QChar(0x00A0), ' ');
}

QString chapter_title(const Page& page) {
    return page.first(cls("g-bd g-bd-b")).first(tag("h1")).text();
}

// A navigation cell counts when its text names the move and its link is no way back to the index.
QString neighbour(const Node& cell, const QString& words) {
    if (strip(cell.text()) != words)
        return QString();
    const QString href = cell.link().href();
    return href.contains("_index.html") ? QString() : strip(href);
}

} // namespace

const SiteTraits& Laiqi::traits() {
    static const SiteTraits traits{"Laiqi",          "来奇网",        Accept::A,
                                   SearchCode::None, Reading::Online, {{}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Utf8};
    return traits;
}

Laiqi::Laiqi(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

void Laiqi::read_results(const Page& results, SearchAnswer& answer) const {
    for (const Node& row : results.first(cls("resultlist")).all(tag("li"))) {
        const Node heading = row.first(tag("h3"));
        SearchHit hit = new_hit();
        hit.book_url = heading.link().href();
        hit.title = heading.text();
        hit.author = bracketed(row.first(cls("author")).text());
        add_hit(answer, hit);
    }
}

BookInfo Laiqi::book_info(const Page& index, const BookRef& values) const {
    const OgNovel og(index);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.status = og.status();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.description = strip(og.description());
    // The first list holds the newest few chapters, the second the whole book.
    const NodeList items = index.all(cls("showInfo")).second().all(cls("chapter-item"));
    for (const TakenChapter& entry : list_entries(items, EntryTitle::Entry))
        info.chapters.append({entry.href, strip(entry.title)});
    info.cover_url = cover_address(index);
    return info;
}

ChapterPage Laiqi::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList cells = page.all(cls("textinfo")).third().all(tag("span"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(chapter_title(page));
    chapter.text = reading_text(page);
    chapter.previous = neighbour(cells.second(), "上一章 ←");
    chapter.next = neighbour(cells.at(3), "→ 下一章");
    return chapter;
}

QList<TakenChapter> Laiqi::index_entries(const Page& index) {
    return list_entries(index.all(cls("showInfo")).second().first(tag("ul")), tag("li"));
}

SiteAdapter::SavedChapter Laiqi::saved_chapter(const Page& page, const TakenChapter& chapter) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = "    " + saved_text(page);
    saved.done_name = chapter.title;
    return saved;
}

QString Laiqi::download_link(const Page& book_page) {
    const QString script = book_page.all(tag("script")).at(11).markup();
    const int call = script.indexOf("get_down_url");
    const int end = script.indexOf("</script");
    const int from = call + 13;
    const int to = end - 2;
    if (call < 0 || end < 0 || to < from)
        throw SourceError(QStringLiteral("下载页没有下载地址：%1").arg(script));
    QString link = script.mid(from, to - from).split(',').value(1);
    link.remove('\'');
    if (link.isEmpty())
        throw SourceError(QStringLiteral("下载页没有下载地址：%1").arg(script));
    return link;
}

QString Laiqi::cover_address(const Page& page) const {
    return url + page.all(cls("inner")).at(5).first(tag("img")).src();
}

// ---- Hooks ----------------------------------------------------------------------------------------------------

Page Laiqi::index_page(const BookRef& values, OperationContext& ctx) {
    const QString book_page = url + values.book_url;
    const QString index = index_address(book_page);
    ctx.headers.set("Referer", book_page);
    Page page = parse(get(index, ctx.headers));
    ctx.cover = get_img(ctx.headers, index, page);
    return page;
}

// The site has one result page.
void Laiqi::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    read_results(parse(post_query("/plus/search.php?kwtype=0&searchkey=" + percent_encode_utf8(name), ctx.headers)),
                 answer);
}

BookAnswer Laiqi::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page index = index_page(values, ctx);
    return {book_info(index, values), ctx.cover};
}

ChapterPage Laiqi::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/shu/" + last_directory_name(values.link) + "_index.html");
    return chapter_page(parse(get(url + values.link, ctx.headers)), values);
}

ChapterSelection Laiqi::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list_address = url + "/shu/" + book_id(values.book_url) + "_index.html";
    ctx.headers.set("Referer", url + "/plus/search.php");
    const Page index = parse(get(list_address, ctx.headers));
    ctx.cover = get_img(ctx.headers, list_address, index);
    return newest(index_entries(index), chapter, ctx, list_address);
}

BookFile Laiqi::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    index_page(values, ctx);
    wait_some_time();

    // The book page names the file in a script; it is read as written, without the tolerant parser's repairs.
    ctx.headers.set("Referer", url + "/plus/search.php");
    const QString down_page = url + "/shu/" + book + ".html";
    const QString link = download_link(parse_plain(get(down_page, ctx.headers)));
    log_line("--->解析的URL：" + link);

    ctx.headers.set("Referer", down_page);
    return BookFile::streamed(link, ctx.headers);
}
