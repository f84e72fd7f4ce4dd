#pragma once

#include <QByteArray>
#include <QtGlobal>

// Turns the whole-book body into file bytes: as received, or re-encoded. Pieces arrive in order.
class BodyWriter {
public:
    virtual ~BodyWriter() = default;
    virtual QByteArray piece(const char* data, qint64 size) = 0;
    virtual QByteArray finish() { return {}; }
};
