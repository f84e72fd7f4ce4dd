/*
 * Describes how a site is searched and reads its result pages into hits. traits() holds the
 * request settings, which the constructor hands to BooknameSite; search_rows() picks the rows,
 * search_hit() turns one of them into a hit, and last_search_page() finds how many pages there
 * are.
 */
#include "OnLineSource/Biquwoo.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"
#include "Util/Util.h"

using markup_rules::strip;
using text_cuts::after_last;
using text_cuts::checked;
using text_cuts::whole_number;

namespace {

// The list repeats this many of the newest chapters before the first one.
constexpr int kRepeatedNewest = 12;

// The site's status words: only "连载" is said otherwise.
const QList<QPair<QString, QString>> kSerial = {{"连载", "连载中"}};

} // namespace

// Built once, at the first call, and shared by all adapters of this class.
const SiteTraits& Biquwoo::traits() {
    static const SiteTraits traits = [] {
        SiteTraits site{"Biquwoo",       "笔趣窝",
                        Accept::B,       SearchCode::None,
                        Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::Base, CoverHost::Dropped},
                        WholeBook::None};
        // The first search of a name and its page 1 are the same request.
        site.search.method = SearchMethod::Get;
        site.search.path = "/searchbook.php";
        site.search.query_key = "keyword";
        site.search.page_key = "page";
        site.book_referer = "/searchbook.php";
        site.repeated_newest = kRepeatedNewest;
        return site;
    }();
    return traits;
}

Biquwoo::Biquwoo(AdapterSinks sinks) : BooknameSite(std::move(sinks), traits(), "bottem2", kSerial) {}

// ---- Reading the site's pages -------------------------------------------------------------------------------

QList<Node> Biquwoo::search_rows(const Page& results) const {
    return rows_below_heading(results.first(cls("novelslist2")).all(tag("li")));
}

SearchHit Biquwoo::search_hit(const Node& row) const {
    // Fields are found by position alone, so a column added by the site would shift them. The span
    // at(4) is not read.
    const NodeList spans = row.all(tag("span"));
    SearchHit hit = new_hit();
    hit.book_url = spans.second().first(tag("a")).href();
    hit.title = spans.second().text();
    hit.latest_chapter = spans.third().text();
    hit.author = spans.at(3).text();
    hit.update_time = checked(xibiquge_convert_date(strip(spans.at(5).text())));
    hit.status = status_in_words(strip(spans.at(6).text()), kSerial);
    return hit;
}

int Biquwoo::last_search_page(const Page& results) const {
    const Node pagelink = results.first(id("pagelink"));
    const NodeList links = pagelink ? pagelink.all(tag("a")) : NodeList();
    if (links.empty())
        return 1;
    // A last link ending in "page=7" gives 7.
    return whole_number(after_last(links.last().href(), "page="));
}

QString Biquwoo::cover_address(const Page& book) const {
    // Completes an address that begins with "//"; one that already had a scheme would end up with
    // two.
    return "https:" + ReadingSite::cover_address(book);
}
