// Quillora's entry point: start-up, then the application object, the main window and the event loop.
#include "NorvaneGui/MainWindow.h"
#include "Threads/TaskKeeper.h"
#include "Util/FontSubstitutes.h"
#include "Util/QtChinese.h"
#include "Util/Util.h"
#include "app/Startup.h"
#include "app/StartupProblems.h"
#include "com/Records.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    log_missing_resources();
    const StartupReport report = start_up();
    QApplication app(argc, argv);
    install_qt_chinese(app);
    install_font_substitutes();
    register_record_types();
    QApplication::setWindowIcon(QIcon(logo_path()));
    MainWindow window;
    window.show();
    show_startup_problems(report, &window);
    const int code = app.exec();
    // Running downloads were asked to stop when the application quit. A search or a conversion cannot be stopped:
    // after a while the program leaves without destroying a task that still runs, so none of them uses the settings
    // or other shared objects while they are torn down.
    if (!wait_for_kept_tasks(5000)) {
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
