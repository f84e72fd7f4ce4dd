#pragma once

#include "Adapter/SiteAdapter.h"

#include <QList>
#include <QPair>

// The online-reading family: sites that serve their books chapter by chapter and no whole-book file. What the family
// shares beyond the adapter base is here; each member states only where it differs.
//
// Family points the base already keeps: a chapter answered with another status than 200 is reported and the
// newest-chapters download goes on with the next one (AfterBadStatus::NextChapter), the pause follows every chapter,
// the newest chapters come from one list page (`newest`), and a member with a search code logs its search with the
// search ids and returns its map.
class ReadingSite : public SiteAdapter {
public:
    // ---- Cuts -----------------------------------------------------------------------------------------------------
    // What follows the first word, or precedes the first (or last) word; unlike the text cuts of the adapter base,
    // a missing word cuts nothing.
    static QString cut_after(const QString& text, const QString& word);
    static QString cut_before(const QString& text, const QString& word);
    static QString cut_before_last(const QString& text, const QString& word);

protected:
    ReadingSite(AdapterSinks sinks, const SiteTraits& traits);

    // ---- Reader markup and saved text ---------------------------------------------------------------------------
    // The reading window indents paragraphs: every "<p>" of the element's markup made "<p>&nbsp;&nbsp;", then the
    // inner markup.
    static QString indented_markup(const Node& content);
    // The same on markup already taken from the page.
    static QString indented(QString markup);

    // ---- Chapter lists ------------------------------------------------------------------------------------------
    // Book information lists the same entries as chapter entries.
    static ChapterEntries chapter_entries(const QList<TakenChapter>& entries);
    // The newest chapters are each asked for from the one before: the Referer becomes the chapter just written.
    void after_chapter(const TakenChapter& chapter, OperationContext& ctx) override;

    // ---- Shuffled fragments ---------------------------------------------------------------------------------------
    // Some sites shuffle a chapter list or a chapter's text into fragments, each carrying its place as a whole number
    // in its data-id. The fragments in the order of their numbers (compared as numbers, so 10 comes after 9; equal
    // numbers keep their page order). The fragments themselves are ordered, not looked up again by number in the
    // whole page: another element with the same data-id elsewhere must not stand in for one. A fragment without a
    // whole-number data-id is a failure.
    static QList<Node> in_fragment_order(const NodeList& fragments);
    // The links of a chapter list so shuffled: the div fragments of container in order, each one's links in order.
    static QList<TakenChapter> fragment_links(const Node& container);
    // A text so shuffled, joined: each fragment's markup with its start tag (as written, data-id and all) made
    // start_tag; a fragment whose markup holds the site's own name (skipped_when) is left out.
    static QString joined_fragments(const QList<Node>& fragments, const QString& skipped_when,
                                    const QString& start_tag);

    // ---- Result tables ------------------------------------------------------------------------------------------
    // The rows of a result table below its heading row (the first).
    static QList<Node> rows_below_heading(const NodeList& rows);

    // ---- Saved text -----------------------------------------------------------------------------------------------
    // A chapter as most members save it: the heading's text (as written) on the title line, the content's inner
    // markup through the saved-text conversion, then the closing text; named by done_name.
    static SavedChapter saved_from(const Node& heading, const Node& content, const QString& closing,
                                   const QString& done_name);

    // ---- Addresses ------------------------------------------------------------------------------------------------
    // A link as a page gives it: a site path gets the base address put before it, a full address stays.
    QString full_address(const QString& link) const;

    // ---- Search ids -----------------------------------------------------------------------------------------------
    // The search id of a later page: the member's own key in the map, 0 when it is missing.
    int search_id(const ExtendParam& extend_param) const;
    // The first search answers the id the site assigned (0 without a page link or hit) under the member's key.
    void answer_search_id(SearchAnswer& answer, int id) const;

    // ---- Values normalised ----------------------------------------------------------------------------------------
    // The site's status word in the program's words: the first pair whose first text equals it gives its second;
    // any other word stays.
    using StatusWords = QList<QPair<QString, QString>>;
    static QString status_in_words(const QString& word, const StatusWords& words);
    // "连载" → "连载中", "完结" → "已完结": the words most members use.
    static const StatusWords& serial_or_finished();
};
