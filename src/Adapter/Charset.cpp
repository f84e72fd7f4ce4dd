#include "Adapter/Charset.h"

#include <QStringList>

#include <cerrno>
#include <iconv.h>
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

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter {
public:
    Converter(const QByteArray& to, const QByteArray& from) : cd_(iconv_open(to.constData(), from.constData())) {}
    ~Converter() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input. An input byte that starts no valid sequence is dropped when skip_invalid is set (the
    // next byte is tried again), otherwise the conversion fails. A sequence cut off at the end is dropped likewise.
    std::optional<QByteArray> convert(const QByteArray& input, bool skip_invalid) {
        QByteArray output;
        output.resize(qMax(64, input.size() * 4));
        char* in = const_cast<char*>(input.constData());
        size_t in_left = static_cast<size_t>(input.size());
        qsizetype written = 0;
        while (true) {
            char* out = output.data() + written;
            size_t out_left = static_cast<size_t>(output.size() - written);
            const size_t result = iconv(cd_, in_left > 0 ? &in : nullptr, &in_left, &out, &out_left);
            written = output.size() - static_cast<qsizetype>(out_left);
            if (result != static_cast<size_t>(-1)) {
                if (in_left == 0) {
                    break; // input done and the state flushed
                }
                continue;
            }
            if (errno == E2BIG) {
                output.resize(output.size() * 2);
            } else if ((errno == EILSEQ || errno == EINVAL) && skip_invalid && in_left > 0) {
                ++in;
                --in_left;
            } else {
                return std::nullopt;
            }
        }
        output.resize(written);
        return output;
    }

private:
    iconv_t cd_;
};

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
    Converter converter(QByteArrayLiteral("UTF-8"), name.toLatin1());
    if (!converter.ok()) {
        return Failure{QStringLiteral("不认识的字符集：%1").arg(charset)};
    }
    const std::optional<QByteArray> utf8 = converter.convert(bytes, true);
    if (!utf8) {
        return Failure{QStringLiteral("无法按%1解码页面").arg(charset)};
    }
    return drop_byte_order_mark(QString::fromUtf8(*utf8));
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
    Converter converter(QByteArrayLiteral("GB2312"), QByteArrayLiteral("UTF-8"));
    const std::optional<QByteArray> encoded = converter.ok() ? converter.convert(text.toUtf8(), false) : std::nullopt;
    if (!encoded) {
        return Failure{QStringLiteral("“%1”含有GB2312以外的字符").arg(text)};
    }
    return percent_encode_bytes(*encoded);
}

Result<QByteArray> encode_gbk(const QString& text) {
    Converter converter(QByteArrayLiteral("GBK"), QByteArrayLiteral("UTF-8"));
    const std::optional<QByteArray> encoded = converter.ok() ? converter.convert(text.toUtf8(), false) : std::nullopt;
    if (!encoded) {
        return Failure{QStringLiteral("文字含有GBK以外的字符")};
    }
    return *encoded;
}
