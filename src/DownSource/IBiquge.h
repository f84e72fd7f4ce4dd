#pragma once

#include "Adapter/SiteAdapter.h"

// I笔趣阁: chapters span several pages, joined when read and written page by page when saved; the newest chapters
// are taken from the book page's first chapter block and written in the order they were taken. The whole book is a
// GBK text file on a download host of its own, asked for without reading any page first. The site shows no cover.
class IBiquge : public SiteAdapter {
public:
    explicit IBiquge(AdapterSinks sinks = {});
    // The site's row in the table of sources.
    static const SiteTraits& traits();

protected:
    void run_search(const QString& name, int page, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override;
    BookAnswer run_read_online(const BookRef& values, OperationContext& ctx) override;
    ChapterPage run_read_content(const ChapterRef& values, OperationContext& ctx) override;
    ChapterSelection select_newest(const BookRef& values, int chapter, OperationContext& ctx) override;
    bool download_chapter(const TakenChapter& chapter, ChapterFileWriter& file, OperationContext& ctx) override;
    SavedChapter saved_chapter(const Page& page, const TakenChapter& chapter) override;
    bool writes_newest_first() const override { return true; }
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override;
};
