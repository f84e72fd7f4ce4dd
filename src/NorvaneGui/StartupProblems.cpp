/*
 * Shows a modal error box for a configuration problem, or nothing without one.
 */
#include "NorvaneGui/StartupProblems.h"

#include <QMessageBox>

void show_startup_problems(const StartupReport& report, QWidget* parent) {
    if (report.config_problem.isEmpty())
        return;
    QMessageBox::critical(parent, QStringLiteral("提示"), report.config_problem, QMessageBox::Ok);
}
