#pragma once

// Writes a novel as an EPUB 3 book that also carries an EPUB 2 table of contents (toc.ncx) for older readers:
// one XHTML page per section (long sections, and long paragraphs, over several pages of bounded size, each made
// only while the zip takes it in), a two-level table of contents with chapters under their volumes, the cover
// when there is one, title, author and language in the metadata. The zip holds "mimetype" first and stored, as
// readers require.

#include "ChapterSplitter.h"
#include "Util/Result.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace kaf {

struct BookInfo {
    QString title;
    QString author; // may be empty
    QString language = QStringLiteral("zh");
};

struct CoverImage {
    QByteArray data;
    QString media_type; // image/jpeg, image/png or image/gif
    QString extension;  // jpg, png or gif
};

// The picture's type from its first bytes, whatever its file is called. Only the types every EPUB reader shows
// are taken; anything else gives nothing.
std::optional<CoverImage> cover_image(const QByteArray& data);

Status write_epub(const QString& path, const BookInfo& book, const std::optional<CoverImage>& cover,
                  const QVector<Section>& sections);

} // namespace kaf
