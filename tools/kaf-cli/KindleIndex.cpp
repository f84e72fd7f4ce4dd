/*
 * Gathers entries and the texts they point to, then turns them into the records of one index. A
 * text goes in first, since the offset text_offset returns becomes a value of the entry added
 * afterwards. records() packs the entries into blocks in the order they were added, without
 * sorting, and makes the header record last, as it needs each block's last key and entry count.
 * The constructor's tag list rules both the TAGX table and the order of values in an entry, so the
 * two agree.
 */
#include "KindleIndex.h"

#include "BinaryBuffer.h"

namespace kaf {

namespace {

constexpr int HEADER_BYTES = 192;
constexpr quint32 NO_VALUE = 0xFFFFFFFF;
constexpr quint32 UTF8 = 65001;
// Records stay well below the database's 64 KiB record limit, as the reading programs expect.
constexpr int INDEX_RECORD_LIMIT = 0x10000 - HEADER_BYTES - 1048;
// Below 0x10000, so that an offset within a record fits the low 16 bits of what text_offset
// returns.
constexpr int CNCX_RECORD_LIMIT = 0x10000 - 1024;
constexpr int MAX_TEXT_BYTES = 500;

int lowest_bit(quint8 mask) {
    int shift = 0;
    // The test for zero ends the loop for an empty mask; a mask of 12 gives 2.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The 192 bytes that open every index record; the header record fills in more of them afterwards.
QByteArray record_header(quint32 type, quint32 idxt_offset, quint32 count) {
    QByteArray out("INDX", 4);
    put_u32(out, HEADER_BYTES);
    put_u32(out, 0);
    put_u32(out, type);
    put_u32(out, 0);
    put_u32(out, idxt_offset);
    put_u32(out, count);
    put_u32(out, NO_VALUE);
    put_u32(out, NO_VALUE);
    out.append(QByteArray(HEADER_BYTES - out.size(), '\0'));
    return out;
}

// The IDXT block: where each entry starts in its record.
QByteArray idxt(const std::vector<quint16>& starts) {
    QByteArray out("IDXT", 4);
    for (const quint16 start : starts)
        put_u16(out, start);
    pad_to_four(out);
    return out;
}

// One index record in the making; its starts already count the record header.
struct IndexBlock {
    QByteArray entries;
    std::vector<quint16> starts;
    QByteArray last_key;
};

} // namespace

quint32 KindleIndex::text_offset(const QString& text) {
    // Looked up by the full text, before any shortening.
    const auto known = cncx_offsets_.find(text);
    if (known != cncx_offsets_.end())
        return known->second;
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > MAX_TEXT_BYTES) {
        bytes.truncate(MAX_TEXT_BYTES);
        // With three-byte characters, 500 bytes end two bytes into the 167th: the loop drops its
        // second byte, the test after it the lead byte, and 498 remain.
        while (!bytes.isEmpty() && (static_cast<quint8>(bytes.back()) & 0xC0) == 0x80)
            bytes.chop(1); // a character cut in two
        if (!bytes.isEmpty() && static_cast<quint8>(bytes.back()) >= 0xC0)
            bytes.chop(1);
    }
    QByteArray item;
    put_varint(item, static_cast<quint32>(bytes.size()));
    item.append(bytes);
    // An item is kept whole in one record, so a new record begins when it would not fit.
    if (cncx_.empty() || cncx_.back().size() + item.size() > CNCX_RECORD_LIMIT)
        cncx_.emplace_back();
    // Record number above bit 16, position below, taken before the item is appended: position 10
    // of the second record gives 65546.
    const auto offset = static_cast<quint32>(((cncx_.size() - 1) << 16) | cncx_.back().size());
    cncx_.back().append(item);
    cncx_offsets_.emplace(text, offset);
    return offset;
}

QByteArray KindleIndex::tagx() const {
    QByteArray out("TAGX", 4);
    // Twelve bytes of head and four for each tag and for the closing row: two tags make 24.
    put_u32(out, static_cast<quint32>(12 + 4 * (tags_.size() + 1)));
    put_u32(out, 1); // one control byte
    for (const IndexTag& tag : tags_) {
        put_u8(out, tag.number);
        put_u8(out, tag.values_per_entry);
        put_u8(out, tag.mask);
        put_u8(out, 0);
    }
    out.append("\0\0\0\1", 4); // the end of the control byte's tags
    return out;
}

QByteArray KindleIndex::entry_bytes(const IndexEntry& entry) const {
    QByteArray out;
    put_u8(out, static_cast<quint32>(entry.key.size()));
    out.append(entry.key);
    quint8 control = 0;
    QByteArray values;
    // In the order of the tag list, not the map's order by number, because a reader takes the
    // values as TAGX lists them.
    for (const IndexTag& tag : tags_) {
        const auto found = entry.values.find(tag.number);
        if (found == entry.values.end() || found->second.isEmpty())
            continue;
        const int groups = found->second.size() / tag.values_per_entry;
        // The count of groups goes into the tag's bits: four values at two per entry under mask 12
        // are 2 groups, shifted by 2 to give 8. The count has to fit the mask, as higher bits are
        // cut off.
        control |= static_cast<quint8>((groups << lowest_bit(tag.mask)) & tag.mask);
        for (const quint32 value : found->second)
            put_varint(values, value);
    }
    put_u8(out, control);
    out.append(values);
    return out;
}

std::vector<QByteArray> KindleIndex::records() const {
    std::vector<IndexBlock> blocks(1);
    for (const IndexEntry& entry : entries_) {
        const QByteArray bytes = entry_bytes(entry);
        IndexBlock* block = &blocks.back();
        // The offset table as it will be with this entry: its four-byte name and two bytes a
        // start.
        const int idxt_bytes = 4 + 2 * static_cast<int>(block->starts.size() + 1);
        // An empty block takes its entry whatever the size, so no block is left empty before
        // another.
        if (!block->starts.empty() && block->entries.size() + idxt_bytes + bytes.size() > INDEX_RECORD_LIMIT) {
            blocks.emplace_back();
            block = &blocks.back();
        }
        block->starts.push_back(static_cast<quint16>(HEADER_BYTES + block->entries.size()));
        block->entries.append(bytes);
        block->last_key = entry.key;
    }

    std::vector<QByteArray> records;
    records.emplace_back(); // the header record, made below
    QByteArray geometry;
    std::vector<quint16> geometry_starts;
    const QByteArray tag_table = tagx();
    for (IndexBlock& block : blocks) {
        // Padded before the offset table's position is worked out from the size; the entries'
        // starts do not move.
        pad_to_four(block.entries);
        const auto count = static_cast<quint32>(block.starts.size());
        records.push_back(record_header(1, static_cast<quint32>(HEADER_BYTES + block.entries.size()), count) +
                          block.entries + idxt(block.starts));
        // Counted from the start of the header record, where this list follows the tag table.
        geometry_starts.push_back(static_cast<quint16>(HEADER_BYTES + tag_table.size() + geometry.size()));
        put_u8(geometry, static_cast<quint32>(block.last_key.size()));
        geometry.append(block.last_key);
        put_u16(geometry, count);
    }
    pad_to_four(geometry);

    QByteArray header = record_header(0, 0, static_cast<quint32>(blocks.size()));
    set_u32(header, 16, 2);
    // Replaces the zero passed to record_header, as the position is known only once the list is
    // complete.
    set_u32(header, 20, static_cast<quint32>(HEADER_BYTES + tag_table.size() + geometry.size()));
    set_u32(header, 28, UTF8);
    set_u32(header, 32, NO_VALUE);
    set_u32(header, 36, static_cast<quint32>(entries_.size()));
    set_u32(header, 40, 0);
    set_u32(header, 44, 0);
    set_u32(header, 52, static_cast<quint32>(cncx_.size()));
    // Where TAGX starts: right after the fixed header.
    set_u32(header, 180, HEADER_BYTES);
    records.front() = header + tag_table + geometry + idxt(geometry_starts);
    for (QByteArray cncx : cncx_) {
        pad_to_four(cncx);
        records.push_back(cncx);
    }
    return records;
}

} // namespace kaf
