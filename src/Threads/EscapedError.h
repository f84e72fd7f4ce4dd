#pragma once

#include <QString>

#include <exception>

// The text of an error that escaped an adapter: its what() for a standard exception, else a fixed text.
inline QString escaped_error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return QString::fromStdString(known.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}
