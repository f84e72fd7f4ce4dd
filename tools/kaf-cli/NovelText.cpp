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
// A text reads as UTF-8 when it has at least this many well-formed multi-byte characters for each broken sequence.
// GBK text read as UTF-8 has fewer well-formed sequences than broken ones. NUL bytes say nothing here: files are
// padded with them, and UTF-16 is recognised before.
constexpr qint64 UTF8_EVIDENCE_RATIO = 10;
// Text without a byte-order mark is UTF-16 when it has zero bytes inside it and at least this share of its code
// units, read in one byte order, are characters a novel is written in. UTF-8 or GBK read as UTF-16 give a third
// of that.
constexpr double UTF16_READABLE_SHARE = 0.9;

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
        if (write && bytes[i] != 0) { // NUL bytes are padding, never text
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
    return count.broken == 0 || count.multibyte >= UTF8_EVIDENCE_RATIO * count.broken;
}

// Code units of the scripts and punctuation novels are written in: ASCII text and line ends, Latin letters,
// general punctuation, the CJK blocks with their punctuation and kana, compatibility ideographs, full-width forms,
// and surrogates (checked as pairs by the caller).
bool is_novel_unit(char16_t u) {
    return u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0x24F) ||
           (u >= 0x2000 && u <= 0x206F) || (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF);
}

double utf16_readable_share(const QByteArray& bytes, bool little_endian) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 units = bytes.size() / 2;
    qint64 readable = 0;
    for (qint64 i = 0; i < units; ++i) {
        const char16_t u =
            little_endian ? char16_t(p[2 * i] | (p[2 * i + 1] << 8)) : char16_t((p[2 * i] << 8) | p[2 * i + 1]);
        if (QChar::isHighSurrogate(u) && i + 1 < units) {
            const char16_t next = little_endian ? char16_t(p[2 * i + 2] | (p[2 * i + 3] << 8))
                                                : char16_t((p[2 * i + 2] << 8) | p[2 * i + 3]);
            if (QChar::isLowSurrogate(next)) {
                readable += 2;
                ++i;
            }
            continue;
        }
        readable += is_novel_unit(u) ? 1 : 0;
    }
    return units == 0 ? 0.0 : static_cast<double>(readable) / static_cast<double>(units);
}

// UTF-16 without a byte-order mark: zero bytes inside the text (ASCII, line ends, 一 and the ideographic space
// all carry one) and code units that read as a novel in one byte order. NUL padding at the end is no evidence.
std::optional<QByteArray> utf16_by_zero_bytes(const QByteArray& head) {
    int end = head.size();
    while (end > 0 && head.at(end - 1) == '\0')
        --end;
    const QByteArray text = QByteArray::fromRawData(head.constData(), end);
    if (end < 2 || !text.contains('\0'))
        return std::nullopt;
    const double little = utf16_readable_share(text, true);
    const double big = utf16_readable_share(text, false);
    if (std::max(little, big) < UTF16_READABLE_SHARE)
        return std::nullopt;
    return little >= big ? QByteArray("UTF-16LE") : QByteArray("UTF-16BE");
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
    if (const std::optional<QByteArray> utf16 = utf16_by_zero_bytes(head))
        return {*utf16, 0};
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
        QString text = decoded(data, size, at_end);
        text.remove(QChar(0)); // padding, never text
        for (const QChar c : text) {
            if (c.isLetterOrNumber())
                ++readable_;
            else if (c == QChar::ReplacementCharacter || (c.unicode() < 0x20 && !c.isSpace()))
                ++unreadable_;
        }
        return text;
    }

    Decoding decoding(const QByteArray& charset) const {
        return {QString::fromLatin1(charset), count_.broken, readable_, unreadable_};
    }

private:
    QString decoded(const char* data, qint64 size, bool at_end) {
        QString text;
        if (decoder_)
            return decoder_->toUnicode(data, static_cast<int>(size));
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

    std::unique_ptr<QTextDecoder> decoder_; // none for UTF-8, which is read here to count what it replaces
    QByteArray carry_;                      // a UTF-8 sequence cut off at the end of the last piece
    Utf8Count count_;
    qint64 readable_ = 0;
    qint64 unreadable_ = 0;
};

QString read_failure(const QString& path, const QFile& file) {
    return QStringLiteral("无法读取") + path + QStringLiteral("：") + file.errorString();
}

} // namespace

bool Decoding::reads_as_text() const {
    return readable > 0 && unreadable <= readable;
}

NovelText decode_novel(const QByteArray& bytes) {
    Utf8Count count;
    read_utf8(bytes.constData(), bytes.size(), true, count, nullptr);
    const Charset charset = choose_charset(bytes.left(DETECTION_SAMPLE), count);
    PieceDecoder decoder(charset.name);
    QString text = decoder.decode(bytes.constData() + charset.mark_length, bytes.size() - charset.mark_length, true);
    return {std::move(text), decoder.decoding(charset.name)};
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
    return decoder.decoding(charset.name);
}

} // namespace kaf
