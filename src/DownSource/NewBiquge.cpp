#include "DownSource/NewBiquge.h"

namespace {

const QString kBookFolder = QStringLiteral("book/");
const QString kPageEnd = QStringLiteral(".html");

} // namespace

const SiteTraits& NewBiquge::traits() {
    static const SiteTraits traits{
        "NewBiquge",     "T笔趣阁",
        Accept::A,       SearchCode::None,
        Reading::Online, {{id("fmimg"), tag("img")}, CoverReferer::BookPage, CoverHost::Kept, CoverType::JpegOnly},
        WholeBook::Gbk};
    return traits;
}

NewBiquge::NewBiquge(AdapterSinks sinks) : Biquge(std::move(sinks), traits()) {}

QString NewBiquge::own_page_status(const Page& page) const {
    return page.meta(QStringLiteral("og:novel:status"));
}

QString NewBiquge::book_status(const Page& page) const {
    return page.meta(QStringLiteral("og:novel:status"));
}

bool NewBiquge::is_chapter_link(const QString& stripped_text, const QString& href, const QString& word) const {
    // At the ends of the book the link leads back to the book's page, written with the site's full address.
    return stripped_text == word && !href.contains(url);
}

QString NewBiquge::book_id(const QString& book_url) const {
    // Book addresses end in "book/", the id and ".html".
    const int folder = book_url.indexOf(kBookFolder);
    const int start = folder + kBookFolder.size();
    const int end = book_url.size() - kPageEnd.size();
    if (folder < 0 || end <= start)
        throw SourceError(QStringLiteral("无法从地址取得书号：%1").arg(book_url));
    return book_url.mid(start, end - start);
}

void NewBiquge::set_file_headers(HeaderSet& headers, const QString& book_url) const {
    headers.set(QStringLiteral("Referer"), book_url); // "Accept" stays
}

SiteAdapter::SavedChapter NewBiquge::saved_chapter(const Page& page, const TakenChapter& chapter) {
    (void)chapter;
    const QString title = page_title(page);
    return {title, page.first(id(QStringLiteral("content"))).text(), QString(), title};
}
