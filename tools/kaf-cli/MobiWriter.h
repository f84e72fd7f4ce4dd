#pragma once

// Writes a novel as a MOBI book (the Kindle format before KF8): one HTML text with a page break after each section,
// a table of contents page at the end whose links are byte positions in the text (filepos), with a volume's
// chapters indented under it, named in the guide; an NCX index of the same two levels; the cover as the first
// image; title, author and language in the EXTH metadata.

#include "ChapterSplitter.h"
#include "EpubWriter.h"
#include "Util/Result.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kaf {

Status write_mobi(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections);

} // namespace kaf
