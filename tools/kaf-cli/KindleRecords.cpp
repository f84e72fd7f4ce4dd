/*
 * Makes the contents of a book's records and works out its table of contents. Sections become a
 * two-level tree in toc_nodes, and toc_spans gives each node its stretch of text. The text is cut
 * at fixed byte positions, which text_record_lengths and text_records must share, so that the
 * trailing data made for a record lands on that record. The header record holds the numbers of
 * other records, so it can be made only when their places are settled.
 */
#include "KindleRecords.h"

#include "BinaryBuffer.h"
#include "PalmDocCompressor.h"

#include <QRandomGenerator>

namespace kaf {

namespace {

constexpr quint16 PALMDOC_COMPRESSION = 2;
constexpr quint32 MOBI_BOOK = 2;
constexpr quint32 UTF8 = 65001;
constexpr quint32 EXTH_PRESENT = 0x50;
// Two trailing entries follow each text record's compressed text: the bytes completing a cut character, then the
// trailing byte sequences of the table of contents.
constexpr quint32 EXTRA_DATA_FLAGS = 0b11;

enum ExthType : quint32 {
    AUTHOR = 100,
    KF8_RESOURCES = 125,
    COVER_OFFSET = 201,
    THUMB_OFFSET = 202,
    HAS_FAKE_COVER = 203,
    DOCUMENT_TYPE = 501,
    TITLE = 503,
    LANGUAGE = 524,
};

// The stored length includes the eight bytes of type and length, so "EBOK" is written with 12.
void add_exth(QByteArray& records, int& count, quint32 type, const QByteArray& data) {
    put_u32(records, type);
    put_u32(records, static_cast<quint32>(data.size() + 8));
    records.append(data);
    ++count;
}

QByteArray number(quint32 value) {
    QByteArray out;
    put_u32(out, value);
    return out;
}

QByteArray exth(const BookHeader& header, const BookInfo& book) {
    QByteArray records;
    int count = 0;
    // An empty author is left out, while title and language are written even when empty.
    if (!book.author.isEmpty())
        add_exth(records, count, AUTHOR, book.author.toUtf8());
    add_exth(records, count, TITLE, book.title.toUtf8());
    add_exth(records, count, LANGUAGE, book.language.toUtf8());
    add_exth(records, count, DOCUMENT_TYPE, "EBOK");
    if (header.images > 0) {
        // Counted from the first image record, so 0 means the cover has to be the first resource.
        add_exth(records, count, COVER_OFFSET, number(0));
        add_exth(records, count, THUMB_OFFSET, number(0));
        add_exth(records, count, HAS_FAKE_COVER, number(0));
    }
    if (header.version == 8)
        add_exth(records, count, KF8_RESOURCES, number(header.images));
    QByteArray out("EXTH", 4);
    // Twelve bytes for name, length and count; the padding added below is not part of this length.
    put_u32(out, static_cast<quint32>(records.size() + 12));
    put_u32(out, static_cast<quint32>(count));
    out.append(records);
    pad_to_four(out);
    return out;
}

// The MOBI language code: the Windows language number, sublanguage above bit 10.
quint32 language_code(const QString& language) {
    // Only the part before the first hyphen counts, so "zh-TW" and "zh" give the same code; other
    // languages than the two below give 0.
    const QString main = language.section(QLatin1Char('-'), 0, 0).toLower();
    if (main == QLatin1String("zh"))
        return 0x04;
    if (main == QLatin1String("en"))
        return 0x09;
    return 0;
}

// Bytes 0x10 on of the first record: the MOBI header, 232 bytes for MOBI and 264 for KF8.
QByteArray mobi_header(const BookHeader& header, const BookInfo& book, quint32 title_offset, quint32 title_length) {
    const bool kf8 = header.version == 8;
    QByteArray out("MOBI", 4);
    put_u32(out, kf8 ? 264 : 232);
    put_u32(out, MOBI_BOOK);
    put_u32(out, UTF8);
    // Drawn anew on each call, so the same book written twice differs in these bytes.
    put_u32(out, QRandomGenerator::global()->generate()); // unique id
    put_u32(out, static_cast<quint32>(header.version));
    for (int i = 0; i < 10; ++i)
        put_u32(out, NO_RECORD); // orthographic, inflection, index names and keys, extra indexes
    put_u32(out, header.first_non_text);
    put_u32(out, title_offset);
    put_u32(out, title_length);
    put_u32(out, language_code(book.language));
    put_u32(out, 0); // dictionary input language
    put_u32(out, 0); // dictionary output language
    put_u32(out, static_cast<quint32>(header.version));
    put_u32(out, header.first_image);
    out.append(QByteArray(16, '\0')); // no Huffman records
    put_u32(out, EXTH_PRESENT);
    out.append(QByteArray(32, '\0'));
    put_u32(out, NO_RECORD);
    put_u32(out, NO_RECORD); // no DRM
    out.append(QByteArray(12, '\0'));
    out.append(QByteArray(8, '\0'));
    // Both branches write eight bytes, which keeps the fields after them in the same place for
    // either version.
    if (kf8) {
        put_u32(out, header.fdst_index);
        put_u32(out, header.fdst_count);
    } else {
        put_u16(out, 1); // first content record
        put_u16(out, header.last_content);
        put_u32(out, 1);
    }
    put_u32(out, header.fcis);
    put_u32(out, 1);
    put_u32(out, header.flis);
    put_u32(out, 1);
    out.append(QByteArray(8, '\0'));
    put_u32(out, NO_RECORD); // no sources record
    put_u32(out, 0);
    put_u32(out, NO_RECORD);
    put_u32(out, NO_RECORD);
    put_u32(out, EXTRA_DATA_FLAGS);
    put_u32(out, header.ncx_index);
    // Eight more fields of four bytes, the difference between 232 and 264.
    if (kf8) {
        put_u32(out, header.fragment_index);
        put_u32(out, header.skeleton_index);
        put_u32(out, NO_RECORD); // no DATP record
        put_u32(out, header.guide_index);
        put_u32(out, NO_RECORD);
        put_u32(out, 0);
        put_u32(out, NO_RECORD);
        put_u32(out, 0);
    }
    return out;
}

} // namespace

QByteArray book_header_record(const BookHeader& header, const BookInfo& book) {
    QByteArray out;
    put_u16(out, PALMDOC_COMPRESSION);
    put_u16(out, 0);
    put_u32(out, header.text_length);
    put_u16(out, header.text_records);
    put_u16(out, TEXT_RECORD_BYTES);
    put_u16(out, 0); // not encrypted
    put_u16(out, 0);
    // Made before the MOBI header, which needs the title's position and so the size of this padded
    // block.
    const QByteArray metadata = exth(header, book);
    const QByteArray title = book.title.toUtf8();
    const int header_bytes = header.version == 8 ? 264 : 232;
    // Counted from the record's start: the 16 bytes above, the MOBI header, then the metadata.
    const auto title_offset = static_cast<quint32>(16 + header_bytes + metadata.size());
    out.append(mobi_header(header, book, title_offset, static_cast<quint32>(title.size())));
    out.append(metadata);
    out.append(title);
    // Zero bytes after the title, not counted in its length.
    out.append(QByteArray(2, '\0'));
    pad_to_four(out);
    return out;
}

// The uncompressed length of each text record: all full but perhaps the last, and none for an
// empty text.
std::vector<quint32> text_record_lengths(quint32 text_length) {
    std::vector<quint32> lengths;
    for (quint32 start = 0; start < text_length; start += TEXT_RECORD_BYTES)
        lengths.push_back(std::min<quint32>(TEXT_RECORD_BYTES, text_length - start));
    return lengths;
}

std::vector<QByteArray> text_records(const QByteArray& text, const std::vector<QByteArray>& trailing) {
    std::vector<QByteArray> records;
    records.reserve(static_cast<std::size_t>(text.size() / TEXT_RECORD_BYTES + 1));
    for (int start = 0; start < text.size(); start += TEXT_RECORD_BYTES) {
        const int end = std::min(start + TEXT_RECORD_BYTES, text.size());
        // Each record is compressed by itself, from its own slice of the text.
        QByteArray record = PalmDocCompressor::compress(text.constData() + start, end - start);
        int completing = 0;
        // Counts the continuation bytes beyond the cut, at most three as a UTF-8 character has up
        // to four bytes. If a three-byte character has one byte before the cut, the two others are
        // added here uncompressed. The next record still begins at the cut and holds them again,
        // so text positions stay multiples of the record size.
        while (completing < 3 && end + completing < text.size() &&
               (static_cast<quint8>(text[end + completing]) & 0xC0) == 0x80)
            ++completing;
        record.append(text.constData() + end, completing);
        // Written even when it is 0, because the header's flags announce this entry for the text
        // records.
        put_u8(record, static_cast<quint32>(completing));
        // The record is not in the list yet, so the list's size is its own number.
        if (records.size() < trailing.size())
            record.append(trailing[records.size()]);
        records.push_back(std::move(record));
    }
    return records;
}

QByteArray flis_record() {
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    return QByteArray(
        "FLIS\0\0\0\x08\0\x41\0\0\0\0\0\0\xff\xff\xff\xff\0\x01\0\x03\0\0\0\x03\0\0\0\x01\xff\xff\xff\xff", 36);
}

QByteArray fcis_record(quint32 text_length) {
    QByteArray out("FCIS\0\0\0\x14\0\0\0\x10\0\0\0\x01\0\0\0\0", 20);
    put_u32(out, text_length);
    out.append("\0\0\0\0\0\0\0\x20\0\0\0\x08\0\x01\0\x01\0\0\0\0", 20);
    return out;
}

QByteArray end_record() {
    return QByteArray("\xe9\x8e\r\n", 4);
}

// Puts all top-level nodes first, then all chapters in text order, so that a parent's children lie
// side by side and two numbers describe them. For volume A, two chapters, volume B and one
// chapter, the nodes are A, B and the three chapters: A has children 2 to 3, B has 4 to 4.
std::vector<TocNode> toc_nodes(const QVector<Section>& sections) {
    // The top-level entry each section hangs under, or -1 for a top-level entry itself.
    std::vector<int> parent_section(static_cast<std::size_t>(sections.size()), -1);
    int last_top = -1;
    for (int i = 0; i < sections.size(); ++i) {
        // A section marked as in a volume but with no top-level entry before it becomes one
        // itself.
        if (sections[i].in_volume && last_top >= 0)
            parent_section[static_cast<std::size_t>(i)] = last_top;
        else
            last_top = i;
    }
    std::vector<TocNode> nodes;
    std::vector<int> node_of_section(static_cast<std::size_t>(sections.size()), -1);
    for (int depth = 0; depth < 2; ++depth) {
        for (int i = 0; i < sections.size(); ++i) {
            const int parent = parent_section[static_cast<std::size_t>(i)];
            if ((parent >= 0) != (depth == 1))
                continue;
            // The parent's node number is known by now, as the pass for depth 0 has placed all
            // parents.
            TocNode node{i, depth, parent >= 0 ? node_of_section[static_cast<std::size_t>(parent)] : -1, -1, -1};
            const int index = static_cast<int>(nodes.size());
            node_of_section[static_cast<std::size_t>(i)] = index;
            if (node.parent >= 0) {
                // This reference must not be used after the push_back below, which may move the
                // nodes.
                TocNode& up = nodes[static_cast<std::size_t>(node.parent)];
                if (up.first_child < 0)
                    up.first_child = index;
                up.last_child = index;
            }
            nodes.push_back(node);
        }
    }
    return nodes;
}

// A top-level entry reaches to the next top-level one, a chapter to the next entry of either
// depth. With A at 0, its chapters at 100 and 200, and B at 300, A is 300 long and each chapter
// 100. The starts must not decrease, or the unsigned lengths would wrap round. The result is in
// the order of the nodes, not of the text.
std::vector<TocSpan> toc_spans(const std::vector<TocNode>& nodes, const std::vector<quint32>& section_starts,
                               quint32 text_end) {
    std::vector<int> node_of_section(section_starts.size(), -1);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        node_of_section[static_cast<std::size_t>(nodes[i].section)] = static_cast<int>(i);
    std::vector<TocSpan> spans(nodes.size());
    // The start of the next entry at depth 0, and at depth 0 or 1, going backwards through the text.
    quint32 next_start[2] = {text_end, text_end};
    for (std::size_t s = section_starts.size(); s-- > 0;) {
        const int n = node_of_section[s];
        // A section without a node ends no span, so its text counts towards the entry before it.
        if (n < 0)
            continue;
        const TocNode& node = nodes[static_cast<std::size_t>(n)];
        const int depth = std::min(node.depth, 1);
        spans[static_cast<std::size_t>(n)] = {n, section_starts[s], next_start[depth] - section_starts[s], node.depth,
                                              node.parent};
        // A top-level start closes spans of both depths, a chapter's start only those of chapters.
        for (int d = depth; d < 2; ++d)
            next_start[d] = section_starts[s];
    }
    return spans;
}

} // namespace kaf
