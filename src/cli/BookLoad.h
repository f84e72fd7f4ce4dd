#pragma once

// The book a command names (BOOK_URL with --source) and its information, loaded by the window's book-loading task.

#include "Util/Result.h"
#include "cli/ClientSupport.h"
#include "com/Records.h"

struct BookTarget {
    QString book_url;
    NamedSource source;
};

// The single BOOK_URL and the --source it comes from; the source must be known and have its address.
std::optional<BookTarget> book_target(const QCommandLineParser& parser, const QString& command, Refusal& refusal);

// The book's information (11 fields) or the task's failure message.
Result<BookInfo> load_book(const BookTarget& target);
