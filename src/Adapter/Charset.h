#pragma once

// Turning site bytes into text and names into request forms.

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

// The charset a detector names for these bytes (e.g. "UTF-8", "GB18030", "WINDOWS-1254"), or empty for none.
QString detect_charset(const QByteArray& bytes);

// Decodes with the named charset; bytes that do not decode are dropped. GB2312 and GBK are read with GB18030 so
// characters outside GB2312 survive. Unknown charset names are a failure.
Result<QString> decode_with(const QByteArray& bytes, const QString& charset);

// Decodes with the detected charset; no charset named is a failure.
Result<QString> decode_detected(const QByteArray& bytes);

// Compares charset names the way sites and detectors spell them: case-insensitive.
bool same_charset(const QString& a, const QString& b);

// The name percent-encoded in UTF-8 (for "{}" placeholders in paths and forms).
QString percent_encode_utf8(const QString& text);

// The name for a site that asks for GB2312, every byte other than ASCII letters, digits, "_", ".", "-", "~" and "/"
// written as "%" and two upper-case hex digits. Such sites read requests as GBK, so the name is encoded with the
// GBK table: the same bytes for every GB2312 character, and "·", "—" and the characters GB2312 lacks can be sent
// too ("―" goes out as A844, not as the A1AA a GBK site reads as "—"). A character outside GBK is a failure.
Result<QString> percent_encode_gb2312(const QString& text);

// Text encoded as GBK; a character GBK lacks is a failure.
Result<QByteArray> encode_gbk(const QString& text);
