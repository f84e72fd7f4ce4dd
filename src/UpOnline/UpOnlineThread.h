#pragma once

// The download task of the updater: fetches the package in blocks with progress, checks its signature, unpacks it
// into the working folder and names the program to start. It ends by emitting either flag_signal or error_signal,
// then logs "--->异步下载线程结束". Its signals reach the window as queued signals.

#include "Threads/RunFence.h"
#include "UpOnline/MyFtp.h"
#include "UpOnline/UpdateSetup.h"

#include <QThread>

#include <atomic>
#include <memory>

class LandingFile;

class UpOnlineThread : public QThread {
    Q_OBJECT
public:
    // filename: the package's local name in the working folder; remotepath: its path on the server.
    UpOnlineThread(const QString& filename, const QString& remotepath, const UpdateSetup& setup,
                   QObject* parent = nullptr);
    ~UpOnlineThread() override;

    // Set by the window thread when the download window closes; it ends any step within about a second (a stalled
    // server, the transfer, the check of the package before anything is written).
    void request_stop() { stop_.store(true); }

Q_SIGNALS:
    void rate_signal(double percent);
    void number_signal(double megabytes);
    void count_signal(double bytes);
    void flag_signal(const QString& program);
    void error_signal(const QString& message);

protected:
    void run() override;

private:
    Status update();
    Result<QByteArray> fetch_package();
    Result<QByteArray> landed_package(LandingFile& file) const;
    Status check_package(const QByteArray& package);
    Status unpack(const QByteArray& package);
    bool download_callback(LandingFile& file, const QByteArray& block);
    QString too_large() const;

    QString filename_;
    QString remotepath_;
    UpdateSetup setup_;
    std::unique_ptr<MyFtp> ftp_;
    qint64 download_size_ = 0;
    qint64 file_size_ = 0;
    std::atomic<bool> stop_{false};
    RunFence fence_;
};
