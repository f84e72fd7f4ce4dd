#pragma once

#include <QString>

#include <stdexcept>

// A request or decoding failure inside an adapter operation.
class SourceError : public std::runtime_error {
public:
    explicit SourceError(const QString& what) : std::runtime_error(what.toStdString()) {}
};
