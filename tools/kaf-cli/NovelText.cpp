#include "NovelText.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <memory>
#include <optional>
#include <uchardet.h>

namespace kaf {

namespace {

// The detector reads this much; more only costs time.
constexpr int DETECTION_SAMPLE = 256 * 1024;
// A file is read in pieces of this size.
constexpr qint64 READ_PIECE = 1024 * 1024;
// A text reads as UTF-8 when it has at least this many well-formed multi-byte characters for each broken sequence
// or NUL byte. GBK text read as UTF-8 has fewer well-formed sequences than broken ones, and UTF-16 text is full of
// NUL bytes, so both stay far below this.
constexpr qint64 UTF8_EVIDENCE_RATIO = 10;

const QByteArray UTF8 = "UTF-8";
const QByteArray FALLBACK_CHARSET = "GB18030";

// Detector answers that we trust; any other answer (a Latin code page, say) is a misread Chinese text.
const QStringList TRUSTED_ANSWERS = {
    QStringLiteral("UTF-16LE"),  QStringLiteral("UTF-16BE"), QStringLiteral("BIG5"),   QStringLiteral("EUC-TW"),
    QStringLiteral("SHIFT_JIS"), QStringLiteral("EUC-JP"),   QStringLiteral("EUC-KR"), QStringLiteral("UHC"),
};

struct Utf8Count {
    qint64 multibyte = 0; // well-formed sequences of two to four bytes
    qint64 broken = 0;    // ill-formed sequences, each one replacement character
    qint64 nul = 0;
};

// One sequence at the start of p: a well-formed one, or the longest start of one that a broken sequence has (at
// least one byte), which is read as one U+FFFD as Unicode recommends.
struct Utf8Step {
    int length = 1;
    bool valid = false;
    bool cut_off = false; // the bytes end inside a sequence that may go on
};

Utf8Step utf8_step(const uchar* p, qint64 available) {
    const uchar lead = p[0];
    if (lead < 0x80)
        return {1, true, false};
    int trail = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        low = lead == 0xE0 ? 0xA0 : low;   // no overlong forms
        high = lead == 0xED ? 0x9F : high; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high; // nothing above U+10FFFF
    } else {
        return {1, false, false};
    }
    for (int i = 1; i <= trail; ++i) {
        if (i >= available)
            return {i, false, true};
        const uchar byte = p[i];
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
            return {i, false, false};
    }
    return {trail + 1, true, false};
}

char32_t code_point(const uchar* p, int length) {
    static const uchar LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = p[0] & LEAD_BITS[length];
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (p[i] & 0x3F);
    return value;
}

// Reads UTF-8 from data, counting what it finds; with out, appends the text with each broken sequence as U+FFFD.
// A sequence cut off at the end is left unread unless at_end. Returns how many bytes were read.
qint64 read_utf8(const char* data, qint64 size, bool at_end, Utf8Count& count, QString* out) {
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    QChar* write = nullptr;
    const int old_size = out ? out->size() : 0;
    if (out) {
        out->resize(old_size + static_cast<int>(size)); // never more UTF-16 units than bytes
        write = out->data() + old_size;
    }
    qint64 i = 0;
    while (i < size) {
        const Utf8Step step = utf8_step(bytes + i, size - i);
        if (step.cut_off && !at_end)
            break;
        if (step.valid && step.length > 1)
            ++count.multibyte;
        count.broken += step.valid ? 0 : 1;
        count.nul += bytes[i] == 0 ? 1 : 0;
        if (write) {
            const char32_t value =
                step.valid ? code_point(bytes + i, step.length) : char32_t(QChar::ReplacementCharacter);
            if (QChar::requiresSurrogates(value)) {
                *write++ = QChar(QChar::highSurrogate(value));
                *write++ = QChar(QChar::lowSurrogate(value));
            } else {
                *write++ = QChar(static_cast<char16_t>(value));
            }
        }
        i += step.length;
    }
    if (out)
        out->resize(static_cast<int>(write - out->constData()));
    return i;
}

struct Charset {
    QByteArray name;
    int mark_length = 0; // the byte-order mark, skipped
};

std::optional<Charset> charset_by_mark(const QByteArray& head) {
    if (head.startsWith("\xEF\xBB\xBF"))
        return Charset{UTF8, 3};
    if (head.startsWith("\xFF\xFE"))
        return Charset{"UTF-16LE", 2};
    if (head.startsWith("\xFE\xFF"))
        return Charset{"UTF-16BE", 2};
    return std::nullopt;
}

bool reads_as_utf8(const Utf8Count& count) {
    const qint64 suspicious = count.broken + count.nul;
    return suspicious == 0 || count.multibyte >= UTF8_EVIDENCE_RATIO * suspicious;
}

QByteArray detected_charset(const QByteArray& head) {
    uchardet_t detector = uchardet_new();
    QString answer;
    if (uchardet_handle_data(detector, head.constData(), static_cast<size_t>(head.size())) == 0) {
        uchardet_data_end(detector);
        answer = QString::fromLatin1(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    if (TRUSTED_ANSWERS.contains(answer) && QTextCodec::codecForName(answer.toLatin1()))
        return answer.toLatin1();
    return FALLBACK_CHARSET;
}

// head: the first bytes; count: the whole text read as UTF-8.
Charset choose_charset(const QByteArray& head, const Utf8Count& count) {
    if (const std::optional<Charset> marked = charset_by_mark(head))
        return *marked;
    if (reads_as_utf8(count))
        return {UTF8, 0};
    return {detected_charset(head), 0};
}

// Decodes a text in its charset piece by piece; a character may be cut between two pieces.
class PieceDecoder {
public:
    explicit PieceDecoder(const QByteArray& charset) {
        if (charset != UTF8)
            decoder_.reset(QTextCodec::codecForName(charset)->makeDecoder());
    }

    QString decode(const char* data, qint64 size, bool at_end) {
        QString text;
        if (decoder_) {
            text = decoder_->toUnicode(data, static_cast<int>(size));
            return text;
        }
        if (carry_.isEmpty()) {
            const qint64 used = read_utf8(data, size, at_end, count_, &text);
            carry_ = QByteArray(data + used, static_cast<int>(size - used));
            return text;
        }
        const QByteArray joined = carry_ + QByteArray::fromRawData(data, static_cast<int>(size));
        const qint64 used = read_utf8(joined.constData(), joined.size(), at_end, count_, &text);
        carry_ = joined.mid(static_cast<int>(used));
        return text;
    }

    qint64 replaced() const { return count_.broken; }

private:
    std::unique_ptr<QTextDecoder> decoder_; // none for UTF-8, which is read here to count what it replaces
    QByteArray carry_;                      // a UTF-8 sequence cut off at the end of the last piece
    Utf8Count count_;
};

QString read_failure(const QString& path, const QFile& file) {
    return QStringLiteral("无法读取") + path + QStringLiteral("：") + file.errorString();
}

} // namespace

NovelText decode_novel(const QByteArray& bytes) {
    Utf8Count count;
    read_utf8(bytes.constData(), bytes.size(), true, count, nullptr);
    const Charset charset = choose_charset(bytes.left(DETECTION_SAMPLE), count);
    PieceDecoder decoder(charset.name);
    QString text = decoder.decode(bytes.constData() + charset.mark_length, bytes.size() - charset.mark_length, true);
    return {std::move(text), {QString::fromLatin1(charset.name), decoder.replaced()}};
}

Result<Decoding> read_novel(const QString& path, const std::function<void(const QString&)>& take_text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{read_failure(path, file)};

    QByteArray head;
    Utf8Count count;
    QByteArray carry;
    for (bool at_end = false; !at_end;) {
        const QByteArray piece = file.read(READ_PIECE);
        if (file.error() != QFileDevice::NoError)
            return Failure{read_failure(path, file)};
        at_end = piece.isEmpty();
        if (head.size() < DETECTION_SAMPLE)
            head += piece.left(DETECTION_SAMPLE - head.size());
        carry += piece;
        carry.remove(0, static_cast<int>(read_utf8(carry.constData(), carry.size(), at_end, count, nullptr)));
    }

    const Charset charset = choose_charset(head, count);
    if (!file.seek(charset.mark_length))
        return Failure{read_failure(path, file)};
    PieceDecoder decoder(charset.name);
    for (bool at_end = false; !at_end;) {
        const QByteArray piece = file.read(READ_PIECE);
        if (file.error() != QFileDevice::NoError)
            return Failure{read_failure(path, file)};
        at_end = piece.isEmpty();
        const QString text = decoder.decode(piece.constData(), piece.size(), at_end);
        if (!text.isEmpty())
            take_text(text);
    }
    return Decoding{QString::fromLatin1(charset.name), decoder.replaced()};
}

} // namespace kaf
