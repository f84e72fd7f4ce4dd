// The pieces our kaf-cli and kindlegen build Kindle books from: PalmDOC compression, the text records with their
// trailing bytes, the Palm database's record list, the index records and the order of the table of contents. The
// books themselves are read back by calibre in KafCli_test.

#include "BinaryBuffer.h"
#include "Kf8Writer.h"
#include "KindleIndex.h"
#include "KindleRecords.h"
#include "MobiWriter.h"
#include "PalmDatabase.h"
#include "PalmDocCompressor.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <set>

namespace {

using kaf::PalmDocCompressor;

// Gives exactly `size` bytes, so the last copy of `piece` may be cut short, even inside a
// character. `piece` must hold at least one byte, as the loop ends only once `out` has grown to
// `size`.
QByteArray repeated(const QByteArray& piece, int size) {
    QByteArray out;
    while (out.size() < size)
        out += piece;
    return out.left(size);
}

// The fixed seed gives the same bytes on every run, so a failing case can be repeated.
// `bounded(256)` leaves out 256 itself, which keeps each value within one byte.
QByteArray random_bytes(int size) {
    QRandomGenerator random(17);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random.bounded(256));
    return out;
}

TEST(KindlePalmDoc, EncodesEachKindOfByteAsTheFormatSays) {
    // Each row is checked in both directions. The copy "80 1B" holds distance 3 and length 6 as 3
    // * 8 + (6 - 3) = 0x1B, under the high bit that marks a copy. The merged space is the letter
    // with its high bit set: 'b' is 0x62 and becomes 0xE2. Three Chinese characters make nine
    // bytes, so they need a run of eight and a run of one.
    const struct {
        const char* what;
        QByteArray input;
        QByteArray encoded;
    } cases[] = {
        {"plain text stays", "Hello.", "Hello."},
        {"a space merges into the letter after it", "a b", "a\xE2"},
        {"a space before a digit stays", "a 1", "a 1"},
        {"a repeat becomes a copy of distance 3 and length 6", "abcabcabc", QByteArray("abc\x80\x1B", 5)},
        {"bytes 1 to 8 are escaped", QByteArray("\x01", 1), QByteArray("\x01\x01", 2)},
        {"an open run takes the bytes after it", QByteArray("\x01x", 2), QByteArray("\x02\x01x", 3)},
        {"a Chinese character is a run of three", "中", QByteArray("\x03\xE4\xB8\xAD", 4)},
        {"runs hold eight bytes at most", "中文字", QByteArray("\x08\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x01\x97", 11)},
        {"zero is a literal", QByteArray("\0a", 2), QByteArray("\0a", 2)},
    };
    for (const auto& c : cases) {
        // Hex keeps a failure readable, since many of these bytes don't print.
        EXPECT_EQ(PalmDocCompressor::compress(c.input).toHex(' '), c.encoded.toHex(' ')) << c.what;
        EXPECT_EQ(PalmDocCompressor::decompress(c.encoded), c.input) << c.what;
    }
}

TEST(KindlePalmDoc, EveryRecordComesBackWhole) {
    const QByteArray chinese = QStringLiteral("　　少年走出家门，风从山那边吹来。“走吧，别回头。”他说。\n").toUtf8();
    const struct {
        const char* what;
        QByteArray input;
        // Set where the packed form must come out below half the input's size. The other rows only
        // have to stay under the worst-case bound.
        bool shrinks;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"one byte", "x", false},
        {"Chinese prose", repeated(chinese, 4096), true},
        {"English prose", repeated("The quick brown fox jumps over the lazy dog. ", 4096), true},
        {"one byte repeated", QByteArray(4096, 'a'), true},
        {"every byte value", repeated(random_bytes(256), 4096), true},
        {"random bytes", random_bytes(4096), false},
        {"spaces before every kind of byte", repeated(QByteArray(" \x01 \x7F \x80 @ ?  \xFF"), 4096), false},
    };
    for (const auto& c : cases) {
        const QByteArray packed = PalmDocCompressor::compress(c.input);
        EXPECT_EQ(PalmDocCompressor::decompress(packed), c.input) << c.what;
        if (c.shrinks) {
            EXPECT_LT(packed.size(), c.input.size() / 2) << c.what;
        }
        // The worst case is a text made of runs alone, with one count byte for each eight bytes
        // and one more for a last, partly filled run: 4096 bytes may grow to 4609, and an empty
        // input is allowed one byte.
        EXPECT_LE(packed.size(), c.input.size() + c.input.size() / 8 + 1) << c.what;
    }
}

// The trailing entry that ends data: its size is read backwards from the last byte to the one with the high bit,
// and counts itself. Gives the entry's size and the bytes its size takes.
std::pair<int, int> trailing_entry(const QByteArray& data) {
    int size = 0;
    int bytes = 0;
    // The loop also ends at the start of the data, so a record with no high bit anywhere gives a
    // wrong size but no read out of bounds.
    for (int at = data.size() - 1; at >= 0; --at) {
        const auto byte = static_cast<quint8>(data[at]);
        // Going backwards, the lowest seven bits come first. For data ending in 81 02, the byte 02
        // gives 2, then 81 adds 1 << 7 and stops the loop: the entry is 130 bytes long, two of
        // which are the size itself.
        size |= (byte & 0x7F) << (7 * bytes++);
        if (byte & 0x80)
            break;
    }
    return {size, bytes};
}

// A text record's parts, as readers take them apart from its end: the trailing byte sequences (when the book has
// them), then the bytes completing a cut character (their count is in the last byte's two low bits, plus the count
// byte itself), then the compressed text.
struct TextRecord {
    QByteArray text;
    // The sequences without the size that closes them, ready for `read_sequences`. Empty when the
    // record was read without sequences.
    QByteArray sequences;
};

TextRecord read_record(const QByteArray& record, bool with_sequences) {
    // The parts can only be found from the end inwards. The sequences must come off first, because
    // the count byte of the completing bytes is the last byte only once they are gone.
    const auto [entry, size_bytes] = with_sequences ? trailing_entry(record) : std::pair<int, int>{0, 0};
    const QByteArray rest = record.left(record.size() - entry);
    // A last byte whose low bits are 2 means two completing bytes and the count byte, so three
    // bytes come off. With nothing to complete, the count byte is still there and one byte comes
    // off.
    const int completing = (static_cast<quint8>(rest.back()) & 3) + 1;
    // The completing bytes are dropped because the next record's own text starts with them;
    // keeping them would double them in the joined text. The entry counts its own size bytes, so
    // an entry of 5 with one size byte leaves 4 bytes of sequences.
    return {PalmDocCompressor::decompress(rest.left(rest.size() - completing)),
            record.mid(rest.size(), entry - size_bytes)};
}

// Expects text records alone, in book order, without the header record in front of them.
// `with_sequences` must match how the records were written, or the wrong bytes are cut from each
// end.
QByteArray read_text(const std::vector<QByteArray>& records, bool with_sequences = false) {
    QByteArray text;
    for (const QByteArray& record : records)
        text += read_record(record, with_sequences).text;
    return text;
}

TEST(KindleTextRecords, RecordsHoldFullBlocksAndCompleteACutCharacter) {
    // The text is 4095 + 3 + 1 = 4099 bytes, so the first block ends after E4, the first of the
    // three bytes of 中.
    const QByteArray cut = QByteArray(4095, 'a') + "中b"; // 中 starts at the block's last byte
    const std::vector<QByteArray> cut_records = kaf::text_records(cut);
    ASSERT_EQ(cut_records.size(), 2U);
    // The two missing bytes follow the compressed text as they are, and then their count, 2.
    EXPECT_TRUE(cut_records[0].endsWith(QByteArray("\xB8\xAD\x02", 3)));
    EXPECT_EQ(PalmDocCompressor::decompress(cut_records[0].chopped(3)).size(), 4096);
    // The second record still begins with the two bytes the first one borrowed, and ends in a
    // single count byte because no character is cut there.
    EXPECT_EQ(PalmDocCompressor::decompress(cut_records[1].chopped(1)), QByteArray("\xB8\xAD"
                                                                                   "b",
                                                                                   3));

    const QByteArray chinese = repeated(QStringLiteral("第一章 少年走出家门。\n").toUtf8(), 3 * 4096 + 77);
    for (const QByteArray& text : {QByteArray(), QByteArray("x"), QByteArray(4096, 'y'), chinese}) {
        const std::vector<QByteArray> records = kaf::text_records(text);
        // Rounds up to whole blocks: an empty text has no record, 1 and 4096 bytes have one each,
        // and 3 * 4096 + 77 bytes have four.
        EXPECT_EQ(static_cast<int>(records.size()), (text.size() + 4095) / 4096);
        EXPECT_EQ(read_text(records), text);
    }
}

TEST(KindlePalmDatabase, RecordListPointsAtEachRecord) {
    kaf::PalmDatabase database;
    // The empty record has the same start as the one after it, which checks that a record of no
    // bytes keeps its place in the list.
    const std::vector<QByteArray> records = {"first", QByteArray(5000, 'x'), QByteArray(), "last"};
    for (const QByteArray& record : records)
        database.add(record);
    const QByteArray file = database.bytes(QStringLiteral("测试 book-1"));

    // The name field is 32 bytes, filled up with zeros. The Chinese characters and the space after
    // them come down to a single underscore.
    EXPECT_EQ(file.left(32), QByteArray("_book-1").leftJustified(32, '\0'));
    EXPECT_EQ(file.mid(60, 8), "BOOKMOBI");
    ASSERT_EQ(kaf::get_u16(file, 76), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The list starts at byte 78 with eight bytes for each record: four for where the record
        // starts, then four for its attributes and unique id.
        const int entry = 78 + 8 * static_cast<int>(i);
        const quint32 start = kaf::get_u32(file, entry);
        // The list stores no lengths. A record ends where the next one starts, and the last one
        // ends with the file.
        const quint32 end = i + 1 < records.size() ? kaf::get_u32(file, entry + 8) : file.size();
        EXPECT_EQ(file.mid(static_cast<int>(start), static_cast<int>(end - start)), records[i]) << i;
        // The ids go up in twos: 0, 2, 4, 6. Comparing all four bytes at once also shows that the
        // attributes in the top byte are 0.
        EXPECT_EQ(kaf::get_u32(file, entry + 4), 2 * i) << "attributes 0 and the unique id";
    }
    // Two more bytes lie between the list and the first record, so with four records the data
    // starts at 78 + 32 + 2 = 112.
    EXPECT_EQ(kaf::get_u32(file, 78), 78U + 8U * records.size() + 2U);
}

TEST(KindlePalmDatabase, MoreRecordsThanTheListCanCountAreRefused) {
    QTemporaryDir folder;
    kaf::PalmDatabase database;
    // The record count is a 16-bit field, so 0xFFFF is the largest number it can hold. This many
    // must still be written, and one more must be refused.
    for (int i = 0; i < 0xFFFF; ++i)
        database.add({});
    EXPECT_TRUE(database.write(folder.filePath(QStringLiteral("full.mobi")), QStringLiteral("full")));
    database.add({});
    const auto refused = database.write(folder.filePath(QStringLiteral("over.mobi")), QStringLiteral("over"));
    // Has to stop the test here, because `error()` may only be asked for when the write has
    // failed.
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("书太大"))) << refused.error().toStdString();
    // A refused book must not leave a file behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("over.mobi"))));
}

// Reads a number forwards, highest seven bits first; the byte with the high bit set is the last.
// 01 82 gives (1 << 7) | 2 = 130. `at` is left on the byte after the number, so calls can follow
// one another. The data must hold such a last byte, as the loop has no other end.
quint32 read_varint(const QByteArray& data, int& at) {
    quint32 value = 0;
    while (true) {
        const auto byte = static_cast<quint8>(data[at++]);
        value = (value << 7) | (byte & 0x7F);
        if (byte & 0x80)
            return value;
    }
}

struct ReadEntry {
    QByteArray key;
    // Values by tag number. A tag the entry doesn't carry has no key here, so tests use `count` to
    // check that it is absent and `at` where it must be present.
    std::map<quint8, std::vector<quint32>> values;
};

// Reads an index back as a reader does: the tag table from the header record, then each index record's entries
// through its IDXT block.
std::vector<ReadEntry> read_index(const std::vector<QByteArray>& records, int* cncx_records) {
    const QByteArray& header = records.front();
    EXPECT_EQ(header.left(4), "INDX");
    // The header record gives the place of the tag table at byte 180. The table's own length, four
    // bytes into it, counts from its first byte.
    const int tagx = static_cast<int>(kaf::get_u32(header, 180));
    EXPECT_EQ(header.mid(tagx, 4), "TAGX");
    const int tag_end = tagx + static_cast<int>(kaf::get_u32(header, tagx + 4));
    const quint32 index_records = kaf::get_u32(header, 24);
    *cncx_records = static_cast<int>(kaf::get_u32(header, 52));
    // The records passed in must be exactly one index: its header, its index records, then the
    // CNCX records with the texts.
    EXPECT_EQ(records.size(), 1 + index_records + static_cast<quint32>(*cncx_records));
    std::vector<ReadEntry> entries;
    for (quint32 r = 1; r <= index_records; ++r) {
        const QByteArray& record = records[r];
        // The places of the entries are stored in 16 bits, so nothing past 64 KB in a record could
        // be pointed at.
        EXPECT_LE(record.size(), 0x10000);
        const int idxt = static_cast<int>(kaf::get_u32(record, 20));
        EXPECT_EQ(record.mid(idxt, 4), "IDXT");
        // The same offset means different things: in the header record byte 24 counts the index
        // records, in an index record it counts the entries.
        const int count = static_cast<int>(kaf::get_u32(record, 24));
        for (int e = 0; e < count; ++e) {
            // Skips the four letters of IDXT, then takes the two-byte place of entry `e`, counted
            // from the start of the record.
            int at = static_cast<int>(kaf::get_u16(record, idxt + 4 + 2 * e));
            ReadEntry entry;
            const int key_length = static_cast<quint8>(record[at++]);
            entry.key = record.mid(at, key_length);
            at += key_length;
            const auto control = static_cast<quint8>(record[at++]);
            std::vector<std::pair<quint8, int>> present; // tag, values to read
            // The rows start 12 bytes into the table and are four bytes each: tag, values per
            // entry, mask, and a flag that is 1 on the closing row. Reading stops at that row, so
            // one control byte per entry is all this reader handles.
            for (int t = 12; t + 4 <= tag_end - tagx; t += 4) {
                const auto number = static_cast<quint8>(header[tagx + t]);
                const auto per_entry = static_cast<quint8>(header[tagx + t + 1]);
                const auto mask = static_cast<quint8>(header[tagx + t + 2]);
                if (header[tagx + t + 3] == 1)
                    break;
                // The masked bits, moved down to the lowest place, say how many times the tag's
                // group of values occurs. With control byte 0x0D and the row {6, 2, 8}, 0x0D & 8
                // is 8, which moves down to 1, so two values of tag 6 follow.
                int shifted = control & mask;
                for (int m = mask; m && !(m & 1); m >>= 1)
                    shifted >>= 1;
                if (shifted)
                    present.emplace_back(number, shifted * per_entry);
            }
            // The values stand behind the control byte in the order of the tag table, with nothing
            // between them. Each tag's count must therefore be right for the next tag to be read
            // from the proper place.
            for (const auto& [number, count_of_values] : present)
                for (int v = 0; v < count_of_values; ++v)
                    entry.values[number].push_back(read_varint(record, at));
            entries.push_back(entry);
        }
    }
    return entries;
}

TEST(KindleIndexRecords, EntriesAndTextsReadBackInOrderAcrossRecords) {
    // Each tag is given as its number, its values per entry and its mask in the control byte.
    kaf::KindleIndex index({{1, 1, 1}, {3, 1, 4}, {6, 2, 8}});
    constexpr int ENTRIES = 6000; // more than one index record holds
    for (int i = 0; i < ENTRIES; ++i) {
        // Padding to four hex digits makes the order of the keys as bytes the same as their order
        // as numbers; the last key is 176F.
        kaf::IndexEntry entry{QByteArray::number(i, 16).toUpper().rightJustified(4, '0'), {}};
        entry.values[1] = {static_cast<quint32>(i * 1000)};
        entry.values[3] = {index.text_offset(QStringLiteral("第%1章").arg(i % 3000))};
        // Only odd entries carry tag 6, so both control bytes, with and without it, turn up
        // throughout the index.
        if (i % 2)
            entry.values[6] = {static_cast<quint32>(i), 0};
        index.add(entry);
    }
    const std::vector<QByteArray> records = index.records();
    int cncx_records = 0;
    const std::vector<ReadEntry> entries = read_index(records, &cncx_records);

    // More than three records, of which one is the header and one the CNCX record, leaves at least
    // two for entries.
    EXPECT_GT(records.size(), 3U) << "entries roll over into a second index record";
    EXPECT_EQ(kaf::get_u32(records.front(), 36), static_cast<quint32>(ENTRIES));
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(ENTRIES));
    const QByteArray& cncx = records.back();
    for (int i = 0; i < ENTRIES; ++i) {
        const ReadEntry& entry = entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.key, QByteArray::number(i, 16).toUpper().rightJustified(4, '0'));
        EXPECT_EQ(entry.values.at(1), std::vector<quint32>{static_cast<quint32>(i * 1000)});
        EXPECT_EQ(entry.values.count(6), static_cast<std::size_t>(i % 2));
        // A text's offset has the CNCX record's number in its upper 16 bits and the place within
        // that record in the lower 16.
        int at = static_cast<int>(entry.values.at(3).front() & 0xFFFF);
        ASSERT_EQ(entry.values.at(3).front() >> 16, 0U) << "3000 short texts fit one CNCX record";
        // Moves `at` past the length, so that the text itself starts there in the next statement.
        const int length = static_cast<int>(read_varint(cncx, at));
        EXPECT_EQ(QString::fromUtf8(cncx.mid(at, length)), QStringLiteral("第%1章").arg(i % 3000));
    }
    EXPECT_EQ(cncx_records, 1);
}

TEST(KindleTableOfContents, TopLevelEntriesFirstThenEachVolumesChaptersInARun) {
    using Kind = kaf::Section::Kind;
    QVector<kaf::Section> sections;
    // A leading section, a volume with two chapters, a volume with one, and a chapter outside any
    // volume.
    const std::pair<Kind, bool> shape[] = {{Kind::Leading, false}, {Kind::Volume, false}, {Kind::Chapter, true},
                                           {Kind::Chapter, true},  {Kind::Volume, false}, {Kind::Chapter, true},
                                           {Kind::Chapter, false}};
    for (const auto& [kind, in_volume] : shape)
        sections.append(kaf::Section{kind, QStringLiteral("t"), {QStringLiteral("p")}, in_volume});

    const std::vector<kaf::TocNode> nodes = kaf::toc_nodes(sections);

    // Parents and children are positions in this list, not section numbers. Section 4 is the
    // second volume and stands at position 2; its only chapter is section 5 at position 6, so it
    // has 6 as first and last child, and the chapter has 2 as parent.
    const std::vector<std::vector<int>> expected = {
        // section, depth, parent, first child, last child
        {0, 0, -1, -1, -1}, {1, 0, -1, 4, 5},  {4, 0, -1, 6, 6},  {6, 0, -1, -1, -1},
        {2, 1, 1, -1, -1},  {3, 1, 1, -1, -1}, {5, 1, 2, -1, -1},
    };
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const kaf::TocNode& n = nodes[i];
        // The extra parentheses keep the macro from taking the commas in the braces for its own.
        EXPECT_EQ((std::vector<int>{n.section, n.depth, n.parent, n.first_child, n.last_child}), expected[i]) << i;
    }
}

// ---- an azw3 read back through its own record layout -----------------------------------------------------------

std::vector<QByteArray> records_of(const QByteArray& file) {
    std::vector<QByteArray> records;
    const int count = static_cast<int>(kaf::get_u16(file, 76));
    for (int i = 0; i < count; ++i) {
        const int start = static_cast<int>(kaf::get_u32(file, 78 + 8 * i));
        const int end = i + 1 < count ? static_cast<int>(kaf::get_u32(file, 78 + 8 * (i + 1))) : file.size();
        records.push_back(file.mid(start, end - start));
    }
    return records;
}

// `at` is the number of the index's header record. The two counts in that header tell how many
// records after it belong to the index, so that `read_index` gets those and no others.
std::vector<ReadEntry> index_at(const std::vector<QByteArray>& records, quint32 at) {
    const QByteArray& header = records[at];
    const quint32 count = 1 + kaf::get_u32(header, 24) + kaf::get_u32(header, 52);
    int cncx = 0;
    return read_index(std::vector<QByteArray>(records.begin() + at, records.begin() + at + count), &cncx);
}

TEST(KindleKf8Layout, FilesRebuildFromSkeletonsAndFragmentsThatEachStandAlone) {
    using Kind = kaf::Section::Kind;
    // No ';' in the text, so that each one in the markup ends an escape.
    const QString long_paragraph = QStringLiteral("夜&色<深>\"𠀀\"，").repeated(3000);
    // 200 paragraphs of about 2700 bytes make some 540 KB, more than twice what one file may hold,
    // so this section has to be split between paragraphs.
    QStringList long_section;
    for (int i = 0; i < 200; ++i)
        long_section.append(QStringLiteral("第%1段").arg(i) + QStringLiteral("风吹过山岗。").repeated(150));
    // The sections cover an ordinary paragraph, one longer than a fragment, a section longer than
    // a file, and a single paragraph longer than a file. The escaped characters and the four-byte
    // 𠀀 give each cut a chance to fall in a bad place.
    const QVector<kaf::Section> sections = {
        {Kind::Volume, QStringLiteral("第一卷"), {QStringLiteral("卷首语")}, false},
        {Kind::Chapter, QStringLiteral("第一章"), {QStringLiteral("短的一段。"), long_paragraph}, true},
        {Kind::Chapter, QStringLiteral("第二章"), long_section, true},
        {Kind::Chapter, QStringLiteral("第三章"), {QStringLiteral("风&吹<过>\"竹𠀀林，").repeated(30000)}, true},
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("book.azw3"));
    ASSERT_TRUE(kaf::write_azw3(path, {QStringLiteral("书"), QStringLiteral("某人")}, std::nullopt, sections));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<QByteArray> records = records_of(file.readAll());

    const QByteArray& first = records.front();
    const quint32 text_records = kaf::get_u16(first, 8);
    // Record 0 is the header, so the text records start at 1, and their number is in the header's
    // bytes 8 and 9.
    std::vector<QByteArray> stored(records.begin() + 1, records.begin() + 1 + text_records);
    const QByteArray text = read_text(stored, true);
    ASSERT_EQ(static_cast<quint32>(text.size()), kaf::get_u32(first, 4));
    EXPECT_EQ(kaf::get_u32(first, 0x24), 8U) << "file version";
    // The header's 0xC0 names the record that lists the flows; its byte 16 is the end of the first
    // flow, where the files stop.
    const int files_end = static_cast<int>(kaf::get_u32(records.at(kaf::get_u32(first, 0xC0)), 16));
    const std::vector<ReadEntry> fragments = index_at(records, kaf::get_u32(first, 0xF8));
    const std::vector<ReadEntry> skeletons = index_at(records, kaf::get_u32(first, 0xFC));
    EXPECT_GT(skeletons.size(), static_cast<std::size_t>(sections.size())) << "the long section spans files";

    QString body_text;
    // Runs on across the skeletons: a skeleton says only how many fragments it has, and they are
    // taken in turn from the one list.
    std::size_t next_fragment = 0;
    int stored_bytes = 0;
    for (const ReadEntry& skeleton : skeletons) {
        const int start = static_cast<int>(skeleton.values.at(6)[0]);
        const int length = static_cast<int>(skeleton.values.at(6)[1]);
        // Each skeleton is followed at once by its own fragments, so the next skeleton must start
        // where the last fragment ended.
        EXPECT_EQ(start, stored_bytes);
        QByteArray page = text.mid(start, length);
        int position = start + length;
        for (quint32 f = 0; f < skeleton.values.at(1)[0]; ++f, ++next_fragment) {
            const ReadEntry& fragment = fragments.at(next_fragment);
            const int fragment_length = static_cast<int>(fragment.values.at(6)[1]);
            const QByteArray bytes = text.mid(position, fragment_length);
            EXPECT_LE(fragment_length, 8192);
            // A cut character would turn into a replacement character on the way to QString and
            // would not come back as the same bytes.
            EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "a fragment holds whole characters";
            // The last '&' must have a ';' after it. With neither in the fragment both are -1,
            // which passes too.
            EXPECT_LE(bytes.lastIndexOf('&'), bytes.lastIndexOf(';')) << "no escape is cut at the end";
            EXPECT_TRUE(bytes.indexOf(';') < 0 || bytes.indexOf('&') < bytes.indexOf(';')) << "nor at the start";
            // The key is a decimal position among the rebuilt files. Each file takes as many bytes
            // rebuilt as stored, so subtracting the skeleton's start gives the place in this page:
            // key 1200 with start 1000 inserts at 200. The fragments go in by order, as a later
            // key counts the ones already inserted.
            page.insert(fragment.key.toInt() - start, bytes);
            position += fragment_length;
        }
        stored_bytes = position;
        EXPECT_LE(page.size(), 256 * 1024 + 1024) << "a file's size is bounded, even with a paragraph of a megabyte";
        // Each page is parsed by itself, so a tag left open in one file and closed in the next is
        // an error here.
        QXmlStreamReader xml(page);
        // Keeps text in the head, such as a title, out of the comparison.
        bool in_body = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("body"))
                in_body = true;
            else if (token == QXmlStreamReader::Characters && in_body && !xml.isWhitespace())
                body_text += xml.text();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
    // No fragment may be left over that no skeleton claims.
    EXPECT_EQ(next_fragment, fragments.size());
    EXPECT_EQ(stored_bytes, files_end) << "the files fill the first flow";
    QString expected;
    for (const kaf::Section& section : sections)
        expected += section.title + section.paragraphs.join(QString());
    expected += QStringLiteral("目录第一卷第一章第二章第三章"); // the contents page
    EXPECT_EQ(body_text, expected);
}

TEST(KindleMobiLayout, EveryFileposLinkLandsOnAHeading) {
    using Kind = kaf::Section::Kind;
    const QVector<kaf::Section> sections = {
        {Kind::Leading, QStringLiteral("卷首"), {QStringLiteral("简介 & <说明>")}, false},
        {Kind::Volume, QStringLiteral("第一卷"), {QStringLiteral("卷首语")}, false},
        {Kind::Chapter, QStringLiteral("第一章"), {QStringLiteral("风。").repeated(3000)}, true},
        {Kind::Chapter, QStringLiteral("后记"), {QStringLiteral("完。")}, false},
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("book.mobi"));
    ASSERT_TRUE(kaf::write_mobi(path, {QStringLiteral("书"), QString()}, std::nullopt, sections));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<QByteArray> records = records_of(file.readAll());
    const quint32 text_records = kaf::get_u16(records.front(), 8);
    const QByteArray text = read_text({records.begin() + 1, records.begin() + 1 + text_records}, true);
    EXPECT_EQ(kaf::get_u32(records.front(), 0x24), 6U) << "file version";

    QStringList targets;
    // The digits are matched in a QString but used as a byte position in `text`. Only the captured
    // number is taken from the match, so it doesn't matter that the two count Chinese characters
    // differently.
    QRegularExpressionMatchIterator links = QRegularExpression(QStringLiteral("filepos=(\\d{10})")).globalMatch(text);
    while (links.hasNext()) {
        const int at = links.next().captured(1).toInt();
        // From the link's target, the first '>' ends the opening tag and the next '<' begins the
        // closing one. What lies between is the heading's tag with its title.
        const int end = text.indexOf('<', text.indexOf('>', at));
        targets.append(QString::fromUtf8(text.mid(at, end - at)));
    }
    EXPECT_EQ(targets, (QStringList{"<h1>目录", "<h2>卷首", "<h1>第一卷", "<h2>第一章", "<h2>后记"}));
    const std::vector<ReadEntry> ncx = index_at(records, kaf::get_u32(records.front(), 0xF4));
    ASSERT_EQ(ncx.size(), 4U);
    // The top-level entries are the leading section, the volume and the last chapter, so the
    // chapter inside the volume comes fourth although it is the third section. Tag 1 is the
    // entry's place in the text.
    EXPECT_EQ(text.mid(static_cast<int>(ncx[3].values.at(1)[0]), 4), "<h2>") << "the chapter, listed after the volumes";
    // Tag 21 holds the parent's position in the index, where the volume is entry 1.
    EXPECT_EQ(ncx[3].values.at(21), std::vector<quint32>{1}) << "under the volume";
}

// ---- what the books hold besides the text ----------------------------------------------------------------------

struct Book {
    std::vector<QByteArray> records;
    QByteArray text; // every flow
    std::vector<TextRecord> text_records;
    // Reads a 32-bit field of record 0, with the offset counted from the start of that record.
    quint32 header(int offset) const { return kaf::get_u32(records.front(), offset); }
};

// The whole file is read into memory before the temporary folder goes away on return, so the Book
// doesn't depend on it. The checks are EXPECT because ASSERT can't be used in a function that
// returns a value.
Book written_book(const char* format, const QVector<kaf::Section>& sections) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("book.") + format);
    const kaf::BookInfo info{QStringLiteral("书"), QStringLiteral("某人")};
    const auto written = QByteArray(format) == "azw3" ? kaf::write_azw3(path, info, std::nullopt, sections)
                                                      : kaf::write_mobi(path, info, std::nullopt, sections);
    EXPECT_TRUE(written);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Book book;
    book.records = records_of(file.readAll());
    const quint32 count = kaf::get_u16(book.records.front(), 8);
    // `read_record` takes both kinds of trailing bytes off below, so the header has to announce
    // both.
    EXPECT_EQ(book.header(0xF0) & 3, 3U) << "extra data: completing bytes and trailing byte sequences";
    for (quint32 r = 1; r <= count; ++r) {
        book.text_records.push_back(read_record(book.records[r], true));
        book.text += book.text_records.back().text;
    }
    return book;
}

// What a record's trailing byte sequences name, read as a reading device does: the entries (a run where the
// sequence says so), and those said to go on past the record.
struct Named {
    std::set<int> entries;
    std::set<int> spanning;
    bool typed = false; // the first sequence carries the TBS type 8
};

Named read_sequences(const QByteArray& bytes) {
    Named named;
    int at = 0;
    // The first number has three flag bits under its value, later ones four. 42 as a first number
    // is flags 0b010 and value 5.
    int flag_bits = 3;
    int last = 0; // the last entry named so far: the parent of the next level, or the base of the next strand
    while (at < bytes.size()) {
        const quint32 number = read_varint(bytes, at);
        const quint32 flags = number & ((1U << flag_bits) - 1);
        const int value = static_cast<int>(number >> flag_bits);
        // What follows a number comes in a fixed order: the type, the run's length, then a zero
        // for spanning. Reading them in another order would lose the place of the next number. A
        // type after a later number clears `typed`, as it belongs to the first alone.
        if (flags & 0b10)
            named.typed = read_varint(bytes, at) == 8 && flag_bits == 3;
        // The run's length is one plain byte, not a number with a stop bit.
        const int run = flags & 0b100 ? static_cast<quint8>(bytes[at++]) : 1;
        if (flags & 0b1) {
            EXPECT_EQ(read_varint(bytes, at), 0U);
        }
        // The first value is an entry's number; later ones are distances from the last entry
        // named, forwards or, with the fourth flag, backwards. After entry 4, a value of 2 means
        // entry 6, or entry 2 with the flag set.
        const int first = flag_bits == 3 ? value : (flags & 0b1000) ? last - value : last + value;
        for (int i = first; i < first + run; ++i)
            named.entries.insert(i);
        // Only the last entry of a run can go on past the record, because the others end before
        // the next one begins.
        if (flags & 0b1)
            named.spanning.insert(first + run - 1);
        last = first + run - 1;
        flag_bits = 4;
    }
    return named;
}

// Chapters of every size: short ones many to a record, a long one over many records, volumes around them.
QVector<kaf::Section> shaped_book() {
    using Kind = kaf::Section::Kind;
    // The book has 125 sections: this one, three volumes with 40 chapters each, and the last
    // chapter after them.
    QVector<kaf::Section> sections = {{Kind::Leading, QStringLiteral("卷首"), {QStringLiteral("简介。")}, false}};
    for (int volume = 1; volume <= 3; ++volume) {
        // The volumes have no paragraphs, so their headings stand alone.
        sections.append({Kind::Volume, QStringLiteral("第%1卷").arg(volume), {}, false});
        for (int chapter = 1; chapter <= 40; ++chapter) {
            // Every seventh chapter has 301 paragraphs and the others one to three. The paragraphs
            // grow with the chapter's number too, so chapter 1 has 36 bytes of text and chapter 35
            // about 190 KB.
            const int paragraphs = chapter % 7 == 0 ? 300 : chapter % 3;
            sections.append(
                {Kind::Chapter, QStringLiteral("第%1章").arg(chapter),
                 QVector<QString>(paragraphs + 1, QStringLiteral("风吹过山岗，").repeated(chapter)).toList(), true});
        }
    }
    sections.append({Kind::Chapter, QStringLiteral("后记"), {QStringLiteral("完。")}, false});
    return sections;
}

TEST(KindleTrailingSequences, EachRecordNamesTheIndexEntriesThatTouchIt) {
    const struct {
        const char* what;
        QVector<kaf::Section> sections;
    } books[] = {
        {"volumes and chapters of every size", shaped_book()},
        {"one chapter",
         {{kaf::Section::Kind::Chapter, QStringLiteral("正文"), {QStringLiteral("字").repeated(30000)}}}},
    };
    for (const auto& book_case : books) {
        for (const char* format : {"mobi", "azw3"}) {
            const std::string what = std::string(book_case.what) + ", " + format;
            const Book book = written_book(format, book_case.sections);
            const std::vector<ReadEntry> ncx = index_at(book.records, book.header(0xF4));
            // One entry for each section, or the numbers compared below would not mean the same
            // sections.
            ASSERT_EQ(ncx.size(), static_cast<std::size_t>(book_case.sections.size())) << what;
            // Records are measured by their decompressed text, since the index gives its positions
            // in that text.
            qint64 record_start = 0;
            for (std::size_t r = 0; r < book.text_records.size(); ++r) {
                const qint64 record_end = record_start + book.text_records[r].text.size();
                std::set<int> touching;
                std::set<int> spanning;
                for (std::size_t e = 0; e < ncx.size(); ++e) {
                    // Tags 1 and 2 are an entry's start and length. The end is the first byte
                    // after it, so an entry from 0 to 4096 doesn't touch the record that begins at
                    // 4096.
                    const qint64 start = ncx[e].values.at(1)[0];
                    const qint64 end = start + ncx[e].values.at(2)[0];
                    if (start < record_end && end > record_start)
                        touching.insert(static_cast<int>(e));
                    // Strict on both sides: an entry that starts or ends exactly with the record
                    // doesn't span it.
                    if (start < record_start && end > record_end)
                        spanning.insert(static_cast<int>(e));
                }
                const Named named = read_sequences(book.text_records[r].sequences);
                EXPECT_EQ(named.entries, touching) << what << ", record " << r;
                // A record no entry touches must not carry the type either.
                EXPECT_EQ(named.typed, !touching.empty()) << what << ", record " << r;
                for (const int e : named.spanning) {
                    EXPECT_TRUE(spanning.count(e)) << what << ", record " << r << " entry " << e;
                }
                // Volumes come before chapters in the index, so the highest number in the set is
                // the deepest entry. A volume that also spans the record need not be marked, and
                // this is why the check above goes one way only.
                if (!spanning.empty()) { // the deepest entry that spans the record says so
                    EXPECT_TRUE(named.spanning.count(*spanning.rbegin())) << what << ", record " << r;
                }
                record_start = record_end;
            }
        }
    }
}

TEST(KindleKf8Layout, OneStyleSheetIsTheSecondFlowAndEveryFileLinksToIt) {
    const Book book = written_book("azw3", shaped_book());
    const QByteArray fdst = book.records.at(book.header(0xC0));
    ASSERT_EQ(fdst.left(4), "FDST");
    ASSERT_EQ(kaf::get_u32(fdst, 8), 2U) << "two flows";
    // Each flow has a start and an end from byte 12 on. The first must begin at 0, the second
    // where the first ends, and the second must end with the text, so no byte is left outside.
    const int files_end = static_cast<int>(kaf::get_u32(fdst, 16));
    EXPECT_EQ(kaf::get_u32(fdst, 12), 0U);
    EXPECT_EQ(static_cast<int>(kaf::get_u32(fdst, 20)), files_end);
    EXPECT_EQ(static_cast<int>(kaf::get_u32(fdst, 24)), book.text.size());
    const QByteArray style = book.text.mid(files_end);
    EXPECT_TRUE(style.startsWith("h1,h2{")) << style.constData();

    const std::vector<ReadEntry> skeletons = index_at(book.records, book.header(0xFC));
    ASSERT_GT(skeletons.size(), 100U);
    for (const ReadEntry& skeleton : skeletons) {
        // Takes the bare skeleton without its fragments: the link has to be in the part that makes
        // up the file's frame.
        const QByteArray page =
            book.text.mid(static_cast<int>(skeleton.values.at(6)[0]), static_cast<int>(skeleton.values.at(6)[1]));
        EXPECT_TRUE(
            page.contains("<link href=\"kindle:flow:0001?mime=text/css\" rel=\"stylesheet\" type=\"text/css\"/>"))
            << page.constData();
        EXPECT_FALSE(page.contains("<style")) << page.constData();
    }
}

TEST(KindleKf8Layout, TheGuideNamesAContentsPageWhoseLinksLandOnEveryHeading) {
    const QVector<kaf::Section> sections = shaped_book();
    const Book book = written_book("azw3", sections);
    const std::vector<ReadEntry> fragments = index_at(book.records, book.header(0xF8));
    const std::vector<ReadEntry> skeletons = index_at(book.records, book.header(0xFC));
    // The files as readers put them together, each skeleton with its fragments inserted.
    QByteArray files;
    std::size_t next_fragment = 0;
    for (const ReadEntry& skeleton : skeletons) {
        const int start = static_cast<int>(skeleton.values.at(6)[0]);
        const int length = static_cast<int>(skeleton.values.at(6)[1]);
        QByteArray page = book.text.mid(start, length);
        // `at` walks through the stored text, starting behind the skeleton and moving on by each
        // fragment's length, while the key decides where the fragment goes in the page.
        for (quint32 f = 0, at = static_cast<quint32>(start + length); f < skeleton.values.at(1)[0]; ++f) {
            const ReadEntry& fragment = fragments.at(next_fragment++);
            page.insert(fragment.key.toInt() - start, book.text.mid(static_cast<int>(at), fragment.values.at(6)[1]));
            at += fragment.values.at(6)[1];
        }
        files += page;
    }
    // Where a link's fragment and offset point in the files: the fragment's place (its key) and the offset.
    const auto place = [&fragments](quint32 fragment, quint32 offset) {
        // Fragment keys count through all files joined in order, so the sum is an index into
        // `files` and needs no skeleton.
        return fragments.at(fragment).key.toInt() + static_cast<int>(offset);
    };

    const std::vector<ReadEntry> guide = index_at(book.records, book.header(0x104));
    ASSERT_EQ(guide.size(), 1U);
    EXPECT_EQ(guide[0].key, "toc");
    // The guide entry's tag 6 holds a fragment's number and an offset into it, the same pair the
    // links carry.
    const int contents = place(guide[0].values.at(6)[0], guide[0].values.at(6)[1]);
    EXPECT_TRUE(files.mid(contents).startsWith("<h1 id=\"toc\">目录</h1>"));

    const QByteArray page = files.mid(contents, files.indexOf("</body>", contents) - contents);
    QStringList titles;
    QRegularExpressionMatchIterator links =
        QRegularExpression(
            QStringLiteral(
                "<p class=\"(toc2?)\"><a href=\"kindle:pos:fid:([0-9A-V]{4}):off:([0-9A-V]{10})\">([^<]*)</a>"))
            .globalMatch(QString::fromUtf8(page));
    while (links.hasNext()) {
        const QRegularExpressionMatch link = links.next();
        // Both parts of a link are base-32 numbers with the digits 0 to 9 and A to V: "000A" is 10
        // and "0010" is 32.
        const int at = place(link.captured(2).toUInt(nullptr, 32), link.captured(3).toUInt(nullptr, 32));
        // The search starts one byte on, to pass the '<' of the heading itself and stop at its
        // closing tag.
        const QString heading = QString::fromUtf8(files.mid(at, files.indexOf('<', at + 1) - at));
        EXPECT_TRUE(heading.contains(QRegularExpression(QStringLiteral("^<h[12] id=\"s\\d+\">"))))
            << heading.toStdString();
        EXPECT_TRUE(heading.endsWith(link.captured(4))) << heading.toStdString();
        // The indent stands for the class toc2, so that comparing the titles also checks which
        // chapters are shown under a volume. Chapter titles repeat from volume to volume, so the
        // order counts as well.
        titles.append((link.captured(1) == QLatin1String("toc2") ? QStringLiteral("  ") : QString()) +
                      link.captured(4));
    }
    QStringList expected;
    for (const kaf::Section& section : sections)
        expected.append((section.in_volume ? QStringLiteral("  ") : QString()) + section.title);
    EXPECT_EQ(titles, expected);
}

} // namespace
