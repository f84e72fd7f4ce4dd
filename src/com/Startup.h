#pragma once

#include <QString>

class QWidget;

// What start-up could not do, told to the user once the window system is up.
struct StartupReport {
    QString config_problem; // empty when the configuration file opened fine
};

// Runs the start-up steps, before the application object exists.
StartupReport start_up();
