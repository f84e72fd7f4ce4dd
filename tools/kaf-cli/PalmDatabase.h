#pragma once

// The Palm database that holds a Kindle book: a 78-byte header (name, dates, type "BOOK", creator "MOBI"), the
// list of record offsets, and the records one after another.

#include "Util/Result.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace kaf {

class PalmDatabase {
public:
    // Index of the record added.
    int add(QByteArray record);
    int size() const { return static_cast<int>(records_.size()); }
    QByteArray& record(int index) { return records_[static_cast<std::size_t>(index)]; }

    // The whole file. The name is the database's own (31 ASCII characters at most), not the book's title.
    QByteArray bytes(const QString& name) const;
    // Writes the file beside its final name first, so that a failed run leaves no half-written book under it.
    Status write(const QString& path, const QString& name) const;

private:
    std::vector<QByteArray> records_;
};

} // namespace kaf
