/*
 * Searches a novel site, collects a book's chapters from a separate reading host and prepares the
 * whole-book file from a download host. A first search is a POST whose answer carries a search id;
 * read_results stores that id in the answer's extras, and run_search needs it back to GET later
 * result pages. The context's headers are shared by successive requests, so Host and Referer are
 * changed just before the request they belong to. The downloaded file passes through
 * LineDroppingWriter, which works on whole lines even though the data arrives in arbitrary pieces.
 */
#include "DownSource/XQishu.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QUrl>

using text_cuts::after;
using text_cuts::between;
using text_cuts::checked;

const SiteTraits& XQishu::traits() {
    static const SiteTraits traits{
        "XQishu", "新奇书网", Accept::A, SearchCode::Sent, Reading::None, {}, WholeBook::Gbk,
    };
    return traits;
}

// Delegates with this site's own row; traits() is static, so it can be called before the object
// exists.
XQishu::XQishu(AdapterSinks sinks) : XQishu(std::move(sinks), traits()) {}

// Here traits is the parameter, which hides the static function of that name, so the same code can
// run with another site's row.
XQishu::XQishu(AdapterSinks sinks, const SiteTraits& traits) : SiteAdapter(std::move(sinks), traits) {}

// The parsed value is narrowed from 64 bits to int, so page numbers and search ids have to fit an
// int.
int XQishu::number(const QString& text) {
    return static_cast<int>(text_cuts::whole_number(text));
}

void XQishu::set_search_headers(OperationContext& ctx) const {
    ctx.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
    ctx.headers.set("Referer", url + "/");
}

// ---- Reading its pages --------------------------------------------------------------------------------------

SearchHits XQishu::result_hits(const Page& results) const {
    // Hits are gathered in a local list, so a row that fails leaves the caller with none of this
    // page's hits. A page without the list box is an empty result, not a failure.
    SearchHits hits;
    const Node books = results.first(cls("listBoxs"));
    if (!books)
        return hits;
    for (const Node& li : books.all(tag("li"))) {
        const QString facts = li.first(cls("s")).text();
        SearchHit hit = new_hit();
        hit.book_url = li.link().href();
        hit.title = li.link().text();
        // The facts are one run of text, cut by the labels around each value; the skip of 1 drops
        // the separator after the label. "作者：甲大小：3MB等级" gives the author 甲 and the size text 3MB.
        hit.author = between(facts, "作者", 1, "大小");
        hit.size = checked(byte_z_convert_mb(between(facts, "大小", 1, "等级")));
        // The update time is the last fact, so it runs to the end of the text; mid(1) drops its
        // separator.
        hit.update_time = after(facts, "更新").mid(1);
        hits.append(hit);
    }
    return hits;
}

// Without a pager or links there is nothing to read, and the caller leaves the answer's last page
// and search id as they were.
std::optional<XQishu::PageLinks> XQishu::page_links(const Page& results) const {
    const Node pager = results.first(cls("tspage"));
    const NodeList links = pager ? pager.all(tag("a")) : NodeList();
    if (links.empty())
        return std::nullopt;
    // As index.php?page=4&searchid=37: the last result page counted from 0, and the search id.
    const QString last_link = links.last().href();
    // For the address above this gives 4 + 1 = 5 pages and the id 37. The id is everything after
    // "searchid=", so it has to be the last parameter; text after it would not parse as a number.
    return PageLinks{number(between(last_link, "page=", 0, "&")) + 1, number(after(last_link, "searchid="))};
}

QList<TakenChapter> XQishu::catalog_entries(const Page& catalog) const {
    const Node list = catalog.first(cls("cataloglist"));
    return list ? link_entries(list.all(tag("a"))) : QList<TakenChapter>();
}

SiteAdapter::SavedChapter XQishu::saved_chapter_of(const Page& page, const QString& entry_title) const {
    QString markup = page.first(cls("articlecon font-large")).first(tag("p")).markup();
    // The markup writer keeps no-break spaces as themselves: they become blanks like "&nbsp;".
    markup.replace("<br/>", "\n").replace("&nbsp;", " ").replace(QChar(0x00A0), QLatin1Char(' '));
    SavedChapter saved;
    // Whatever precedes the first "第" is dropped and the character itself put back: "甲 第3章 乙"
    // gives "第3章 乙". A title without "第" is a failure.
    saved.title_line = "第" + after(page.first(cls("title")).text(), "第");
    saved.text = markup_rules::inner(markup);
    saved.closing = "\n";
    saved.done_name = entry_title;
    return saved;
}

// ---- Search -------------------------------------------------------------------------------------------------

void XQishu::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    // An unencodable name fails here, before any request.
    const QString keyboard = checked(percent_encode_gb2312(name));
    set_search_headers(ctx);
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    const QString form = "show=title%2Cbookwriter&tbname=book&tempid=1&keyboard=" + keyboard + "&Submit22=%CB%D1%CB%F7";
    // The site counts result pages from 0, so page 2 asks for page=1. The search id is the one
    // read_results stored from an earlier answer, with 0 standing in when the caller passes none.
    const QString later_page =
        QStringLiteral("/e/search/result/index.php?page=%1&searchid=%2")
            .arg(QString::number(page - 1), QString::number(extend_param.value(search_code(), 0)));
    // Pages 0 and 1 both start a new search. toLatin1 loses nothing, because the form is plain
    // ASCII once the name is percent-encoded.
    const Page results =
        parse(page <= 1 ? post("/e/search/index.php", ctx.headers, form.toLatin1()) : get(later_page, ctx.headers));
    read_results(results, answer);
}

// Hits are added before the pager is read, so a malformed page link cannot hold them back. The
// caller must supply answer.extras, since it is dereferenced to store the search id.
void XQishu::read_results(const Page& results, SearchAnswer& answer) const {
    const SearchHits hits = result_hits(results);
    for (const SearchHit& hit : hits)
        add_hit(answer, hit);
    if (hits.isEmpty())
        return;
    const std::optional<PageLinks> links = page_links(results);
    if (!links)
        return;
    answer.last = links->last;
    (*answer.extras)[search_code()] = links->search_id;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

QString XQishu::book_page_referer() const {
    return url + "/e/search/result/";
}

std::optional<QString> XQishu::reading_address(const Page& book_page) const {
    return book_page.first(cls("downButtonb")).href();
}

ChapterSelection XQishu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    // The setting is demanded first, before any request is spent on the book page.
    const QString& reading_host = required(read_url, "read_url");
    const QString book_address = url + values.book_url;
    ctx.headers.set("Referer", book_page_referer());
    const std::optional<QString> reading = reading_address(parse(get(book_address, ctx.headers)));
    if (!reading)
        return {ChapterSelection::Outcome::NoEntries, {}};

    // The book page came from the site, but the catalogue is on the reading host, so Host switches
    // between the two requests and the book page becomes the Referer.
    ctx.headers.set("Host", host_of(reading_host));
    ctx.headers.set("Referer", book_address);
    const Page catalog = parse(get(*reading, ctx.headers));
    return newest(catalog_entries(catalog), chapter, ctx, address(*reading));
}

// Chapter links are paths on the reading host, so read_url goes in front of them, not url.
QString XQishu::chapter_address(const TakenChapter& chapter) const {
    return read_url + chapter.href;
}

SiteAdapter::SavedChapter XQishu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}

// ---- Whole book ---------------------------------------------------------------------------------------------

QString XQishu::file_referer(const BookRef& values) const {
    return url + values.book_url;
}

// The file is addressed by the book's title, not by an id, so values.title must match the site's
// spelling.
BookFile XQishu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString& host = required(down_url, "down_url");
    ctx.headers.set("Host", host_of(host));
    ctx.headers.set("Referer", file_referer(values));
    // The title is one path segment: every byte outside the unreserved characters is encoded, "/" included.
    const QString title = QString::fromLatin1(QUrl::toPercentEncoding(values.title));
    return BookFile::streamed(host + "/txt/" + title + ".txt", ctx.headers);
}

// A new writer is made on each call, because it carries the unfinished line of one body; the
// caller owns it.
std::unique_ptr<BodyWriter> XQishu::body_writer() const {
    return std::make_unique<LineDroppingWriter>(class_name());
}

// ---- Dropping the lines that name the site ------------------------------------------------------------------

QByteArray LineDroppingWriter::kept(const QByteArray& line) const {
    // Decoding serves only the comparison: a line that is kept returns its original bytes, and one
    // that cannot be decoded is kept too. A dropped line goes with its line end, leaving no blank
    // line.
    const Result<QString> text = decode_with(line, QStringLiteral("gbk"));
    if (!text || !text.value().contains(name_))
        return line;
    QString logged = text.value();
    while (logged.endsWith(QLatin1Char('\n')) || logged.endsWith(QLatin1Char('\r')))
        logged.chop(1);
    log_line("delete：" + logged);
    return {};
}

// Only complete lines are judged, so a name split between two pieces is still found. With "ab\ncd"
// and then "e\n", the first call returns "ab\n" and carries "cd"; the second returns "cde\n".
QByteArray LineDroppingWriter::piece(const char* data, qint64 size) {
    carry_.append(data, static_cast<int>(size));
    // A "\n" byte is never part of a GBK character, so the lines can be cut on the bytes.
    QByteArray written;
    int start = 0;
    for (int end = carry_.indexOf('\n'); end >= 0; end = carry_.indexOf('\n', start)) {
        written += kept(carry_.mid(start, end + 1 - start));
        start = end + 1;
    }
    // Without a "\n" start is still 0, so nothing is removed and the whole carry waits for the
    // next piece.
    carry_.remove(0, start);
    return written;
}

// Has to follow the last piece, or a final line without "\n" would be lost. The carry is emptied,
// so a second call returns nothing.
QByteArray LineDroppingWriter::finish() {
    const QByteArray last = carry_;
    carry_.clear();
    return last.isEmpty() ? QByteArray() : kept(last);
}
