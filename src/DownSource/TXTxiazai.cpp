#include "DownSource/TXTxiazai.h"

#include "Adapter/Charset.h"
#include "Adapter/PageTrail.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QRegularExpression>

using markup_rules::strip;

using text_cuts::before;

namespace {

QString cover_address(const Page& page) {
    return page.first(cls(QStringLiteral("img-thumbnail"))).src();
}

// The second chapter list of the book page: the first one holds the newest chapters.
NodeList chapter_list(const Page& page) {
    return page.all(cls(QStringLiteral("panel-body panel-chapterlist"))).second().all(tag(QStringLiteral("dd")));
}

// The number in a page link's text, as 5 in "尾页(5)".
int number_in(const QString& text) {
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("\\d+")).match(text);
    if (!number.hasMatch())
        throw SourceError(QStringLiteral("页码不是整数：%1").arg(text));
    return number.captured().toInt();
}

// A reading page's piece: the content markup without the book tag line, the site's red notice and the large font.
QString reading_piece(const Page& page) {
    const Node content = page.first(id(QStringLiteral("htmlContent")));
    QString piece = content.markup();
    piece.remove(content.first(cls(QStringLiteral("booktag booktag1"))).markup());
    const Node notice = content.first(cls(QStringLiteral("text-danger text-center mg0")));
    if (notice)
        piece.remove(notice.markup());
    return piece.remove(QStringLiteral("style=\"font-size: 24px;\""));
}

// A saved page's text: the content's inner text with line breaks, up to the "-->>" that points to the next page.
QString saved_piece(const Page& page) {
    const Node content = page.first(id(QStringLiteral("htmlContent")));
    QString text = content.markup();
    for (const Node& tag_line : content.all(cls(QStringLiteral("booktag booktag1"))))
        text.remove(tag_line.markup());
    text = text.mid(text.indexOf(QLatin1Char('>')) + 1);
    const int pointer = text.lastIndexOf(QStringLiteral("--&gt;&gt;"));
    if (pointer >= 0)
        text.truncate(pointer);
    else
        text.remove(QStringLiteral("</div>"));
    // The markup writer keeps no-break spaces as themselves: they become blanks like "&nbsp;".
    return strip(text)
        .replace(QStringLiteral("<br/>"), QStringLiteral("\n"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QChar(0x00A0), QLatin1Char(' '));
}

// A "上一章" / "下一章" link counts when it names the move and leads to a chapter page.
QString chapter_move(const Node& link, const QString& word) {
    const QString href = link.href();
    return strip(link.text()) == word && href.contains(QStringLiteral(".html")) ? strip(href) : QString();
}

} // namespace

const SiteTraits& TXTxiazai::traits() {
    static const SiteTraits traits{"TXTxiazai",     "TXT小说网",
                                   Accept::A,       SearchCode::None,
                                   Reading::Online, {{cls("img-thumbnail")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Gbk};
    return traits;
}

TXTxiazai::TXTxiazai(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

QString TXTxiazai::search_address() const {
    return url + QStringLiteral("/modules/article/search.php");
}

std::optional<QByteArray> TXTxiazai::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url); // "Host" stays
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Page TXTxiazai::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), search_address());
    Page page = parse(get(values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, values.book_url, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

void TXTxiazai::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                           OperationContext& ctx) {
    (void)extend_param;
    const Result<QString> encoded = percent_encode_gb2312(name);
    if (!encoded)
        throw SourceError(encoded.error());
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own. Only the first search of a
    // name leaves the page out; page 1 is asked for by number.
    QString query = search_address() + QStringLiteral("?searchkey=") + encoded.value();
    if (page != 0)
        query += QStringLiteral("&page=") + QString::number(page);
    const Page results = parse(get(query, ctx.headers));

    if (results.meta_name(QStringLiteral("keywords")).contains(QStringLiteral("最新章节列表"))) {
        SearchHit hit;
        hit.book_url = results.meta(QStringLiteral("og:url"));
        hit.source = class_name();
        hit.title = results.meta(QStringLiteral("og:title"));
        hit.latest_chapter = results.meta(QStringLiteral("og:novel:latest_chapter_name"));
        hit.author = results.meta(QStringLiteral("og:novel:author"));
        hit.update_time = results.meta(QStringLiteral("og:novel:update_time"));
        hit.status = results.meta(QStringLiteral("og:novel:status"));
        add_hit(answer, hit);
        return;
    }
    const Node table = results.first(cls(QStringLiteral("panel-body"))).first(cls(QStringLiteral("row")));
    for (const Node& row : table.all(cls(QStringLiteral("row")))) {
        const Node caption = row.first(cls(QStringLiteral("caption")));
        const Node heading = caption.first(tag(QStringLiteral("h4")));
        SearchHit hit;
        hit.book_url = heading.link().href();
        hit.source = class_name();
        hit.title = strip(heading.text());
        hit.author = strip(before(caption.first(tag(QStringLiteral("small"))).text(), QStringLiteral("/")));
        add_hit(answer, hit);
    }
    // A page without page links fails here, after its rows were gathered: they are kept, with last 1.
    answer.last = number_in(results.first(id(QStringLiteral("pagelink"))).all(tag(QStringLiteral("a"))).last().text());
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer TXTxiazai::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.status = page.meta(QStringLiteral("og:novel:status"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.description = page.meta(QStringLiteral("og:description"));
    for (const Node& dd : chapter_list(page))
        info.chapters.append({dd.link().href(), strip(dd.text())});
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;
    return {info, ctx.cover};
}

ChapterPage TXTxiazai::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // Chapter links are paths on the site, or whole addresses naming its host.
    QString address = values.link.contains(host_of(url)) ? values.link : url + values.link;
    ctx.headers.set(QStringLiteral("Referer"), address.left(address.lastIndexOf(QLatin1Char('/')) + 1));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.link = values.link;
    PageTrail read;
    while (!read.seen(address)) {
        read.note(address);
        const Page page = parse(get(address, ctx.headers));
        chapter.text += reading_piece(page) + QStringLiteral("</br>");
        chapter.title = strip(page.first(cls(QStringLiteral("active"))).text());
        ctx.headers.set(QStringLiteral("Referer"), address);

        const QString previous = chapter_move(page.first(id(QStringLiteral("linkPrev"))), QStringLiteral("上一章"));
        if (!previous.isEmpty())
            chapter.previous = previous;
        const Node next = page.first(id(QStringLiteral("linkNext")));
        if (strip(next.text()) == QStringLiteral("下一页")) {
            address = SiteAdapter::address(next.href());
            continue;
        }
        chapter.next = chapter_move(next, QStringLiteral("下一章"));
        return chapter;
    }
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection TXTxiazai::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    QList<TakenChapter> entries;
    for (const Node& dd : chapter_list(page)) {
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

// A chapter runs over pages linked by "下一页"; the title line goes before its first page only.
bool TXTxiazai::download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
    QString address = url + chapter.href;
    bool first_page = true;
    PageTrail read;
    while (!read.seen(address)) {
        read.note(address);
        const Fetched answer = get(address, ctx.headers);
        if (answer.status != 200) {
            report_bad_status(chapter.title, answer.status);
            return true; // the chapter ends; the next one follows
        }
        const Page page = parse(answer);
        const SavedChapter saved = saved_chapter(page, chapter);
        const QString heading =
            first_page ? QStringLiteral("\n\n") + saved.title_line + QStringLiteral("\n\n") : QString();
        file.write(heading + QStringLiteral("\n    ") + saved.text + saved.closing);
        report_chapter_done(saved.done_name);
        first_page = false;

        const Node next = page.first(id(QStringLiteral("linkNext")));
        if (!next || next.text() != QStringLiteral("下一页"))
            return true;
        address = SiteAdapter::address(next.href());
    }
    return true;
}

SiteAdapter::SavedChapter TXTxiazai::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    return {strip(page.first(cls(QStringLiteral("active"))).text()), saved_piece(page), QStringLiteral("\n"),
            page.first(cls(QStringLiteral("readTitle"))).text()};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile TXTxiazai::prepare_download(const BookRef& values, OperationContext& ctx) {
    // Book addresses end in the id and "/".
    const QString trimmed = values.book_url.left(values.book_url.size() - 1);
    const QString book = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (book.isEmpty())
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(values.book_url));
    book_page(values, ctx);

    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/txt/%2.html").arg(url, book));
    ctx.headers.set(QStringLiteral("cookie"), QStringLiteral("jieqiVisitId=article_articleviews%3D") + book);
    HttpRequest file;
    file.url = url + QStringLiteral("/down/") + book + QStringLiteral(".txt");
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
