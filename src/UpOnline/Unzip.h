#pragma once

// Unpacks an update package into the program's folder. Entry names are GBK; an entry whose name ends in "/" is a
// folder; every other entry is a file (of size 0 too) that replaces what is there, keeping the executable bits
// stored with it. The last file with content is the program to start.
//
// Every entry is checked before anything is written, and any fault refuses the whole package: a name that does not
// decode as GBK or holds a NUL byte, that is absolute, names a drive or climbs out with ".."; two names that land on
// the same path; a name that takes the updater's own file names; a link entry; a path on disk that leads through a
// link or a file; more entries or more bytes than the limits; an entry that does not inflate to exactly its stated
// size with a sound checksum. The files are then written beside their targets and renamed onto them only when all
// are written, so a stop or a failure while writing leaves the folder as it was.

#include "UpOnline/UpdateSetup.h"
#include "Util/Result.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// The full path of the program to start. Reads the package from memory (the bytes whose signature was checked); a
// set stop flag ends it before anything is replaced.
Result<QString> unzip(const QByteArray& package, const QString& destination, const UnpackLimits& limits = {},
                      const std::atomic<bool>* stop = nullptr);
