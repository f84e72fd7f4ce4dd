#pragma once

// The results table: the hits of the current page in ten columns, each row with its buttons, and below the table
// the row of page controls (absent until the first page count of a search arrives).

#include "com/Records.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class Table : public QWidget {
    Q_OBJECT
public:
    enum Column {
        KEY_COLUMN = 0, // the hit's book URL, hidden
        SOURCE_COLUMN,
        TITLE_COLUMN,
        LATEST_COLUMN,
        AUTHOR_COLUMN,
        SIZE_COLUMN,
        UPDATE_TIME_COLUMN,
        STATUS_COLUMN,
        READ_COLUMN,     // the "在线" button, or nothing
        DOWNLOAD_COLUMN, // the "全文" and "最新章节" buttons
        COLUMN_COUNT
    };

    explicit Table(QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    int rowCount() const;

    // ---- Rows ----------------------------------------------------------------------------------------------

    // Columns 0 to 7 of a row: the hit's eight fields, centred.
    void set_hit(int row, const SearchHit& hit);
    // The two button cells of a row; a cell with no buttons stays empty but is still made.
    void set_buttons(int row, const QList<QPushButton*>& read_buttons, const QList<QPushButton*>& download_buttons);
    // Removes every row; the row-count label, when the controls exist, reads "本页0条".
    void clearContent();
    // The row-count label reads "本页<rows>条" (when the controls exist).
    void set_row_count(int rows);
    void set_sorting(bool on);

    // ---- Page controls ---------------------------------------------------------------------------------------

    // Whether the page controls exist.
    bool flag() const { return controls_ != nullptr; }
    // Builds the controls when they are absent (page 1, this total); otherwise sets the total only.
    void setPageController(int total);
    // Removes and deletes every control.
    void hide_pages();
    // The total shown ("共<n>页"); 0 when the controls are absent.
    int showTotalPage() const;
    // The current page label's text; empty when the controls are absent.
    QString current_page() const;
    void set_current_page(const QString& page);
    // A new search: page 1 of a total of 0 (when the controls exist).
    void reset_pages();

Q_SIGNALS:
    // A page request [kind, text]: ["home"|"pre"|"next"|"final", current page] or ["confirm", jump text].
    void control_signal(const QStringList& request);

private:
    void build_table();
    void build_page_controls(int total);
    QPushButton* control_button(const QString& text, const QString& object_name, const QString& kind);

    QTableWidget* table_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* row_count_label_ = nullptr;
    QLabel* current_page_label_ = nullptr;
    QLabel* total_label_ = nullptr;
    QLineEdit* jump_field_ = nullptr;
};
