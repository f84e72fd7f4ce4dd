#pragma once

// The bookshelf window: the books put on the shelf, with their covers fetched in the background (BookShelfThread)
// and set on their rows as they arrive, whatever order they arrive in and however the table is sorted. Its context
// menu opens a book again in the book information window, or takes it off the shelf. While a bookshelf window is
// open the process-wide shelf flag is off; closing one turns it on, which ends the cover workers.

#include "Read/HistoryWindow.h"
#include "Read/ReadOnline.h"
#include "Threads/BookShelfThread.h"
#include "Threads/CoverQueue.h"
#include "com/Records.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>

#include <mutex>

class BookShelf : public HistoryWindow {
    Q_OBJECT
public:
    enum Column { SOURCE_COLUMN = 0, COVER_COLUMN, TITLE_COLUMN, AUTHOR_COLUMN, TIME_COLUMN };
    static constexpr int ROW_HEIGHT = 180;
    static constexpr int ICON_WIDTH = 150;

    explicit BookShelf(QWidget* parent = nullptr);
    ~BookShelf() override;

    // The records as the window read them; the table shows them.
    const QList<ShelfRecord>& records() const { return records_; }
    // The running cover task of the last fill; null once it has ended.
    BookShelfThread* cover_task() const { return covers_; }
    // The last book information window opened from this shelf; absent once closed.
    ReadOnline* book_window() const { return book_window_; }

    // "打开小说": loads the book and opens it in a book information window, its cover after it.
    void click_book(int place);
    // "删除小说".
    void click_remove(int place);
    // A fetched cover for the record at that place in the list (the cover handler), decoded at the shelf's size
    // by the cover workers.
    void img_data_back(int place, const QImage& cover);

protected:
    void add_menu_entries(QMenu& menu, int place) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void load_table(const QList<ShelfRecord>& records);
    void start_covers(const QList<CoverEntry>& queue);
    void stop_covers();
    void book_back(const BookInfo& info);
    void cover_back(const QByteArray& cover);

    QList<ShelfRecord> records_;
    QIcon default_cover_;
    QPointer<BookShelfThread> covers_;
    int fill_ = 0;                     // counts the fills; a cover of an earlier fill belongs to rows that are gone
    QPointer<ReadOnline> book_window_; // the last book information window opened from here
    std::mutex lock_;                  // held while one cover goes into the table
};
