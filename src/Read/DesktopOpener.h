#pragma once

// Opens a local file or folder with the desktop's default handler (Qt's desktop services; never through a command
// shell). Tests put a recorder in its place.

#include <QString>

#include <functional>

// False when the desktop could not open it.
bool open_with_desktop(const QString& local_path);

// Replaces the opener; an empty function restores the desktop's.
using DesktopOpener = std::function<bool(const QString& local_path)>;
void set_desktop_opener(DesktopOpener opener);
