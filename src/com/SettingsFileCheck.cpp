#include "com/SettingsFileCheck.h"

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>

#include <optional>

namespace {

// Qt reads a value written as "@@" followed by anything as text that starts with "@"; a typed value marked this way
// reaches us undecoded. Qt writes every control character escaped, so no value it wrote starts with the mark.
const QByteArray TYPED_MARK = QByteArrayLiteral("@@\x01");
const QString TYPED_TEXT_MARK = QStringLiteral("@\x01");

constexpr int MAX_NESTING = 32;

bool ends_with_odd_backslashes(const QByteArray& line) {
    int end = line.size();
    if (end > 0 && line.at(end - 1) == '\r')
        --end;
    int count = 0;
    while (count < end && line.at(end - 1 - count) == '\\')
        ++count;
    return count % 2 == 1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Marks the value of a "key=value" line when it starts with a single "@" (optionally inside quotes).
void mark_typed_value(QByteArray& line) {
    int at = 0;
    while (at < line.size() && is_blank(line.at(at)))
        ++at;
    if (at == line.size() || line.at(at) == '[' || line.at(at) == ';')
        return;
    at = line.indexOf('=', at);
    if (at < 0)
        return;
    ++at;
    while (at < line.size() && is_blank(line.at(at)))
        ++at;
    if (at < line.size() && line.at(at) == '"')
        ++at;
    if (at + 1 < line.size() && line.at(at) == '@' && line.at(at + 1) != '@')
        line.replace(at, 1, TYPED_MARK);
}

QByteArray mark_typed_values(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    bool continued = false; // a line that ends in a lone backslash goes on in the next one
    for (QByteArray& line : lines) {
        const bool continues = ends_with_odd_backslashes(line);
        if (!continued)
            mark_typed_value(line);
        continued = continues;
    }
    return lines.join('\n');
}

// Walks a QVariant serialized with stream version Qt_4_0 and checks that every count and length fits in the bytes
// that follow, before QDataStream reserves room for them. Types it does not know are left to QDataStream.
class VariantSkim {
public:
    enum class Verdict { Fits, Overruns, Unknown };

    explicit VariantSkim(const QByteArray& bytes) : bytes_(bytes) {}

    Verdict variant(int depth) {
        if (depth > MAX_NESTING)
            return Verdict::Overruns;
        quint32 type = 0;
        if (!number(type))
            return Verdict::Overruns;
        switch (type) {
        case QMetaType::UnknownType: // an invalid value is followed by an empty text
        case QMetaType::QString:
            return sized_text();
        case QMetaType::QByteArray:
            return sized_text();
        case QMetaType::QVariantList:
            return list([this, depth] { return variant(depth + 1); });
        case QMetaType::QStringList:
            return list([this] { return sized_text(); });
        case QMetaType::Bool:
            return skip(1);
        case QMetaType::QChar:
            return skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return skip(8);
        default:
            return Verdict::Unknown;
        }
    }

private:
    qint64 left() const { return bytes_.size() - position_; }

    bool number(quint32& value) {
        if (left() < 4)
            return false;
        const auto* data = reinterpret_cast<const uchar*>(bytes_.constData() + position_);
        value = (quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | quint32(data[3]);
        position_ += 4;
        return true;
    }

    Verdict skip(qint64 count) {
        if (left() < count)
            return Verdict::Overruns;
        position_ += count;
        return Verdict::Fits;
    }

    // A length in bytes, or 0xffffffff for a null text, and the bytes.
    Verdict sized_text() {
        quint32 size = 0;
        if (!number(size))
            return Verdict::Overruns;
        return size == 0xffffffffu ? Verdict::Fits : skip(size);
    }

    template <typename Element> Verdict list(Element element) {
        quint32 count = 0;
        if (!number(count) || qint64(count) * 4 > left()) // every element takes at least four bytes
            return Verdict::Overruns;
        for (quint32 i = 0; i < count; ++i) {
            const Verdict verdict = element();
            if (verdict != Verdict::Fits)
                return verdict;
        }
        return Verdict::Fits;
    }

    const QByteArray& bytes_;
    qint64 position_ = 0;
};

// The bytes between "@Variant(" and the closing ")" as one whole QVariant, nothing missing and nothing left over.
std::optional<QVariant> decode_variant(const QByteArray& blob) {
    if (VariantSkim(blob).variant(0) == VariantSkim::Verdict::Overruns)
        return std::nullopt;
    try {
        QDataStream stream(blob);
        stream.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        if (stream.status() != QDataStream::Ok || !stream.atEnd())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// A typed value as Qt writes it ("@Variant(...)", "@ByteArray(...)", "@Invalid()"); nothing when it is cut off or
// its contents do not decode whole.
std::optional<QVariant> decode_typed(const QString& text) {
    if (!text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const auto inside = [&text](const QLatin1String& opening) {
        return text.toLatin1().mid(opening.size(), text.size() - opening.size() - 1);
    };
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.startsWith(QLatin1String("@ByteArray(")))
        return QVariant(inside(QLatin1String("@ByteArray(")));
    if (text.startsWith(QLatin1String("@Variant(")))
        return decode_variant(inside(QLatin1String("@Variant(")));
    return QVariant(text); // the rarer forms (sizes, points) are complete once closed; kept as their text
}

QString write_marked_copy(const QTemporaryDir& folder, const QByteArray& bytes) {
    const QString path = folder.filePath(QStringLiteral("check.ini"));
    QFile file(path);
    const QByteArray marked = mark_typed_values(bytes);
    if (!file.open(QIODevice::WriteOnly) || file.write(marked) != marked.size())
        return {};
    return path;
}

void take_value(const QString& key, const QVariant& stored, SettingsFileReading& reading) {
    const QString text = stored.userType() == QMetaType::QString ? stored.toString() : QString();
    if (!text.startsWith(TYPED_TEXT_MARK)) {
        reading.readable.insert(key, stored);
        return;
    }
    const std::optional<QVariant> decoded = decode_typed(QLatin1Char('@') + text.mid(TYPED_TEXT_MARK.size()));
    if (decoded) {
        reading.readable.insert(key, *decoded);
    } else if (reading.problem.isEmpty()) {
        reading.problem = QStringLiteral("“%1”的值不完整").arg(key);
    }
}

} // namespace

SettingsFileReading read_settings_file(const QByteArray& bytes) {
    SettingsFileReading reading;
    const QTemporaryDir folder;
    const QString copy = folder.isValid() ? write_marked_copy(folder, bytes) : QString();
    if (copy.isEmpty()) {
        reading.problem = QStringLiteral("无法建立临时文件");
        return reading;
    }
    try {
        QSettings ini(copy, QSettings::IniFormat);
        ini.setIniCodec(QTextCodec::codecForName("UTF-8"));
        const QStringList keys = ini.allKeys();
        for (const QString& key : keys)
            take_value(key, ini.value(key), reading);
        if (ini.status() != QSettings::NoError)
            reading.problem = QStringLiteral("有格式错误的行");
    } catch (...) {
        reading.problem = QStringLiteral("有无法解析的值");
    }
    return reading;
}
