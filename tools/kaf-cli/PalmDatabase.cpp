#include "PalmDatabase.h"

#include "BinaryBuffer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

namespace kaf {

namespace {

constexpr int NAME_BYTES = 32;
constexpr int HEADER_BYTES = 78;
constexpr int ENTRY_BYTES = 8;
// The record count is a 16-bit number.
constexpr std::size_t MAX_RECORDS = 0xFFFF;

// Letters, digits and underscores of the name; readers show the title from the book's own header instead.
QByteArray database_name(const QString& name) {
    QByteArray ascii;
    for (const QChar c : name) {
        if (ascii.size() == NAME_BYTES - 1)
            break;
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')))
            ascii.append(static_cast<char>(c.unicode()));
        else if (c == QLatin1Char(' '))
            ascii.append('_');
    }
    return ascii.isEmpty() ? QByteArrayLiteral("book") : ascii;
}

} // namespace

int PalmDatabase::add(QByteArray record) {
    records_.push_back(std::move(record));
    return size() - 1;
}

QByteArray PalmDatabase::bytes(const QString& name) const {
    QByteArray out = database_name(name);
    out.append(QByteArray(NAME_BYTES - out.size(), '\0'));
    const auto now = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    put_u16(out, 0); // attributes
    put_u16(out, 0); // version
    put_u32(out, now);
    put_u32(out, now);
    put_u32(out, 0); // last backup
    put_u32(out, 0); // modification number
    put_u32(out, 0); // app info
    put_u32(out, 0); // sort info
    out.append("BOOKMOBI", 8);
    const auto count = static_cast<quint32>(records_.size());
    put_u32(out, count * 2 - 1); // unique id seed
    put_u32(out, 0);             // next record list
    put_u16(out, count);
    quint32 offset = HEADER_BYTES + count * ENTRY_BYTES + 2;
    for (quint32 i = 0; i < count; ++i) {
        put_u32(out, offset);
        put_u32(out, i * 2); // attributes 0, then a three-byte unique id
        offset += static_cast<quint32>(records_[i].size());
    }
    put_u16(out, 0);
    for (const QByteArray& record : records_)
        out.append(record);
    return out;
}

Status PalmDatabase::write(const QString& path, const QString& name) const {
    if (records_.size() > MAX_RECORDS)
        return Failure{QStringLiteral("书太大：超过") + QString::number(MAX_RECORDS) +
                       QStringLiteral("个记录，无法写成") + QFileInfo(path).suffix()};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes(name)) < 0 || !file.commit())
        return Failure{QStringLiteral("无法写入") + path + QStringLiteral("：") + file.errorString()};
    return done();
}

} // namespace kaf
