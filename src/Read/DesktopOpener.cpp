/*
 * Sends a path to the replacement function when one is set, and otherwise to Qt as a file URL,
 * returning whichever result comes back.
 */
#include "Read/DesktopOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

DesktopOpener& opener() {
    static DesktopOpener current; // window thread only
    return current;
}

} // namespace

bool open_with_desktop(const QString& local_path) {
    if (opener())
        return opener()(local_path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(local_path));
}

void set_desktop_opener(DesktopOpener new_opener) {
    opener() = std::move(new_opener);
}
