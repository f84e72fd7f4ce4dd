#include "DownSource/ZhaiNan.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

const SiteTraits& ZhaiNan::traits() {
    static const SiteTraits traits{"ZhaiNan",     "宅男小说网", Accept::A,     SearchCode::Sent,
                                   Reading::None, {},           WholeBook::Gbk};
    return traits;
}

ZhaiNan::ZhaiNan(AdapterSinks sinks) : XQishu(std::move(sinks), traits()) {}

void ZhaiNan::run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                         OperationContext& ctx) {
    set_search_headers(ctx);
    const Fetched fetched =
        page <= 1
            ? post(QStringLiteral("/e/search/index.php"), ctx.headers,
                   QStringLiteral("show=title%2Csoftsay%2Csoftwriter&keyboard=%1&Submit22=&tbname=download&tempid=1")
                       .arg(percent_encode_utf8(name))
                       .toLatin1())
            : get(QStringLiteral("%1/search-%2-%3.html")
                      .arg(url, QString::number(page - 1), QString::number(extend_param.value(search_code(), 0))),
                  ctx.headers);
    const Page results = parse(fetched);

    for (const Node& book : results.all(cls(QStringLiteral("xsinfo")))) {
        const Node heading = book.first(cls(QStringLiteral("xsname")));
        // The author is named by the address of the second link, as .../zuozhe/吴小舟.html.
        const QString author_link = book.all(tag(QStringLiteral("a"))).second().href();
        const int slash = author_link.lastIndexOf(QLatin1Char('/'));
        const int suffix = author_link.indexOf(QStringLiteral(".html"));
        if (slash < 0 || suffix < 0)
            throw SourceError(QStringLiteral("无法从地址取得作者：%1").arg(author_link));
        SearchHit hit;
        hit.book_url = heading.link().href();
        hit.source = class_name();
        hit.title = heading.text();
        hit.author = suffix > slash ? author_link.mid(slash + 1, suffix - slash - 1) : QString();
        add_hit(answer, hit);
    }
    if (!answer.has_hits() || answer.hits().isEmpty())
        return;

    // The last page link, as /search-4-37.html, names the last result page (counted from 0) and the search id.
    const Node pager =
        results.first(Match().tag(QStringLiteral("td")).attr(QStringLiteral("align"), QStringLiteral("center")));
    const NodeList links = pager ? pager.all(tag(QStringLiteral("a"))) : NodeList();
    if (links.empty())
        return;
    const QString last_link = links.last().href();
    const int first_dash = last_link.indexOf(QLatin1Char('-'));
    const int last_dash = last_link.lastIndexOf(QLatin1Char('-'));
    const int suffix = last_link.indexOf(QStringLiteral(".html"), last_dash);
    if (first_dash < 0 || last_dash <= first_dash || suffix < 0)
        throw SourceError(QStringLiteral("无法从分页链接取得页数：%1").arg(last_link));
    answer.last = number(last_link.mid(first_dash + 1, last_dash - first_dash - 1)) + 1;
    (*answer.extras)[search_code()] = number(last_link.mid(last_dash + 1, suffix - last_dash - 1));
}

std::optional<QString> ZhaiNan::reading_address(const Page& book_page) const {
    const QString reading = book_page.first(cls(QStringLiteral("downlinks")))
                                .all(tag(QStringLiteral("li")))
                                .second()
                                .first(tag(QStringLiteral("a")))
                                .href();
    if (!reading.contains(read_url))
        return std::nullopt;
    return reading;
}

QString ZhaiNan::file_referer(const BookRef& values) const {
    (void)values;
    return url;
}
