// The PalmDOC compression of our Kindle books: every record comes back whole, and damaged records decompress
// without reading or writing out of bounds.
#include "FuzzInput.h"

#include "PalmDocCompressor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const QByteArray input = fuzz::bytes_of(data, size);
    kaf::PalmDocCompressor::decompress(input);
    for (int start = 0; start < input.size(); start += 4096) {
        const QByteArray record = input.mid(start, 4096);
        if (kaf::PalmDocCompressor::decompress(kaf::PalmDocCompressor::compress(record)) != record)
            std::abort();
    }
    return 0;
}
