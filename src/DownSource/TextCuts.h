#pragma once

// Cutting pieces out of a page's text by the words around them, as several sites' pages need. A word that is
// missing is a failure (SourceError) naming it.

#include "com/Result.h"

#include <QString>

namespace text_cuts {

// The text after the first occurrence of word.
QString after(const QString& text, const QString& word);
// The text from `skip` characters after the first start word up to `short_of` characters before the first end
// word (empty when that leaves nothing).
QString between(const QString& text, const QString& start, int skip, const QString& end, int short_of = 0);
// The value, or its failure as a SourceError.
QString checked(const Result<QString>& value);
// The whole number text spells, or a failure.
qint64 whole_number(const QString& text);

} // namespace text_cuts
