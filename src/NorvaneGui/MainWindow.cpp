#include "NorvaneGui/MainWindow.h"

#include "com/Constants.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quillora%1").arg(VERSION));
}
