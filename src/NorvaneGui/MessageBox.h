#pragma once

// The program's message boxes: every box is titled "提示" and has one OK button; failures carry the critical icon,
// good news the information icon.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

enum class MessageKind { Information, Critical };

// A new box of that kind, not yet shown; the caller owns it.
QMessageBox* make_message_box(QWidget* parent, MessageKind kind, const QString& text);

// Shows the box modally and returns once the user has closed it.
void show_message(QWidget* parent, MessageKind kind, const QString& text);
void show_critical(QWidget* parent, const QString& text);

// Shows the box application-modal without waiting, so no handler of the caller runs again inside a nested event
// loop; the box deletes itself when closed. Returns the box, or nullptr when a test hook took it.
QMessageBox* open_message(QWidget* parent, MessageKind kind, const QString& text);

// Tests look at the boxes instead of waiting for a user: while a hook is set, each box is made, handed to the hook
// and not shown. An empty hook restores showing.
using MessageBoxHook = std::function<void(QMessageBox& box)>;
void set_message_box_hook(MessageBoxHook hook);
