#pragma once

// Text laid out in columns for a terminal, where a Chinese character takes two cells.

#include <QList>
#include <QString>
#include <QStringList>

// The cells text takes on a terminal: two for East Asian wide and full-width characters, none for combining marks,
// one for the rest.
int display_width(const QString& text);
// text followed by blanks up to width cells (unchanged when it is already as wide).
QString padded(const QString& text, int width);
// The rows under the header, every column as wide as its widest cell, columns two blanks apart, each line ended by
// "\n" and without trailing blanks.
QString aligned_table(const QStringList& header, const QList<QStringList>& rows);
