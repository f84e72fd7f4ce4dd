#include "Adapter/ChapterFileWriter.h"

#include "Adapter/SourceError.h"

#include <QFile>

void ChapterFileWriter::write(const QString& text) {
    QFile file(path_);
    const QIODevice::OpenMode mode = created_ ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode))
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(path_, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        throw SourceError(QStringLiteral("无法写入文件%1：%2").arg(path_, file.errorString()));
    created_ = true;
}
