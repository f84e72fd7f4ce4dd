/*
 * Converts between bytes and QString through iconv and reports input that does not fit the named
 * encoding as a failure, with no replacement characters put in. Both directions normalise the
 * encoding name, handle byte-order marks themselves and then pass through run_iconv with UTF-8 as
 * the form in between. Where iconv stops, the offset is used to name the offending byte or
 * character in the message.
 */
#include "ConvertFile/StrictCodec.h"

#include "Util/Iconv.h"

#include <QVector>

namespace {

const QByteArray UTF16_LE_BOM("\xFF\xFE", 2);
const QByteArray UTF16_BE_BOM("\xFE\xFF", 2);
const QByteArray UTF8_BOM("\xEF\xBB\xBF", 3);

// Lets spellings such as " UTF_8 " and "utf-8" compare equal in the tests below.
QString normalised(const QString& encoding) {
    return encoding.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

bool is_utf8(const QString& name) {
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}
bool is_utf16(const QString& name) {
    return name == QLatin1String("utf-16") || name == QLatin1String("utf16");
}

// The iconv name of an encoding that needs no byte-order handling of its own.
QByteArray iconv_name(const QString& name, bool reading) {
    if (is_utf8(name))
        return "UTF-8";
    // Reading widens gb2312 to GBK, its superset, so text labelled too narrowly still decodes.
    // Writing keeps the name asked for, so characters outside it are refused.
    if (reading && (name == QLatin1String("gb2312") || name == QLatin1String("gbk")))
        return "GBK";
    return name.toUpper().toLatin1();
}

Result<Iconv::Output> run_iconv(const QByteArray& input, const QByteArray& from, const QByteArray& to,
                                const QString& encoding) {
    // Iconv takes the target encoding first, the reverse of this function's order. The encoding
    // parameter is the caller's spelling and only goes into the message.
    Iconv converter(to.constData(), from.constData());
    if (!converter.ok())
        return Failure{QStringLiteral("不支持的编码：") + encoding};
    return converter.convert(input, Iconv::OnInvalid::Stop);
}

Result<QString> decode_with(const QByteArray& bytes, const QByteArray& from, const QString& encoding) {
    Result<Iconv::Output> converted = run_iconv(bytes, from, "UTF-8", encoding);
    if (!converted)
        return Failure{converted.error()};
    if (converted->stopped_at >= 0) {
        // Input that ends inside a character, such as a UTF-8 file ending in E4 BD, gets its own
        // message, as no single byte is wrong.
        if (converted->incomplete)
            return Failure{QStringLiteral("无法按%1解码：文件结尾的字节序列不完整").arg(encoding)};
        const auto byte = static_cast<unsigned char>(bytes.at(static_cast<int>(converted->stopped_at)));
        return Failure{QStringLiteral("无法按%1解码：位置%2的字节0x%3无效")
                           .arg(encoding)
                           .arg(converted->stopped_at)
                           .arg(byte, 2, 16, QLatin1Char('0'))};
    }
    return QString::fromUtf8(converted->bytes);
}

// The UTF-8 sequence that starts at offset, as one character for a message.
QString character_at(const QByteArray& utf8, qsizetype offset) {
    const auto lead = static_cast<unsigned char>(utf8.at(static_cast<int>(offset)));
    // The lead byte gives the length: 0x41 is 1 byte, 0xC3 is 2, 0xE4 is 3 and 0xF0 is 4.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return QString::fromUtf8(utf8.mid(static_cast<int>(offset), length));
}

Result<QByteArray> encode_with(const QString& text, const QByteArray& to, const QString& encoding) {
    const QByteArray utf8 = text.toUtf8();
    Result<Iconv::Output> converted = run_iconv(utf8, "UTF-8", to, encoding);
    if (!converted)
        return Failure{converted.error()};
    if (converted->stopped_at >= 0) {
        const QString character = character_at(utf8, converted->stopped_at);
        // toUcs4 joins a surrogate pair into one code point, so the message shows U+1f600 and not
        // two halves. Shorter codes are padded to four digits, as in U+00e9.
        return Failure{QStringLiteral("无法按%1编码字符“%2”（U+%3）")
                           .arg(encoding, character)
                           .arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0'))};
    }
    return converted->bytes;
}

} // namespace

Result<QString> strict_decode(const QByteArray& bytes, const QString& encoding) {
    const QString name = normalised(encoding);
    if (is_utf16(name)) {
        if (bytes.startsWith(UTF16_BE_BOM))
            return decode_with(bytes.mid(2), "UTF-16BE", encoding);
        // Without a mark the bytes are taken as little-endian.
        return decode_with(bytes.startsWith(UTF16_LE_BOM) ? bytes.mid(2) : bytes, "UTF-16LE", encoding);
    }
    // The mark is cut off before conversion, so a position in an error message counts from the
    // byte after it.
    if (is_utf8(name) && bytes.startsWith(UTF8_BOM))
        return decode_with(bytes.mid(3), "UTF-8", encoding);
    return decode_with(bytes, iconv_name(name, true), encoding);
}

Result<QByteArray> strict_encode(const QString& text, const QString& encoding) {
    const QString name = normalised(encoding);
    if (is_utf16(name)) {
        Result<QByteArray> body = encode_with(text, "UTF-16LE", encoding);
        if (!body)
            return body;
        // The UTF-16LE conversion writes no mark of its own, so it is put in front here: "A"
        // becomes FF FE 41 00. UTF-8 output gets none.
        return UTF16_LE_BOM + body.value();
    }
    return encode_with(text, iconv_name(name, false), encoding);
}
