/*
 * Holds the shared steps by which a reading site turns parsed markup into chapter lists, reader
 * markup, saved chapters and search ids. The static helpers work from their arguments alone;
 * fragment_links builds on in_fragment_order, and indented_markup on indented. The non-static ones
 * also use the member site's own base address, search code or chapter address, and after_chapter
 * leaves its result in the operation's headers.
 */
#include "SiteFamilies/ReadingSite.h"

#include "Adapter/TextCuts.h"

#include <algorithm>
#include <utility>

ReadingSite::ReadingSite(AdapterSinks sinks, const SiteTraits& traits) : SiteAdapter(std::move(sinks), traits) {}

QString ReadingSite::indented_markup(const Node& content) {
    return indented(content.markup());
}

QString ReadingSite::indented(QString markup) {
    return markup_rules::inner(markup.replace("<p>", "<p>&nbsp;&nbsp;"));
}

QString ReadingSite::cut_after(const QString& text, const QString& word) {
    const int at = text.indexOf(word);
    // Position 0 is a match too; only -1 means missing. With the word "/", "a/b/c" gives "b/c"
    // here, "a" from cut_before and "a/b" from cut_before_last.
    return at >= 0 ? text.mid(at + word.size()) : text;
}

QString ReadingSite::cut_before(const QString& text, const QString& word) {
    const int at = text.indexOf(word);
    return at >= 0 ? text.left(at) : text;
}

QString ReadingSite::cut_before_last(const QString& text, const QString& word) {
    const int at = text.lastIndexOf(word);
    return at >= 0 ? text.left(at) : text;
}

ChapterEntries ReadingSite::chapter_entries(const QList<TakenChapter>& entries) {
    ChapterEntries chapters;
    for (const TakenChapter& entry : entries)
        chapters.append({entry.href, entry.title});
    return chapters;
}

QList<Node> ReadingSite::in_fragment_order(const NodeList& fragments) {
    QList<std::pair<int, Node>> numbered;
    for (const Node& fragment : fragments)
        numbered.append({text_cuts::whole_number(fragment.attr("data-id")), fragment});
    // Comparing the number alone needs the stable sort: with places 2, 1, 2 the two fragments
    // numbered 2 stay in page order after 1.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<Node> ordered;
    for (const auto& [number, fragment] : numbered)
        ordered.append(fragment);
    return ordered;
}

QList<TakenChapter> ReadingSite::fragment_links(const Node& container) {
    QList<TakenChapter> links;
    for (const Node& fragment : in_fragment_order(container.all(tag("div"))))
        links.append(link_entries(fragment.all(tag("a"))));
    return links;
}

QString ReadingSite::joined_fragments(const QList<Node>& fragments, const QString& skipped_when,
                                      const QString& start_tag) {
    QString joined;
    for (const Node& fragment : fragments) {
        const QString markup = fragment.markup();
        // skipped_when must not be empty, since every text contains the empty string and every
        // fragment would be left out.
        if (!markup.contains(skipped_when))
            joined += start_tag + markup.mid(markup.indexOf(QLatin1Char('>')) + 1);
    }
    return joined;
}

QList<Node> ReadingSite::rows_below_heading(const NodeList& rows) {
    QList<Node> below(rows.begin(), rows.end());
    if (!below.isEmpty())
        below.removeFirst();
    return below;
}

SiteAdapter::SavedChapter ReadingSite::saved_from(const Node& heading, const Node& content, const QString& closing,
                                                  const QString& done_name) {
    SavedChapter saved;
    saved.title_line = heading.text();
    saved.text = markup_rules::saved_text(content.inner_markup());
    saved.closing = closing;
    saved.done_name = done_name;
    return saved;
}

QString ReadingSite::full_address(const QString& link) const {
    return link.startsWith(QLatin1Char('/')) ? url + link : link;
}

int ReadingSite::search_id(const ExtendParam& extend_param) const {
    return extend_param.value(search_code(), 0);
}

void ReadingSite::answer_search_id(SearchAnswer& answer, int id) const {
    answer.extras = ExtendParam{{search_code(), id}};
}

QString ReadingSite::status_in_words(const QString& word, const StatusWords& words) {
    for (const auto& [site_word, ours] : words) {
        // The whole word has to match, so "连载中" is not taken for "连载" and comes back unchanged.
        if (word == site_word)
            return ours;
    }
    return word;
}

const ReadingSite::StatusWords& ReadingSite::serial_or_finished() {
    static const StatusWords words = {{"连载", "连载中"}, {"完结", "已完结"}};
    return words;
}

void ReadingSite::after_chapter(const TakenChapter& chapter, OperationContext& ctx) {
    ctx.headers.set("Referer", chapter_address(chapter));
}
