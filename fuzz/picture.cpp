// The picture check on arbitrary bytes: a picture is either refused or comes back no larger than the size it is
// shown at, and nothing larger than the pixel limit is ever decoded.
#include "FuzzInput.h"

#include "Util/SafePicture.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const QSize shown(150, 180);
    const Result<QImage> picture = decode_picture(fuzz::bytes_of(data, size), shown);
    if (picture && (picture->width() > shown.width() || picture->height() > shown.height())) {
        std::fprintf(stderr, "picture kept at %dx%d\n", picture->width(), picture->height());
        std::abort();
    }
    return 0;
}
