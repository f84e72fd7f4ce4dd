#pragma once

// Reads a novel's text file in whatever encoding it came in. A byte-order mark decides first; then what the text
// itself is: UTF-16 when its zero bytes and code units say so, UTF-8 when nearly all of it reads as UTF-8 (a few broken
// sequences in a UTF-8 novel are replaced by U+FFFD and counted, not taken for another charset), otherwise the charset
// detector; Chinese texts that are none of these are GB18030 (which covers GBK and GB2312). NUL bytes (padding) are
// dropped from the text.

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kaf {

struct Decoding {
    QString encoding;      // the name of the encoding it was read in, for the report line
    qint64 replaced = 0;   // broken UTF-8 sequences, each read as U+FFFD
    qint64 readable = 0;   // letters and digits of the text
    qint64 unreadable = 0; // U+FFFD and control characters

    // Some letter or digit, and no more unreadable characters than readable ones: a file of NUL bytes or of
    // garbage is no novel, whatever charset reads it.
    bool reads_as_text() const;
};

struct NovelText {
    QString text;
    Decoding decoding;
};

// The whole text of a buffer.
NovelText decode_novel(const QByteArray& bytes);

// The text of a file, handed to take_text piece by piece (a line may be cut between two pieces), so that neither
// the file's bytes nor its whole text are held at once. The file is read twice: to choose the charset, and to
// decode it.
Result<Decoding> read_novel(const QString& path, const std::function<void(const QString&)>& take_text);

} // namespace kaf
