#pragma once

#include <QString>

#include <stdexcept>

// What kind of request failure a SourceError reports: the source check tells its user which one it was.
enum class SourceFailure { Other, AddressNotSet, Connection, TimeOut, PageNotUnderstood };

// A request or decoding failure inside an adapter operation.
class SourceError : public std::runtime_error {
public:
    explicit SourceError(const QString& what, SourceFailure kind = SourceFailure::Other)
        : std::runtime_error(what.toStdString()), kind_(kind) {}

    SourceFailure kind() const { return kind_; }

private:
    SourceFailure kind_;
};
