#pragma once

// Helpers shared by the fuzz targets: the raw bytes as Qt types, and one input cut into several texts.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QByteArray bytes_of(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// The input as UTF-8 text (invalid sequences become U+FFFD, as a decoder's output might hold them).
inline QString text_of(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// The input's lines, at least `count` of them (missing ones empty), so seeds stay readable text files.
inline QStringList lines_of(const uint8_t* data, size_t size, int count) {
    QStringList lines = text_of(data, size).split(QLatin1Char('\n'));
    while (lines.size() < count)
        lines.append(QString());
    return lines;
}

// Inputs larger than this prove nothing more than smaller ones and only slow the search down.
constexpr size_t LARGEST_INPUT = 256 * 1024;

} // namespace fuzz
