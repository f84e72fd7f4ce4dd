/*
 * Lays out rows as text columns by terminal cells instead of by character count. aligned_table
 * goes over all rows twice, first to find each column's width and then to write the lines, and
 * both passes measure through display_width.
 */
#include "cli/TextTable.h"

#include <QVector>

namespace {

bool is_wide(uint code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
           (code >= 0x3041 && code <= 0x33FF) || (code >= 0x3400 && code <= 0x4DBF) ||
           (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xA000 && code <= 0xA4CF) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

int cells_of(uint code) {
    const QChar::Category category = QChar::category(code);
    // This test must come before is_wide: the combining mark U+3099 lies inside a wide range but
    // takes no cell of its own.
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || code == 0x200B)
        return 0;
    return is_wide(code) ? 2 : 1;
}

} // namespace

int display_width(const QString& text) {
    int width = 0;
    // toUcs4 joins surrogate pairs, so U+20000 is counted once, as two cells.
    for (const uint code : text.toUcs4())
        width += cells_of(code);
    return width;
}

QString padded(const QString& text, int width) {
    const int missing = width - display_width(text);
    return missing > 0 ? text + QString(missing, QLatin1Char(' ')) : text;
}

QString aligned_table(const QStringList& header, const QList<QStringList>& rows) {
    QVector<int> widths(header.size(), 0);
    const auto measure = [&widths](const QStringList& row) {
        // value() gives an empty text for a cell the row lacks, and cells beyond the header's
        // columns are ignored.
        for (int column = 0; column < widths.size(); ++column)
            widths[column] = qMax(widths[column], display_width(row.value(column)));
    };
    measure(header);
    for (const QStringList& row : rows)
        measure(row);
    QString table;
    const auto write = [&table, &widths](const QStringList& row) {
        QString line;
        // A column of width 4 is filled to 6 cells, which makes the gap of two; the last column
        // needs no filling.
        for (int column = 0; column < widths.size(); ++column)
            line += column + 1 < widths.size() ? padded(row.value(column), widths[column] + 2) : row.value(column);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        table += line + QLatin1Char('\n');
    };
    write(header);
    for (const QStringList& row : rows)
        write(row);
    return table;
}
