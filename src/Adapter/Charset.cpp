#include "Adapter/Charset.h"

#include "Util/Iconv.h"

#include <QStringList>

#include <optional>
#include <uchardet/uchardet.h>

namespace {

// Sites label GBK pages "gb2312" and detectors call them "GB18030" or "GB2312"; all of them are read with GB18030,
// the superset, so that characters outside GB2312 survive.
QString decoder_name(const QString& charset) {
    static const QStringList gb_family = {QStringLiteral("gb2312"), QStringLiteral("gbk"),   QStringLiteral("gb18030"),
                                          QStringLiteral("cp936"),  QStringLiteral("x-gbk"), QStringLiteral("euc-cn")};
    for (const QString& name : gb_family) {
        if (same_charset(charset, name)) {
            return QStringLiteral("GB18030");
        }
    }
    return charset.trimmed();
}

// The text in that charset, or nothing when a character does not fit.
std::optional<QByteArray> encode_strictly(const QString& text, const char* charset) {
    Iconv converter(charset, "UTF-8");
    Iconv::Output encoded = converter.convert(text.toUtf8(), Iconv::OnInvalid::Stop);
    if (!converter.ok() || encoded.stopped_at >= 0)
        return std::nullopt;
    return encoded.bytes;
}

QString drop_byte_order_mark(QString text) {
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

// Bytes other than ASCII letters, digits, "_", ".", "-", "~" and "/" as "%XX" with upper-case hex digits.
QString percent_encode_bytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toPercentEncoding(QByteArrayLiteral("/")));
}

} // namespace

QString detect_charset(const QByteArray& bytes) {
    uchardet_t detector = uchardet_new();
    if (detector == nullptr) {
        return {};
    }
    QString name;
    if (uchardet_handle_data(detector, bytes.constData(), static_cast<size_t>(bytes.size())) == 0) {
        uchardet_data_end(detector);
        name = QString::fromLatin1(uchardet_get_charset(detector));
    }
    uchardet_delete(detector);
    return name;
}

Result<QString> decode_with(const QByteArray& bytes, const QString& charset) {
    const QString name = decoder_name(charset);
    if (name.isEmpty()) {
        return Failure{QStringLiteral("没有可用的字符集")};
    }
    Iconv converter("UTF-8", name.toLatin1().constData());
    if (!converter.ok()) {
        return Failure{QStringLiteral("不认识的字符集：%1").arg(charset)};
    }
    // Bytes that do not decode are dropped.
    return drop_byte_order_mark(QString::fromUtf8(converter.convert(bytes, Iconv::OnInvalid::Skip).bytes));
}

Result<QString> decode_detected(const QByteArray& bytes) {
    const QString charset = detect_charset(bytes);
    if (charset.isEmpty()) {
        return Failure{QStringLiteral("无法识别页面的字符集")};
    }
    return decode_with(bytes, charset);
}

bool same_charset(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString percent_encode_utf8(const QString& text) {
    return percent_encode_bytes(text.toUtf8());
}

Result<QString> percent_encode_gb2312(const QString& text) {
    // GB2312 writes the katakana middle dot as A1A4, which GBK gives to "·" and has no other place for: it keeps
    // the bytes it always had.
    QString name = text;
    name.replace(QChar(0x30FB), QChar(0x00B7));
    const std::optional<QByteArray> encoded = encode_strictly(name, "GBK");
    if (!encoded) {
        return Failure{QStringLiteral("“%1”含有GBK以外的字符").arg(text)};
    }
    return percent_encode_bytes(*encoded);
}

Result<QByteArray> encode_gbk(const QString& text) {
    const std::optional<QByteArray> encoded = encode_strictly(text, "GBK");
    if (!encoded) {
        return Failure{QStringLiteral("文字含有GBK以外的字符")};
    }
    return *encoded;
}
