#pragma once

// Strict text codecs for re-encoding downloads: a byte that is not valid in the source encoding, or a character
// that the target encoding cannot hold, is a failure and never a silent replacement.
//
// Encoding names are the ones the download tasks use ("utf-8", "utf-16", "gbk", and whatever charset a site
// declared, as "GB2312" or "big5"), case and "-"/"_" insensitive:
// - "utf-16" reads a byte-order mark when there is one (little-endian without it) and writes one, then
//   little-endian;
// - "utf-8" drops a leading byte-order mark;
// - "gb2312" is read as GBK, its superset, as browsers do (sites that declare gb2312 serve GBK characters).

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

Result<QString> strict_decode(const QByteArray& bytes, const QString& encoding);
Result<QByteArray> strict_encode(const QString& text, const QString& encoding);
