#include "DownSource/Biquge.h"

#include "Adapter/Charset.h"
#include "Adapter/GbkTextWriter.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QRegularExpression>

using markup_rules::strip;

using text_cuts::whole_number;

namespace {

// The list opens with the newest chapters a second time; a longer list passes over them.
constexpr int kNewestListed = 9;

QString one_line(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
}

QString cover_address(const Page& page) {
    return page.first(id(QStringLiteral("fmimg"))).first(tag(QStringLiteral("img"))).src();
}

} // namespace

const SiteTraits& Biquge::traits() {
    static const SiteTraits traits{
        "Biquge",          "笔趣阁",
        Accept::B,         SearchCode::None,
        Reading::Online,   {{id("fmimg"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept, CoverType::JpegOnly},
        WholeBook::GbkText};
    return traits;
}

Biquge::Biquge(AdapterSinks sinks) : Biquge(std::move(sinks), traits()) {}

Biquge::Biquge(AdapterSinks sinks, const SiteTraits& traits) : SiteAdapter(std::move(sinks), traits) {}

QString Biquge::search_address() const {
    return url + QStringLiteral("/modules/article/search.php");
}

QString Biquge::status_mark(const Page& page) {
    const QString classes =
        page.first(id(QStringLiteral("fmimg"))).first(tag(QStringLiteral("span"))).attr(QStringLiteral("class"));
    const QStringList names = classes.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (names.isEmpty())
        throw LookupError(QStringLiteral("页面缺少元素：id=\"fmimg\" 内的 span 的 class"));
    return names.first();
}

QString Biquge::page_title(const Page& page) {
    return page.first(cls(QStringLiteral("bookname"))).first(tag(QStringLiteral("h1"))).text();
}

QString Biquge::own_page_status(const Page& page) const {
    const QString mark = status_mark(page);
    if (mark == QStringLiteral("b"))
        return QStringLiteral("连载中");
    if (mark == QStringLiteral("a"))
        return QStringLiteral("已完结");
    return QStringLiteral("None");
}

QString Biquge::book_status(const Page& page) const {
    const QString mark = status_mark(page);
    if (mark == QStringLiteral("a"))
        return QStringLiteral("已完结");
    if (mark == QStringLiteral("b"))
        return QStringLiteral("连载中");
    return mark;
}

bool Biquge::is_chapter_link(const QString& stripped_text, const QString& href, const QString& word) const {
    // At the ends of the book the link leads back to the chapter list, which is no ".html" page.
    return stripped_text == word && href.contains(QStringLiteral(".html"));
}

QString Biquge::book_id(const QString& book_url) const {
    // Book addresses end in "_", the id and "/".
    const int underscore = book_url.indexOf(QLatin1Char('_'));
    if (underscore < 0 || underscore + 1 >= book_url.size() - 1)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(underscore + 1, book_url.size() - 1 - (underscore + 1));
}

void Biquge::set_file_headers(HeaderSet& headers, const QString& book_url) const {
    headers.set(QStringLiteral("Accept"), QStringLiteral("*/*"));
    headers.set(QStringLiteral("Referer"), book_url);
}

std::optional<QByteArray> Biquge::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url); // "Host" stays: the site names its own host
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Biquge::open_book_page(const QString& book_url, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), search_address());
    return parse(get(book_url, ctx.headers));
}

QList<Node> Biquge::listed_chapters(const Page& page) {
    QList<Node> entries;
    for (const Node& dd : page.first(id(QStringLiteral("list"))).all(tag(QStringLiteral("dd"))))
        entries.append(dd);
    if (entries.size() > kNewestListed)
        entries.erase(entries.begin(), entries.begin() + kNewestListed);
    return entries;
}

// ---- Search -------------------------------------------------------------------------------------------------

void Biquge::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    (void)extend_param;
    const Result<QString> encoded = percent_encode_gb2312(name);
    if (!encoded)
        throw SourceError(encoded.error());
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString query =
        search_address() + QStringLiteral("?searchkey=") + encoded.value() + QStringLiteral("&searchtype=articlename");
    const Fetched fetched = page <= 1 ? post_query(query, ctx.headers)
                                      : get(query + QStringLiteral("&page=") + QString::number(page), ctx.headers);
    const Page results = parse(fetched);

    if (results.meta_name(QStringLiteral("keywords")).contains(name)) {
        read_own_page(results, answer);
        return;
    }
    read_result_rows(results, answer);
    if (answer.hits().isEmpty())
        return;
    // A page without page links fails here, after its rows were gathered: they are kept, with last 1.
    answer.last =
        whole_number(results.first(id(QStringLiteral("pagelink"))).all(tag(QStringLiteral("a"))).last().text());
}

void Biquge::read_own_page(const Page& book, SearchAnswer& answer) const {
    SearchHit hit;
    hit.book_url = book.meta(QStringLiteral("og:novel:read_url"));
    hit.source = class_name();
    hit.title = book.meta(QStringLiteral("og:title"));
    hit.latest_chapter = book.meta(QStringLiteral("og:novel:latest_chapter_name"));
    hit.author = book.meta(QStringLiteral("og:novel:author"));
    hit.update_time = book.meta(QStringLiteral("og:novel:update_time"));
    hit.status = own_page_status(book);
    add_hit(answer, hit);
    answer.last = 1;
}

void Biquge::read_result_rows(const Page& results, SearchAnswer& answer) const {
    for (const Node& row : results.all(id(QStringLiteral("nr")))) {
        const NodeList cells = row.all(tag(QStringLiteral("td")));
        SearchHit hit;
        hit.book_url = cells.at(0).link().href();
        hit.source = class_name();
        hit.title = cells.at(0).text();
        hit.latest_chapter = cells.at(1).text();
        hit.author = cells.at(2).text();
        hit.size = cells.at(3).text();
        hit.update_time = QStringLiteral("20") + cells.at(4).text(); // the site writes a two-digit year
        hit.status = cells.at(5).text();
        add_hit(answer, hit, one_line(row.text()));
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Biquge::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values.book_url, ctx);
    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.status = book_status(page);
    info.description = strip(page.meta(QStringLiteral("og:description")));
    for (const Node& dd : listed_chapters(page))
        info.chapters.append({dd.link().href(), dd.text()});
    const std::optional<QByteArray> cover = get_img(ctx.headers, values.book_url, page);
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;
    return {info, cover};
}

ChapterPage Biquge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString& link = values.link;
    ctx.headers.set(QStringLiteral("Referer"), url + link.left(link.lastIndexOf(QLatin1Char('/')) + 1));
    const Page page = parse(get(url + link, ctx.headers));

    QString text = page.first(id(QStringLiteral("content"))).markup();
    text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));

    const NodeList moves = page.first(cls(QStringLiteral("bottem1"))).all(tag(QStringLiteral("a")));
    const auto neighbour = [this](const Node& move, const QString& word) {
        const QString href = move.href();
        return is_chapter_link(strip(move.text()), href, word) ? strip(href) : QString();
    };
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.previous = neighbour(moves.second(), QStringLiteral("上一章"));
    chapter.next = neighbour(moves.at(3), QStringLiteral("下一章")); // the fourth: after the chapter list link
    chapter.title = strip(page_title(page));
    chapter.text = markup_rules::inner(text);
    chapter.link = link;
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Biquge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = open_book_page(values.book_url, ctx);
    ctx.cover = get_img(ctx.headers, values.book_url, page);
    QList<TakenChapter> entries;
    for (const Node& dd : listed_chapters(page)) {
        const Node link = dd.link();
        entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    // One list page holds the whole book.
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    return selection;
}

SiteAdapter::SavedChapter Biquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const QString text = page.first(id(QStringLiteral("content"))).text();
    return {page_title(page), text, QStringLiteral("\n\n"), chapter.title};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Biquge::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString id = book_id(values.book_url);
    const Page page = open_book_page(values.book_url, ctx);
    ctx.cover = get_img(ctx.headers, values.book_url, page);
    wait_some_time();

    set_file_headers(ctx.headers, values.book_url);
    HttpRequest file;
    file.url = url + QStringLiteral("/modules/article/txtarticle.php?id=") + id;
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
