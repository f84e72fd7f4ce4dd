/*
 * Chooses a download folder through the system's directory dialog, or through a replacement
 * function when one is set.
 */
#include "NorvaneGui/FolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Returned by reference, so the setter and ask_download_folder work on the same stored function.
FolderDialogHook& hook() {
    static FolderDialogHook current; // window thread only
    return current;
}

} // namespace

QString folder_dialog_start(const QString& current) {
    if (!current.isEmpty() && QFileInfo(current).isDir())
        return current;
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    return QDir::homePath();
#endif
}

QString ask_download_folder(QWidget* parent, const QString& current) {
    if (hook())
        return hook()();
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择要保存的文件夹"),
                                             folder_dialog_start(current));
}

void set_folder_dialog_hook(FolderDialogHook new_hook) {
    hook() = std::move(new_hook);
}
