#include "NorvaneGui/MainWindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) { setWindowTitle(QStringLiteral("Quillora")); }
