#pragma once

// quillora-cli: the program's search, book information, downloads and source check from a shell, on the same core
// the window uses (the search fan-out, the loading and download tasks, the converter, the download history and the
// settings file in the current folder). Results go to standard output, progress and messages to standard error.

#include <QStringList>
#include <QTextStream>

// Where the client writes.
struct ClientIo {
    QTextStream& out;             // results: tables, JSON lines, a download's success message
    QTextStream& err;             // page counts, progress, failures
    bool err_is_terminal = false; // progress as a bar redrawn in place; else as plain lines
};

// Exit statuses.
namespace exit_status {
constexpr int ok = 0;
constexpr int failed = 1; // the command ran and did not succeed: no hits, a failed download, a source not working
constexpr int usage = 2;  // the command line was refused before anything was asked
} // namespace exit_status

// Runs one command line, without the program's name ("search 星河 --json"). Needs a QCoreApplication and an open
// settings store; blocks until the command has ended and answers its exit status.
int run_client(const QStringList& arguments, ClientIo& io);
