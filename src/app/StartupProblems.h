#pragma once

// Tells the user what start-up could not do, once the window system is up.

#include "app/Startup.h"

class QWidget;

// Shows a problem of start-up (the configuration file cannot be written) in a message box titled "提示" with the
// critical icon and one OK button; does nothing when start-up had no problem.
void show_startup_problems(const StartupReport& report, QWidget* parent = nullptr);
