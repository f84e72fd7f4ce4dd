#pragma once

// The two places an update names its version: the version file on the server (unsigned; it only tells the check
// window whether to offer the update) and the package's own archive comment "version=v1.5.2" (inside the signed
// bytes; it decides whether the package may replace the running program, so an older signed package cannot be
// pushed back).

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

// The version file is a line of a few characters; anything longer is refused before it is read.
constexpr int MAX_VERSION_FILE_BYTES = 256;

// The version on the first line of the version file's bytes, checked for its form ("v" and numbers joined by ".").
Result<QString> read_version_file(const QByteArray& bytes);

// The version the maker put into the package.
Result<QString> package_version(const QByteArray& package);

// The archive comment that carries version.
QByteArray version_comment(const QString& version);
