#include "NorvaneGui/FolderDialog.h"

#include <QDir>
#include <QFileDialog>

namespace {

FolderDialogHook& hook() {
    static FolderDialogHook current; // window thread only
    return current;
}

} // namespace

QString folder_dialog_start() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    return QDir::homePath();
#endif
}

QString ask_download_folder(QWidget* parent) {
    if (hook())
        return hook()();
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择要保存的文件夹"), folder_dialog_start());
}

void set_folder_dialog_hook(FolderDialogHook new_hook) {
    hook() = std::move(new_hook);
}
