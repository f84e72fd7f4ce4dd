#pragma once

#include <QString>

#include <cstdio>
#include <functional>

// The program's log: one line per event on standard output, UTF-8, flushed at once so a pipe sees it.
void log_line(const QString& text);

// Tests observe the log through this hook (called under the log's lock, after the line is written).
using LogObserver = std::function<void(const QString&)>;
void set_log_observer(LogObserver observer);

// Where the lines go: standard output unless a program whose standard output carries its results (the command-line
// client) sends them to standard error, or nowhere (nullptr). The observer sees every line either way.
void set_log_target(std::FILE* target);
