#include "DownSource/TXTxiazai.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QRegularExpression>

using markup_rules::strip;

using text_cuts::before;
using text_cuts::checked;

namespace {

// The number in a page link's text, as 5 in "尾页(5)".
int number_in(const QString& text) {
    const QRegularExpressionMatch number = QRegularExpression("\\d+").match(text);
    if (!number.hasMatch())
        throw SourceError(QString("页码不是整数：%1").arg(text));
    return number.captured().toInt();
}

// A reading page's piece: the content markup without the book tag line, the site's red notice and the large font.
QString reading_piece(const Page& page) {
    const Node content = page.first(id("htmlContent"));
    QString piece = content.markup();
    piece.remove(content.first(cls("booktag booktag1")).markup());
    const Node notice = content.first(cls("text-danger text-center mg0"));
    if (notice)
        piece.remove(notice.markup());
    return piece.remove("style=\"font-size: 24px;\"");
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

bool TXTxiazai::is_book_page(const Page& results) {
    return results.meta_name("keywords").contains("最新章节列表");
}

SearchHit TXTxiazai::book_page_hit(const Page& book_page, SearchHit hit) {
    const OgNovel book(book_page);
    hit.book_url = book.url();
    hit.title = book.title();
    hit.latest_chapter = book.latest_chapter();
    hit.author = book.author();
    hit.update_time = book.update_time();
    hit.status = book.status();
    return hit;
}

NodeList TXTxiazai::result_rows(const Page& results) {
    return results.first(cls("panel-body")).first(cls("row")).all(cls("row"));
}

SearchHit TXTxiazai::found_book(const Node& row, SearchHit hit) {
    const Node caption = row.first(cls("caption"));
    const Node heading = caption.first(tag("h4"));
    hit.book_url = heading.link().href();
    hit.title = strip(heading.text());
    hit.author = strip(before(caption.first(tag("small")).text(), "/"));
    return hit;
}

int TXTxiazai::last_page(const Page& results) {
    return number_in(results.first(id("pagelink")).all(tag("a")).last().text());
}

BookInfo TXTxiazai::book_info(const Page& page, BookInfo info) {
    const OgNovel book(page);
    info.title = book.title();
    info.author = book.author();
    info.status = book.status();
    info.update_time = book.update_time();
    info.latest_chapter = book.latest_chapter();
    info.description = book.description();
    for (const Node& dd : chapter_list(page))
        info.chapters.append({dd.link().href(), strip(dd.text())});
    return info;
}

// The first chapter list of the book page holds the newest chapters; the second the whole book.
NodeList TXTxiazai::chapter_list(const Page& page) {
    return page.all(cls("panel-body panel-chapterlist")).second().all(tag("dd"));
}

ReadingPage TXTxiazai::reading_page(const Page& page) {
    ReadingPage read;
    read.text = reading_piece(page) + "</br>";
    read.title = strip(page.first(cls("active")).text());
    read.previous = chapter_move(page.first(id("linkPrev")), "上一章");
    const Node next = page.first(id("linkNext"));
    if (strip(next.text()) == "下一页")
        read.next_page = next.href();
    else
        read.next = chapter_move(next, "下一章");
    return read;
}

// The content's inner text with line breaks, up to the "-->>" that points to the next page.
QString TXTxiazai::saved_text(const Page& page) {
    const Node content = page.first(id("htmlContent"));
    QString text = content.markup();
    for (const Node& tag_line : content.all(cls("booktag booktag1")))
        text.remove(tag_line.markup());
    text = text.mid(text.indexOf('>') + 1);
    const int pointer = text.lastIndexOf("--&gt;&gt;");
    if (pointer >= 0)
        text.truncate(pointer);
    else
        text.remove("</div>");
    // The markup writer keeps no-break spaces as themselves: they become blanks like "&nbsp;".
    return strip(text).replace("<br/>", "\n").replace("&nbsp;", " ").replace(QChar(0x00A0), ' ');
}

// ---- The site -----------------------------------------------------------------------------------------------

const SiteTraits& TXTxiazai::traits() {
    static const SiteTraits traits{"TXTxiazai",     "TXT小说网",
                                   Accept::A,       SearchCode::None,
                                   Reading::Online, {{cls("img-thumbnail")}, CoverReferer::BookPage, CoverHost::Kept},
                                   WholeBook::Gbk};
    return traits;
}

TXTxiazai::TXTxiazai(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

Page TXTxiazai::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", search_address());
    Page page = parse(get(values.book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, values.book_url, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

void TXTxiazai::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                           OperationContext& ctx) {
    const QString encoded = checked(percent_encode_gb2312(name));
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own. Only the first search of a
    // name leaves the page out; page 1 is asked for by number.
    QString query = search_address() + "?searchkey=" + encoded;
    if (page != 0)
        query += "&page=" + QString::number(page);
    const Page results = parse(get(query, ctx.headers));

    if (is_book_page(results)) {
        add_hit(answer, book_page_hit(results, new_hit()));
        return;
    }
    for (const Node& row : result_rows(results))
        add_hit(answer, found_book(row, new_hit()));
    // A page without page links fails here, after its rows were gathered: they are kept, with last 1.
    answer.last = last_page(results);
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer TXTxiazai::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page page = book_page(values, ctx);
    BookInfo info = book_info(page, new_info(values));
    info.cover_url = cover_address(page);
    return {info, ctx.cover};
}

ChapterPage TXTxiazai::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    // Chapter links are paths on the site, or whole addresses naming its host.
    const QString first = values.link.contains(host_of(url)) ? values.link : url + values.link;
    ctx.headers.set("Referer", first.left(first.lastIndexOf('/') + 1));
    return read_pages(values, first, ctx, [this](const Page& page) {
        ReadingPage read = reading_page(page);
        if (!read.next_page.isEmpty())
            read.next_page = address(read.next_page);
        return read;
    });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// One list page holds the whole book.
ChapterSelection TXTxiazai::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    return newest(list_entries(chapter_list(book_page(values, ctx))), chapter, ctx, values.book_url);
}

// The site leaves a blank line before the chapter title and opens every page on an indented line of its own.
SiteAdapter::SavedChapter TXTxiazai::saved_chapter(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.title_line = "\n" + strip(page.first(cls("active")).text());
    saved.text = "\n    " + saved_text(page);
    saved.closing = "\n";
    saved.done_name = page.first(cls("readTitle")).text();
    return saved;
}

// Only a link reading exactly "下一页" continues the chapter.
QString TXTxiazai::next_page(const Page& page) const {
    const Node next = page.first(id("linkNext"));
    return next && next.text() == "下一页" ? address(next.href()) : QString();
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile TXTxiazai::prepare_download(const BookRef& values, OperationContext& ctx) {
    // Book addresses end in the id and "/".
    const QString trimmed = values.book_url.left(values.book_url.size() - 1);
    const QString book = trimmed.mid(trimmed.lastIndexOf('/') + 1);
    if (book.isEmpty())
        throw SourceError(QString("无法从地址取得书号：%1").arg(values.book_url));
    book_page(values, ctx);

    ctx.headers.set("Referer", QString("%1/txt/%2.html").arg(url, book));
    ctx.headers.set("cookie", "jieqiVisitId=article_articleviews%3D" + book);
    return BookFile::streamed(url + "/down/" + book + ".txt", ctx.headers);
}
