#pragma once

// Cutting pieces out of a page's text by the words around them, as several sites' pages need. A word that is
// missing is a failure (SourceError) naming it.

#include "Util/Result.h"

#include <QString>

namespace text_cuts {

// The text after the first occurrence of word.
QString after(const QString& text, const QString& word);
// The text after the last occurrence of word.
QString after_last(const QString& text, const QString& word);
// The text before the first occurrence of word.
QString before(const QString& text, const QString& word);
// The text before the last occurrence of word.
QString before_last(const QString& text, const QString& word);
// The text from `skip` characters after the first start word up to `short_of` characters before the first end
// word (empty when that leaves nothing).
QString between(const QString& text, const QString& start, int skip, const QString& end, int short_of = 0);
// The value, or its failure as a SourceError.
QString checked(const Result<QString>& value);
// The whole number text spells (white space around it ignored), or a failure. Sites write page numbers and
// counts with it: a number an int cannot hold is a failure too, never a wrapped value.
int whole_number(const QString& text);
// The directory name just before the link's last "/": "12345" of "/12345/678.html".
QString last_directory_name(const QString& link);

} // namespace text_cuts
