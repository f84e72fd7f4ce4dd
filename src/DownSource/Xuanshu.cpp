/*
 * Reads one novel site's pages into search hits, book facts, chapter text and a whole-book
 * request. The readers in the first half take parsed pages; the hooks in the second half set
 * headers, fetch, and hand the pages over. Book information, newest chapters and the whole-book
 * file first go through book_page, which leaves the cover in the context. The chapter list is a
 * separate page, reached by a link when reading online and by the book's id when saving newest
 * chapters. Headers stay in the shared context between requests, so each step replaces the Referer
 * before its own fetch.
 */
#include "DownSource/Xuanshu.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after;
using text_cuts::between;
using text_cuts::checked;

namespace {

// Book URLs end in the id followed by ".html", as .../txt/1234.html.
QString book_id(const QString& book_url) {
    const int slash = book_url.lastIndexOf('/');
    const int suffix = book_url.indexOf(".html");
    // For "/txt/1234.html" slash is 4 and suffix is 9, so 4 characters from 5 give "1234". The
    // second test also catches a missing ".html", whose -1 lies below any slash position.
    if (slash < 0 || suffix <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, suffix - slash - 1);
}

// text with every occurrence of piece removed (an empty piece removes nothing).
QString without(QString text, const QString& piece) {
    return piece.isEmpty() ? text : text.remove(piece);
}

// The chapter text element and the page links inside it, which are no text.
Node chapter_content(const Page& page) {
    return page.first(id("view_content_txt"));
}
Node pager_in(const Node& content) {
    return content.first(cls("view_page"));
}

// A page link counts when its text names the move and it leads to another page of a chapter.
QString page_move(const Node& link, const QString& word) {
    const QString href = link.href();
    // The "_" tells chapter pages from the list page: a link to "1234_56.html" counts, while one
    // to "1234.html" gives an empty move.
    return strip(link.text()) == word && href.contains('_') ? href : QString();
}

// Chapter pages are named after the list page: .../read/1234_56.html belongs to .../read/1234.html.
QString list_page_of(const QString& chapter_address) {
    // Cutting at the last "_" leaves any earlier underscore in the address alone.
    const int cut = chapter_address.lastIndexOf('_');
    if (cut < 0)
        throw SourceError(QStringLiteral("章节地址缺少“_”：%1").arg(chapter_address));
    return chapter_address.left(cut) + ".html";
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

// ---- Reading the site's pages -------------------------------------------------------------------------------

void Xuanshu::read_results(const Page& results, SearchAnswer& answer) const {
    // A topic line and an info line together make one book.
    SearchHit hit = new_hit();
    // Counts the topic and info lines read for the current hit; other elements do not touch it.
    int lines = 0;
    // Text between the result lines is no result line: only the elements directly below count.
    for (const Node& child : results.first(id("searchmain")).children()) {
        // Only an element's first class is compared. An element without classes gives an empty
        // string and is skipped.
        const QString kind = child.classes().value(0);
        if (kind == "searchTopic") {
            const Node link = child.link();
            hit.book_url = address(link.href());
            hit.title = link.attr("title");
            hit.author = after(link.text(), "：");
        } else if (kind == "searchInfo") {
            hit.update_time = child.first(cls("oldDate")).text();
            hit.size = checked(convert_mb(strip(between(child.text(), "大小", 1, "日期", 0))));
        } else {
            continue;
        }
        // The hit is added on the second line of a pair, so a single line left at the end of the
        // list adds nothing.
        if (++lines < 2)
            continue;
        add_hit_logged(answer, hit, record_text(hit)); // this site's hits are logged without their number
        // A fresh hit keeps this book's fields from showing up in the next one.
        hit = new_hit();
        lines = 0;
    }
}

BookInfo Xuanshu::book_info(const Page& book, const BookRef& values) const {
    BookInfo info = new_info(values);
    info.title = book.meta_name("keywords");
    // The facts are one run of text, so each is cut out by its own label and the label that
    // follows it. A change in the order of the labels on the site breaks these cuts.
    const QString facts = book.all(cls("downInfoRowL")).second().text();
    info.author = strip(between(facts, "书籍作者：", 0, "书籍类别：", 1));
    info.update_time = strip(between(facts, "更新时间：", 0, "上传用户：", 1));
    // The latest chapter has no closing label: everything after its own label is taken.
    info.latest_chapter = strip(after(facts, "最新章节："));
    info.description = book.first(id("mainSoftIntro")).stripped();
    info.cover_url = cover_address(book);
    return info;
}

QString Xuanshu::reading_list_address(const Page& book) {
    return book.all(cls("downAddress_li")).second().link().href();
}

// Link texts may repeat the book's title, which is removed wherever it occurs: with title "某书",
// "某书 第1章" becomes "第1章". An empty title leaves the texts as they are.
ChapterEntries Xuanshu::reading_list(const Page& list, const QString& book_title) {
    ChapterEntries entries;
    for (const Node& link : list.first(cls("read_list")).all(tag("a")))
        entries.append({link.href(), strip(without(link.text(), book_title))});
    return entries;
}

// Unlike reading_list, this checks for the list element first and answers a page without one with
// no entries.
QList<TakenChapter> Xuanshu::reading_entries(const Page& list) {
    const Node chapters = list.first(cls("read_list"));
    return chapters ? link_entries(chapters.all(tag("a"))) : QList<TakenChapter>();
}

ChapterPage Xuanshu::chapter_page(const Page& page, const ChapterRef& values) const {
    const Node content = chapter_content(page);
    const Node pager = pager_in(content);
    ChapterPage chapter = new_chapter(values);
    // The pager sits inside the text element, so its markup is cut out as a string. A page without
    // a pager keeps its markup whole.
    chapter.text = (pager ? without(content.markup(), pager.markup()) : content.markup()) + "</br>";
    chapter.title = after(page.first(cls("view_t")).text(), "_");
    chapter.previous = page_move(page.first(id("prevPage")), "上一页");
    chapter.next = page_move(page.first(id("nextPage")), "下一页");
    return chapter;
}

SiteAdapter::SavedChapter Xuanshu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    const Node content = chapter_content(page);
    const Node pager = pager_in(content);
    // The same cut as in chapter_page, made on plain text because the result goes to a file.
    const QString text = pager ? without(content.text(), pager.text()) : content.text();
    const QStringList title = page.first(cls("view_t")).text().split('_');
    // Text without "_" splits into a single piece, and at(1) below would then be out of range.
    // Joining the pieces again restores the heading for the message.
    if (title.size() < 2)
        throw SourceError(QStringLiteral("章节标题缺少“_”：%1").arg(title.join('_')));
    SavedChapter saved;
    saved.title_line = title.at(1);
    // The indent is added after strip, which would otherwise take it off again.
    saved.text = "    " + strip(text);
    saved.closing = "\n";
    // The finished chapter is named by its catalog entry, while the title line comes from the
    // page's own heading.
    saved.done_name = chapter.title;
    return saved;
}

// ---- Hooks ----------------------------------------------------------------------------------------------------

Page Xuanshu::book_page(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search.html");
    const QString book_address = address(values.book_url);
    Page page = parse(get(book_address, ctx.headers));
    // The cover request reuses the headers set above and needs the parsed page to find the image.
    ctx.cover = get_img(ctx.headers, book_address, page);
    return page;
}

// The site has one result page.
void Xuanshu::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded");
    ctx.headers.set("Referer", url + "/");
    read_results(parse(post_query("/search.html?searchkey=" + percent_encode_utf8(name), ctx.headers)), answer);
}

BookAnswer Xuanshu::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);
    const QString list_address = reading_list_address(book);
    ctx.headers.set("Referer", address(values.book_url));
    // info.title must be filled by now, because reading_list removes it from the chapter names.
    info.chapters = reading_list(parse(get(address(list_address), ctx.headers)), info.title);
    return {info, ctx.cover};
}

ChapterPage Xuanshu::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString chapter_address = address(values.link);
    // An address without "_" throws here, before any request is sent.
    ctx.headers.set("Referer", list_page_of(chapter_address));
    return chapter_page(parse(get(chapter_address, ctx.headers)), values);
}

QString Xuanshu::latest_opening_line(int chapter) const {
    // This form of arg() takes strings, hence QString::number, and fills both places in one pass.
    return QStringLiteral("--->书源：%1，开始下载最新%2章节").arg(class_name(), QString::number(chapter));
}

ChapterSelection Xuanshu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    // Taking the id first makes a malformed address fail before the site is contacted.
    const QString book = book_id(values.book_url);
    // The returned page is not used; the call matters for the cover it stores and for visiting the
    // book page before its list.
    book_page(values, ctx);
    wait_some_time();

    ctx.headers.set("Referer", address(values.book_url));
    // Book 1234 gives "/read/1234.html", the same form that list_page_of derives from a chapter
    // address.
    const QString list_address = url + "/read/" + book + ".html";
    const Page list = parse(get(list_address, ctx.headers));
    return newest(reading_entries(list), chapter, ctx, list_address);
}

BookFile Xuanshu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    book_page(values, ctx);
    wait_some_time();

    const QString& host = required(down_url, "down_url");
    ctx.headers.set("Referer", url + "/down/" + book + ".html");
    // Host is set after book_page, whose requests go to the site and share these headers. The
    // header takes host_of(host), while the address below uses the configured value as it stands.
    ctx.headers.set("Host", host_of(host));
    return BookFile::streamed(host + "/home/down/txt/id/" + book, ctx.headers);
}
