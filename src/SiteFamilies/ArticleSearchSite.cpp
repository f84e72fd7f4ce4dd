#include "SiteFamilies/ArticleSearchSite.h"

#include "Adapter/Charset.h"
#include "Adapter/TextCuts.h"

using text_cuts::checked;
using text_cuts::whole_number;

ArticleSearchSite::ArticleSearchSite(AdapterSinks sinks, const SiteTraits& traits)
    : SiteAdapter(std::move(sinks), traits) {}

void ArticleSearchSite::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                                   OperationContext& ctx) {
    const Fetched fetched = request_results(checked(percent_encode_gb2312(name)), page, ctx);
    read_search_page(parse(fetched), name, fetched.final_url, answer);
}

void ArticleSearchSite::read_search_page(const Page& results, const QString& name, const QString& address,
                                         SearchAnswer& answer) const {
    if (results.meta_name("keywords").contains(name)) {
        add_hit(answer, own_page_hit(results, address));
        answer.last = 1;
        return;
    }
    try {
        read_result_rows(results, answer);
    } catch (const LookupError&) {
        // Sent on to a book's own page that does not name the book searched for: the site has no book of that name
        // and answered with the one book it found for it. That is no hits, not a page the adapter failed to read.
        if (!address.startsWith(search_address()))
            return;
        throw;
    }
    if (answer.hits().isEmpty())
        return;
    // A page without page links fails here, after its rows were read: they are kept, with last 1.
    answer.last = whole_number(results.first(id("pagelink")).all(tag("a")).last().text());
}

Page ArticleSearchSite::open_book_page(const QString& book_url, OperationContext& ctx) {
    ctx.headers.set("Referer", search_address());
    Page page = parse(get(book_url, ctx.headers));
    ctx.cover = get_img(ctx.headers, book_url, page);
    return page;
}

Page ArticleSearchSite::open_chapter_page(const QString& link, OperationContext& ctx) {
    ctx.headers.set("Referer", url + link.left(link.lastIndexOf('/') + 1));
    return parse(get(url + link, ctx.headers));
}

HttpRequest ArticleSearchSite::text_export(const QString& book_id, const HeaderSet& headers) const {
    HttpRequest file;
    file.url = url + "/modules/article/txtarticle.php?id=" + book_id;
    file.headers = headers;
    return file;
}

QString ArticleSearchSite::checked_id(const QString& id, const QString& book_url) {
    if (id.isEmpty())
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return id;
}
