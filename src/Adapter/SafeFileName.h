#pragma once

#include <QString>

// A title made safe as part of a file name: path separators, the characters file systems reserve (\ / : * ? " < >
// |) and control characters become "_", so the file always lands directly in the chosen folder.
QString safe_file_name(const QString& title);

// "{folder}/{safe title}最新{N}章.txt": the newest-chapters file.
QString latest_file_path(const QString& folder, const QString& title, int chapter);
// "{folder}/{safe title}.txt": the whole-book file.
QString whole_book_file_path(const QString& folder, const QString& title);
