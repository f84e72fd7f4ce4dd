#include "UpOnline/VersionCheckThread.h"

#include "UpOnline/MyFtp.h"
#include "UpOnline/UpdateVersion.h"
#include "Util/Constants.h"
#include "Util/Log.h"

#include <QDir>
#include <QFile>

VersionCheckThread::VersionCheckThread(const UpdateSetup& setup, QObject* parent) : QThread(parent), setup_(setup) {}

VersionCheckThread::~VersionCheckThread() {
    wait();
    fence_.pass();
}

void VersionCheckThread::run() {
    const auto running = fence_.hold();
    const Result<QString> version = fetch_version();
    if (stop_.load())
        return; // the window has gone: nobody to tell
    if (version) {
        Q_EMIT version_signal(*version);
        return;
    }
    log_line(QStringLiteral("<---") + version.error());
    Q_EMIT error_signal(version.error());
}

// The version file lands in the working folder, is read back capped and removed.
Result<QString> VersionCheckThread::fetch_version() {
    MyFtp ftp(setup_.server); // made on this thread, used only here
    ftp.set_stop_flag(&stop_);
    if (const Status opened = ftp.open(); !opened)
        return Failure{opened.error()};
    const QString local = QDir(setup_.work_dir).filePath(FTP_VERSION);
    const Result<QByteArray> bytes = ftp.download(FTP_PREFIX + FTP_VERSION, local, MAX_VERSION_FILE_BYTES);
    ftp.quit();
    QFile::remove(local);
    if (!bytes)
        return Failure{bytes.error()};
    log_line(QStringLiteral("<---版本文件下载完成"));
    return read_version_file(*bytes);
}
