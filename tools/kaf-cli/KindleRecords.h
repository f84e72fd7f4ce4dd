#pragma once

// The records that MOBI and KF8 books share: the book's first record (PalmDOC header, MOBI header, EXTH metadata,
// full title), the compressed text records, and the FLIS, FCIS and end records; and the table-of-contents order
// both writers use.

#include "ChapterSplitter.h"
#include "EpubWriter.h"
#include "TrailingSequences.h"

#include <QByteArray>
#include <QStringView>
#include <QVector>

#include <vector>

namespace kaf {

// The "none" of every record number and index in these headers.
constexpr quint32 NO_RECORD = 0xFFFFFFFF;
// Uncompressed bytes of text in each text record but the last.
constexpr int TEXT_RECORD_BYTES = 4096;

struct BookHeader {
    int version = 6; // 6: MOBI, 8: KF8
    quint32 text_length = 0;
    quint32 text_records = 0;
    quint32 first_non_text = NO_RECORD;
    quint32 first_image = NO_RECORD;
    quint32 images = 0;
    quint32 last_content = 0;
    quint32 ncx_index = NO_RECORD;
    quint32 fragment_index = NO_RECORD; // KF8
    quint32 skeleton_index = NO_RECORD; // KF8
    quint32 guide_index = NO_RECORD;    // KF8
    quint32 fdst_index = NO_RECORD;     // KF8
    quint32 fdst_count = 0;             // KF8
    quint32 flis = NO_RECORD;
    quint32 fcis = NO_RECORD;
};

QByteArray book_header_record(const BookHeader& header, const BookInfo& book);

// The text cut into records of TEXT_RECORD_BYTES, each compressed. A UTF-8 character cut by a record's end is
// completed after the compressed bytes, followed by a byte that counts the completing bytes; then the record's
// trailing byte sequences, when given (one per record).
std::vector<QByteArray> text_records(const QByteArray& text, const std::vector<QByteArray>& trailing = {});
// The uncompressed length of each text record.
std::vector<quint32> text_record_lengths(quint32 text_length);

QByteArray flis_record();
QByteArray fcis_record(quint32 text_length);
QByteArray end_record();

// One entry of the table of contents as the books' NCX index holds it: entries of depth 0 in reading order first,
// then those of depth 1, so that a volume's chapters are one run of entries.
struct TocNode {
    int section = 0;
    int depth = 0;
    int parent = -1;
    int first_child = -1;
    int last_child = -1;
};
std::vector<TocNode> toc_nodes(const QVector<Section>& sections);

// The NCX entries as spans of the text: each from its section's start (section_starts, by section) to the start of
// the next entry of its own level or above, or to text_end; a volume thus covers its chapters.
std::vector<TocSpan> toc_spans(const std::vector<TocNode>& nodes, const std::vector<quint32>& section_starts,
                               quint32 text_end);

} // namespace kaf
