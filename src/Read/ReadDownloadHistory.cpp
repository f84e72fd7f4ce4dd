/*
 * Fills a table with the stored finished downloads and acts on the row whose context menu was
 * used. The constructor loads the list, load_table keeps it in records_ and writes one row per
 * record, and the menu entries hand their row number to a click method that looks the record up
 * there. Row number and list index must therefore stay equal, which is why a deletion reloads
 * both.
 */
#include "Read/ReadDownloadHistory.h"

#include "Read/DesktopOpener.h"
#include "Threads/DownloadHistory.h"

#include <QFileInfo>
#include <QMenu>
#include <QTableWidget>

namespace {

// The part of a file path before its last "/".
QString folder_of(const QString& file_path) {
    const int last_slash = file_path.lastIndexOf(QLatin1Char('/'));
    if (last_slash < 0)
        return {};
    // For "/book.txt" the last slash is at 0 and left(0) would be empty, which click_catalogue
    // takes for a missing folder, so the root is returned by name; "/a/book.txt" gives "/a".
    return last_slash == 0 ? QStringLiteral("/") : file_path.left(last_slash);
}

} // namespace

ReadDownloadHistory::ReadDownloadHistory(QWidget* parent)
    : HistoryWindow(QStringLiteral("下载历史记录"), QStringLiteral("history/download"),
                    {QStringLiteral("主键"), QStringLiteral("书源"), QStringLiteral("小说"), QStringLiteral("文件大小"),
                     QStringLiteral("格式"), QStringLiteral("下载时间")},
                    parent) {
    setObjectName(QStringLiteral("download_history"));
    table()->setColumnHidden(KEY_COLUMN, true);
    if (holds_list(DOWNLOAD_HISTORY_KEY)) {
        load_table(download_records());
        enable_context_menu();
    }
}

void ReadDownloadHistory::load_table(const QList<DownloadRecord>& records) {
    records_ = records;
    begin_fill(records.size());
    for (int place = 0; place < records.size(); ++place) {
        const DownloadRecord& record = records.at(place);
        put_text(place, KEY_COLUMN, record.id);
        put_text(place, SOURCE_COLUMN, record.source);
        put_text(place, TITLE_COLUMN, record.title);
        put_text(place, SIZE_COLUMN, record.size);
        put_text(place, FORMAT_COLUMN, record.format);
        put_text(place, TIME_COLUMN, record.finished_at);
    }
    end_fill();
}

void ReadDownloadHistory::add_menu_entries(QMenu& menu, int place) {
    connect(menu.addAction(QStringLiteral("查看目录")), &QAction::triggered, this,
            [this, place] { click_catalogue(place); });
    connect(menu.addAction(QStringLiteral("打开文件")), &QAction::triggered, this,
            [this, place] { click_file(place); });
    connect(menu.addAction(QStringLiteral("删除记录")), &QAction::triggered, this,
            [this, place] { click_remove(place); });
}

void ReadDownloadHistory::click_catalogue(int place) {
    // value() gives a default-constructed record for a place outside the list, where at() would be
    // out of range, so no bounds check comes first.
    const QString folder = folder_of(records_.value(place).file_path);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        tell(QStringLiteral("目录不存在或已删除！"));
        return;
    }
    open_with_desktop(folder);
}

void ReadDownloadHistory::click_file(int place) {
    const QString file_path = records_.value(place).file_path;
    if (file_path.isEmpty() || !QFileInfo(file_path).isFile()) {
        tell(QStringLiteral("下载文件不存在或已删除！"));
        return;
    }
    open_with_desktop(file_path);
}

void ReadDownloadHistory::click_remove(int place) {
    if (place < 0 || place >= records_.size())
        return;
    const Status removed = remove_download(records_.at(place));
    // The rows are rebuilt from a fresh read even when the removal failed, so the table shows what
    // is stored and not what was asked for.
    table()->setRowCount(0);
    load_table(download_records());
    tell_unsaved(removed.error());
}
