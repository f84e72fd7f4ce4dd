// quillora-cli's entry point: the settings file of the current folder, then one command line.
#include "Util/Log.h"
#include "cli/Client.h"
#include "com/Records.h"
#include "com/Settings.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillora-cli"));
    register_record_types();
    set_log_target(nullptr); // standard output carries the results; --verbose sends the log to standard error
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
    const Status opened = init_config();
    if (!opened)
        err << "quillora-cli: " << opened.error() << '\n';
    ClientIo io{out, err, isatty(fileno(stderr)) != 0};
    return run_client(app.arguments().mid(1), io);
}
