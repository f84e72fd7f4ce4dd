#pragma once

// The download window of the updater: the megabytes received, the package size and a progress bar, fed by its
// UpOnlineThread. Closing it stops the transfer; on success the new program starts and this one quits.

#include "UpOnline/UpOnlineThread.h"
#include "UpOnline/UpdateSetup.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

class UpOnlineWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpOnlineWidget(const UpdateSetup& setup, QWidget* parent = nullptr);

    // Makes the task for the package (local file name, remote path), connects it and starts it.
    void download(const QString& filename, const QString& remotepath);

    UpOnlineThread* up() const { return up_; }

public Q_SLOTS:
    void rate_back(double rate);
    void number_back(double number);
    void count_back(double count);
    void flag_back(const QString& path);
    void error_back(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool start_exe(const QString& path);

    UpdateSetup setup_;
    QPointer<UpOnlineThread> up_;
    QProgressBar* progress_ = nullptr;
    QLabel* number_label_ = nullptr;
    QLabel* count_label_ = nullptr;
};
