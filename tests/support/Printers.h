#pragma once

// How gtest shows texts and records in failure messages: texts in quotes as UTF-8, records field by field. The
// printers live beside the types (global namespace) so gtest finds them for values, lists and optionals alike.

#include "com/Records.h"

#include <QString>

#include <ostream>

void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const SearchHit& hit, std::ostream* out);
void PrintTo(const BookRef& book, std::ostream* out);
void PrintTo(const ChapterEntry& entry, std::ostream* out);
void PrintTo(const BookInfo& info, std::ostream* out);
void PrintTo(const ChapterRef& chapter, std::ostream* out);
void PrintTo(const ChapterPage& page, std::ostream* out);
void PrintTo(const DownloadRecord& record, std::ostream* out);
