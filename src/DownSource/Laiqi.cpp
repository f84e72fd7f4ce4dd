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
    const int slash = book_url.lastIndexOf(QLatin1Char('/'));
    const int dot = book_url.indexOf(QLatin1Char('.'));
    if (slash < 0 || dot <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, dot - slash - 1);
}

// The search row names the author as "作者：[name]".
QString bracketed(const QString& text) {
    const int open = text.indexOf(QLatin1Char('['));
    const int close = text.indexOf(QLatin1Char(']'));
    if (open < 0 || close <= open)
        throw SourceError(QStringLiteral("作者缺少“[]”：%1").arg(text));
    return text.mid(open + 1, close - open - 1);
}

// The index page sits beside the book page: 1234.html → 1234_index.html.
QString index_address(const QString& book_page) {
    return QString(book_page).replace(QStringLiteral(".html"), QStringLiteral("_index.html"));
}

// The markup of the chapter text without the site's reading tip inside it.
QString content_markup(const Page& page) {
    const Node content = page.first(id(QStringLiteral("content")));
    QString markup = content.markup();
    const Node tip = content.first(id(QStringLiteral("content_tip")));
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
        throw SourceError(QStringLiteral("章节内容缺少“<br/>”"));
    const QString site_line = text.mid(last_break + kBreak.size());
    text.remove(site_line);
    return text + QStringLiteral("</div></br>");
}

// The chapter text for the newest-chapters file: up to the last line break, one line feed per break.
QString saved_text(const Page& page) {
    const QString markup = content_markup(page);
    const int open_end = markup.indexOf(QLatin1Char('>'));
    const int last_break = markup.lastIndexOf(kBreak);
    if (last_break <= open_end)
        throw SourceError(QStringLiteral("章节内容缺少“<br/>”"));
    QString text = strip(markup.mid(open_end + 1, last_break - open_end - 1));
    // The page's &nbsp; arrive as no-break spaces in the markup.
    return text.replace(kBreak, QStringLiteral("\n"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QChar(0x00A0), QLatin1Char(' '));
}

QString chapter_title(const Page& page) {
    return page.first(cls(QStringLiteral("g-bd g-bd-b"))).first(tag(QStringLiteral("h1"))).text();
}

// A navigation cell counts when its text names the move and its link is no way back to the index.
QString neighbour(const Node& cell, const QString& words) {
    if (strip(cell.text()) != words)
        return QString();
    const QString href = cell.link().href();
    return href.contains(QStringLiteral("_index.html")) ? QString() : strip(href);
}

// The book page calls get_down_url('id','link') in its twelfth script.
QString download_link(const Page& page) {
    const QString script = page.all(tag(QStringLiteral("script"))).at(11).markup();
    const int call = script.indexOf(QStringLiteral("get_down_url"));
    const int end = script.indexOf(QStringLiteral("</script"));
    const int from = call + 13;
    const int to = end - 2;
    if (call < 0 || end < 0 || to < from)
        throw SourceError(QStringLiteral("下载页没有下载地址：%1").arg(script));
    const QStringList arguments = script.mid(from, to - from).split(QLatin1Char(','));
    QString link = arguments.value(1);
    link.remove(QLatin1Char('\''));
    if (link.isEmpty())
        throw SourceError(QStringLiteral("下载页没有下载地址：%1").arg(script));
    return link;
}

} // namespace

const SiteTraits& Laiqi::traits() {
    static const SiteTraits traits{"Laiqi",          "来奇网",        Accept::A,
                                   SearchCode::None, Reading::Online, {{}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Utf8};
    return traits;
}

Laiqi::Laiqi(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

QString Laiqi::cover_address(const Page& page) const {
    return url + page.all(cls(QStringLiteral("inner"))).at(5).first(tag(QStringLiteral("img"))).src();
}

std::optional<QByteArray> Laiqi::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url);
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Laiqi::index_page(const BookRef& values, OperationContext& ctx) {
    const QString book_page = url + values.book_url;
    const QString index = index_address(book_page);
    ctx.headers.set(QStringLiteral("Referer"), book_page);
    Page page = parse(get(index, ctx.headers));
    ctx.cover = get_img(ctx.headers, index, page);
    return page;
}

void Laiqi::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                       OperationContext& ctx) {
    // The site has one result page.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results = parse(
        post_query(QStringLiteral("/plus/search.php?kwtype=0&searchkey=") + percent_encode_utf8(name), ctx.headers));
    for (const Node& row : results.first(cls(QStringLiteral("resultlist"))).all(tag(QStringLiteral("li")))) {
        const Node heading = row.first(tag(QStringLiteral("h3")));
        SearchHit hit;
        hit.book_url = heading.link().href();
        hit.source = class_name();
        hit.title = heading.text();
        hit.author = bracketed(row.first(cls(QStringLiteral("author"))).text());
        add_hit(answer, hit);
    }
}

BookAnswer Laiqi::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = index_page(values, ctx);

    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.status = page.meta(QStringLiteral("og:novel:status"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.description = strip(page.meta(QStringLiteral("og:description")));
    // The first list holds the newest few chapters, the second the whole book.
    const Node list = page.all(cls(QStringLiteral("showInfo"))).second();
    for (const Node& item : list.all(cls(QStringLiteral("chapter-item"))))
        info.chapters.append({item.link().href(), strip(item.text())});
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;
    return {info, ctx.cover};
}

ChapterPage Laiqi::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"),
                    QStringLiteral("%1/shu/%2_index.html").arg(url, last_directory_name(values.link)));
    const Page page = parse(get(url + values.link, ctx.headers));

    const NodeList cells = page.all(cls(QStringLiteral("textinfo"))).third().all(tag(QStringLiteral("span")));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.title = strip(chapter_title(page));
    chapter.text = reading_text(page);
    chapter.previous = neighbour(cells.second(), QStringLiteral("上一章 ←"));
    chapter.next = neighbour(cells.at(3), QStringLiteral("→ 下一章"));
    chapter.link = values.link;
    return chapter;
}

ChapterSelection Laiqi::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list_address = QStringLiteral("%1/shu/%2_index.html").arg(url, book_id(values.book_url));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/plus/search.php"));
    const Page page = parse(get(list_address, ctx.headers));
    ctx.cover = get_img(ctx.headers, list_address, page);

    QList<TakenChapter> entries;
    const Node list = page.all(cls(QStringLiteral("showInfo"))).second().first(tag(QStringLiteral("ul")));
    if (list) {
        for (const Node& li : list.all(tag(QStringLiteral("li"))))
            entries.append({li.link().href(), li.link().text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), list_address);
    return selection;
}

SiteAdapter::SavedChapter Laiqi::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return {chapter_title(page), QStringLiteral("    ") + saved_text(page), QString(), chapter.title};
}

BookFile Laiqi::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    index_page(values, ctx);
    wait_some_time();

    // The book page names the file in a script; it is read as written, without the tolerant parser's repairs.
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/plus/search.php"));
    const QString down_page = QStringLiteral("%1/shu/%2.html").arg(url, book);
    const QString link = download_link(parse_plain(get(down_page, ctx.headers)));
    log_line(QStringLiteral("--->解析的URL：%1").arg(link));

    ctx.headers.set(QStringLiteral("Referer"), down_page);
    HttpRequest file;
    file.url = link;
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
