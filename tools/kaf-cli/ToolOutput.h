#pragma once

#include <QString>

namespace kaf {

// One line on standard output, UTF-8, flushed at once so the program that started us sees it in order.
void say(const QString& line);

} // namespace kaf
