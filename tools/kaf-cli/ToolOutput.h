#pragma once

#include <QString>

namespace kaf {

// The line that tells the caller the book is written.
inline const QString SUCCESS_LINE = QStringLiteral("转换完成");

// One line on standard output, UTF-8, flushed at once so the program that started us sees it in order. A line that
// merely contains the success words (a file name or title can) goes to standard error instead, so that only the
// verdict can read as success to the caller.
void say(const QString& line);

// The verdict: the book is written.
void say_success();

} // namespace kaf
