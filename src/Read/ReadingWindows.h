#pragma once

// The windows a stored row opens again: the book information window for a shelf book, the reading window for a
// chapter of the reading history. Each is a window of its own that deletes itself when closed.

#include "com/Records.h"

#include <QByteArray>

class QWidget;

// Makes and shows the book information window of a loaded book; the cover follows through show_cover.
QWidget* open_book_window(const BookInfo& info);
// Shows cover bytes in a window open_book_window made.
void show_cover(QWidget* book_window, const QByteArray& cover);
// Makes and shows a reading window on a loaded chapter.
void open_reading_window(const QString& book_title, const ChapterPage& page);
