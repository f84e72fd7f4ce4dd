#pragma once

// azw3 and mobi are made from the finished EPUB by calibre's ebook-convert, when it is installed.

#include "Util/Result.h"

#include <QString>

namespace kaf {

// The full path of ebook-convert, or empty when calibre is not installed.
QString ebook_convert_program();

// Converts source to target (the target's suffix names the format). Fails with a clear text when ebook-convert is
// missing or reports an error.
Status convert_with_calibre(const QString& source, const QString& target);

} // namespace kaf
