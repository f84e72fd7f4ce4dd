#include "DownSource/Aoshi.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QUrl>

using markup_rules::strip;

using text_cuts::last_directory_name;
using text_cuts::whole_number;

namespace {

// Book URLs end in the id followed by ".html".
QString book_id(const QString& book_url) {
    const int slash = book_url.lastIndexOf(QLatin1Char('/'));
    const int dot = book_url.lastIndexOf(QLatin1Char('.'));
    if (slash < 0 || dot <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, dot - slash - 1);
}

// First and last list page numbers; 1 and 1 without pagination.
QPair<int, int> list_pages(const Page& page) {
    const Node pagination = page.first(cls(QStringLiteral("pagination")));
    if (!pagination)
        return {1, 1};
    const NodeList links = pagination.all(cls(QStringLiteral("page-link")));
    return {static_cast<int>(whole_number(links.first().text())),
            static_cast<int>(whole_number(links.second_to_last().text()))};
}

QList<TakenChapter> novel_list_entries(const Page& page) {
    QList<TakenChapter> entries;
    const NodeList lists = page.all(cls(QStringLiteral("novel-list")));
    if (lists.empty())
        return entries;
    for (const Node& dd : lists.last().all(tag(QStringLiteral("dd"))))
        entries.append({dd.link().href(), dd.text()});
    return entries;
}

QString chapter_title(const Page& page) {
    return page.first(cls(QStringLiteral("book-title text-center py-4 mb-3"))).first(tag(QStringLiteral("h1"))).text();
}

// The neighbour link of a navigation cell when its text names the move.
QString neighbour(const Node& cell, const QString& word) {
    return strip(cell.text()).contains(word) ? strip(cell.link().href()) : QString();
}

} // namespace

const SiteTraits& Aoshi::traits() {
    static const SiteTraits traits{
        "Aoshi",          "傲世中文网",    Accept::A,
        SearchCode::None, Reading::Online, {{cls("intro"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
        WholeBook::Utf8};
    return traits;
}

Aoshi::Aoshi(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

QString Aoshi::list_address(const QString& book_url) const {
    return QStringLiteral("%1/%2/").arg(url, book_id(book_url));
}

std::optional<QByteArray> Aoshi::get_img(HeaderSet& headers, const Page& page) {
    try {
        const QString image = page.first(cls(QStringLiteral("intro"))).first(tag(QStringLiteral("img"))).src();
        headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
        headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void Aoshi::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                       OperationContext& ctx) {
    // Every page request gets the first result page again.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results = parse(get(QStringLiteral("/search.php?q=") + percent_encode_utf8(name), ctx.headers));
    for (const Node& result : results.all(cls(QStringLiteral("col-4 search_book p-2")))) {
        const Node link = result.first(tag(QStringLiteral("h2"))).link();
        const QString quoted_title = link.text();
        const NodeList cells = result.all(cls(QStringLiteral("nowrap")));
        QString updated = cells.third().text();
        const int colon = updated.indexOf(QStringLiteral("："));
        if (colon >= 0)
            updated = updated.mid(colon + 1);
        const Result<QString> update_time = time_parse(updated);
        if (!update_time)
            throw SourceError(update_time.error());

        SearchHit hit;
        hit.book_url = url + link.href();
        hit.source = class_name();
        hit.title = quoted_title.mid(1, quoted_title.size() - 2);
        hit.latest_chapter =
            result.first(cls(QStringLiteral("small"))).text().replace(QStringLiteral("章"), QStringLiteral("章 "));
        hit.author = cells.second().link().text();
        hit.update_time = update_time.value();
        add_hit(answer, hit);
    }
}

BookAnswer Aoshi::run_read_online(const BookRef& values, OperationContext& ctx) {
    const QString list = list_address(values.book_url);
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search.php"));
    Page page = parse(get(list, ctx.headers));

    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:novel:book_name"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.status = page.meta(QStringLiteral("og:novel:status"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.description = page.meta(QStringLiteral("og:description"));
    const std::optional<QByteArray> cover = get_img(ctx.headers, page);
    info.cover_url = page.first(cls(QStringLiteral("intro"))).first(tag(QStringLiteral("img"))).src();
    info.book_url = values.book_url;

    const auto [first, last] = list_pages(page);
    ctx.headers.set(QStringLiteral("Referer"), list);
    ctx.headers.set(QStringLiteral("Host"), host_of(url));
    for (int number = first;; ++number) {
        for (const Node& dd : page.all(cls(QStringLiteral("novel-list"))).last().all(tag(QStringLiteral("dd"))))
            info.chapters.append({dd.link().href(), strip(dd.text())});
        if (number >= last)
            break;
        wait_some_time_param(1, 2);
        page = parse(get(list + QStringLiteral("page-%1.html").arg(number + 1), ctx.headers));
    }
    return {info, cover};
}

ChapterPage Aoshi::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/%2/").arg(url, last_directory_name(values.link)));
    const Page page = parse_utf8_fallback(get(url + values.link, ctx.headers));

    QString text = page.first(cls(QStringLiteral("chapter-content"))).markup();
    text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));
    text.remove(QStringLiteral("<script>show(pc_c)</script>"));
    text = markup_rules::cut_from_last(markup_rules::inner(text), QStringLiteral("<script>"));

    const NodeList cells = page.all(cls(QStringLiteral("col-auto text-gray")));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.previous = neighbour(cells.first(), QStringLiteral("上一章"));
    chapter.next = neighbour(cells.second(), QStringLiteral("下一章"));
    chapter.title = chapter_title(page);
    chapter.text = text;
    chapter.link = values.link;
    return chapter;
}

ChapterSelection Aoshi::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list = list_address(values.book_url);
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/book/%2.html").arg(url, book_id(values.book_url)));
    Page page = parse(get(list, ctx.headers));
    ctx.cover = get_img(ctx.headers, page);

    const auto [first, last] = list_pages(page);
    const bool several_pages = last > first;
    if (several_pages) {
        wait_some_time_param(1, 2);
        page = parse(get(list + QStringLiteral("page-%1.html").arg(last), ctx.headers));
    }
    const QList<TakenChapter> entries = novel_list_entries(page);
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    if (selection.taken.size() < chapter && several_pages) {
        wait_some_time_param(1, 2);
        const Page before = parse(get(list + QStringLiteral("page-%1.html").arg(last - 1), ctx.headers));
        take_newest(novel_list_entries(before), chapter, selection.taken);
        if (selection.taken.size() < chapter)
            selection.outcome = ChapterSelection::Outcome::NotEnough;
    }
    ctx.headers.set(QStringLiteral("Referer"), list);
    return selection;
}

SiteAdapter::SavedChapter Aoshi::saved_chapter(const Page& page, const TakenChapter& chapter) {
    QString text = page.first(cls(QStringLiteral("chapter-content"))).markup();
    text.replace(QStringLiteral("<p>"), QStringLiteral("   "));
    text.replace(QStringLiteral("</p>"), QStringLiteral("\n\n"));
    text.remove(QStringLiteral("<script>show(pc_c)</script>"));
    text = markup_rules::cut_from_last(markup_rules::inner(text), QStringLiteral("<script>"));
    return {chapter.title, text, QString(), chapter_title(page)};
}

void Aoshi::after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), chapter_address(chapter));
}

BookFile Aoshi::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString id = book_id(values.book_url);
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search.php"));
    const Page page = parse(get(list_address(values.book_url), ctx.headers));
    ctx.cover = get_img(ctx.headers, page);
    wait_some_time();

    ctx.headers.set(QStringLiteral("Host"), host_of(url));
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/txt/xiazai%2.html").arg(url, id));
    const QString action = QStringLiteral("%1/main.php?action-downtxt-id-%2").arg(url, id);
    const Fetched answer = get(action, ctx.headers, false);
    if (answer.status != 302)
        return {std::nullopt, true, answer};

    // The file itself comes from the download host the answer names.
    ctx.headers.set(QStringLiteral("Referer"), action);
    ctx.headers.set(QStringLiteral("Host"), host_of(required(down_url, QStringLiteral("down_url"))));
    HttpRequest file;
    file.url = QUrl(answer.final_url).resolved(QUrl(answer.response.location())).toString();
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
