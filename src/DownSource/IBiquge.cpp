#include "DownSource/IBiquge.h"

#include "Adapter/Charset.h"
#include "Adapter/PageTrail.h"
#include "Adapter/TextCuts.h"

using markup_rules::strip;

using text_cuts::after;
using text_cuts::after_last;
using text_cuts::before;

namespace {

const QString kColon = QStringLiteral("：");

QString missing_mark(const QString& mark, const QString& text) {
    return QStringLiteral("“%1”中没有“%2”").arg(text, mark);
}

// The chapter title the site puts first in its keywords.
QString keywords_title(const Page& page) {
    return before(page.meta_name(QStringLiteral("keywords")), QStringLiteral(","));
}

// The title the reading page shows above the text.
QString reader_title(const Page& page) {
    return page.first(cls(QStringLiteral("reader-main"))).first(tag(QStringLiteral("h1"))).text();
}

// The "next" cell of a chapter page: another page of the same chapter, the next chapter, or neither.
Node next_cell(const Page& page) {
    return page.first(id(QStringLiteral("next_url")));
}

bool leads_to_next_page(const Node& next) {
    return strip(next.text()) == QStringLiteral("下一页");
}

// One page of a chapter as the newest-chapters file holds it.
QString saved_page_text(const Page& page) {
    QString text = page.first(id(QStringLiteral("article"))).markup();
    text.replace(QStringLiteral("<p>"), QStringLiteral("   "));
    text.replace(QStringLiteral("</p>"), QStringLiteral("\n\n"));
    return markup_rules::inner(text);
}

// One page of a chapter as the reading window shows it.
QString shown_page_text(const Page& page) {
    QString text = page.first(id(QStringLiteral("article"))).markup();
    text.remove(QStringLiteral("style=\"font-size: 19pt;\""));
    text.replace(QStringLiteral("<p>"), QStringLiteral("<p>&nbsp;&nbsp;"));
    return text;
}

} // namespace

const SiteTraits& IBiquge::traits() {
    static const SiteTraits traits{"IBiquge",       "I笔趣阁", Accept::A,     SearchCode::None,
                                   Reading::Online, {},        WholeBook::Gbk};
    return traits;
}

IBiquge::IBiquge(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}

void IBiquge::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                         OperationContext& ctx) {
    // Every page request gets the first result page again.
    (void)page;
    (void)extend_param;
    ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    const Page results =
        parse(post_query(QStringLiteral("/search/?searchkey=%1&Submit=").arg(percent_encode_utf8(name)), ctx.headers));
    for (const Node& result : results.all(cls(QStringLiteral("category-div")))) {
        const Node heading = result.first(cls(QStringLiteral("flex flex-between commend-title")));
        const Node link = heading.link();
        SearchHit hit;
        hit.book_url = link.href();
        hit.source = class_name();
        hit.title = link.text();
        hit.author = heading.first(tag(QStringLiteral("span"))).text();
        add_hit(answer, hit);
    }
}

BookAnswer IBiquge::run_read_online(const BookRef& values, OperationContext& ctx) {
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search/"));
    const Page page = parse(get(url + values.book_url, ctx.headers));

    BookInfo info;
    info.source = class_name();
    const Node head = page.first(cls(QStringLiteral("w100")));
    info.title = head.first(tag(QStringLiteral("h1"))).text();
    // "作者：… 状态：…"
    const QString byline = page.first(cls(QStringLiteral("w100 dispc"))).first(tag(QStringLiteral("span"))).text();
    info.author = strip(before(after(byline, kColon), QStringLiteral("状态")));
    info.status = strip(after_last(byline, kColon)) == QStringLiteral("全本") ? QStringLiteral("已完结")
                                                                              : QStringLiteral("连载中");
    const Node updated = head.all(cls(QStringLiteral("dispc"))).second();
    info.update_time = strip(after(updated.first(tag(QStringLiteral("span"))).text(), kColon));
    info.latest_chapter = strip(after(updated.link().text(), kColon));
    info.description = page.first(cls(QStringLiteral("info-main-intro"))).text();
    // The second chapter block holds the whole list; the first only the newest chapters.
    const Node list = page.all(cls(QStringLiteral("info-chapters flex flex-wrap"))).second();
    for (const Node& link : list.all(tag(QStringLiteral("a"))))
        info.chapters.append({link.href(), link.text()});
    info.book_url = values.book_url;
    return {info, std::nullopt};
}

ChapterPage IBiquge::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const int slash = values.link.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        throw SourceError(missing_mark(QStringLiteral("/"), values.link));
    ctx.headers.set(QStringLiteral("Referer"), url + values.link.left(slash));

    ChapterPage chapter;
    chapter.source = class_name();
    chapter.link = values.link;
    QString address = url + values.link;
    PageTrail read;
    while (true) {
        read.note(address);
        const Page page = parse(get(address, ctx.headers));
        chapter.text += shown_page_text(page) + QStringLiteral("</br>");
        const Node previous = page.first(id(QStringLiteral("prev_url")));
        if (strip(previous.text()) == QStringLiteral("上一章"))
            chapter.previous = previous.href();
        chapter.title = keywords_title(page);

        ctx.headers.set(QStringLiteral("Referer"), address);
        const Node next = next_cell(page);
        if (strip(next.text()) == QStringLiteral("下一章"))
            chapter.next = next.href();
        if (!leads_to_next_page(next))
            break;
        address = url + next.href();
        // A page that leads back to one already read would never end the chapter.
        if (read.seen(address))
            break;
    }
    return chapter;
}

ChapterSelection IBiquge::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const QString book_page = url + values.book_url;
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/search/"));
    const Page page = parse(get(book_page, ctx.headers));

    // The first chapter block: the newest chapters.
    QList<TakenChapter> entries;
    const Node newest = page.first(cls(QStringLiteral("info-chapters flex flex-wrap")));
    if (newest) {
        for (const Node& link : newest.all(tag(QStringLiteral("a"))))
            entries.append({link.href(), link.text()});
    }
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    ChapterSelection selection;
    take_newest(entries, chapter, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), book_page);
    return selection;
}

SiteAdapter::SavedChapter IBiquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    return {keywords_title(page), saved_page_text(page), QString(), reader_title(page)};
}

// A chapter is written page by page: the title line before its first page, a line on the text sink per page.
bool IBiquge::download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) {
    QString address = url + chapter.href;
    PageTrail read;
    for (bool first_page = true;; first_page = false) {
        read.note(address);
        const Fetched answer = get(address, ctx.headers);
        if (answer.status != 200) {
            // Ends this chapter only; the next one follows.
            report_bad_status(chapter.title, answer.status);
            return true;
        }
        const Page page = parse(answer);
        if (first_page) {
            const SavedChapter saved = saved_chapter(page, chapter);
            file.write(QStringLiteral("\n") + saved.title_line + QStringLiteral("\n\n") + saved.text);
            report_chapter_done(saved.done_name);
        } else {
            file.write(saved_page_text(page));
            report_chapter_done(reader_title(page));
        }
        const Node next = next_cell(page);
        if (!leads_to_next_page(next))
            return true;
        address = url + next.href();
        if (read.seen(address))
            return true;
    }
}

BookFile IBiquge::prepare_download(const BookRef& values, OperationContext& ctx) {
    // Book URLs are "/", the id and "/".
    const QString& book_url = values.book_url;
    if (book_url.size() < 3)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    required(down_url, QStringLiteral("down_url"));
    const QString book_id = book_url.mid(1, book_url.size() - 2);

    ctx.headers.set(QStringLiteral("Host"), host_of(down_url));
    ctx.headers.set(QStringLiteral("Referer"), url + QStringLiteral("/"));
    HttpRequest file;
    file.url = QStringLiteral("%1/modules/article/txtarticle.php?id=%2").arg(down_url, book_id);
    file.headers = ctx.headers;
    return {file, true, std::nullopt};
}
