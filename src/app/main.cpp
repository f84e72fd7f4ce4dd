// Quillora's entry point: start-up, then the application object, the main window and the event loop.
#include "NorvaneGui/MainWindow.h"
#include "NorvaneGui/StartupProblems.h"
#include "Threads/TaskKeeper.h"
#include "Util/Util.h"
#include "com/Records.h"
#include "com/Startup.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const StartupReport report = start_up();
    QApplication app(argc, argv);
    register_record_types();
    QApplication::setWindowIcon(QIcon(logo_path()));
    MainWindow window;
    window.show();
    show_startup_problems(report, &window);
    const int code = app.exec();
    // A search or download still running when the last window closed would use the settings and other shared
    // objects while they are torn down: give tasks a moment, then leave without destroying anything.
    if (!wait_for_kept_tasks(2000)) {
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
