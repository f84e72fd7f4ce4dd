/*
 * Reads a site whose book page, chapter list and book file each need a request of their own. Book
 * and chapter links are used as full addresses, without url in front, and the id cut from the book
 * URL builds the other requests. The chapter list comes from a form POST shared by online reading
 * and the newest chapters. The whole book takes a chain in fixed order: the key page gives a key,
 * the key opens the download address, and its redirect gives the file's location and a cookie for
 * it. All steps share ctx.headers, so a header set in one step stays for the next until it is
 * replaced.
 */
#include "DownSource/Qibaxs.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QRandomGenerator>
#include <QUrl>

using markup_rules::strip;

namespace {

// Book URLs end in "/<id>/".
QString book_id(const QString& book_url) {
    // The last character is dropped without a look, so the URL must end in a slash: ".../x/123/"
    // becomes ".../x/123", and the part behind the last slash is "123".
    return text_cuts::after_last(book_url.left(book_url.size() - 1), "/");
}

// The chapter's own directory on the site: the link up to and including its last "/".
QString chapter_directory(const QString& link) {
    const int slash = link.lastIndexOf('/');
    if (slash < 0)
        throw SourceError(QStringLiteral("无法从链接取得目录：%1").arg(link));
    return link.left(slash + 1);
}

Node chapter_body(const Page& page) {
    // Both the reading window and the saved file take their text from this first div inside the
    // container.
    return page.first(id("zjneirong")).first(tag("div"));
}

QString chapter_title(const Page& page) {
    // The heading is found by its inline style, so new styling on the site would break this
    // lookup.
    return page.first(Match().attr("style", "width: 100%; text-align: center; line-height: 50px;")).stripped();
}

// A neighbour link counts when it names the move and leads to a chapter page.
QString neighbour(const Node& link, const QString& word) {
    // An empty result means there is no neighbour. ".htm" also matches ".html", while a link to a
    // directory such as the book's page is turned down.
    if (strip(link.text()) != word || !link.href().contains(".htm"))
        return QString();
    return strip(link.href());
}

QString cookie_value(const HttpResponse& response, const QString& name) {
    // The first cookie of that name wins, and the name must match in case. A missing one throws,
    // as the file request cannot be built without it.
    for (const auto& [cookie, value] : response.cookies) {
        if (cookie == name)
            return value;
    }
    throw SourceError(QStringLiteral("下载地址没有设置%1").arg(name));
}

} // namespace

const SiteTraits& Qibaxs::traits() {
    static const SiteTraits traits{"Qibaxs",        "7878小说", Accept::B,      SearchCode::None,
                                   Reading::Online, {},         WholeBook::Utf8};
    return traits;
}

// The visitor id is read once, when the adapter is built, and is used only in the cookie for the
// file host.
Qibaxs::Qibaxs(AdapterSinks sinks)
    : SiteAdapter(std::move(sinks), traits()), visitor_id(source_setting("Qibaxs", "visitor_id")) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

void Qibaxs::read_results(const Page& results, SearchAnswer& answer) const {
    for (const Node& row : results.first(cls("gengxin")).all(tag("li"))) {
        // The second cell links the book, the third the latest chapter, and at(3), counting from
        // zero, is the fourth with the date. Slashes become hyphens, so 2020/1/2 reads 2020-1-2.
        const NodeList cells = row.all(tag("span"));
        const Node link = cells.second().link();
        SearchHit hit = new_hit();
        hit.book_url = link.href();
        hit.title = link.text();
        hit.latest_chapter = cells.third().link().text();
        hit.update_time = cells.at(3).text().replace('/', '-');
        add_hit(answer, hit);
    }
}

BookInfo Qibaxs::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    // Chapters are not filled in here, because the book page is not where they are read from;
    // run_read_online adds them.
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = og.update_time();
    info.latest_chapter = og.latest_chapter();
    info.status = og.status();
    // Brings the site's word for a finished book to the one the program shows; other statuses pass
    // unchanged.
    if (info.status == "完结")
        info.status = "已完结";
    info.description = og.description();
    return info;
}

QList<TakenChapter> Qibaxs::listed_chapters(const Page& list) {
    // Every link in the answer counts as a chapter, with no filter by class or address.
    return link_entries(list.all(tag("a")));
}

ChapterPage Qibaxs::chapter_page(const Page& page, const ChapterRef& values) const {
    ChapterPage chapter = new_chapter(values);
    // The labels speak of pages, but on this site they lead to the neighbouring chapters, so a
    // chapter is read with a single request.
    chapter.previous = neighbour(page.first(id("A1")), "上一页");
    chapter.next = neighbour(page.first(id("A3")), "下一页");
    chapter.title = chapter_title(page);
    chapter.text = markup_rules::inner(chapter_body(page).markup().replace("<p>", "<p>&nbsp;&nbsp;"));
    return chapter;
}

SiteAdapter::SavedChapter Qibaxs::saved_chapter(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = markup_rules::inner(markup_rules::saved_text(chapter_body(page).markup()));
    saved.done_name = saved.title_line;
    return saved;
}

QString Qibaxs::download_key(const Page& key_page) {
    const QString script = key_page.all(tag("script")).at(9).markup();
    const QString marker = "var key =";
    const int start = script.indexOf(marker);
    if (start < 0)
        throw SourceError(QStringLiteral("下载页没有“%1”").arg(marker));
    // The marker has 9 characters; 11 also skips the space and the opening quote. From `var key =
    // "abc";` this leaves `abc";`, where the semicolon is at 4, and left(3) drops the closing
    // quote.
    const QString rest = script.mid(start + 11);
    // Below 1 covers both a missing semicolon (-1) and one at the very start (0), for which
    // left(-1) would return the whole rest.
    const int end = rest.indexOf(';');
    if (end < 1)
        throw SourceError("下载页的key没有结尾");
    return rest.left(end - 1);
}

// ---- Hooks ----------------------------------------------------------------------------------------------------

QString Qibaxs::visitor_cookie() const {
    const QString now = now_local().toString("yyyy-MM-dd_HH:mm:ss:zzz");
    // The upper bound is exclusive, so the number runs from 100 to 1000.
    const int number = QRandomGenerator::global()->bounded(100, 1001);
    return QStringLiteral("cuid=%1_%2_%3").arg(host_of(url), now).arg(number);
}

QList<TakenChapter> Qibaxs::chapter_list(const QString& book_url, OperationContext& ctx) {
    ctx.headers.set("Referer", book_url);
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    // The site finds the list by the id in the form; book_url itself serves only as the Referer.
    const QString form = "action=GetZj&xsid=" + book_id(book_url);
    return listed_chapters(parse(post("/ashx/zj.ashx", ctx.headers, form.toUtf8())));
}

// Every page request gets the first result page again.
void Qibaxs::run_search(const QString& name, int, const ExtendParam&, SearchAnswer& answer, OperationContext& ctx) {
    const QString address = url + "/search.aspx?bookname=" + text_cuts::checked(percent_encode_gb2312(name));
    ctx.headers.set("Referer", address);
    ctx.headers.set("Cookie", visitor_cookie());
    read_results(parse(get(address, ctx.headers)), answer);
}

BookAnswer Qibaxs::run_read_online(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", url + "/search.aspx");
    // The book page must come first, since chapter_list changes the Referer and the content type
    // in the shared headers.
    BookInfo info = book_info(parse(get(values.book_url, ctx.headers)), values);
    for (const TakenChapter& entry : chapter_list(values.book_url, ctx))
        info.chapters.append({entry.href, entry.title});
    return {info, std::nullopt};
}

ChapterPage Qibaxs::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set("Referer", chapter_directory(values.link));
    return chapter_page(parse(get(values.link, ctx.headers)), values);
}

ChapterSelection Qibaxs::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    // The book page is asked for as a visitor would; the list itself comes from the form POST.
    ctx.headers.set("Referer", url + "/search.aspx");
    get(values.book_url, ctx.headers);
    wait_some_time();
    // The Referer stays the book page for every chapter.
    return newest(chapter_list(values.book_url, ctx), chapter, ctx, values.book_url);
}

BookFile Qibaxs::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    const QString key_page = url + "/t/" + book + "/";
    ctx.headers.set("Referer", url + "/x/" + book + "/");
    const QString key = download_key(parse(get(key_page, ctx.headers)));
    // The key is joined to the id as it stands, so any separator has to be part of the key.
    const QString download = url + "/download.aspx?bookid=" + book + key;

    ctx.headers.set("Referer", key_page);
    wait_some_time();
    // With false the redirect is not followed: the 302 itself is needed, as it carries both the
    // cookie and the location. Any other status is handed on as the answer.
    const Fetched answer = get(download, ctx.headers, false);
    if (answer.status != 302)
        return BookFile::answered(answer);

    // The file host wants the visitor back with the time the 302 stamped.
    const QString dtime = cookie_value(answer.response, "dtime");
    // A relative Location is completed from the address that answered; an absolute one stays as it
    // is.
    const QString location = QUrl(answer.final_url).resolved(QUrl(answer.response.location())).toString();
    ctx.headers.set("Referer", url + "/");
    // Replaces the whole Cookie header, so the file host gets just these two values.
    ctx.headers.set("Cookie", "UM_distinctid=" + visitor_id + ";dtime=" + dtime);
    ctx.headers.set("Accept-Encoding", "gzip, deflate, br");
    // The location may be on another host, so Host is taken from the resolved address.
    ctx.headers.set("Host", host_of(location));
    HttpRequest file;
    file.url = location;
    file.headers = ctx.headers;
    return BookFile::received_whole(file);
}
