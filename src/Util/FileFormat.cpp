/*
 * Translates between menu entries and stored formats. A saved value is first reduced to an entry,
 * and its stored form is then rebuilt from that entry, so the returned pair agrees however odd the
 * saved text was.
 */
#include "Util/FileFormat.h"

namespace {

const QString TXT = QStringLiteral("txt");
const QString TXT_PREFIX = QStringLiteral("txt_");
const QString UTF_8_ENTRY = QStringLiteral("utf-8");

// The entry a saved format checks; empty for a value that names no known format.
QString entry_of_saved(const QString& saved) {
    if (book_format_entries().contains(saved))
        return saved;
    if (!saved.contains(TXT))
        return {};
    // "txt_gbk" gives the entry "gbk" and "txt" alone has a single part, while "txt_big5" names no
    // listed encoding and ends in the default.
    const QStringList parts = saved.split(QLatin1Char('_'));
    if (parts.size() < 2)
        return UTF_8_ENTRY;
    return txt_format_entries().contains(parts.at(1)) ? parts.at(1) : QString();
}

} // namespace

const QStringList& txt_format_entries() {
    static const QStringList entries = {UTF_8_ENTRY, QStringLiteral("utf-16"), QStringLiteral("gbk")};
    return entries;
}

const QStringList& book_format_entries() {
    static const QStringList entries = {QStringLiteral("epub"), QStringLiteral("azw3"), QStringLiteral("mobi")};
    return entries;
}

QString format_of_entry(const QString& entry) {
    // An unknown entry passes through unchanged, like an e-book format.
    return txt_format_entries().contains(entry) ? TXT_PREFIX + entry : entry;
}

FormatChoice format_choice_of_saved(const QString& saved) {
    const QString entry = entry_of_saved(saved);
    if (entry.isEmpty())
        return {UTF_8_ENTRY, TXT_PREFIX + UTF_8_ENTRY};
    return {entry, format_of_entry(entry)};
}
