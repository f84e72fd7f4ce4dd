#pragma once

// Unpacks an update package into the program's folder. Entry names are GBK; an entry of size 0 is a folder; every
// other entry is a file that replaces what is there. The last file written is the program to start.
//
// Every entry is checked before anything is written: a name that does not decode as GBK, that is absolute, names
// a drive, climbs out with "..", or an entry that is a symbolic link refuses the whole package. A target whose
// folder on disk leads out of the destination (through a link already there) is refused when it comes up.

#include "Util/Result.h"

#include <QString>

// The full path of the program to start. The package file is removed in every case.
Result<QString> unzip(const QString& package_path, const QString& destination);
