#pragma once

#include "Threads/ChapterPace.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QLCDNumber;

// The progress window of a whole-book download: the megabytes received so far, or for a book saved chapter by
// chapter the chapters done, the speed, the time left and at the end the completeness report. Closing it, by the
// user or by the window that shows the final message, sends closed(), which stops the transfer.
class Signal : public QWidget {
    Q_OBJECT
public:
    explicit Signal(const QString& title, QWidget* parent = nullptr);

    QLCDNumber* number() const { return number_; }
    QLabel* line() const { return line_; }

public Q_SLOTS:
    // Shows the megabytes received so far.
    void replace(double megabytes);
    // Chapters finished of those asked for, and how many failed.
    void chapters(int done, int total, int failed);
    // The completeness report, its summary first.
    void report(const QStringList& lines);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLCDNumber* number_;
    QLabel* line_; // shown for a book saved chapter by chapter
    ChapterPace pace_;
};
