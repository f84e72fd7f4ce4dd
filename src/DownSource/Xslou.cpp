#include "DownSource/Xslou.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Log.h"
#include "Util/Util.h"

using markup_rules::strip;

using text_cuts::after;
using text_cuts::before;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The site's own line, put into every chapter text.
const QString kWatermark = QStringLiteral("☆百☆度☆搜☆索☆小☆说☆楼☆免☆费☆小☆说☆在☆线☆阅☆读☆");

QString missing_mark(const QString& mark, const QString& text) {
    return QStringLiteral("“%1”中没有“%2”").arg(text, mark);
}

QString own_page_title(const Page& page) {
    return strip(page.first(cls(QStringLiteral("info"))).first(tag(QStringLiteral("h2"))).text());
}

// "作者：… 分类：…"
QString own_page_author(const Page& page) {
    const QString byline = page.first(cls(QStringLiteral("intr"))).text();
    return strip(after(before(byline, QStringLiteral("分类：")), QStringLiteral("作者：")));
}

QString own_page_latest(const Page& page) {
    return page.first(cls(QStringLiteral("bd"))).first(tag(QStringLiteral("li"))).text();
}

QString cover_address(const Page& page) {
    return page.first(id(QStringLiteral("BookImage"))).src();
}

// The chapter page's h1 reads "book》chapter".
QString chapter_title(const Page& page) {
    return strip(after(page.first(tag(QStringLiteral("h1"))).text(), QStringLiteral("》")));
}

// The segment before the last "/" of an address ending in "/".
QString last_directory(const QString& address) {
    const int end = address.lastIndexOf(QLatin1Char('/'));
    const int start = end > 0 ? address.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
    if (start < 0 || end - start < 2)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(address));
    return address.mid(start + 1, end - start - 1);
}

// The last segment of an address without its last character (book addresses end in "/").
QString last_segment(const QString& address) {
    const QString trimmed = address.left(address.size() - 1);
    const QString segment = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (segment.isEmpty())
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(address));
    return segment;
}

// A "上一章" / "下一章" link counts unless it leads to the book's end page "0.html".
QString neighbour(const Node& link, const QString& word) {
    const QString href = link.href();
    if (strip(link.text()) != word || href.contains(QStringLiteral("/0.html")))
        return QString();
    return strip(href);
}

} // namespace

const SiteTraits& Xslou::traits() {
    static const SiteTraits traits{"Xslou",         "小说楼",
                                   Accept::B,       SearchCode::None,
                                   Reading::Online, {{id("BookImage")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Gbk};
    return traits;
}

Xslou::Xslou(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

std::optional<QByteArray> Xslou::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url); // "Host" stays
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Xslou::open_book_page(const QString& book_url, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/modules/article/search.php"));
    Page page = parse(get(book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, book_url, page);
    return page;
}

QString Xslou::clean_booktext(const Page& page) const {
    QString text = page.first(id(QStringLiteral("booktext"))).markup();
    text.remove(kWatermark);
    text.remove(host_of(url));
    return text;
}

// ---- Search -------------------------------------------------------------------------------------------------

void Xslou::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                       OperationContext& ctx) {
    (void)extend_param;
    const Result<QString> encoded = percent_encode_gb2312(name);
    if (!encoded)
        throw SourceError(encoded.error());
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString search = url + QStringLiteral("/modules/article/search.php?searchkey=") + encoded.value();
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    QString address = search;
    if (page > 1) {
        // As if coming from the page before.
        ctx.headers.set(QStringLiteral("Referer"), search + QStringLiteral("&page=") + QString::number(page - 1));
        address = search + QStringLiteral("&page=") + QString::number(page);
    }
    const Fetched fetched = get(address, ctx.headers);
    const Page results = parse(fetched);

    if (results.meta_name(QStringLiteral("keywords")).contains(name)) {
        read_own_page(results, fetched.final_url, answer);
        return;
    }
    read_result_rows(results, answer);
    if (answer.hits().isEmpty())
        return;
    answer.last =
        whole_number(results.first(id(QStringLiteral("pagelink"))).all(tag(QStringLiteral("a"))).last().text());
}

void Xslou::read_own_page(const Page& book, const QString& book_url, SearchAnswer& answer) const {
    SearchHit hit;
    hit.book_url = book_url;
    hit.source = class_name();
    hit.title = own_page_title(book);
    hit.latest_chapter = own_page_latest(book);
    hit.author = own_page_author(book);
    add_hit(answer, hit);
    answer.last = 1;
}

void Xslou::read_result_rows(const Page& results, SearchAnswer& answer) const {
    const NodeList rows = results.first(cls(QStringLiteral("grid"))).all(tag(QStringLiteral("tr")));
    for (int row = 1; row < rows.size(); ++row) { // the first is the heading row
        const NodeList cells = rows.at(row).all(tag(QStringLiteral("td")));
        SearchHit hit;
        hit.book_url = cells.at(0).link().href();
        hit.source = class_name();
        hit.title = cells.at(0).text();
        hit.latest_chapter = cells.at(1).text();
        hit.author = cells.at(2).text();
        hit.size = checked(byte_k_convert_mb(cells.at(3).text()));
        hit.update_time = QStringLiteral("20") + cells.at(4).text(); // the site writes a two-digit year
        const QString status = cells.at(5).text();
        hit.status = status == QStringLiteral("连载") ? QStringLiteral("连载中") : status;
        // The site's rows are logged by their place in the table, the heading row being the first.
        if (!answer.has_hits())
            answer.result = SearchHits{};
        std::get<SearchHits>(answer.result).append(hit);
        log_line(QStringLiteral("%1.%2").arg(row + 1).arg(record_text(hit)));
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Xslou::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values.book_url, ctx);
    BookInfo info;
    info.source = class_name();
    info.title = own_page_title(page);
    info.author = own_page_author(page);
    info.latest_chapter = own_page_latest(page);
    info.description = strip(page.first(cls(QStringLiteral("con"))).text());
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;

    // The chapter list is a page of its own, linked from the book page.
    const QString list_address = url + page.first(cls(QStringLiteral("readnow"))).href();
    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    const Page list = parse(get(list_address, ctx.headers));
    for (const Node& link : list.first(cls(QStringLiteral("list"))).all(tag(QStringLiteral("a"))))
        info.chapters.append({link.href(), link.text()});
    return {info, ctx.cover};
}

ChapterPage Xslou::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString& link = values.link;
    ctx.headers.set(QStringLiteral("Referer"), url + link.left(link.lastIndexOf(QLatin1Char('/')) + 1));
    const Page page = parse(get(url + link, ctx.headers));

    QString text = clean_booktext(page);
    text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));
    const NodeList moves = page.first(cls(QStringLiteral("page"))).all(tag(QStringLiteral("a")));

    ChapterPage chapter;
    chapter.source = class_name();
    chapter.title = chapter_title(page);
    chapter.previous = neighbour(moves.first(), QStringLiteral("上一章"));
    chapter.next = neighbour(moves.third(), QStringLiteral("下一章"));
    chapter.text = markup_rules::inner(text);
    chapter.link = link;
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Xslou::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    open_book_page(values.book_url, ctx);
    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    const QString list_address = QStringLiteral("%1/shu/%2/").arg(url, last_segment(values.book_url));
    const Page list = parse(get(list_address, ctx.headers));

    QList<TakenChapter> entries;
    const Node box = list.first(cls(QStringLiteral("list")));
    if (box) {
        for (const Node& link : box.all(tag(QStringLiteral("a"))))
            entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), list_address);
    return selection;
}

SiteAdapter::SavedChapter Xslou::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    QString text = clean_booktext(page);
    // The text follows the block that opens the chapter box; the box's own end tag goes.
    const int opening_end = text.indexOf(QStringLiteral("</div>"));
    if (opening_end < 0)
        throw SourceError(missing_mark(QStringLiteral("</div>"), text));
    const int from = opening_end + 6;
    const int to = text.lastIndexOf(QLatin1Char('<'));
    text = to > from ? text.mid(from, to - from) : QString();
    const QString title = chapter_title(page);
    return {title, markup_rules::saved_text(text), QString(), title};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Xslou::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = last_directory(values.book_url);
    open_book_page(values.book_url, ctx);

    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    HttpRequest file;
    file.url = url + QStringLiteral("/modules/article/txtarticle.php?id=") + book;
    file.headers = ctx.headers;
    return {file, false, std::nullopt};
}
