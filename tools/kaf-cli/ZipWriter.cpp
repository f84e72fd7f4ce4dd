/*
 * Packs and writes one entry at a time while the central directory grows in memory. Bytes reach
 * the file through write, which advances offset_, and add records that value as the entry's
 * position. The calls go open, then add for each entry, then finish, which writes the directory
 * and end records and commits the file.
 */
#include "ZipWriter.h"

#include <QDateTime>

#include <libdeflate.h>

namespace kaf {

namespace {

constexpr quint32 LOCAL_HEADER = 0x04034b50;
constexpr quint32 CENTRAL_HEADER = 0x02014b50;
constexpr quint32 END_OF_CENTRAL = 0x06054b50;
constexpr quint32 ZIP64_END_OF_CENTRAL = 0x06064b50;
constexpr quint32 ZIP64_LOCATOR = 0x07064b50;
constexpr quint16 STORED = 0;
constexpr quint16 DEFLATED = 8;
constexpr quint16 UTF8_NAMES = 0x0800;
constexpr quint16 VERSION = 20;       // deflate
constexpr quint16 VERSION_ZIP64 = 45; // the ZIP64 end records
constexpr quint16 MADE_ON_UNIX = 3 << 8;
// The Unix mode sits in the high half of the external attributes: a regular file, rw-r--r--.
constexpr quint32 FILE_MODE = 0100644u << 16;
// Offsets and sizes above this need ZIP64 fields in every header; no book comes near it.
constexpr quint64 LIMIT_32 = 0xFFFFFFFFu;
constexpr quint64 LIMIT_ENTRIES = 0xFFFF;

// Zip fields are little-endian. put32 and put64 build on this, low half first, so LOCAL_HEADER
// comes out as the bytes 50 4b 03 04.
void put16(QByteArray& out, quint64 value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint64 value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(QByteArray& out, quint64 value) {
    put32(out, value & 0xFFFFFFFFu);
    put32(out, value >> 32);
}

} // namespace

ZipWriter::ZipWriter(const QString& path, int level) : file_(path), compressor_(libdeflate_alloc_compressor(level)) {
    const QDateTime now = QDateTime::currentDateTime();
    // Hours, minutes and two-second units take 5, 6 and 5 bits: 13:45:30 gives 26624 + 1440 + 15 =
    // 28079. It is taken once, so all entries carry the same time.
    dos_time_ =
        static_cast<quint16>((now.time().hour() << 11) | (now.time().minute() << 5) | (now.time().second() / 2));
    dos_date_ = static_cast<quint16>(((now.date().year() - 1980) << 9) | (now.date().month() << 5) | now.date().day());
}

ZipWriter::~ZipWriter() {
    if (compressor_)
        libdeflate_free_compressor(compressor_);
}

Status ZipWriter::failure() const {
    return Failure{QStringLiteral("无法写入") + file_.fileName() + QStringLiteral("：") + file_.errorString()};
}

Status ZipWriter::open() {
    // The constructor cannot return a Status, so a failed compressor allocation is reported here.
    if (!compressor_)
        return Failure{QStringLiteral("无法写入") + file_.fileName() + QStringLiteral("：内存不足")};
    if (!file_.open(QIODevice::WriteOnly))
        return failure();
    return done();
}

Status ZipWriter::write(const QByteArray& bytes) {
    // A short write counts as a failure, and offset_ moves only after a full one.
    if (file_.write(bytes) != bytes.size())
        return failure();
    offset_ += static_cast<quint64>(bytes.size());
    return done();
}

Status ZipWriter::add(const QByteArray& name, const QByteArray& data, bool deflate) {
    const auto size = static_cast<std::size_t>(data.size());
    // The CRC covers the uncompressed bytes, whichever method is chosen below.
    const quint32 crc = libdeflate_crc32(0, data.constData(), size);
    QByteArray body = data;
    quint16 method = STORED;
    if (deflate && size > 0) {
        // The bound is the worst case for this size, so the output always fits; the buffer only
        // grows, and later entries reuse it.
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, size);
        if (packed_.size() < static_cast<int>(bound))
            packed_.resize(static_cast<int>(bound));
        const std::size_t packed_size =
            libdeflate_deflate_compress(compressor_, data.constData(), size, packed_.data(), bound);
        if (packed_size > 0 && packed_size < size) { // what does not shrink is stored
            // This borrows packed_ without copying. The body must be written before the next add
            // overwrites that buffer, which the end of this method does.
            body = QByteArray::fromRawData(packed_.constData(), static_cast<int>(packed_size));
            method = DEFLATED;
        }
    }
    // 30 is the fixed part of a local header. The check comes before central_ and entries_ change,
    // so a refused entry leaves no trace in the directory.
    if (offset_ + 30 + static_cast<quint64>(name.size() + body.size()) > LIMIT_32)
        return Failure{QStringLiteral("书太大：超过4 GB，无法写成epub")};

    // Both headers repeat these fields in the same order, so one lambda keeps them in agreement.
    const auto fields = [&](QByteArray& out) {
        put16(out, VERSION);
        put16(out, UTF8_NAMES);
        put16(out, method);
        put16(out, dos_time_);
        put16(out, dos_date_);
        put32(out, crc);
        put32(out, static_cast<quint64>(body.size()));
        put32(out, size);
        put16(out, static_cast<quint64>(name.size()));
        put16(out, 0); // no extra field
    };
    put32(central_, CENTRAL_HEADER);
    put16(central_, MADE_ON_UNIX | VERSION);
    fields(central_);
    put16(central_, 0); // no comment
    put16(central_, 0); // disk
    put16(central_, 0); // internal attributes
    put32(central_, FILE_MODE);
    // This must be taken before the local header is written, because write moves offset_ on.
    put32(central_, offset_);
    central_.append(name);
    ++entries_;

    QByteArray local;
    put32(local, LOCAL_HEADER);
    fields(local);
    local.append(name);
    if (Status written = write(local); !written)
        return written;
    return write(body);
}

Status ZipWriter::finish() {
    const quint64 central_start = offset_;
    if (Status written = write(central_); !written)
        return written;
    const quint64 central_size = static_cast<quint64>(central_.size());
    central_ = QByteArray();
    QByteArray end;
    if (entries_ > LIMIT_ENTRIES) {
        // The locator below has to point back at this record, which starts right after the
        // directory.
        const quint64 zip64_end = offset_;
        put32(end, ZIP64_END_OF_CENTRAL);
        // Two versions (4), two disk numbers (8) and four 64-bit values (32) make 44.
        put64(end, 44); // the record's size after this field
        put16(end, MADE_ON_UNIX | VERSION_ZIP64);
        put16(end, VERSION_ZIP64);
        put32(end, 0);
        put32(end, 0);
        put64(end, entries_);
        put64(end, entries_);
        put64(end, central_size);
        put64(end, central_start);
        put32(end, ZIP64_LOCATOR);
        put32(end, 0);
        put64(end, zip64_end);
        put32(end, 1);
    }
    put32(end, END_OF_CENTRAL);
    put16(end, 0);
    put16(end, 0);
    // With more entries than fit, the count stays at 0xFFFF, which sends readers to the ZIP64
    // record for the real one.
    put16(end, std::min(entries_, LIMIT_ENTRIES));
    put16(end, std::min(entries_, LIMIT_ENTRIES));
    put32(end, central_size);
    put32(end, central_start);
    put16(end, 0); // no comment
    if (Status written = write(end); !written)
        return written;
    if (!file_.commit())
        return failure();
    return done();
}

} // namespace kaf
