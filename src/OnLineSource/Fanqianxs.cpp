#include "OnLineSource/Fanqianxs.h"

#include "Adapter/Charset.h"

#include <algorithm>

using markup_rules::strip;

namespace {

// The list repeats this many of the newest chapters before the first one.
constexpr int kRepeatedNewest = 15;

// A result row the site shows without a book behind it.
const char* const kNoLink = "javascript:void(0);";

Node book_link(const Node& row) {
    return row.first(tag("span")).first(tag("a"));
}

} // namespace

const SiteTraits& Fanqianxs::traits() {
    static const SiteTraits traits = [] {
        SiteTraits site{"Fanqianxs",     "西红柿小说",
                        Accept::B,       SearchCode::None,
                        Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                        WholeBook::None};
        // One result page, whatever page is asked for: a form carrying the name.
        site.search.method = SearchMethod::PostForm;
        site.search.path = "/modules/article/search.php";
        site.search.query_key = "keyword";
        site.book_referer = "/modules/article/search.php";
        site.repeated_newest = kRepeatedNewest;
        return site;
    }();
    return traits;
}

Fanqianxs::Fanqianxs(AdapterSinks sinks) : BooknameSite(std::move(sinks), traits(), "bottem1") {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Fanqianxs::search_rows(const Page& results) const {
    QList<Node> rows = rows_below_heading(results.first(cls("novelslist2")).all(tag("li")));
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [](const Node& row) { return book_link(row).href() == kNoLink; }),
        rows.end());
    return rows;
}

SearchHit Fanqianxs::search_hit(const Node& row) const {
    const NodeList spans = row.all(tag("span"));
    SearchHit hit = new_hit();
    hit.title = spans.first().text();
    hit.book_url = book_link(row).href();
    hit.latest_chapter = spans.second().text();
    hit.author = spans.third().text();
    hit.update_time = spans.at(3).text();
    hit.status = spans.at(4).text();
    return hit;
}

QList<TakenChapter> Fanqianxs::chapters_listed(const Page& book) const {
    return link_entries(book.first(id("list")).all(tag("a")));
}
