#pragma once

// What the bookshelf and the two history windows share: a window of its own with the application icon, its size
// kept in two settings keys, one table of whole-row, read-only, centred cells whose columns share the width, and a
// context menu for the current row. Each row's first cell keeps the place in the list of the record it shows, so a
// row finds its record (and a cover its row) however the user has sorted the table.

#include <QString>
#include <QStringList>
#include <QWidget>

class QMenu;
class QTableWidget;
class QTableWidgetItem;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    QTableWidget* table() const { return table_; }

    // The place in the window's list of the record a row shows; -1 for no row.
    int place_of_row(int row) const;
    // The row that shows the record at that place; -1 when none does.
    int row_of_place(int place) const;

protected:
    // size_key: the two size keys without "_width"/"_height" (as "history/read"). The window deletes itself when
    // closed.
    HistoryWindow(const QString& title, const QString& size_key, const QStringList& headers, QWidget* parent = nullptr);

    // Whether a list key holds a list (an emptied list reads as absent).
    static bool holds_list(const QString& key);

    // Filling the table: the row count set, then the rows in list order. Once the user has sorted by a header,
    // sorting is off while the rows go in and sorts them again at the end.
    void begin_fill(int rows);
    void end_fill();
    // A centred text cell in the row of the record at that place (rows are filled in list order).
    QTableWidgetItem* put_text(int place, int column, const QString& text);

    // Right-clicks on a current row open a menu with the entries add_menu_entries gives, then a separator; a
    // double-click on a row takes the first entry.
    void enable_context_menu();
    virtual void add_menu_entries(QMenu& menu, int place) = 0;

    // A critical "提示" box that waits for the user (for the window's own actions).
    void tell(const QString& text);
    // A critical "提示" box shown without waiting (for a background task's answer, so no handler runs again inside
    // a nested event loop); modal all the same.
    void tell_later(const QString& text);
    // Tells a failed write of the configuration file; nothing for a success.
    void tell_unsaved(const QString& error);

    void closeEvent(QCloseEvent* event) override;

private:
    bool user_sorted() const;
    void show_context_menu(const QPoint& position);
    void open_row(int row);
    void restore_size();
    void write_size();

    QString size_key_;
    QTableWidget* table_ = nullptr;
};
