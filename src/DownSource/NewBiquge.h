#pragma once

#include "DownSource/Biquge.h"

// T笔趣阁: built like 笔趣阁. It names the status in a meta entry, links a chapter's ends to the book by its full
// address, closes a saved chapter with nothing, and serves the whole book as it is stored.
class NewBiquge : public Biquge {
public:
    explicit NewBiquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;

    QString own_page_status(const Page& book) const override { return OgNovel(book).status(); }
    QString book_status(const Page& book) const override { return OgNovel(book).status(); }
    QString neighbour(const Node& link, const QString& word) const override;
    QString book_id(const QString& book_url) const override;
    void set_file_headers(HeaderSet& headers, const QString& book_url) const override;
};
