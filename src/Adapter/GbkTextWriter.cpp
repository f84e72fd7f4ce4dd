/*
 * Passes a body through UTF-8 and back to GBK: piece puts the bytes held back by the last call
 * before the new ones, and finish, called last, treats a character still incomplete as invalid.
 */
#include "Adapter/GbkTextWriter.h"

#include "Adapter/SourceError.h"

GbkTextWriter::GbkTextWriter() : decoder_("UTF-8", "GBK"), encoder_("GBK", "UTF-8") {}

QByteArray GbkTextWriter::text_from(const QByteArray& bytes, Iconv::OnCutOff on_cut_off) {
    if (!decoder_.ok() || !encoder_.ok())
        throw SourceError(QStringLiteral("没有GBK编码器"));
    Iconv::Output text = decoder_.convert(bytes, Iconv::OnInvalid::Skip, on_cut_off);
    // Replaces the old carry even when empty, so no byte is used twice.
    carry_ = text.rest;
    // Everything decoded from GBK encodes as GBK again.
    return encoder_.convert(text.bytes, Iconv::OnInvalid::Skip).bytes;
}

QByteArray GbkTextWriter::piece(const char* data, qint64 size) {
    return text_from(carry_ + QByteArray(data, static_cast<int>(size)), Iconv::OnCutOff::KeepForNext);
}

QByteArray GbkTextWriter::finish() {
    return text_from(carry_, Iconv::OnCutOff::Invalid);
}
