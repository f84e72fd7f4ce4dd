#pragma once

// Big-endian numbers and the variable-width integers that Kindle books are written in.

#include <QByteArray>
#include <QtGlobal>

namespace kaf {

inline void put_u8(QByteArray& out, quint32 value) {
    out.append(static_cast<char>(value & 0xFF));
}

inline void put_u16(QByteArray& out, quint32 value) {
    put_u8(out, value >> 8);
    put_u8(out, value);
}

inline void put_u32(QByteArray& out, quint32 value) {
    put_u16(out, value >> 16);
    put_u16(out, value);
}

inline void set_u32(QByteArray& out, int offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

inline quint32 get_u32(const QByteArray& in, int offset) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(in[offset + i]);
    return value;
}

inline quint32 get_u16(const QByteArray& in, int offset) {
    return (static_cast<quint32>(static_cast<quint8>(in[offset])) << 8) | static_cast<quint8>(in[offset + 1]);
}

// Seven bits a byte, most significant first; the last byte carries the high bit (the index tables' numbers).
inline void put_varint(QByteArray& out, quint32 value) {
    char groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    groups[0] = static_cast<char>(groups[0] | 0x80);
    while (count > 0)
        out.append(groups[--count]);
}

// Closes a trailing entry of a text record with its whole size (the data and these bytes), seven bits a byte,
// most significant first, the first byte carrying the high bit: readers take it from the record's end backwards.
inline void put_trailing_size(QByteArray& data) {
    for (int size_bytes = 1;; ++size_bytes) {
        quint32 size = static_cast<quint32>(data.size() + size_bytes);
        char groups[5];
        int count = 0;
        do {
            groups[count++] = static_cast<char>(size & 0x7F);
            size >>= 7;
        } while (size != 0);
        if (count != size_bytes)
            continue;
        groups[count - 1] = static_cast<char>(groups[count - 1] | 0x80);
        while (count > 0)
            data.append(groups[--count]);
        return;
    }
}

// Zero bytes up to the next multiple of four.
inline void pad_to_four(QByteArray& out) {
    while (out.size() % 4 != 0)
        out.append('\0');
}

} // namespace kaf
