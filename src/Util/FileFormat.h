#pragma once

// The output formats as the "文件格式" menu names them and as they are stored: the menu entries "utf-8", "utf-16"
// and "gbk" (under "txt") stand for "txt_utf-8", "txt_utf-16" and "txt_gbk"; "epub", "azw3" and "mobi" stand for
// themselves.

#include <QString>
#include <QStringList>

// The entries of the "txt" submenu and of the menu itself, in menu order.
const QStringList& txt_format_entries();
const QStringList& book_format_entries();

// The stored format of a menu entry: "gbk" -> "txt_gbk", "epub" -> "epub".
QString format_of_entry(const QString& entry);

// A stored format with the menu entry it checks; the two always agree.
struct FormatChoice {
    QString entry;
    QString file_format;
};

// The choice a saved format comes back as: an e-book format as it stands, a text format by its encoding ("txt"
// alone is UTF-8); anything else, an absent value included, is txt in UTF-8.
FormatChoice format_choice_of_saved(const QString& saved);
