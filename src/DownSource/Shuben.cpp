/*
 * Turns one novel site's pages into the search hits, book facts, chapter text and file request
 * that the SiteAdapter base asks for. The static functions only read a parsed page, while the
 * run_, select_ and prepare_ overrides build addresses, set headers on the shared
 * OperationContext, fetch, and hand the page to those readers. Headers stay in the context from
 * one request to the next, so each override sets its Referer before the request that needs it. A
 * chapter's pages are followed through the third entry of its pager, whose label decides whether
 * the chapter goes on.
 */
#include "DownSource/Shuben.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QRandomGenerator>

using markup_rules::strip;

using text_cuts::after;
using text_cuts::before;
using text_cuts::checked;
using text_cuts::last_directory_name;

namespace {

// This is the full-width colon of the site's labels; an ASCII ":" does not match it.
const QString kColon = "：";

// The id of a book URL such as /shu/1234.html: between its last "/" and the "." that follows (last_dot: the
// last "." of the address, else the first after the "/").
QString book_id(const QString& book_url, bool last_dot) {
    // For /shu/1234.html the slash is at 4 and the dot at 9, so mid(5, 4) gives 1234. The two dot
    // rules differ only when the name holds several dots: 12.3.html gives 12.3 by the last dot and
    // 12 by the first.
    const int slash = book_url.lastIndexOf('/');
    const int dot = last_dot ? book_url.lastIndexOf('.') : book_url.indexOf('.', slash + 1);
    // A dot at or before the slash belongs to a host or directory name, and a missing one is -1;
    // neither marks the end of an id.
    if (slash < 0 || dot <= slash)
        throw SourceError(QString("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, dot - slash - 1);
}

// The text after the first "：", up to a second "：" if any ("作者：吴小舟" gives 吴小舟).
QString labelled(const QString& text) {
    const QString rest = after(text, kColon);
    return rest.left(rest.indexOf(kColon)); // left(-1) is the whole rest
}

// The last "<br/>" of a chapter's content ends the site's notice that opens it.
int end_of_notice(const QString& content) {
    const int br = content.lastIndexOf("<br/>");
    if (br < 0)
        throw SourceError("章节内容缺少“<br/>”");
    // The 5 is the length of "<br/>", so the break itself counts as part of the notice.
    return br + 5;
}

// A reading page's piece: the content markup without the notice that ends at its last "<br/>".
QString reading_piece(const Page& page) {
    QString content = page.first(id("content")).markup();
    // The notice is cut before "<p>" is rewritten, so that it still matches the markup literally.
    // It runs from the very start of the markup, so whatever stands before the last break goes
    // with it.
    const QString notice = content.left(end_of_notice(content));
    return content.remove(notice).replace("<p>", "<p>&nbsp;&nbsp;");
}

} // namespace

// ---- Pages --------------------------------------------------------------------------------------------------

QList<Node> Shuben::found_books(const Page& results, const QString& name) {
    // The heading is tested before any dl is read, because the box can hold books that do not
    // answer the search. The comparison is case-sensitive.
    const Node box = results.first(cls("lblr"));
    if (!box.first(tag("h4")).text().contains(name))
        return {};
    QList<Node> books;
    for (const Node& book : box.all(tag("dl")))
        books.append(book);
    return books;
}

// The facts are taken by position: the third dd is the author, the fourth the size and the fifth
// the update time. checked turns a size or time that cannot be converted into a SourceError, so
// such a book yields no hit.
SearchHit Shuben::found_book(const Node& book, SearchHit hit) {
    const Node title = book.first(tag("dt"));
    const NodeList facts = book.all(tag("dd"));
    hit.book_url = title.link().href();
    hit.title = title.text();
    hit.author = labelled(facts.third().text());
    hit.size = checked(byte_w_convert_mb(labelled(facts.at(3).text())));
    hit.update_time = checked(time_parse(labelled(facts.at(4).text())));
    return hit;
}

// Facts are found by position and then by label, so a dd without its expected label fails the
// whole reading instead of giving a wrong value. The cover address is not set here;
// run_read_online adds it.
BookInfo Shuben::book_info(const Page& page, BookInfo info) {
    const NodeList facts = page.first(cls("yxjj")).all(tag("dd"));
    info.title = page.first(cls("ct")).text().remove("《").remove("》");
    info.author = facts.second().link().text();
    info.status = after(facts.third().text(), "状态：");
    info.update_time = after(facts.at(4).text(), "更新日期：");
    info.latest_chapter = strip(before(page.first(id("newlist")).first(tag("li")).text(), "-"));
    info.description = page.first(cls("xgjsdd")).text();
    for (const Node& entry : page.all(cls("n")))
        info.chapters.append({entry.link().href(), strip(entry.text())});
    return info;
}

// The pager's first cell leads back and its third leads on, and their labels tell what the links
// mean. At most one of next_page and next is set: "下一页" continues this chapter, "下一章" opens
// another. Only next_page gets base in front; previous and next stay as the page gives them, the
// form in which run_read_content takes a link before adding url.
ReadingPage Shuben::reading_page(const Page& page, const QString& base) {
    ReadingPage read;
    read.text = reading_piece(page) + "</div></br>";
    const NodeList cells = page.first(id("pager_top")).all(tag("td"));
    read.title = before(page.first(id("headline")).text(), "（");
    if (strip(cells.first().text()) == "上一章")
        read.previous = strip(cells.first().link().href());
    const QString move = strip(cells.third().text());
    if (move == "下一页")
        read.next_page = base + cells.third().link().href();
    else if (move == "下一章")
        read.next = strip(cells.third().link().href());
    return read;
}

// Unlike reading_piece, this cuts at the first "<br/>" and gives plain paragraphs. With
// "notice<br/><p>A</p></div>" the replacements give "notice<br/>   A", two line ends and "</div>";
// the text kept is "   A" and the two line ends.
QString Shuben::saved_text(const Page& page) {
    QString content = page.first(id("content")).markup();
    content.replace("<p>", "   ").replace("</p>", "\n\n");
    const int br = content.indexOf("<br/>");
    if (br < 0)
        throw SourceError("章节内容缺少“<br/>”");
    const int start = br + 5;
    const int end = content.lastIndexOf('<');
    // The last "<" opens the closing tag. If no tag follows the break, it is the "<" of the break
    // itself, which lies before start, and the result is empty.
    return end > start ? content.mid(start, end - start) : QString();
}

// The row is a local static, built on the first call and kept until the program ends, so the
// reference returned stays valid.
const SiteTraits& Shuben::traits() {
    static const SiteTraits traits{
        "Shuben",
        "书本网",
        Accept::A,
        SearchCode::None,
        Reading::Online,
        {{cls("ebookpic"), tag("img")}, CoverReferer::BookPage, CoverHost::Dropped, CoverType::JpegOnly},
        WholeBook::Gbk};
    return traits;
}

Shuben::Shuben(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

// ---- Search -------------------------------------------------------------------------------------------------

// The site has one result page.
void Shuben::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    // The form's x and y are where the search button was clicked.
    QRandomGenerator* random = QRandomGenerator::global();
    // bounded(10, 100) excludes its upper limit, so x and y run from 10 to 99. arg() is applied to
    // the "&x=%1&y=%2" piece alone, before the joining, so the "%" escapes of the encoded name are
    // never taken for placeholders.
    const QString query = "/search/?searchkey=" + percent_encode_utf8(name) +
                          QString("&x=%1&y=%2").arg(random->bounded(10, 100)).arg(random->bounded(10, 100));
    const Page results = parse(post_query(query, ctx.headers));
    for (const Node& book : found_books(results, name))
        add_hit(answer, found_book(book, new_hit()));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Shuben::run_read_online(const BookRef& values, OperationContext& ctx) {
    // The reading page is addressed by id, not by the book's own URL: /shu/1234.html becomes
    // /read/1234 on the site.
    const QString address = QString("%1/read/%2").arg(url, book_id(values.book_url, false));
    ctx.headers.set("Referer", url + "/search/");
    const Page page = parse(get(address, ctx.headers));
    BookInfo info = book_info(page, new_info(values));
    const std::optional<QByteArray> cover = get_img(ctx.headers, address, page);
    info.cover_url = cover_address(page);
    return {info, cover};
}

// reading_page is static and cannot see url, so the lambda passes it in as the base for next-page
// links.
ChapterPage Shuben::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", QString("%1/shu/%2_index.html").arg(url, last_directory_name(values.link)));
    return read_pages(values, url + values.link, ctx, [this](const Page& page) { return reading_page(page, url); });
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

// One list page holds the whole book.
ChapterSelection Shuben::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list_address = QString("%1/read/%2/").arg(url, book_id(values.book_url, true));
    ctx.headers.set("Referer", url + "/search/");
    const Page list = parse(get(list_address, ctx.headers));
    // The cover goes into the context before newest is called with that same context.
    ctx.cover = get_img(ctx.headers, list_address, list);
    // A page without the list fails; an empty list has no chapters.
    const QList<TakenChapter> entries = list_entries(list.first(cls("info_views")).all(tag("li")), EntryTitle::Entry);
    return newest(entries, chapter, ctx, list_address);
}

// Every page of a chapter is written as its text; the entry title heads the first.
SiteAdapter::SavedChapter Shuben::saved_chapter(const Page& page, const TakenChapter& chapter) {
    SavedChapter saved;
    saved.title_line = chapter.title;
    saved.text = saved_text(page);
    saved.done_name = page.first(id("headline")).text();
    return saved;
}

// The third link is tested for existence before its label is read. On a chapter's last page that
// place can hold "下一章" instead, and the empty string returned keeps the next chapter out of this
// one.
QString Shuben::next_page(const Page& page) const {
    const Node next = page.first(id("pager_top")).all(tag("a")).third();
    return next && strip(next.text()) == "下一页" ? url + next.href() : QString();
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Shuben::prepare_download(const BookRef& values, OperationContext& ctx) {
    // The id is cut first, so an address without one fails before any request is made.
    const QString book = book_id(values.book_url, true);
    const QString address = url + values.book_url;
    ctx.headers.set("Referer", url + "/modules/article/search.php");
    const Page page = parse(get(address, ctx.headers));
    ctx.cover = get_img(ctx.headers, address, page);
    wait_some_time();

    // Host changes only now, because the book page and the cover were requested for the site
    // itself and the file lies on the down_url host. Setting it earlier would send those requests
    // with the wrong Host.
    ctx.headers.set("Host", host_of(required(down_url, "down_url")));
    ctx.headers.set("Referer", QString("%1/txt/%2.html").arg(url, book));
    return BookFile::streamed(down_url + "/modules/article/txtarticle.php?id=" + book, ctx.headers);
}
