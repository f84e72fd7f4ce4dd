#pragma once

// One chapter spoken aloud on the one speech engine, piece by piece. The reading window makes one task per chapter,
// on the window thread; the task takes the saved rate, volume and voice then, so a settings change reaches the next
// chapter and never the one being spoken. The window may ask it to stop at any time: the piece being spoken is
// finished, no further piece is spoken, and a stopped task never reports the chapter as finished.

#include "Threads/RunFence.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class ReadAloudThread : public QThread {
    Q_OBJECT
public:
    explicit ReadAloudThread(const QString& text, QObject* parent = nullptr);
    ~ReadAloudThread() override;

    // The text cut into the pieces that are spoken one by one: the trimmed text split at ASCII spaces, or at line
    // feeds when it holds no space; empty pieces dropped.
    static QStringList pieces(const QString& text);

    // Asks the task to end before its next piece. Only ever goes from false to true.
    void stop() { stop_ = true; }
    bool stop_requested() const { return stop_; }

Q_SIGNALS:
    // The whole text has been spoken and no stop was asked for. Carries true.
    void flag_signal(bool finished);

protected:
    void run() override;

private:
    QString text_;
    std::atomic<bool> stop_{false};
    RunFence fence_;
};
