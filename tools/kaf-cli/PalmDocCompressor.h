#pragma once

// The PalmDOC compression of Kindle text records: an LZ77 variant over one record at a time (at most 4096 bytes),
// with copies of 3 to 10 bytes from up to 2047 bytes back, a space merged into the printable character after it,
// and runs of up to 8 bytes that need escaping (bytes 1 to 8 and 0x80 upwards: all of UTF-8's Chinese) behind a
// count byte.

#include <QByteArray>

namespace kaf {

class PalmDocCompressor {
public:
    static QByteArray compress(const char* data, int size);
    static QByteArray compress(const QByteArray& data) { return compress(data.constData(), data.size()); }
    // The inverse, for reading a record back; bytes that end inside a copy or a run are taken as far as they go.
    static QByteArray decompress(const QByteArray& data);
};

} // namespace kaf
