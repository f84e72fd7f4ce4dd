// Quillora's entry point: start-up, then the application object, the main window and the event loop.
#include "NorvaneGui/MainWindow.h"
#include "com/Startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    const StartupReport report = start_up();
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    (void)report;
    return app.exec();
}
