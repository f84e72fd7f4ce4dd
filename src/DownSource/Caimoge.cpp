#include "DownSource/Caimoge.h"

#include "Adapter/GbkTextWriter.h"
#include "Util/Util.h"

#include <QUrl>

using markup_rules::strip;

namespace {

// Book URLs are paths ending in the id followed by ".html", as /txt/1234.html.
QString book_id(const QString& book_url) {
    const int slash = book_url.lastIndexOf(QLatin1Char('/'));
    const int suffix = book_url.indexOf(QStringLiteral(".html"));
    if (slash < 0 || suffix <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, suffix - slash - 1);
}

// The name as the site's form takes it: raw UTF-8, only the form's own delimiters escaped so that a name holding
// one of them still arrives whole.
QByteArray form_value(const QString& name) {
    QByteArray value;
    for (const char byte : name.toUtf8()) {
        if (byte == '%' || byte == '&' || byte == '+' || byte == '=')
            value += '%' + QByteArray(1, byte).toHex().toUpper();
        else
            value += byte;
    }
    return value;
}

// Search dates are a month and day, ":" and a time, without a year: the current year is put in front.
QString this_year_time(const QString& text) {
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw SourceError(QStringLiteral("更新时间缺少“:”：%1").arg(text));
    return QStringLiteral("%1-%2 %3")
        .arg(QString::number(now_local().date().year()), text.left(colon), text.mid(colon + 1));
}

QString checked(const Result<QString>& value) {
    if (!value)
        throw SourceError(value.error());
    return value.value();
}

// The latest chapter line reads "name - date".
QString before_dash(const QString& text) {
    const int dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        throw SourceError(QStringLiteral("最新章节缺少“-”：%1").arg(text));
    return text.left(dash);
}

QString cover_address(const Page& page) {
    return page.first(id(QStringLiteral("bookimg"))).first(tag(QStringLiteral("img"))).src();
}

// A jump link counts when it names the move and leads to a chapter page.
QString neighbour(const Node& link, const QString& word) {
    if (strip(link.text()) != word)
        return QString();
    const QString href = link.href();
    return href.contains(QStringLiteral(".html")) ? href : QString();
}

} // namespace

const SiteTraits& Caimoge::traits() {
    static const SiteTraits traits{
        "Caimoge",         "采墨阁",        Accept::A,
        SearchCode::None,  Reading::Online, {{id("bookimg"), tag("img")}, CoverReferer::BookPage, CoverHost::Dropped},
        WholeBook::GbkText};
    return traits;
}

Caimoge::Caimoge(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

std::optional<QByteArray> Caimoge::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url);
        headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Caimoge::book_page(const BookRef& values, OperationContext& ctx) {
    const QString address = url + values.book_url;
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search"));
    Page page = parse(get(address, ctx.headers));
    ctx.cover = get_img(ctx.headers, address, page);
    return page;
}

void Caimoge::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                         OperationContext& ctx) {
    // The site has one result page.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results =
        parse(post(QStringLiteral("/search.html"), ctx.headers, QByteArrayLiteral("searchkey=") + form_value(name)));
    for (const Node& book : results.first(id(QStringLiteral("sitembox"))).all(tag(QStringLiteral("dl")))) {
        const NodeList others = book.all(cls(QStringLiteral("book_other")));
        const NodeList facts = others.first().all(tag(QStringLiteral("span")));
        const Node heading = book.first(tag(QStringLiteral("dd"))).first(tag(QStringLiteral("h3")));

        SearchHit hit;
        hit.book_url = heading.link().href();
        hit.source = class_name();
        hit.title = strip(heading.text());
        hit.author = facts.first().text();
        hit.status = facts.second().text();
        hit.size = checked(byte_w_convert_mb(facts.at(3).text()));
        hit.latest_chapter = others.second().link().text();
        hit.update_time = this_year_time(others.second().first(tag(QStringLiteral("span"))).text());
        add_hit(answer, hit);
    }
}

BookAnswer Caimoge::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);

    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.description = strip(page.meta(QStringLiteral("og:description")));
    info.status = page.meta(QStringLiteral("og:novel:status"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    const Node newest = page.first(id(QStringLiteral("newlist"))).first(tag(QStringLiteral("ul")));
    info.latest_chapter = strip(before_dash(newest.first(tag(QStringLiteral("li"))).text()));
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;

    // The chapter list is a page of its own, linked from the book page.
    ctx.headers.set(QStringLiteral("Referer"), url + values.book_url);
    ctx.headers.set(QStringLiteral("Host"), host_of(url));
    const Page list = parse(get(url + page.first(id(QStringLiteral("pdu"))).href(), ctx.headers));
    for (const Node& li : list.first(id(QStringLiteral("readerlists"))).all(tag(QStringLiteral("li"))))
        info.chapters.append({li.link().href(), strip(li.text())});
    return {info, ctx.cover};
}

ChapterPage Caimoge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString address = url + values.link;
    ctx.headers.set(QStringLiteral("Referer"), address.left(address.lastIndexOf(QLatin1Char('/')) + 1));
    const Page page = parse(get(address, ctx.headers));

    const NodeList jumps = page.first(cls(QStringLiteral("jump jumptop"))).all(tag(QStringLiteral("a")));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.title = strip(page.first(cls(QStringLiteral("title"))).first(tag(QStringLiteral("h1"))).text());
    chapter.previous = neighbour(jumps.first(), QStringLiteral("上一章"));
    chapter.next = neighbour(jumps.third(), QStringLiteral("下一章"));
    chapter.text = page.first(id(QStringLiteral("content"))).markup() + QStringLiteral("</br>");
    chapter.link = values.link;
    return chapter;
}

ChapterSelection Caimoge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    book_page(values, ctx);
    wait_some_time();

    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/txt/%2.html").arg(url, book));
    const QString list_address = QStringLiteral("%1/read/%2/").arg(url, book);
    const Page list = parse(get(list_address, ctx.headers));
    QList<TakenChapter> entries;
    const Node chapters = list.first(id(QStringLiteral("readerlists"))).first(tag(QStringLiteral("ul")));
    if (chapters) {
        for (const Node& li : chapters.all(tag(QStringLiteral("li"))))
            entries.append({li.link().href(), li.link().text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), list_address);
    return selection;
}

SiteAdapter::SavedChapter Caimoge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const QString text = page.first(id(QStringLiteral("content"))).first(tag(QStringLiteral("p"))).text();
    return {page.first(tag(QStringLiteral("h1"))).text(), text, QStringLiteral("\n"), chapter.title};
}

BookFile Caimoge::prepare_download(const BookRef& values, OperationContext& ctx) {
    book_page(values, ctx);
    wait_some_time();

    const QString book = book_id(values.book_url);
    ctx.headers.set(QStringLiteral("Host"), host_of(required(down_url, QStringLiteral("down_url"))));
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/down/%2.html").arg(url, book));
    // The title is one path segment: every byte outside the unreserved characters is encoded, "/" included.
    const QString title = QString::fromLatin1(QUrl::toPercentEncoding(values.title));
    HttpRequest file;
    file.url = down_url + QStringLiteral("/all/") + book + QLatin1Char('/') + title + QStringLiteral(".txt");
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
