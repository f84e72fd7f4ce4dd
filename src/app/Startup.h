#pragma once

// Start-up: runs once on the main thread, before the application object exists, and leaves behind the settings
// store, the process-wide state and the speech engine with its voices.

#include "Aloud/SpeechEngine.h"
#include "Util/Constants.h"

#include <QString>

class QWidget;

// What start-up could not do, told to the user once the window system is up.
struct StartupReport {
    QString config_problem; // empty when the configuration file opened fine
};

struct StartupOptions {
    // The configuration file, relative to the working folder.
    QString config_path = CONFIG_FILE;
    // Starts the speech engine; empty means the espeak-ng engine.
    SpeechEngineFactory engine_factory;
};

// Runs the start-up steps in order: process state, configuration file and store, speech probe, filling absent
// keys, sync. Logs "<---初始化完成!!!" at the end.
StartupReport start_up(const StartupOptions& options = {});

// Logs "<---缺少资源文件：" with the path of each shipped picture or converter program missing from the resource
// folder, so a damaged installation shows in the log before anything needs the file.
void log_missing_resources();
