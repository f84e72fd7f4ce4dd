/*
 * Fills the table from the saved shelf records and gives every refill its own background cover
 * task. Records, cells and covers are matched by place, the index in records_, which is turned
 * into a row only when a cover arrives, because sorting moves rows. Taking a book off the shelf
 * reads the list again and refills, so the old cover task is stopped and its late images are
 * dropped by a fill number. Opening a book runs a separate task whose answer creates the book
 * window, and the cover then follows into that window.
 */
#include "Read/BookShelf.h"

#include "Read/CentredIconDelegate.h"
#include "Sources/Registry.h"
#include "Threads/BookShelfThread.h"
#include "Threads/ReadThread.h"
#include "Threads/TaskKeeper.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Histories.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTableWidget>

BookShelf::BookShelf(QWidget* parent)
    : HistoryWindow(QStringLiteral("书架"), QStringLiteral("history/book_shelf"),
                    {QStringLiteral("书源"), QStringLiteral("封面"), QStringLiteral("小说"), QStringLiteral("作者"),
                     QStringLiteral("时间")},
                    parent),
      default_cover_(img_path()) {
    // Must come before load_table: a shelf closed earlier leaves the process-wide flag on, and
    // that would end the new cover workers.
    set_thread_safe_value(false);
    setObjectName(QStringLiteral("book_shelf"));
    table()->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    table()->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table()->setIconSize(QSize(ICON_WIDTH, ROW_HEIGHT));
    // The table does not take ownership of a delegate, so the table is made its parent to have it
    // deleted.
    table()->setItemDelegateForColumn(COVER_COLUMN, new CentredIconDelegate(table()));
    // With no stored list there are no rows, no cover task and no menu.
    if (holds_list(BOOK_SHELF_KEY)) {
        load_table(shelf_records());
        enable_context_menu();
    }
}

BookShelf::~BookShelf() {
    stop_covers();
}

void BookShelf::load_table(const QList<ShelfRecord>& records) {
    records_ = records;
    begin_fill(records.size());
    QList<CoverEntry> queue;
    for (int place = 0; place < records.size(); ++place) {
        const ShelfRecord& record = records.at(place);
        put_text(place, SOURCE_COLUMN, record.source);
        put_text(place, COVER_COLUMN, QString())->setIcon(default_cover_);
        put_text(place, TITLE_COLUMN, record.title);
        put_text(place, AUTHOR_COLUMN, record.author);
        put_text(place, TIME_COLUMN, record.added_at);
        queue.append({place, record.cover_url, record.source, record.family, record.book_url});
    }
    end_fill();
    start_covers(queue);
}

void BookShelf::start_covers(const QList<CoverEntry>& queue) {
    stop_covers();
    // The number is captured by value, so a cover already queued when the table is refilled can be
    // recognised. If fill 1 is still delivering when a removal starts fill 2, its covers fail 1 ==
    // 2; otherwise place 3 could receive the picture of a book that has since moved to place 2.
    const int fill = ++fill_;
    // The task outlives this window when it closes first: the shelf flag ends its workers, and their covers then
    // reach no one.
    auto* task = new BookShelfThread(queue);
    connect(task, &BookShelfThread::img_data_signal, this, [this, fill](int place, const QImage& cover) {
        if (fill == fill_)
            img_data_back(place, cover);
    });
    covers_ = task;
    keep_until_finished(task);
    task->start();
}

void BookShelf::stop_covers() {
    if (covers_)
        covers_->stop();
}

// A null image is only logged and the default icon stays. records_.value gives an empty record for
// a place outside the list, so the log line cannot index out of range.
void BookShelf::img_data_back(int place, const QImage& cover) {
    std::lock_guard lock(lock_);
    if (cover.isNull()) {
        log_line(QStringLiteral("<---《%1》的封面图片无法显示").arg(records_.value(place).title));
        return;
    }
    const int row = row_of_place(place);
    QTableWidgetItem* cell = row < 0 ? nullptr : table()->item(row, COVER_COLUMN);
    if (cell)
        cell->setIcon(QIcon(QPixmap::fromImage(cover)));
}

void BookShelf::add_menu_entries(QMenu& menu, int place) {
    connect(menu.addAction(QStringLiteral("打开小说")), &QAction::triggered, this,
            [this, place] { click_book(place); });
    connect(menu.addAction(QStringLiteral("删除小说")), &QAction::triggered, this,
            [this, place] { click_remove(place); });
}

void BookShelf::click_book(int place) {
    if (place < 0 || place >= records_.size())
        return;
    const ShelfRecord record = records_.at(place);
    if (!is_known_source(record.source)) {
        tell(QStringLiteral("该书源已被删除"));
        return;
    }
    // The task outlives this window when it closes first; its answers then reach no one.
    auto* task = new ReadThread({record.book_url, record.title, record.author, record.source}, record.family);
    connect(task, &ReadThread::datas_signal, this, &BookShelf::book_back);
    connect(task, &ReadThread::img_signal, this, &BookShelf::cover_back);
    connect(task, &ReadThread::error_signal, this, &BookShelf::tell_later);
    keep_until_finished(task);
    task->start();
}

void BookShelf::book_back(const BookInfo& info) {
    book_window_ = new ReadOnline(info);
    book_window_->show();
}

// The cover goes to the window opened last; before any, or once it is closed, nobody wants it.
void BookShelf::cover_back(const QByteArray& cover) {
    if (book_window_)
        book_window_->set_img(cover);
}

// Places shift after a removal (taking out place 1 turns place 2 into 1), so the whole table is
// rebuilt from the stored list. A failed write is told last, because that box waits for the user
// and the table should already be current.
void BookShelf::click_remove(int place) {
    if (place < 0 || place >= records_.size())
        return;
    const Status removed = remove_from_shelf(records_.at(place));
    table()->setRowCount(0);
    load_table(shelf_records());
    tell_unsaved(removed.error());
}

void BookShelf::closeEvent(QCloseEvent* event) {
    set_thread_safe_value(true);
    stop_covers();
    HistoryWindow::closeEvent(event);
}
