#pragma once

// Writes a zip archive front to back, as an EPUB is packed: each entry whole (its local header with CRC and sizes,
// then its bytes, stored or raw-deflated with one reused libdeflate compressor), and the central directory at the
// end, with the ZIP64 end records when there are more entries than the plain end record can count. The archive is
// written beside its final name and takes that name only when finished, so a failed run leaves no half-written
// book under it.

#include "Util/Result.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

struct libdeflate_compressor;

namespace kaf {

class ZipWriter {
public:
    // level: the deflate level, 1 (fastest) to 12 (smallest).
    ZipWriter(const QString& path, int level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    Status open();
    Status add(const QByteArray& name, const QByteArray& data, bool deflate);
    Status finish();

private:
    Status write(const QByteArray& bytes);
    Status failure() const;

    QSaveFile file_;
    libdeflate_compressor* compressor_ = nullptr;
    QByteArray packed_; // the compressor's output, kept between entries
    QByteArray central_;
    quint64 entries_ = 0;
    quint64 offset_ = 0;
    quint16 dos_time_ = 0;
    quint16 dos_date_ = 0;
};

} // namespace kaf
