#pragma once

// The reading history window: the books last read, each at the chapter its reading window showed when it closed.
// Its context menu opens a book again at that chapter in a reading window, or deletes the entry.

#include "Read/HistoryWindow.h"
#include "com/Records.h"

#include <QList>

class ReadHistory : public HistoryWindow {
    Q_OBJECT
public:
    enum Column { SOURCE_COLUMN = 0, TITLE_COLUMN, CHAPTER_COLUMN, TIME_COLUMN };

    explicit ReadHistory(QWidget* parent = nullptr);

    // The records as the window read them; the table shows them.
    const QList<ReadRecord>& records() const { return records_; }

    // "打开阅读": loads the chapter last read and opens it in a reading window.
    void click_catalogue(int place);
    // "删除记录".
    void click_remove(int place);

protected:
    void add_menu_entries(QMenu& menu, int place) override;

private:
    void load_table(const QList<ReadRecord>& records);
    void chapter_back(const QString& book_title, const ChapterPage& page);

    QList<ReadRecord> records_;
};
