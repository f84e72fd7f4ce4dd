#include "PageLookup.h"

#include "Adapter/SourceError.h"

namespace fuzz {

namespace {

// Every element is read; only the first few are written back, as writing each one is quadratic in the depth.
constexpr int WRITTEN_ELEMENTS = 32;

void read_element(const Node& node, bool write) {
    node.tag_name();
    node.stripped();
    if (node.has_attr(QStringLiteral("href")))
        node.href();
    node.link().exists();
    if (write)
        node.inner_markup();
}

// A missing element is an ordinary answer of a lookup: it must only come as LookupError.
template <typename Read> void tolerate_missing(Read read) {
    try {
        read();
    } catch (const LookupError&) {
    }
}

} // namespace

void look_around(const Page& page) {
    page.root().markup();
    int read = 0;
    for (const Node& node : page.all(Match()))
        read_element(node, read++ < WRITTEN_ELEMENTS);
    tolerate_missing([&] { page.meta(QStringLiteral("og:novel:book_name")); });
    tolerate_missing([&] { page.meta_name(QStringLiteral("keywords")); });
    tolerate_missing([&] { page.first(id(QStringLiteral("list"))).all(tag(QStringLiteral("dd"))).last().href(); });
    tolerate_missing([&] { page.first(tag(QStringLiteral("div")).cls(QStringLiteral("intro"))).text(); });
    tolerate_missing([&] { page.first(cls(QStringLiteral("panel-body panel-chapterlist"))).markup(); });
    tolerate_missing(
        [&] { page.all(tag(QStringLiteral("li"))).second_to_last().link().attr(QStringLiteral("title")); });
    tolerate_missing(
        [&] { page.all(tag(QStringLiteral("tr"))).third().all(tag(QStringLiteral("td"))).second().src(); });
}

} // namespace fuzz
