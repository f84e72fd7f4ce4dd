#pragma once

// An index of a Kindle book (the table of contents, and in KF8 the skeleton and fragment tables): a header record
// that describes the tags (TAGX) and the index records that follow, the index records with the entries (a key, a
// control byte saying which tags are present, the tags' values as variable-width numbers), and the CNCX records
// holding the texts that entries point to.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <map>
#include <vector>

namespace kaf {

struct IndexTag {
    quint8 number = 0;
    quint8 values_per_entry = 1;
    quint8 mask = 0; // its bits in the one control byte
};

struct IndexEntry {
    QByteArray key;
    std::map<quint8, QVector<quint32>> values; // by tag number; a tag without values is left out
};

class KindleIndex {
public:
    explicit KindleIndex(std::vector<IndexTag> tags) : tags_(std::move(tags)) {}

    // The CNCX offset of a text, stored once however often it is asked for.
    quint32 text_offset(const QString& text);
    void add(IndexEntry entry) { entries_.push_back(std::move(entry)); }

    // The header record, the index records and the CNCX records, in the order the book holds them.
    std::vector<QByteArray> records() const;

private:
    QByteArray entry_bytes(const IndexEntry& entry) const;
    QByteArray tagx() const;

    std::vector<IndexTag> tags_;
    std::vector<IndexEntry> entries_;
    std::vector<QByteArray> cncx_;
    std::map<QString, quint32> cncx_offsets_;
};

} // namespace kaf
