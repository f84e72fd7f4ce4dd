#include "DownSource/Qibaxs.h"

#include "Adapter/Charset.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QRandomGenerator>
#include <QUrl>

using markup_rules::strip;

namespace {

const QString kListForm = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");

// Book URLs end in "/<id>/".
QString book_id(const QString& book_url) {
    const QString trimmed = book_url.left(book_url.size() - 1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (book_url.isEmpty() || slash < 0)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return trimmed.mid(slash + 1);
}

// The chapter's own directory on the site: the link up to and including its last "/".
QString directory_of(const QString& link) {
    const int slash = link.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        throw SourceError(QStringLiteral("无法从链接取得目录：%1").arg(link));
    return link.left(slash + 1);
}

Node chapter_body(const Page& page) {
    return page.first(id(QStringLiteral("zjneirong"))).first(tag(QStringLiteral("div")));
}

QString chapter_title(const Page& page) {
    return page
        .first(Match().attr(QStringLiteral("style"),
                            QStringLiteral("width: 100%; text-align: center; line-height: 50px;")))
        .stripped();
}

// A neighbour link counts when it names the move and leads to a chapter page.
QString neighbour(const Node& link, const QString& word) {
    if (strip(link.text()) != word || !link.href().contains(QStringLiteral(".htm")))
        return QString();
    return strip(link.href());
}

// The key the download page's tenth script appends to the download address: var key = "…";
QString download_key(const Page& page) {
    const QString script = page.all(tag(QStringLiteral("script"))).at(9).markup();
    const QString marker = QStringLiteral("var key =");
    const int start = script.indexOf(marker);
    if (start < 0)
        throw SourceError(QStringLiteral("下载页没有“%1”").arg(marker));
    const QString rest = script.mid(start + 11);
    const int end = rest.indexOf(QLatin1Char(';'));
    if (end < 1)
        throw SourceError(QStringLiteral("下载页的key没有结尾"));
    return rest.left(end - 1);
}

QString cookie_value(const HttpResponse& response, const QString& name) {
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

Qibaxs::Qibaxs(AdapterSinks sinks)
    : SiteAdapter(std::move(sinks), traits()),
      visitor_id(source_setting(QStringLiteral("Qibaxs"), QStringLiteral("visitor_id"))) {}

QString Qibaxs::visitor_cookie() const {
    const QString now = now_local().toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss:zzz"));
    const int number = QRandomGenerator::global()->bounded(100, 1001);
    return QStringLiteral("cuid=%1_%2_%3").arg(host_of(url), now).arg(number);
}

void Qibaxs::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    // Every page request gets the first result page again.
    (void)page;
    (void)extend_param;
    const Result<QString> encoded = percent_encode_gb2312(name);
    if (!encoded)
        throw SourceError(encoded.error());
    const QString address = QStringLiteral("%1/search.aspx?bookname=%2").arg(url, encoded.value());
    ctx.headers.set(QStringLiteral("Referer"), address);
    ctx.headers.set(QStringLiteral("Cookie"), visitor_cookie());
    const Page results = parse(get(address, ctx.headers));
    for (const Node& row : results.first(cls(QStringLiteral("gengxin"))).all(tag(QStringLiteral("li")))) {
        const NodeList cells = row.all(tag(QStringLiteral("span")));
        const Node link = cells.second().link();
        SearchHit hit;
        hit.book_url = link.href();
        hit.source = class_name();
        hit.title = link.text();
        hit.latest_chapter = cells.third().link().text();
        hit.update_time = cells.at(3).text().replace(QLatin1Char('/'), QLatin1Char('-'));
        add_hit(answer, hit);
    }
}

QList<TakenChapter> Qibaxs::chapter_list(const QString& book_url, OperationContext& ctx) {
    const QString form = QStringLiteral("action=GetZj&xsid=%1").arg(book_id(book_url));
    const Page answer = parse(post(QStringLiteral("/ashx/zj.ashx"), ctx.headers, form.toUtf8()));
    QList<TakenChapter> entries;
    for (const Node& link : answer.all(tag(QStringLiteral("a"))))
        entries.append({link.href(), link.text()});
    return entries;
}

BookAnswer Qibaxs::run_read_online(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search.aspx"));
    const Page page = parse(get(values.book_url, ctx.headers));

    BookInfo info;
    info.source = class_name();
    info.title = page.meta(QStringLiteral("og:title"));
    info.author = page.meta(QStringLiteral("og:novel:author"));
    info.update_time = page.meta(QStringLiteral("og:novel:update_time"));
    info.latest_chapter = page.meta(QStringLiteral("og:novel:latest_chapter_name"));
    info.status = page.meta(QStringLiteral("og:novel:status"));
    if (info.status == QStringLiteral("完结"))
        info.status = QStringLiteral("已完结");
    info.description = page.meta(QStringLiteral("og:description"));

    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    ctx.headers.set(QStringLiteral("Content-Type"), kListForm);
    for (const TakenChapter& entry : chapter_list(values.book_url, ctx))
        info.chapters.append({entry.href, entry.title});
    info.book_url = values.book_url;
    return {info, std::nullopt};
}

ChapterPage Qibaxs::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), directory_of(values.link));
    const Page page = parse(get(values.link, ctx.headers));

    QString text = chapter_body(page).markup();
    text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));

    ChapterPage chapter;
    chapter.source = class_name();
    chapter.previous = neighbour(page.first(id(QStringLiteral("A1"))), QStringLiteral("上一页"));
    chapter.next = neighbour(page.first(id(QStringLiteral("A3"))), QStringLiteral("下一页"));
    chapter.title = chapter_title(page);
    chapter.text = markup_rules::inner(text);
    chapter.link = values.link;
    return chapter;
}

ChapterSelection Qibaxs::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    // The book page is asked for as a visitor would; the list itself comes from the form POST.
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search.aspx"));
    get(values.book_url, ctx.headers);
    ctx.headers.set(QStringLiteral("Referer"), values.book_url);
    ctx.headers.set(QStringLiteral("Content-Type"), kListForm);
    wait_some_time();
    const QList<TakenChapter> entries = chapter_list(values.book_url, ctx);
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    // The Referer stays the book page for every chapter.
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    return selection;
}

SiteAdapter::SavedChapter Qibaxs::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    const QString title = chapter_title(page);
    return {title, markup_rules::inner(markup_rules::saved_text(chapter_body(page).markup())), QString(), title};
}

BookFile Qibaxs::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url);
    const QString key_page = QStringLiteral("%1/t/%2/").arg(url, book);
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/x/%2/").arg(url, book));
    const QString key = download_key(parse(get(key_page, ctx.headers)));
    const QString download = QStringLiteral("%1/download.aspx?bookid=%2%3").arg(url, book, key);

    ctx.headers.set(QStringLiteral("Referer"), key_page);
    wait_some_time();
    const Fetched answer = get(download, ctx.headers, false);
    if (answer.status != 302)
        return {std::nullopt, false, answer};

    // The file host wants the visitor back with the time the 302 stamped.
    const QString dtime = cookie_value(answer.response, QStringLiteral("dtime"));
    const QString location = QUrl(answer.final_url).resolved(QUrl(answer.response.location())).toString();
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    ctx.headers.set(QStringLiteral("Cookie"), QStringLiteral("UM_distinctid=%1;dtime=%2").arg(visitor_id, dtime));
    ctx.headers.set(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip, deflate, br"));
    ctx.headers.set(QStringLiteral("Host"), host_of(location));
    HttpRequest file;
    file.url = location;
    file.headers = ctx.headers;
    return {file, false, std::nullopt};
}
