#pragma once

// The directory dialog that asks where downloads are saved.

#include <QString>

#include <functional>

class QWidget;

// The folder where the dialog opens: the current download folder while it exists; otherwise "C:/" where drive
// letters exist, the user's home folder elsewhere.
QString folder_dialog_start(const QString& current = QString());

// Asks for a folder in a dialog titled "选择要保存的文件夹", opening at the current download folder; empty when the
// user cancels.
QString ask_download_folder(QWidget* parent, const QString& current = QString());

// Tests answer in place of the user: while a hook is set it is asked instead of showing the dialog. An empty hook
// restores the dialog.
using FolderDialogHook = std::function<QString()>;
void set_folder_dialog_hook(FolderDialogHook hook);
