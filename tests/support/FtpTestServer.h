#pragma once

// A real FTP server on 127.0.0.1 for the updater's tests: Debian's pyftpdlib run by tests/support/ftp_server.py on a
// free port, serving a temporary root folder to one user. It stops when this object is destroyed, and by itself
// after its lifetime in any case.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace test_support {

class FtpTestServer {
public:
    enum class Mode { Normal, Stall, Throttle };

    explicit FtpTestServer(Mode mode = Mode::Normal);
    ~FtpTestServer();

    // Whether the server answered its start (the port is known).
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    // The folder the server serves as "/".
    QString root() const { return root_.path(); }
    // Writes a file below the root (folders made as needed).
    void put(const QString& relative_path, const QByteArray& bytes);

    // The login the server accepts, and a netrc file in a folder of its own that names it for 127.0.0.1.
    static QString user() { return QStringLiteral("updater-user"); }
    static QString password() { return QStringLiteral("s3cret-Pass-9041"); }
    QString netrc_file() const;
    // The folder that holds that netrc file as ".netrc": a home folder for libcurl's own look-up.
    QString home() const { return home_.path(); }

private:
    QTemporaryDir root_;
    QTemporaryDir home_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

} // namespace test_support
