/*
 * Runs an FTP server script as a child process for the lifetime of one object. The constructor
 * writes a netrc file with the login, starts the script and then polls for the file through which
 * the script reports its port. Served files and the login live in two separate temporary folders,
 * so the netrc file is not among the files offered over FTP.
 */
#include "support/FtpTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace test_support {

namespace {

QString mode_name(FtpTestServer::Mode mode) {
    switch (mode) {
    case FtpTestServer::Mode::Stall:
        return QStringLiteral("stall");
    case FtpTestServer::Mode::Throttle:
        return QStringLiteral("throttle");
    case FtpTestServer::Mode::Normal:
        break;
    }
    return QStringLiteral("normal");
}

// Debian's interpreter, which has python3-pyftpdlib; another python3 on the PATH may not.
QString python() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

} // namespace

// Blocks until the port is known or a wait runs out: up to 10 seconds for the process to start,
// then up to 15 for the port file. On either timeout port_ stays 0, which started() reports as
// false, so check that before using port().
FtpTestServer::FtpTestServer(Mode mode) : process_(std::make_unique<QProcess>()) {
    const QString port_file = home_.filePath(QStringLiteral("port"));
    QFile netrc(netrc_file());
    if (netrc.open(QIODevice::WriteOnly))
        netrc.write(QStringLiteral("machine 127.0.0.1 login %1 password %2\n").arg(user(), password()).toUtf8());
    netrc.close();
    // The file holds a password, so only its owner may read or write it.
    netrc.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Nothing here reads the child's output, and an undrained pipe could fill up and block it.
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start(python(), {QStringLiteral(QUILLORA_FIXTURES "/../support/ftp_server.py"), QStringLiteral("--root"),
                               root(), QStringLiteral("--user"), user(), QStringLiteral("--password"), password(),
                               QStringLiteral("--port-file"), port_file, QStringLiteral("--mode"), mode_name(mode),
                               QStringLiteral("--lifetime"), QStringLiteral("120")});
    if (!process_->waitForStarted(10000))
        return;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
        QFile file(port_file);
        if (file.open(QIODevice::ReadOnly)) {
            port_ = file.readAll().trimmed().toInt();
            return;
        }
        QThread::msleep(20);
    }
}

// The child is ended here, before the members are destroyed, so the temporary folders are removed
// only after the wait for it.
FtpTestServer::~FtpTestServer() {
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// Opening with WriteOnly truncates, so a second put to the same path replaces the content.
void FtpTestServer::put(const QString& relative_path, const QByteArray& bytes) {
    const QString path = QDir(root()).filePath(relative_path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QString FtpTestServer::netrc_file() const {
    return home_.filePath(QStringLiteral(".netrc"));
}

} // namespace test_support
