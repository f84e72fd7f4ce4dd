#include "UpOnline/UpdateSetup.h"

#include "UpOnline/MakerKey.h"
#include "Util/Constants.h"
#include "com/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <algorithm>

namespace {

// The package cap of the settings, in megabytes; the default when absent or no positive number. The package is held
// in memory for its check, so the cap stays below what one byte array can hold.
qint64 max_package_bytes() {
    constexpr qint64 LARGEST_MB = 2000;
    bool ok = false;
    const qint64 megabytes =
        settings().value(QStringLiteral("up_online/max_package_mb")).toString().trimmed().toLongLong(&ok);
    const qint64 chosen = ok && megabytes > 0 ? std::min(megabytes, LARGEST_MB) : DEFAULT_MAX_PACKAGE_MB;
    return chosen * 1024 * 1024;
}

} // namespace

UpdateSetup shipped_update_setup() {
    UpdateSetup setup;
    setup.server.host = HOST().trimmed();
    setup.server.port = UPDATE_PORT();
    setup.server.timeout_seconds = TIMEOUT;
    setup.public_key = maker_public_key();
    setup.work_dir = QDir::currentPath();
    setup.max_package_bytes = max_package_bytes();
    // QProcess::startDetached with a program and an argument list runs the program itself, never a shell.
    setup.start_program = [](const QString& program, const QString& work_dir) {
        return QProcess::startDetached(program, {}, work_dir);
    };
    setup.quit_application = [] { QCoreApplication::quit(); };
    return setup;
}
