#pragma once

// "书源检测": every source of the chosen family (or all) searches a probe name at once; the table fills row by row
// as verdicts arrive, sorts by any column, and "重新检测" runs the check again. The window reads and changes nothing
// of the main window's search.

#include "Threads/SourceCheck.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class SourceCheckWindow : public QWidget {
    Q_OBJECT
public:
    enum Column {
        NAME_COLUMN = 0,
        CLASS_COLUMN,
        FAMILY_COLUMN,
        VERDICT_COLUMN,
        HITS_COLUMN,
        SECONDS_COLUMN,
        DETAIL_COLUMN,
        COLUMN_COUNT
    };

    // time_out_seconds: how long each request may wait (tests shorten it).
    explicit SourceCheckWindow(QWidget* parent = nullptr, int time_out_seconds = SOURCE_CHECK_TIME_OUT);
    ~SourceCheckWindow() override;

    QTableWidget* table() const { return table_; }
    bool running() const { return running_; }

public Q_SLOTS:
    // Empties the table and checks every source of the chosen family again.
    void start_check();

private:
    void add_verdict(const SourceVerdict& verdict);
    void finish_check(qint64 elapsed_ms);
    void show_summary();
    QWidget* build_controls();

    QLineEdit* probe_edit_ = nullptr;
    QComboBox* family_combo_ = nullptr;
    QPushButton* check_button_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QTableWidget* table_ = nullptr;

    int time_out_seconds_;
    int generation_ = 0; // verdicts of an earlier check that still arrive are dropped
    bool running_ = false;
    int expected_ = 0;
    int working_ = 0;
    qint64 elapsed_ms_ = -1;
};
