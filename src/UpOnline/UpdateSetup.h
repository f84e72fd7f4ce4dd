#pragma once

// Where an update comes from and what the updater may do with it: the server, the maker's public key, the working
// folder and the two hand-over steps (start the new program, quit this one). The program uses shipped_update_setup();
// tests make their own, with a loopback server, a throw-away key and recorders instead of the hand-over.

#include <QByteArray>
#include <QString>

#include <functional>

// The package size the program accepts unless the setting "up_online/max_package_mb" names another.
constexpr int DEFAULT_MAX_PACKAGE_MB = 512;

struct FtpServer {
    QString host;
    int port = 21;
    int timeout_seconds = 30; // for connecting and for every wait on the server
    // The netrc file that holds the login; empty means the user's ~/.netrc. The login itself never passes
    // through the program: libcurl reads it from there.
    QString netrc_file;
};

// What unpacking a package may cost at most, checked before anything is written.
struct UnpackLimits {
    qint64 max_total_bytes = qint64(2) * 1024 * 1024 * 1024; // the entries' sizes together
    int max_entries = 10000;
};

struct UpdateSetup {
    FtpServer server;
    QByteArray public_key; // the maker's Ed25519 public key, 32 bytes
    QString work_dir;      // where the version file and the package land and the package is unpacked
    std::function<bool(const QString& program, const QString& work_dir)> start_program;
    std::function<void()> quit_application;
    // A package larger than this is refused before (or while) it is fetched; it is read whole for its check.
    qint64 max_package_bytes = qint64(DEFAULT_MAX_PACKAGE_MB) * 1024 * 1024;
    UnpackLimits unpack_limits;
    // Tests only: runs on the task's thread after the package's check and before it is unpacked, with the path of
    // the package file.
    std::function<void(const QString& package_path)> after_check;
};

// The server of the settings (up_online/host, up_online/port), TIMEOUT, the package cap (up_online/max_package_mb),
// ~/.netrc, the key shipped with the program, the current folder, a detached start without a shell and without
// arguments, and QCoreApplication::quit.
UpdateSetup shipped_update_setup();
