#include "OnLineSource/XiBiquge.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::checked;

namespace {

const QString kSearchPath = QStringLiteral("/modules/article/waps.php");

// The badge on the cover is classed "a" for a finished book and "b" for one still running.
const QList<QPair<QString, QString>> kBadgeWords = {{"a", "已完结"}, {"b", "连载中"}};

// The saved text keeps the site's paragraphs as they stand: only line breaks and no-break spaces are written plainly.
QString plain_text(QString markup) {
    return markup.replace("<br/>", "\n").replace("&nbsp;", " ").replace(QChar(0x00A0), ' ');
}

} // namespace

const SiteTraits& XiBiquge::traits() {
    static const SiteTraits traits = [] {
        SiteTraits site{"XiBiquge",      "新笔趣阁",
                        Accept::B,       SearchCode::None,
                        Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Kept},
                        WholeBook::None};
        // The first page (0 or 1) is a POST whose form is its query; later pages a GET of the same query and page.
        site.search.method = SearchMethod::PostQuery;
        site.search.path = kSearchPath;
        site.search.query_key = "searchkey";
        site.search.page_key = "page";
        site.book_referer = kSearchPath;
        return site;
    }();
    return traits;
}

XiBiquge::XiBiquge(AdapterSinks sinks) : BooknameSite(std::move(sinks), traits(), "bottem2") {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> XiBiquge::search_rows(const Page& results) const {
    return rows_below_heading(results.first(cls("grid")).all(tag("tr")));
}

SearchHit XiBiquge::search_hit(const Node& row) const {
    const NodeList cells = row.all(tag("td"));
    SearchHit hit = new_hit();
    hit.book_url = cells.first().first(tag("a")).href();
    hit.title = cells.first().text();
    hit.latest_chapter = strip(cells.second().text());
    hit.author = cells.third().text();
    hit.update_time = checked(xibiquge_convert_date(strip(cells.at(3).text())));
    return hit;
}

QString XiBiquge::status_of(const Page& book) {
    // A badge without a class attribute names no status: a failure, as a missing badge is.
    const QString classes = book.first(id("fmimg")).first(tag("span")).attr("class");
    return status_in_words(classes.simplified().section(' ', 0, 0), kBadgeWords);
}

BookInfo XiBiquge::book_info(const Page& book, const BookRef& values) const {
    const OgNovel og(book);
    const NodeList facts = book.first(id("info")).all(tag("p"));
    BookInfo info = new_info(values);
    info.title = og.title();
    info.author = og.author();
    info.update_time = cut_after(facts.third().text(), "：");
    info.latest_chapter = facts.at(3).first(tag("a")).text();
    info.status = status_of(book);
    info.description = strip(og.description());
    info.chapters = chapter_entries(chapters_listed(book));
    info.cover_url = cover_address(book);
    return info;
}

QString XiBiquge::chapter_markup(const Page& page) {
    return cut_before_last(cut_after(page.first(id("content")).markup(), ">"), "<p>");
}

QString XiBiquge::chapter_title(const Page& page) {
    return strip(chapter_heading(page).text().remove("正文卷"));
}

ChapterPage XiBiquge::chapter_page(const Page& page, const ChapterRef& values) const {
    const NodeList links = page.first(cls("bottem2")).all(tag("a"));
    ChapterPage chapter = new_chapter(values);
    chapter.title = chapter_title(page);
    chapter.previous = chapter_move(links.second(), "上一章");
    chapter.next = chapter_move(links.at(3), "下一章");
    chapter.text = chapter_markup(page);
    return chapter;
}

SiteAdapter::SavedChapter XiBiquge::saved_chapter_of(const Page& page, const QString& entry_title) {
    SavedChapter saved;
    saved.title_line = chapter_title(page);
    saved.text = plain_text(chapter_markup(page));
    saved.closing = "\n\n";
    saved.done_name = entry_title;
    return saved;
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

SiteAdapter::SavedChapter XiBiquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    return saved_chapter_of(page, chapter.title);
}
