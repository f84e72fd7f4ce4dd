#pragma once

// Where the progress and busy windows open.

class QWidget;

// Shows a window of its own over the middle of the main window (or where the system puts it while the main window
// is hidden).
void show_over_window(QWidget* shown, const QWidget* window);
