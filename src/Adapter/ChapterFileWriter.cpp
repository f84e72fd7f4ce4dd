#include "Adapter/ChapterFileWriter.h"

#include "Adapter/SourceError.h"

#include <QFile>

void ChapterFileWriter::write(const QString& text) {
    QFile file(path_);
    const QIODevice::OpenMode mode = created_ ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode))
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(path_, file.errorString()));
    // Sites keep no-break spaces in their chapter text; the saved text holds blanks, which every text encoding can
    // hold (GBK has no no-break space).
    const QByteArray bytes = QString(text).replace(QChar(0x00A0), QLatin1Char(' ')).toUtf8();
    if (file.write(bytes) != bytes.size())
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(path_, file.errorString()));
    created_ = true;
}
