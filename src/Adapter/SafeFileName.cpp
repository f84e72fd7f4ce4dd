/*
 * Builds the paths of saved book files; the title alone goes through safe_file_name, the folder
 * goes in as given, so its own separators survive.
 */
#include "Adapter/SafeFileName.h"

namespace {
bool unsafe(QChar c) {
    static const QString reserved = QStringLiteral("\\/:*?\"<>|");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c);
}
} // namespace

QString safe_file_name(const QString& title) {
    QString safe = title;
    for (QChar& c : safe) {
        if (unsafe(c))
            c = QLatin1Char('_');
    }
    return safe;
}

QString latest_file_path(const QString& folder, const QString& title, int chapter) {
    // The two-string arg() fills both places in one pass, so a "%2" inside the folder stays as it
    // is.
    return QStringLiteral("%1/%2.txt").arg(folder, safe_file_name(title) + QStringLiteral("最新%1章").arg(chapter));
}

QString whole_book_file_path(const QString& folder, const QString& title) {
    return QStringLiteral("%1/%2").arg(folder, safe_file_name(title) + QStringLiteral(".txt"));
}
