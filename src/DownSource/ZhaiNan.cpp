/*
 * Reads a site that shares most of its handling with the base class: this code replaces the
 * search, the reading of result rows and page links, and the test for chapter pages. run_search
 * posts the first page of a search and fetches later ones by an address built from the search id,
 * then hands either answer to read_results. page_links reads page count and search id from such an
 * address, so the pattern it takes apart and the one run_search builds must stay alike.
 */
#include "DownSource/ZhaiNan.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

using text_cuts::after_last;
using text_cuts::before;

namespace {

// The name in a link such as .../zuozhe/吴小舟.html; empty when ".html" comes before the last "/".
QString named_by(const QString& link) {
    // In "/zuozhe/abc.html" the last slash is at 7 and the suffix at 11, so mid(8, 3) gives "abc".
    // A link lacking either mark throws, which ends the reading of the result page.
    const int slash = link.lastIndexOf(QLatin1Char('/'));
    const int suffix = link.indexOf(".html");
    if (slash < 0 || suffix < 0)
        throw SourceError(QStringLiteral("无法从地址取得作者：%1").arg(link));
    return suffix > slash ? link.mid(slash + 1, suffix - slash - 1) : QString();
}

} // namespace

const SiteTraits& ZhaiNan::traits() {
    // Built on the first call and shared afterwards. The constructor passes it to the base class
    // before any member of this class exists, which works because the function is static.
    static const SiteTraits traits{
        "ZhaiNan", "宅男小说网", Accept::A, SearchCode::Sent, Reading::None, {}, WholeBook::Gbk,
    };
    return traits;
}

ZhaiNan::ZhaiNan(AdapterSinks sinks) : XQishu(std::move(sinks), traits()) {}

// ---- Reading its pages --------------------------------------------------------------------------------------

SearchHits ZhaiNan::result_hits(const Page& results) const {
    SearchHits hits;
    for (const Node& book : results.all(cls("xsinfo"))) {
        const Node heading = book.first(cls("xsname"));
        SearchHit hit = new_hit();
        hit.book_url = heading.link().href();
        hit.title = heading.text();
        // The author has no text read here: the name is cut from the address of the row's second
        // link.
        hit.author = named_by(book.all(tag("a")).second().href());
        hits.append(hit);
    }
    return hits;
}

std::optional<XQishu::PageLinks> ZhaiNan::page_links(const Page& results) const {
    // A missing pager and a pager without links both give an empty list, and so no page links
    // rather than an error.
    const Node pager = results.first(tag("td").attr("align", "center"));
    const NodeList links = pager ? pager.all(tag("a")) : NodeList();
    if (links.empty())
        return std::nullopt;
    // As /search-4-37.html: the last result page counted from 0, and the search id.
    const QString last_link = links.last().href();
    const int first_dash = last_link.indexOf(QLatin1Char('-'));
    const int last_dash = last_link.lastIndexOf(QLatin1Char('-'));
    if (first_dash < 0 || last_dash <= first_dash || last_link.indexOf(".html", last_dash) < 0)
        throw SourceError(QStringLiteral("无法从分页链接取得页数：%1").arg(last_link));
    // In "/search-4-37.html" the dashes are at 7 and 9, so mid(8, 1) is "4". Counted from 0 that
    // makes 5 pages, and the text between the last dash and ".html" gives the id 37.
    const QString last_page = last_link.mid(first_dash + 1, last_dash - first_dash - 1);
    return PageLinks{number(last_page) + 1, number(before(after_last(last_link, "-"), ".html"))};
}

// ---- Search -------------------------------------------------------------------------------------------------

void ZhaiNan::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                         OperationContext& ctx) {
    set_search_headers(ctx);
    // The commas in the field list are already written as %2C and the name is percent-encoded, so
    // the form is plain ASCII and toLatin1 loses nothing.
    const QString form = "show=title%2Csoftsay%2Csoftwriter&keyboard=" + percent_encode_utf8(name) +
                         "&Submit22=&tbname=download&tempid=1";
    // Addresses count from 0: page 2 of search 37 is /search-1-37.html. The id is 0 when
    // extend_param holds none for this source.
    const QString later_page =
        QStringLiteral("/search-%1-%2.html")
            .arg(QString::number(page - 1), QString::number(extend_param.value(search_code(), 0)));
    const Page results =
        parse(page <= 1 ? post("/e/search/index.php", ctx.headers, form.toLatin1()) : get(later_page, ctx.headers));
    read_results(results, answer);
}

// ---- Newest chapters ----------------------------------------------------------------------------------------

std::optional<QString> ZhaiNan::reading_address(const Page& book_page) const {
    // Books without chapter pages on the reading host link elsewhere.
    const QString reading = book_page.first(cls("downlinks")).all(tag("li")).second().link().href();
    if (!reading.contains(read_url))
        return std::nullopt;
    return reading;
}
