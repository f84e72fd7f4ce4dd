#include "DownSource/Xuanshu.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QRegularExpression>

#include <libxml/tree.h>

using markup_rules::strip;
using text_cuts::after;
using text_cuts::between;
using text_cuts::checked;

namespace {

// Book URLs end in the id followed by ".html", as .../txt/1234.html.
QString book_id(const QString& book_url) {
    const int slash = book_url.lastIndexOf(QLatin1Char('/'));
    const int suffix = book_url.indexOf(QStringLiteral(".html"));
    if (slash < 0 || suffix <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, suffix - slash - 1);
}

// text with every occurrence of piece removed (an empty piece removes nothing).
QString without(QString text, const QString& piece) {
    return piece.isEmpty() ? text : text.remove(piece);
}

QString first_class(const Node& node) {
    if (!node.has_attr(QStringLiteral("class")))
        return QString();
    return node.attr(QStringLiteral("class"))
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .value(0);
}

QString cover_address(const Page& page) {
    return page.first(cls(QStringLiteral("downInfoRowL"))).first(tag(QStringLiteral("img"))).src();
}

// A page link counts when its text names the move and it leads to another page of a chapter.
QString page_move(const Node& link, const QString& word) {
    const QString href = link.href();
    return strip(link.text()) == word && href.contains(QLatin1Char('_')) ? href : QString();
}

// Chapter pages are named after the list page: .../read/1234_56.html belongs to .../read/1234.html.
QString list_page_of(const QString& chapter_address) {
    const int cut = chapter_address.lastIndexOf(QLatin1Char('_'));
    if (cut < 0)
        throw SourceError(QStringLiteral("章节地址缺少“_”：%1").arg(chapter_address));
    return chapter_address.left(cut) + QStringLiteral(".html");
}

} // namespace

const SiteTraits& Xuanshu::traits() {
    static const SiteTraits traits{
        "Xuanshu",        "炫书网",        Accept::A,
        SearchCode::None, Reading::Online, {{cls("downInfoRowL"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
        WholeBook::Utf8};
    return traits;
}

Xuanshu::Xuanshu(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

std::optional<QByteArray> Xuanshu::get_img(HeaderSet& headers, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
        headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Xuanshu::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search.html"));
    Page page = parse(get(address(values.book_url), ctx.headers));
    ctx.cover = get_img(ctx.headers, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

void Xuanshu::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                         OperationContext& ctx) {
    // The site has one result page.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results =
        parse(post_query(QStringLiteral("/search.html?searchkey=") + percent_encode_utf8(name), ctx.headers));

    // A topic line and an info line together make one book.
    SearchHit hit;
    int lines = 0;
    // Text between the result lines is no result line: only the elements directly below count.
    for (const Node& child : results.first(id(QStringLiteral("searchmain"))).children()) {
        const QString kind = first_class(child);
        if (kind == QStringLiteral("searchTopic")) {
            const Node link = child.link();
            hit.book_url = address(link.href());
            hit.title = link.attr(QStringLiteral("title"));
            hit.author = after(link.text(), QStringLiteral("："));
        } else if (kind == QStringLiteral("searchInfo")) {
            const QString info = child.text();
            hit.update_time = child.first(cls(QStringLiteral("oldDate"))).text();
            hit.size = checked(convert_mb(strip(between(info, QStringLiteral("大小"), 1, QStringLiteral("日期"), 0))));
        } else {
            continue;
        }
        if (++lines < 2)
            continue;
        hit.source = class_name();
        if (!answer.has_hits())
            answer.result = SearchHits{};
        std::get<SearchHits>(answer.result).append(hit);
        log_line(record_text(hit)); // this site's hits are logged without their number
        hit = SearchHit{};
        lines = 0;
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Xuanshu::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);

    BookInfo info;
    info.source = class_name();
    info.title = page.meta_name(QStringLiteral("keywords"));
    const QString facts = page.all(cls(QStringLiteral("downInfoRowL"))).second().text();
    info.author = strip(between(facts, QStringLiteral("书籍作者："), 0, QStringLiteral("书籍类别："), 1));
    info.update_time = strip(between(facts, QStringLiteral("更新时间："), 0, QStringLiteral("上传用户："), 1));
    info.latest_chapter = strip(after(facts, QStringLiteral("最新章节：")));
    info.description = page.first(id(QStringLiteral("mainSoftIntro"))).stripped();
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;

    const QString list_address = page.all(cls(QStringLiteral("downAddress_li"))).second().link().href();
    ctx.headers.set(QStringLiteral("Referer"), address(values.book_url));
    const Page list = parse(get(address(list_address), ctx.headers));
    for (const Node& link : list.first(cls(QStringLiteral("read_list"))).all(tag(QStringLiteral("a"))))
        info.chapters.append({link.href(), strip(without(link.text(), info.title))});
    return {info, ctx.cover};
}

ChapterPage Xuanshu::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString chapter_address = address(values.link);
    ctx.headers.set(QStringLiteral("Referer"), list_page_of(chapter_address));
    const Page page = parse(get(chapter_address, ctx.headers));

    const Node content = page.first(id(QStringLiteral("view_content_txt")));
    const Node pager = content.first(cls(QStringLiteral("view_page")));
    const QString text = pager ? without(content.markup(), pager.markup()) : content.markup();

    ChapterPage chapter;
    chapter.source = class_name();
    chapter.title = after(page.first(cls(QStringLiteral("view_t"))).text(), QStringLiteral("_"));
    chapter.previous = page_move(page.first(id(QStringLiteral("prevPage"))), QStringLiteral("上一页"));
    chapter.next = page_move(page.first(id(QStringLiteral("nextPage"))), QStringLiteral("下一页"));
    chapter.text = text + QStringLiteral("</br>");
    chapter.link = values.link;
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

QString Xuanshu::latest_opening_line(int chapter) const {
    return QStringLiteral("--->书源：%1，开始下载最新%2章节").arg(class_name(), QString::number(chapter));
}

ChapterSelection Xuanshu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    book_page(values, ctx);
    wait_some_time();

    ctx.headers.set(QStringLiteral("Referer"), address(values.book_url));
    const QString list_address = QStringLiteral("%1/read/%2.html").arg(url, book);
    const Page list = parse(get(list_address, ctx.headers));
    QList<TakenChapter> entries;
    const Node chapters = list.first(cls(QStringLiteral("read_list")));
    if (chapters) {
        for (const Node& link : chapters.all(tag(QStringLiteral("a"))))
            entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), list_address);
    return selection;
}

SiteAdapter::SavedChapter Xuanshu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const Node content = page.first(id(QStringLiteral("view_content_txt")));
    const Node pager = content.first(cls(QStringLiteral("view_page")));
    const QString text = pager ? without(content.text(), pager.text()) : content.text();
    const QStringList title = page.first(cls(QStringLiteral("view_t"))).text().split(QLatin1Char('_'));
    if (title.size() < 2)
        throw SourceError(QStringLiteral("章节标题缺少“_”：%1").arg(title.join(QLatin1Char('_'))));
    return {title.at(1), QStringLiteral("    ") + strip(text), QStringLiteral("\n"), chapter.title};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Xuanshu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    book_page(values, ctx);
    wait_some_time();

    const QString& host = required(down_url, QStringLiteral("down_url"));
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/down/%2.html").arg(url, book));
    ctx.headers.set(QStringLiteral("Host"), host_of(host));
    HttpRequest file;
    file.url = host + QStringLiteral("/home/down/txt/id/") + book;
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
