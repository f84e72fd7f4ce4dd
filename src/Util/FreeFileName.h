#pragma once

// Downloads never replace a file an earlier download wrote: a finished file takes the first free name of its kind
// in the download folder, "书名.txt", then "书名 (2).txt", "书名 (3).txt", ...

#include "Util/Result.h"

#include <QString>

// The number-th name of the series: name itself for 1, else the stem, " (", the number, ")" and the suffix
// (from the last "."; a name without one has none).
QString numbered_file_name(const QString& name, int number);

// Moves source into folder under the first free name of name's series and gives the full path it now has. A file
// already there is never replaced, also when another writer takes a name at the same moment.
Result<QString> move_to_free_name(const QString& source, const QString& folder, const QString& name);
