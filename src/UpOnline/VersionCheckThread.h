#pragma once

// The check window's task: connects to the update server, fetches the version file into the working folder, reads
// and checks its first line and removes the file. It runs off the window thread, so a stalled server never freezes
// the window, and a stop (the window closing) ends it within about a second. It ends by emitting version_signal or
// error_signal, or nothing after a stop.

#include "Threads/RunFence.h"
#include "UpOnline/UpdateSetup.h"
#include "Util/Result.h"

#include <QThread>

#include <atomic>

class VersionCheckThread : public QThread {
    Q_OBJECT
public:
    explicit VersionCheckThread(const UpdateSetup& setup, QObject* parent = nullptr);
    ~VersionCheckThread() override;

    void request_stop() { stop_.store(true); }

Q_SIGNALS:
    void version_signal(const QString& version);
    void error_signal(const QString& message);

protected:
    void run() override;

private:
    Result<QString> fetch_version();

    UpdateSetup setup_;
    std::atomic<bool> stop_{false};
    RunFence fence_;
};
