#pragma once

// Qt's own texts (the OK of every message box, the folder dialog, the command-line parser) in Chinese, from the
// translations Qt ships (Debian: qttranslations5-l10n).

#include <QString>

class QCoreApplication;

// Installs Qt's Chinese translations into the application; false (and a log line) when they are not installed.
bool install_qt_chinese(QCoreApplication& app);

// A QCommandLineParser error in the client's Chinese; a text it does not know stays as it is.
QString chinese_parser_error(const QString& error);
