#include "DownSource/Xiashu.h"

#include "Adapter/Charset.h"
#include "Adapter/PageTrail.h"

using markup_rules::strip;

namespace {

// The list opens with the newest chapters a second time; a longer list passes over them.
constexpr int kNewestListed = 10;

QString status_text(const QString& mark) {
    return mark == QStringLiteral("连载") ? QStringLiteral("连载中") : QStringLiteral("已完结");
}

QString cover_address(const Page& page) {
    return page.first(cls(QStringLiteral("book-cover"))).attr(QStringLiteral("data-echo"));
}

// The chapter heading, as "第1章 标题（1/2）".
QString page_heading(const Page& page) {
    return strip(page.first(cls(QStringLiteral("read-book-chapter"))).text());
}

// The heading without its page count.
QString chapter_title(const QString& heading) {
    const int at = heading.lastIndexOf(QStringLiteral("（"));
    if (at < 0)
        throw SourceError(QStringLiteral("“%1”中没有“（”").arg(heading));
    return strip(heading.left(at));
}

// The list's entries: all a in id "list", without the ten newest the list opens with.
QList<Node> listed_chapters(const Page& page) {
    QList<Node> entries;
    for (const Node& link : page.first(id(QStringLiteral("list"))).all(tag(QStringLiteral("a"))))
        entries.append(link);
    if (entries.size() > kNewestListed)
        entries.erase(entries.begin(), entries.begin() + kNewestListed);
    return entries;
}

// A jump link counts when it names the move and leads to a chapter page.
bool says(const Node& link, const QString& word) {
    return strip(link.text()) == word && link.href().contains(QStringLiteral(".html"));
}

// The last directory name of an address: the segment just before its last "/".
QString last_directory(const QString& address) {
    const int end = address.lastIndexOf(QLatin1Char('/'));
    const int start = end > 0 ? address.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
    if (start < 0)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(address));
    return address.mid(start + 1, end - start - 1);
}

// One page of a chapter as the newest-chapters file holds it.
QString saved_page_text(const Page& page) {
    return markup_rules::saved_text(page.first(id(QStringLiteral("content"))).inner_markup());
}

// The host the download link names: between "//" and the port.
QString download_host(const QString& link) {
    const int start = link.indexOf(QStringLiteral("//"));
    const int port = link.lastIndexOf(QLatin1Char(':'));
    if (start < 0 || port < start + 2)
        throw SourceError(QStringLiteral("下载地址缺少端口：%1").arg(link));
    return link.mid(start + 2, port - start - 2);
}

} // namespace

const SiteTraits& Xiashu::traits() {
    static const SiteTraits traits{
        "Xiashu",        "下书网",
        Accept::A,       SearchCode::None,
        Reading::Online, {{cls("book-cover")}, CoverReferer::Base, CoverHost::Dropped, CoverType::Any, "data-echo"},
        WholeBook::Gbk};
    return traits;
}

Xiashu::Xiashu(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

std::optional<QByteArray> Xiashu::get_img(HeaderSet& headers, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
        headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page Xiashu::open_book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search/"));
    Page page = parse(get(url + values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, page);
    return page;
}

QString Xiashu::next_page(const Page& page) const {
    const Node next = page.first(id(QStringLiteral("bottom-jump-page"))).all(tag(QStringLiteral("a"))).third();
    return says(next, QStringLiteral("下一页")) ? url + strip(next.href()) : QString();
}

// ---- Search -------------------------------------------------------------------------------------------------

void Xiashu::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    // The site has one result page.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results = parse(
        post_query(QStringLiteral("/search/?searchtype=all&searchkey=") + percent_encode_utf8(name), ctx.headers));
    for (const Node& book : results.all(cls(QStringLiteral("book-li")))) {
        SearchHit hit;
        hit.book_url = book.first(cls(QStringLiteral("book-layout"))).href();
        hit.source = class_name();
        hit.title = book.first(tag(QStringLiteral("h4"))).text();
        hit.author = book.first(cls(QStringLiteral("book-author"))).stripped();
        hit.status = status_text(book.first(cls(QStringLiteral("tag-small red"))).text());
        add_hit(answer, hit);
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Xiashu::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.status = status_text(page.meta(QStringLiteral("og:novel:status")));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.description = strip(page.meta(QStringLiteral("og:description")));
    for (const Node& link : listed_chapters(page))
        info.chapters.append({link.href(), link.stripped()});
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;
    return {info, ctx.cover};
}

ChapterPage Xiashu::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/book/%2.html").arg(url, last_directory(values.link)));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.link = values.link;
    QString address = url + values.link;
    PageTrail read;
    while (true) {
        read.note(address);
        const Page page = parse(get(address, ctx.headers));
        QString text = page.first(id(QStringLiteral("content"))).markup();
        text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));
        chapter.text += markup_rules::inner(text);

        const NodeList moves = page.first(id(QStringLiteral("bottom-jump-page"))).all(tag(QStringLiteral("a")));
        chapter.title = chapter_title(page_heading(page));
        ctx.headers.set(QStringLiteral("Referer"), address);
        if (says(moves.first(), QStringLiteral("上一章")))
            chapter.previous = strip(moves.first().href());
        const Node next = moves.third();
        if (says(next, QStringLiteral("下一章"))) {
            chapter.next = strip(next.href());
            break;
        }
        if (!says(next, QStringLiteral("下一页")))
            break;
        address = url + strip(next.href());
        // A page that leads back to one already read would never end the chapter.
        if (read.seen(address))
            break;
    }
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Xiashu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    QList<TakenChapter> entries;
    if (page.first(id(QStringLiteral("list")))) {
        for (const Node& link : listed_chapters(page))
            entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), url + values.book_url);
    return selection;
}

SiteAdapter::SavedChapter Xiashu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    const QString heading = page_heading(page);
    return {chapter_title(heading), saved_page_text(page), QString(), heading};
}

// A chapter is written page by page: the title line before its first page, a line on the text sink per page.
bool Xiashu::download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
    QString address = url + chapter.href;
    PageTrail read;
    for (bool first_page = true; !address.isEmpty(); first_page = false) {
        read.note(address);
        const Fetched answer = get(address, ctx.headers);
        if (answer.status != 200) {
            // Ends this chapter only; the next one follows.
            report_bad_status(chapter.title, answer.status);
            return true;
        }
        const Page page = parse(answer);
        if (first_page) {
            const SavedChapter saved = saved_chapter(page, chapter);
            file.write(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text);
            report_chapter_done(saved.done_name);
        } else {
            file.write(saved_page_text(page));
            report_chapter_done(page_heading(page));
        }
        address = next_page(page);
        if (read.seen(address))
            break;
    }
    return true;
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Xiashu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const Page page = open_book_page(values, ctx);
    const QString link = page.all(cls(QStringLiteral("btn-group-cell"))).third().link().href();
    ctx.headers.set(QStringLiteral("Referer"), url + values.book_url);
    ctx.headers.set(QStringLiteral("Host"), download_host(link));
    HttpRequest file;
    file.url = link;
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
