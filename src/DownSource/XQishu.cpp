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
    static const SiteTraits traits{"XQishu",      "新奇书网", Accept::A,     SearchCode::Sent,
                                   Reading::None, {},         WholeBook::Gbk};
    return traits;
}

XQishu::XQishu(AdapterSinks sinks) : XQishu(std::move(sinks), traits()) {}

XQishu::XQishu(AdapterSinks sinks, const SiteTraits& traits) : SiteAdapter(std::move(sinks), traits) {}

int XQishu::number(const QString& text) {
    return static_cast<int>(text_cuts::whole_number(text));
}

void XQishu::set_search_headers(OperationContext& ctx) const {
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
}

// ---- Search -------------------------------------------------------------------------------------------------

void XQishu::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    const QString keyboard = checked(percent_encode_gb2312(name));
    set_search_headers(ctx);
    const Fetched fetched =
        page <= 1
            ? post(QStringLiteral("/e/search/index.php"), ctx.headers,
                   QStringLiteral("show=title%2Cbookwriter&tbname=book&tempid=1&keyboard=%1&Submit22=%CB%D1%CB%F7")
                       .arg(keyboard)
                       .toLatin1())
            : get(QStringLiteral("%1/e/search/result/index.php?page=%2&searchid=%3")
                      .arg(url, QString::number(page - 1), QString::number(extend_param.value(search_code(), 0))),
                  ctx.headers);
    const Page results = parse(fetched);

    const Node books = results.first(cls(QStringLiteral("listBoxs")));
    if (!books)
        return;
    for (const Node& li : books.all(tag(QStringLiteral("li")))) {
        const QString facts = li.first(cls(QStringLiteral("s"))).text();
        const Node link = li.link();
        SearchHit hit;
        hit.book_url = link.href();
        hit.source = class_name();
        hit.title = link.text();
        hit.author = between(facts, QStringLiteral("作者"), 1, QStringLiteral("大小"));
        hit.size = checked(byte_z_convert_mb(between(facts, QStringLiteral("大小"), 1, QStringLiteral("等级"))));
        hit.update_time = after(facts, QStringLiteral("更新")).mid(1);
        add_hit(answer, hit);
    }
    if (!answer.has_hits() || answer.hits().isEmpty())
        return;

    // The last page link names the last result page (counted from 0) and the search id.
    const Node pager = results.first(cls(QStringLiteral("tspage")));
    const NodeList links = pager ? pager.all(tag(QStringLiteral("a"))) : NodeList();
    if (links.empty())
        return;
    const QString last_link = links.last().href();
    answer.last = number(between(last_link, QStringLiteral("page="), 0, QStringLiteral("&"))) + 1;
    (*answer.extras)[search_code()] = number(after(last_link, QStringLiteral("searchid=")));
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

QString XQishu::book_page_referer() const {
    return url + QStringLiteral("/e/search/result/");
}

std::optional<QString> XQishu::reading_address(const Page& book_page) const {
    return book_page.first(cls(QStringLiteral("downButtonb"))).href();
}

ChapterSelection XQishu::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString& reading_host = required(read_url, QStringLiteral("read_url"));
    const QString book_address = url + values.book_url;
    ctx.headers.set(QStringLiteral("Referer"), book_page_referer());
    const std::optional<QString> reading = reading_address(parse(get(book_address, ctx.headers)));
    if (!reading)
        return {ChapterSelection::Outcome::NoEntries, {}};

    ctx.headers.set(QStringLiteral("Host"), host_of(reading_host));
    ctx.headers.set(QStringLiteral("Referer"), book_address);
    const Page catalog = parse(get(*reading, ctx.headers));
    QList<TakenChapter> entries;
    const Node list = catalog.first(cls(QStringLiteral("cataloglist")));
    if (list) {
        for (const Node& link : list.all(tag(QStringLiteral("a"))))
            entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), address(*reading));
    return selection;
}

QString XQishu::chapter_address(const TakenChapter& chapter) const {
    return read_url + chapter.href;
}

SiteAdapter::SavedChapter XQishu::saved_chapter(const Page& page, const TakenChapter& chapter) {
    QString markup = page.first(cls(QStringLiteral("articlecon font-large"))).first(tag(QStringLiteral("p"))).markup();
    // The markup writer keeps no-break spaces as themselves: they become blanks like "&nbsp;".
    markup.replace(QStringLiteral("<br/>"), QStringLiteral("\n"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QChar(0x00A0), QLatin1Char(' '));
    const QString heading = page.first(cls(QStringLiteral("title"))).text();
    const int first = heading.indexOf(QStringLiteral("第"));
    if (first < 0)
        throw SourceError(QStringLiteral("章节标题缺少“第”：%1").arg(heading));
    return {heading.mid(first), markup_rules::inner(markup), QStringLiteral("\n"), chapter.title};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

QString XQishu::file_referer(const BookRef& values) const {
    return url + values.book_url;
}

BookFile XQishu::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString& host = required(down_url, QStringLiteral("down_url"));
    ctx.headers.set(QStringLiteral("Host"), host_of(host));
    ctx.headers.set(QStringLiteral("Referer"), file_referer(values));
    // The title is one path segment: every byte outside the unreserved characters is encoded, "/" included.
    HttpRequest file;
    file.url = host + QStringLiteral("/txt/") + QString::fromLatin1(QUrl::toPercentEncoding(values.title)) +
               QStringLiteral(".txt");
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}

std::unique_ptr<BodyWriter> XQishu::body_writer() const {
    return std::make_unique<LineDroppingWriter>(class_name());
}

// ---- Dropping the lines that name the site ------------------------------------------------------------------

QByteArray LineDroppingWriter::kept(const QByteArray& line) const {
    const Result<QString> text = decode_with(line, QStringLiteral("gbk"));
    if (!text || !text.value().contains(name_))
        return line;
    QString logged = text.value();
    while (logged.endsWith(QLatin1Char('\n')) || logged.endsWith(QLatin1Char('\r')))
        logged.chop(1);
    log_line(QStringLiteral("delete：") + logged);
    return {};
}

QByteArray LineDroppingWriter::piece(const char* data, qint64 size) {
    carry_.append(data, static_cast<int>(size));
    // A "\n" byte is never part of a GBK character, so the lines can be cut on the bytes.
    QByteArray written;
    int start = 0;
    for (int end = carry_.indexOf('\n'); end >= 0; end = carry_.indexOf('\n', start)) {
        written += kept(carry_.mid(start, end + 1 - start));
        start = end + 1;
    }
    carry_.remove(0, start);
    return written;
}

QByteArray LineDroppingWriter::finish() {
    const QByteArray last = carry_;
    carry_.clear();
    return last.isEmpty() ? QByteArray() : kept(last);
}
