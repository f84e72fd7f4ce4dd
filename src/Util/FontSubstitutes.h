#pragma once

// The reading window's font names are the classic Chinese Windows faces (黑体, 楷体, 宋体, ...), kept because they are
// stored in the settings. Where those faces are not installed (Linux), each name stands for an installed family of
// its kind - a Hei (sans), Kai (brush) or Song/Ming (serif) face - so each kind still shows its own face.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// For each font name that is not installed itself, the installed families that stand in for it, best first (empty
// lists left out). installed: the families the font database offers.
QList<QPair<QString, QStringList>> font_substitutes(const QStringList& installed);

// Registers the substitutes with Qt (QFont::insertSubstitutions) for the families installed now. Needs the
// application object.
void install_font_substitutes();
