// Quillora's entry point: start-up, then the application object, the main window and the event loop.
#include "NorvaneGui/MainWindow.h"
#include "NorvaneGui/StartupProblems.h"
#include "Util/Util.h"
#include "com/Records.h"
#include "com/Startup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    const StartupReport report = start_up();
    QApplication app(argc, argv);
    register_record_types();
    QApplication::setWindowIcon(QIcon(logo_path()));
    MainWindow window;
    window.show();
    show_startup_problems(report, &window);
    return app.exec();
}
