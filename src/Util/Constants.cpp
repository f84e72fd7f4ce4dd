/*
 * Turns the INIT text into a lookup table once, on first use, and answers both queries from it:
 * template_value from the map, template_keys from the list.
 */
#include "Util/Constants.h"

#include <QMap>

namespace {

struct TemplateTable {
    // Kept beside the map because a QMap sorts by key and would lose file order.
    QStringList keys;
    QMap<QString, QString> values;
};

// Reads the template's own text, so the text stays the one source of its keys and values.
TemplateTable parse_template() {
    TemplateTable table;
    QString section;
    for (const QString& line : INIT.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first "=" splits: "width=1000" under "[main_windows]" gives
        // "main_windows/width" and "1000".
        const int equals = line.indexOf(QLatin1Char('='));
        const QString key = section + QLatin1Char('/') + line.left(equals);
        table.keys.append(key);
        table.values.insert(key, line.mid(equals + 1));
    }
    return table;
}

const TemplateTable& template_table() {
    static const TemplateTable table = parse_template();
    return table;
}

} // namespace

QVariant template_value(const QString& key) {
    const auto found = template_table().values.constFind(key);
    // A key with nothing after "=" yields a valid, empty string, so it stays distinct from an
    // absent key.
    return found == template_table().values.constEnd() ? QVariant() : QVariant(*found);
}

QStringList template_keys() {
    return template_table().keys;
}
