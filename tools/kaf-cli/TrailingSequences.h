#pragma once

// The trailing byte sequences (TBS) of a Kindle book's text records: for each record, which entries of the NCX
// index start, end, span or lie within it, written after the record's compressed text so that a reading device can
// move by chapter and place the reading position without reading the index. The entries that touch a record are
// arranged in strands (a top entry with its first child and so on down, or a run of siblings), each strand's levels
// are written as sequences (an index relative to the parent or to the strand before, with flags for a run's length
// and for an entry that spans the record), and the sequences are closed by their own size, counted backwards.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace kaf {

// One NCX entry as the index holds it: its number, where its text starts, how long it runs (up to the next entry of
// its own level or above), its depth and its parent's number (-1 for none).
struct TocSpan {
    int index = 0;
    quint32 start = 0;
    quint32 length = 0;
    int depth = 0;
    int parent = -1;
};

// The trailing entry of each text record, given the uncompressed length of each record.
std::vector<QByteArray> trailing_sequences(const std::vector<TocSpan>& entries,
                                           const std::vector<quint32>& record_lengths);

} // namespace kaf
