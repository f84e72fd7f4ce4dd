#include "DownSource/Shuben.h"

#include "Adapter/Charset.h"
#include "Adapter/PageTrail.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

#include <QRandomGenerator>

using markup_rules::strip;

using text_cuts::after;
using text_cuts::before;
using text_cuts::checked;
using text_cuts::last_directory_name;

namespace {

const QString kColon = QStringLiteral("：");

// The id of a book URL such as /shu/1234.html: between its last "/" and the "." that follows (last_dot: the
// last "." of the address, else the first after the "/").
QString book_id(const QString& book_url, bool last_dot) {
    const int slash = book_url.lastIndexOf(QLatin1Char('/'));
    const int dot = last_dot ? book_url.lastIndexOf(QLatin1Char('.')) : book_url.indexOf(QLatin1Char('.'), slash + 1);
    if (slash < 0 || dot <= slash)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(slash + 1, dot - slash - 1);
}

// The text after the first marker, up to a second "：" if any ("作者：吴小舟" gives 吴小舟).
QString labelled(const QString& text) {
    const int at = text.indexOf(kColon);
    if (at < 0)
        throw SourceError(QStringLiteral("文本缺少“：”：%1").arg(text));
    const QString rest = text.mid(at + 1);
    return rest.left(rest.indexOf(kColon)); // left(-1) is the whole rest
}

QString cover_address(const Page& page) {
    return page.first(cls(QStringLiteral("ebookpic"))).first(tag(QStringLiteral("img"))).src();
}

// The last "<br/>" of a chapter's content ends the site's notice that opens it.
int end_of_notice(const QString& content) {
    const int br = content.lastIndexOf(QStringLiteral("<br/>"));
    if (br < 0)
        throw SourceError(QStringLiteral("章节内容缺少“<br/>”"));
    return br + 5;
}

// A reading page's piece: the content markup without the notice that ends at its last "<br/>".
QString reading_piece(const Page& page) {
    QString content = page.first(id(QStringLiteral("content"))).markup();
    const QString notice = content.left(end_of_notice(content));
    return content.remove(notice).replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));
}

// A saved page's text: paragraphs as text, from just after the first "<br/>" up to the content's closing tag.
QString saved_piece(const Page& page) {
    QString content = page.first(id(QStringLiteral("content"))).markup();
    content.replace(QStringLiteral("<p>"), QStringLiteral("   "))
        .replace(QStringLiteral("</p>"), QStringLiteral("\n\n"));
    const int br = content.indexOf(QStringLiteral("<br/>"));
    if (br < 0)
        throw SourceError(QStringLiteral("章节内容缺少“<br/>”"));
    const int start = br + 5;
    const int end = content.lastIndexOf(QLatin1Char('<'));
    return end > start ? content.mid(start, end - start) : QString();
}

} // namespace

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

std::optional<QByteArray> Shuben::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        headers.set(QStringLiteral("Referer"), page_url);
        headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Search -------------------------------------------------------------------------------------------------

void Shuben::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                        OperationContext& ctx) {
    // The site has one result page.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    // The form's x and y are where the search button was clicked.
    QRandomGenerator* random = QRandomGenerator::global();
    const QString query = QStringLiteral("/search/?searchkey=") + percent_encode_utf8(name) +
                          QStringLiteral("&x=%1&y=%2").arg(random->bounded(10, 100)).arg(random->bounded(10, 100));
    const Page results = parse(post_query(query, ctx.headers));

    const Node box = results.first(cls(QStringLiteral("lblr")));
    // The heading names the name only when something was found; otherwise the box lists recommendations.
    if (!box.first(tag(QStringLiteral("h4"))).text().contains(name))
        return;
    for (const Node& book : box.all(tag(QStringLiteral("dl")))) {
        const Node title = book.first(tag(QStringLiteral("dt")));
        const NodeList facts = book.all(tag(QStringLiteral("dd")));
        SearchHit hit;
        hit.book_url = title.link().href();
        hit.source = class_name();
        hit.title = title.text();
        hit.author = labelled(facts.third().text());
        hit.size = checked(byte_w_convert_mb(labelled(facts.at(3).text())));
        hit.update_time = checked(time_parse(labelled(facts.at(4).text())));
        add_hit(answer, hit);
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

BookAnswer Shuben::run_read_online(const BookRef& values, OperationContext& ctx) {
    const QString address = QStringLiteral("%1/read/%2").arg(url, book_id(values.book_url, false));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search/"));
    const Page page = parse(get(address, ctx.headers));

    const NodeList facts = page.first(cls(QStringLiteral("yxjj"))).all(tag(QStringLiteral("dd")));
    BookInfo info;
    info.source = class_name();
    info.title = page.first(cls(QStringLiteral("ct"))).text().remove(QStringLiteral("《")).remove(QStringLiteral("》"));
    info.author = facts.second().link().text();
    info.status = after(facts.third().text(), QStringLiteral("状态："));
    info.update_time = after(facts.at(4).text(), QStringLiteral("更新日期："));
    const QString newest = page.first(id(QStringLiteral("newlist"))).first(tag(QStringLiteral("li"))).text();
    info.latest_chapter = strip(before(newest, QStringLiteral("-")));
    info.description = page.first(cls(QStringLiteral("xgjsdd"))).text();
    for (const Node& entry : page.all(cls(QStringLiteral("n"))))
        info.chapters.append({entry.link().href(), strip(entry.text())});
    const std::optional<QByteArray> cover = get_img(ctx.headers, address, page);
    info.cover_url = cover_address(page);
    info.book_url = values.book_url;
    return {info, cover};
}

ChapterPage Shuben::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"),
                    QStringLiteral("%1/shu/%2_index.html").arg(url, last_directory_name(values.link)));
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.link = values.link;
    QString address = url + values.link;
    PageTrail read;
    while (!read.seen(address)) {
        read.note(address);
        const Page page = parse(get(address, ctx.headers));
        chapter.text += reading_piece(page) + QStringLiteral("</div></br>");
        const NodeList cells = page.first(id(QStringLiteral("pager_top"))).all(tag(QStringLiteral("td")));
        chapter.title = before(page.first(id(QStringLiteral("headline"))).text(), QStringLiteral("（"));
        ctx.headers.set(QStringLiteral("Referer"), address);

        if (strip(cells.first().text()) == QStringLiteral("上一章"))
            chapter.previous = strip(cells.first().link().href());
        const QString move = strip(cells.third().text());
        if (move == QStringLiteral("下一页")) {
            address = url + cells.third().link().href();
            continue;
        }
        if (move == QStringLiteral("下一章"))
            chapter.next = strip(cells.third().link().href());
        return chapter;
    }
    return chapter;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

ChapterSelection Shuben::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString list_address = QStringLiteral("%1/read/%2/").arg(url, book_id(values.book_url, true));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search/"));
    const Page list = parse(get(list_address, ctx.headers));
    ctx.cover = get_img(ctx.headers, list_address, list);

    QList<TakenChapter> entries;
    for (const Node& li : list.first(cls(QStringLiteral("info_views"))).all(tag(QStringLiteral("li"))))
        entries.append({li.link().href(), li.text()});
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};

    // One list page holds the whole book.
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), list_address);
    return selection;
}

// A chapter runs over pages linked by "下一页"; the title line goes before its first page only.
bool Shuben::download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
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
        file.write(first_page ? QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text
                              : saved.text);
        report_chapter_done(saved.done_name);
        first_page = false;

        const Node next = page.first(id(QStringLiteral("pager_top"))).all(tag(QStringLiteral("a"))).third();
        if (!next || strip(next.text()) != QStringLiteral("下一页"))
            return true;
        address = url + next.href();
    }
    return true;
}

SiteAdapter::SavedChapter Shuben::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return {chapter.title, saved_piece(page), QString(), page.first(id(QStringLiteral("headline"))).text()};
}

// ---- Whole book ---------------------------------------------------------------------------------------------

BookFile Shuben::prepare_download(const BookRef& values, OperationContext& ctx) {
    const QString book = book_id(values.book_url, true);
    const QString address = url + values.book_url;
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/modules/article/search.php"));
    const Page page = parse(get(address, ctx.headers));
    ctx.cover = get_img(ctx.headers, address, page);
    wait_some_time();

    ctx.headers.set(QStringLiteral("Host"), host_of(required(down_url, QStringLiteral("down_url"))));
    ctx.headers.set(QStringLiteral("Referer"), QStringLiteral("%1/txt/%2.html").arg(url, book));
    HttpRequest file;
    file.url = down_url + QStringLiteral("/modules/article/txtarticle.php?id=") + book;
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
