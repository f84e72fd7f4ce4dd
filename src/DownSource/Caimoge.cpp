/*
 * Reads a novel site whose book page and chapter list are separate pages, and builds the address
 * of the whole-book file from the book's id and title. Book and chapter addresses are held as
 * paths, and the base address is put in front when a request is made. Book information, newest
 * chapters and the download each start with book_page, which also leaves the cover in the context.
 * The context's headers are carried from one request to the next, so each step sets its Referer
 * just before it fetches.
 */
#include "DownSource/Caimoge.h"

#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QUrl>

using markup_rules::strip;
using text_cuts::after;
using text_cuts::after_last;
using text_cuts::before;
using text_cuts::checked;

namespace {

// Book URLs are paths ending in the id followed by ".html", as /txt/1234.html.
QString book_id(const QString& book_url) {
    // "/txt/1234.html" is cut to "1234.html" and then to "1234"; the chapter list and download
    // addresses are made from it.
    return before(after_last(book_url, "/"), ".html");
}

// The name as the site's form takes it: raw UTF-8, only the form's own delimiters escaped so that a name holding
// one of them still arrives whole.
QByteArray form_value(const QString& name) {
    QByteArray value;
    for (const char byte : name.toUtf8()) {
        // "A&B" is sent as "A%26B", and "C++" as "C%2B%2B" because a bare "+" would be read as a
        // space. "%" has to be escaped as well, or a name that contains "%26" would arrive as "&".
        // Going byte by byte is sound, since the bytes of a multi-byte UTF-8 character never equal
        // one of these ASCII signs.
        if (byte == '%' || byte == '&' || byte == '+' || byte == '=')
            value += '%' + QByteArray(1, byte).toHex().toUpper();
        else
            value += byte;
    }
    return value;
}

// Search dates are a month and day, ":" and a time, without a year: the current year is put in front.
QString this_year_time(const QString& text) {
    // In 2024, "05-12:08:30" becomes "2024-05-12 08:30": the first ":" separates date and time,
    // and the later one belongs to the time.
    return QString::number(now_local().date().year()) + "-" + before(text, ":") + " " + after(text, ":");
}

// A jump link leads to a chapter when its text names the move and its href a page; the href is used as written.
QString jump(const Node& link, const QString& word) {
    // The text must equal the word once stripped, so a longer label is no match. A link to a
    // directory, such as "/read/1234/", has no ".html" and gives an empty address.
    return strip(link.text()) == word && link.href().contains(".html") ? link.href() : QString();
}

} // namespace

const SiteTraits& Caimoge::traits() {
    static const SiteTraits traits{"Caimoge",
                                   "采墨阁",
                                   Accept::A,
                                   SearchCode::None,
                                   Reading::Online,
                                   {{id("bookimg"), tag("img")},
                                    CoverReferer::BookPage,
                                    CoverHost::Dropped,
                                    CoverType::Any,
                                    "src",
                                    HostAfterCover::Restored},
                                   WholeBook::GbkText};
    return traits;
}

Caimoge::Caimoge(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

NodeList Caimoge::result_rows(const Page& results) {
    return results.first(id("sitembox")).all(tag("dl"));
}

SearchHit Caimoge::result_hit(const Node& row) const {
    const NodeList others = row.all(cls("book_other"));
    // The first "book_other" block holds author, status and size, the second the newest chapter
    // and its time.
    const NodeList facts = others.first().all(tag("span"));
    const Node heading = row.first(tag("dd")).first(tag("h3"));
    SearchHit hit = new_hit();
    hit.book_url = heading.link().href();
    hit.title = strip(heading.text());
    hit.author = facts.first().text();
    hit.status = facts.second().text();
    // at() counts from zero, so this is the fourth span; the third one is passed over.
    hit.size = checked(byte_w_convert_mb(facts.at(3).text()));
    hit.latest_chapter = others.second().link().text();
    hit.update_time = this_year_time(others.second().first(tag("span")).text());
    return hit;
}

BookInfo Caimoge::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.description = strip(og.description());
    info.status = og.status();
    info.update_time = og.update_time();
    // The newest chapter's line reads "name - date".
    info.latest_chapter = strip(before(book.first(id("newlist")).first(tag("ul")).first(tag("li")).text(), "-"));
    info.cover_url = cover_address(book);
    return info;
}

QString Caimoge::chapter_list_address(const Page& book) const {
    // The link is a path, so the base address is put in front. Only run_read_online goes by this
    // link; select_newest builds its list address from the id.
    return url + book.first(id("pdu")).href();
}

ChapterEntries Caimoge::chapter_entries(const Page& list) {
    return stripped_entries(list.first(id("readerlists")).all(tag("li")));
}

QList<TakenChapter> Caimoge::newest_entries(const Page& list) {
    // Only the first ul is read here, while chapter_entries takes every li in the same element.
    // What is in later lists therefore counts for the reading window but not for the newest
    // chapters.
    return list_entries(list.first(id("readerlists")).first(tag("ul")), tag("li"));
}

ChapterPage Caimoge::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList jumps = page.first(cls("jump jumptop")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = strip(page.first(cls("title")).first(tag("h1")).text());
    chapter.previous = jump(jumps.first(), "上一章");
    // The second link is passed over; the third is the move forward.
    chapter.next = jump(jumps.third(), "下一章");
    chapter.text = page.first(id("content")).markup() + "</br>";
    return chapter;
}

SiteAdapter::SavedChapter Caimoge::saved_chapter_of(const Page& page, const QString& entry_title) {
    SavedChapter saved;
    saved.title_line = page.first(tag("h1")).text();
    // Only the first paragraph element of the content goes into the file, as plain text, while the
    // reading window gets the markup of the whole element.
    saved.text = page.first(id("content")).first(tag("p")).text();
    saved.closing = "\n";
    saved.done_name = entry_title;
    return saved;
}

// ---- Requests -----------------------------------------------------------------------------------------------

Page Caimoge::book_page(const BookRef& values, OperationContext& ctx) {
    // values.book_url must be a path starting with "/", as it is joined to the base address
    // without a separator.
    const QString address = url + values.book_url;
    ctx.headers.set("Referer", url + "/search");
    Page page = parse(get(address, ctx.headers));
    // Fills ctx.cover, which run_read_online returns. select_newest and prepare_download ignore
    // the page and call this for the visit alone.
    ctx.cover = get_img(ctx.headers, address, page);
    return page;
}

// ---- Search -------------------------------------------------------------------------------------------------

// The site has one result page.
void Caimoge::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    // The charset is declared because form_value leaves the name's non-ASCII characters as raw
    // UTF-8 bytes.
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    ctx.headers.set("Referer", url + "/");
    const Page results = parse(post("/search.html", ctx.headers, "searchkey=" + form_value(name)));
    for (const Node& row : result_rows(results))
        add_hit(answer, result_hit(row));
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Caimoge::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = book_page(values, ctx);
    BookInfo info = book_info(book, values);

    // Replaces the search address that book_page set, so the chapter list is asked for from the
    // book's own page. This has to come before the fetch in the next statement.
    ctx.headers.set("Referer", url + values.book_url);
    info.chapters = chapter_entries(parse(get(chapter_list_address(book), ctx.headers)));
    return {info, ctx.cover};
}

ChapterPage Caimoge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString address = url + values.link;
    // The + 1 keeps the closing "/": a chapter at "/read/1234/56.html" is asked for from
    // "/read/1234/".
    ctx.headers.set("Referer", address.left(address.lastIndexOf('/') + 1));
    return chapter_page(parse(get(address, ctx.headers)), values);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Caimoge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString id = book_id(values.book_url);
    // Called before the list is fetched, as book_page sets a Referer of its own that would
    // otherwise replace the one set below.
    book_page(values, ctx);
    wait_some_time();

    const QString list = url + "/read/" + id + "/";
    // The book page's address is put together from the id here, where run_read_online uses the
    // path it was given.
    ctx.headers.set("Referer", url + "/txt/" + id + ".html");
    return newest(newest_entries(parse(get(list, ctx.headers))), chapter, ctx, list);
}

SiteAdapter::SavedChapter Caimoge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Caimoge::prepare_download(const BookRef& values, OperationContext& ctx) {
    book_page(values, ctx);
    wait_some_time();

    const QString id = book_id(values.book_url);
    const QString& host = required(down_url, "down_url");
    // The file is on another host than the pages. The header stays in the context, so the request
    // for the book page has to be finished before this.
    ctx.headers.set("Host", host_of(host));
    ctx.headers.set("Referer", url + "/down/" + id + ".html");
    // The title is one path segment: every byte outside the unreserved characters is encoded, "/" included.
    const QString title = QString::fromLatin1(QUrl::toPercentEncoding(values.title));
    // down_url has to include the scheme and no closing "/", since the path is appended to it
    // directly.
    return BookFile::streamed(host + "/all/" + id + "/" + title + ".txt", ctx.headers);
}
