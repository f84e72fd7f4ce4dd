#pragma once

// Pictures a site sends (covers, pictures in a chapter) decoded with bounds: the header is read first and a picture
// of more than MAX_PICTURE_PIXELS is refused before any pixel is decoded; the rest is decoded straight to the size it
// is shown at (never larger than it is), so a small file that declares a huge picture costs neither memory nor time.
// Decoding takes time: callers run it off the window thread and hand the window the small image.

#include "Util/Result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

constexpr qint64 MAX_PICTURE_PIXELS = 16 * 1000 * 1000;

// The picture in bytes, scaled to fit within shown (keeping its proportions), or why it cannot be shown.
Result<QImage> decode_picture(const QByteArray& bytes, const QSize& shown);
