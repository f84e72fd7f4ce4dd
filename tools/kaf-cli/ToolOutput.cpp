/*
 * Each line goes out as a single UTF-8 write with its newline, then a flush; say picks the stream
 * by content, say_success always uses standard output.
 */
#include "ToolOutput.h"

#include <cstdio>

namespace kaf {

namespace {
void write_line(const QString& line, std::FILE* stream) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void say(const QString& line) {
    write_line(line, line.contains(SUCCESS_LINE) ? stderr : stdout);
}

void say_success() {
    write_line(SUCCESS_LINE, stdout);
}

} // namespace kaf
