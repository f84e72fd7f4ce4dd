#pragma once

// Reads an EPUB back into the parts a book is written from: title, author, language, cover, and the sections in
// reading order with their place in the table of contents. It reads the books our EpubWriter makes (and simple
// books like them): the package document's metadata, manifest and spine, the NCX table of contents, and the
// headings and paragraphs of each page; a page that goes on from the one before (no entry of its own in the table
// of contents) adds to that page's section, and a paragraph of class "cont" goes on from the one before it.

#include "ChapterSplitter.h"
#include "EpubWriter.h"
#include "Util/Result.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kaf {

struct EpubBook {
    BookInfo info;
    std::optional<CoverImage> cover;
    QVector<Section> sections;
};

Result<EpubBook> read_epub(const QString& path);

} // namespace kaf
