/*
 * Shows the configuration problem that start-up collected; an empty text shows nothing.
 */
#include "app/StartupProblems.h"

#include "NorvaneGui/MessageBox.h"

void show_startup_problems(const StartupReport& report, QWidget* parent) {
    if (report.config_problem.isEmpty())
        return;
    show_critical(parent, report.config_problem);
}
