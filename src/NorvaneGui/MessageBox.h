#pragma once

// The program's message boxes: every box is titled "提示" and has one OK button; failures carry the critical icon,
// good news the information icon.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

enum class MessageKind { Information, Critical };

// Shows the box modally and returns once the user has closed it.
void show_message(QWidget* parent, MessageKind kind, const QString& text);
void show_critical(QWidget* parent, const QString& text);
void show_information(QWidget* parent, const QString& text);
// The final text of a download: a text containing "成功" is good news, any other text a failure.
void show_outcome(QWidget* parent, const QString& text);

// Tests look at the boxes instead of waiting for a user: while a hook is set, each box is made, handed to the hook
// and not shown. An empty hook restores showing.
using MessageBoxHook = std::function<void(QMessageBox& box)>;
void set_message_box_hook(MessageBoxHook hook);
