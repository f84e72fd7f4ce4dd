#pragma once

// The download history window: the finished downloads as the download tasks recorded them; its context menu opens
// a download's folder or file with the desktop's default handler, or deletes the entry (the file stays on disk).

#include "Read/HistoryWindow.h"
#include "com/Records.h"

#include <QList>

class ReadDownloadHistory : public HistoryWindow {
    Q_OBJECT
public:
    enum Column { KEY_COLUMN = 0, SOURCE_COLUMN, TITLE_COLUMN, SIZE_COLUMN, FORMAT_COLUMN, TIME_COLUMN };

    explicit ReadDownloadHistory(QWidget* parent = nullptr);

    // The records as the window read them; the table shows them.
    const QList<DownloadRecord>& records() const { return records_; }

    // The menu's actions for the record at that place in the list.
    void click_catalogue(int place);
    void click_file(int place);
    void click_remove(int place);

protected:
    void add_menu_entries(QMenu& menu, int place) override;

private:
    void load_table(const QList<DownloadRecord>& records);

    QList<DownloadRecord> records_;
};
