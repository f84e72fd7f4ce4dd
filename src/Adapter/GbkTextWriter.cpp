#include "Adapter/GbkTextWriter.h"

#include <cerrno>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Runs one conversion over bytes. Invalid input is skipped a byte at a time; an incomplete sequence at the end is
// handed back through rest (or dropped when rest is null).
QByteArray convert(iconv_t cd, const QByteArray& bytes, QByteArray* rest) {
    QByteArray output(qMax(64, bytes.size() * 2), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t in_left = static_cast<size_t>(bytes.size());
    qsizetype written = 0;
    while (in_left > 0) {
        char* out = output.data() + written;
        size_t out_left = static_cast<size_t>(output.size() - written);
        const size_t result = iconv(cd, &in, &in_left, &out, &out_left);
        written = output.size() - static_cast<qsizetype>(out_left);
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            output.resize(output.size() * 2);
        } else if (errno == EINVAL && rest) {
            *rest = QByteArray(in, static_cast<int>(in_left));
            break;
        } else {
            ++in; // not GBK (or cut off at the very end): dropped
            --in_left;
        }
    }
    output.resize(written);
    return output;
}

} // namespace

GbkTextWriter::GbkTextWriter() : decoder_(iconv_open("UTF-8", "GBK")), encoder_(iconv_open("GBK", "UTF-8")) {}

GbkTextWriter::~GbkTextWriter() {
    if (decoder_ != kNoConverter)
        iconv_close(decoder_);
    if (encoder_ != kNoConverter)
        iconv_close(encoder_);
}

QByteArray GbkTextWriter::decode(const QByteArray& bytes, bool last) {
    if (decoder_ == kNoConverter)
        throw SourceError(QStringLiteral("没有GBK解码器"));
    carry_.clear();
    return convert(decoder_, bytes, last ? nullptr : &carry_);
}

QByteArray GbkTextWriter::encode(const QByteArray& utf8) {
    if (encoder_ == kNoConverter)
        throw SourceError(QStringLiteral("没有GBK编码器"));
    return convert(encoder_, utf8, nullptr);
}

QByteArray GbkTextWriter::piece(const char* data, qint64 size) {
    return encode(decode(carry_ + QByteArray(data, static_cast<int>(size)), false));
}

QByteArray GbkTextWriter::finish() {
    return encode(decode(carry_, true));
}
