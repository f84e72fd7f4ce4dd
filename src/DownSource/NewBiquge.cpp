#include "DownSource/NewBiquge.h"

#include "Adapter/TextCuts.h"

using markup_rules::strip;
using text_cuts::after;

const SiteTraits& NewBiquge::traits() {
    static const SiteTraits traits{
        "NewBiquge",     "T笔趣阁",
        Accept::A,       SearchCode::None,
        Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept, CoverType::JpegOnly},
        WholeBook::Gbk};
    return traits;
}

NewBiquge::NewBiquge(AdapterSinks sinks) : Biquge(std::move(sinks), traits()) {}

QString NewBiquge::neighbour(const Node& link, const QString& word) const {
    // At the ends of the book the link leads back to the book's page, written with the site's full address.
    const QString href = link.href();
    return strip(link.text()) == word && !href.contains(url) ? strip(href) : QString();
}

SiteAdapter::SavedChapter NewBiquge::saved_chapter(const Page& page, const TakenChapter&) {
    SavedChapter saved;
    saved.title_line = page_title(page);
    saved.text = page.first(id("content")).text();
    saved.done_name = saved.title_line;
    return saved;
}

QString NewBiquge::book_id(const QString& book_url) const {
    // Book addresses end in "book/", the id and ".html".
    const QString rest = after(book_url, "book/");
    const int id_length = rest.size() - 5; // without ".html"
    return checked_id(id_length > 0 ? rest.left(id_length) : QString(), book_url);
}

void NewBiquge::set_file_headers(HeaderSet& headers, const QString& book_url) const {
    headers.set("Referer", book_url); // "Accept" stays
}
