#pragma once

// Reads a novel's text file in whatever encoding it came in: a byte-order mark decides first, then valid UTF-8,
// then the charset detector; Chinese texts that are none of these are GB18030 (which covers GBK and GB2312).

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

namespace kaf {

struct NovelText {
    QString text;
    QString encoding; // the name of the encoding it was read in, for the report line
};

NovelText decode_novel(const QByteArray& bytes);
Result<NovelText> read_novel(const QString& path);

} // namespace kaf
