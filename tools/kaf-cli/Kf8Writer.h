#pragma once

// Writes a novel as a KF8 book (azw3): one XHTML file per section (more for a long one, cut between paragraphs, and
// inside a paragraph only when it is longer than a file), each stored as a skeleton (the page without its body's
// content) and fragments of the body's content of about 8 KiB (a longer paragraph cut in its text), found again
// through the skeleton and fragment indexes; one style sheet, the second flow, that every file links to; a contents
// page at the end, named in the guide; an NCX index with chapters under their volumes, and each text record's
// trailing byte sequences; the cover as the first resource; title, author and language in the EXTH metadata.

#include "ChapterSplitter.h"
#include "EpubWriter.h"
#include "Util/Result.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kaf {

Status write_azw3(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections);

} // namespace kaf
