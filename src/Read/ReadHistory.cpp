/*
 * Lists the books last read and reopens one at its recorded chapter. The chapter is loaded by a
 * task: click_catalogue starts it and returns, and the answer arrives by signal at chapter_back,
 * which opens the reading window, or at tell_later on an error. Menu entries carry a row number
 * used as an index into records_, so load_table replaces the list and the rows together.
 */
#include "Read/ReadHistory.h"

#include "Read/ReadContent.h"
#include "Sources/Registry.h"
#include "Threads/ReadContentThread.h"
#include "Threads/TaskKeeper.h"
#include "com/Histories.h"

#include <QMenu>
#include <QTableWidget>

ReadHistory::ReadHistory(QWidget* parent)
    : HistoryWindow(
          QStringLiteral("阅读历史记录"), QStringLiteral("history/read"),
          {QStringLiteral("书源"), QStringLiteral("小说"), QStringLiteral("阅读章节"), QStringLiteral("阅读时间")},
          parent) {
    setObjectName(QStringLiteral("read_history"));
    if (holds_list(READ_HISTORY_KEY)) {
        load_table(reading_records());
        enable_context_menu();
    }
}

void ReadHistory::load_table(const QList<ReadRecord>& records) {
    records_ = records;
    begin_fill(records.size());
    for (int place = 0; place < records.size(); ++place) {
        const ReadRecord& record = records.at(place);
        put_text(place, SOURCE_COLUMN, record.source);
        put_text(place, TITLE_COLUMN, record.title);
        put_text(place, CHAPTER_COLUMN, record.chapter_title);
        put_text(place, TIME_COLUMN, record.read_at);
    }
    end_fill();
}

void ReadHistory::add_menu_entries(QMenu& menu, int place) {
    connect(menu.addAction(QStringLiteral("打开阅读")), &QAction::triggered, this,
            [this, place] { click_catalogue(place); });
    connect(menu.addAction(QStringLiteral("删除记录")), &QAction::triggered, this,
            [this, place] { click_remove(place); });
}

void ReadHistory::click_catalogue(int place) {
    if (place < 0 || place >= records_.size())
        return;
    const ReadRecord record = records_.at(place);
    // Tested before a task is created, since a record can outlive the source it names.
    if (!is_known_source(record.source)) {
        tell(QStringLiteral("该书源已被删除"));
        return;
    }
    // The task outlives this window when it closes first; its answers then reach no one.
    auto* task = new ReadContentThread({record.source, record.link, record.chapter_title}, record.family);
    // The title is copied into the lambda because a deletion may reload records_ while the chapter
    // is still loading, and the same place could then hold another book.
    connect(task, &ReadContentThread::datas_signal, this,
            [this, title = record.title](const ChapterPage& page) { chapter_back(title, page); });
    connect(task, &ReadContentThread::error_signal, this, &ReadHistory::tell_later);
    keep_until_finished(task);
    task->start();
}

// The reading window is created without a parent, so closing the history window does not take it
// along.
void ReadHistory::chapter_back(const QString& book_title, const ChapterPage& page) {
    (new ReadContent(book_title, page))->show();
}

void ReadHistory::click_remove(int place) {
    if (place < 0 || place >= records_.size())
        return;
    const Status removed = remove_reading(records_.at(place));
    // Reading the list again, rather than dropping one row, keeps the remaining rows numbered like
    // records_.
    table()->setRowCount(0);
    load_table(reading_records());
    tell_unsaved(removed.error());
}
