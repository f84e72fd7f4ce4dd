#include "UpOnline/UpdateSetup.h"

#include "UpOnline/MakerKey.h"
#include "Util/Constants.h"
#include "com/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

UpdateSetup shipped_update_setup() {
    UpdateSetup setup;
    setup.server.host = HOST().trimmed();
    setup.server.port = UPDATE_PORT();
    setup.server.timeout_seconds = TIMEOUT;
    setup.public_key = maker_public_key();
    setup.work_dir = QDir::currentPath();
    // QProcess::startDetached with a program and an argument list runs the program itself, never a shell.
    setup.start_program = [](const QString& program, const QString& work_dir) {
        return QProcess::startDetached(program, {}, work_dir);
    };
    setup.quit_application = [] { QCoreApplication::quit(); };
    return setup;
}
