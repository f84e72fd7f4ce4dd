#include "Util/FreeFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Far more than any folder holds of one book; it only bounds the search.
constexpr int kMostNumbers = 10000;

} // namespace

QString numbered_file_name(const QString& name, int number) {
    if (number <= 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(suffix);
}

Result<QString> move_to_free_name(const QString& source, const QString& folder, const QString& name) {
    if (!QFileInfo(source).isFile())
        return Failure{QStringLiteral("要移动的文件不存在：%1").arg(QDir::toNativeSeparators(source))};
    QString last_error;
    for (int number = 1; number <= kMostNumbers; ++number) {
        const QString target = QDir(folder).filePath(numbered_file_name(name, number));
        if (QFileInfo::exists(target))
            continue;
        // QFile::rename never replaces an existing file; it copies across drives.
        QFile file(source);
        if (file.rename(target))
            return target;
        last_error = file.errorString();
        if (!QFileInfo::exists(target))
            break; // not a name taken meanwhile: the folder refuses the move
    }
    return Failure{QStringLiteral("无法移动文件 %1 到 %2：%3")
                       .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(folder), last_error)};
}
