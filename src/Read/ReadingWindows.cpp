#include "Read/ReadingWindows.h"

#include "Util/Log.h"

// The book information and reading windows are not part of this program yet: until they are, a reopened book or
// chapter is only logged.

QWidget* open_book_window(const BookInfo& info) {
    log_line(QStringLiteral("<---《%1》已读取，书籍窗口尚未接入").arg(info.title));
    return nullptr;
}

void show_cover(QWidget* book_window, const QByteArray& cover) {
    (void)book_window;
    (void)cover;
}

void open_reading_window(const QString& book_title, const ChapterPage& page) {
    log_line(QStringLiteral("<---《%1》%2已读取，阅读窗口尚未接入").arg(book_title, page.title));
}
