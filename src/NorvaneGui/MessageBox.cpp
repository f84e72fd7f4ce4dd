/*
 * Builds message boxes and then runs them modally, shows them without waiting, or passes them to a
 * hook. The showing functions finish building the box before they test the one shared hook, so a
 * hook sees the final text and buttons.
 */
#include "NorvaneGui/MessageBox.h"

#include <QMessageBox>

#include <memory>

namespace {

// Starts as an empty function, which tests false, so boxes are shown until a hook is set.
MessageBoxHook& hook() {
    static MessageBoxHook current; // window thread only
    return current;
}

} // namespace

QMessageBox* make_message_box(QWidget* parent, MessageKind kind, const QString& text) {
    auto* box = new QMessageBox(kind == MessageKind::Critical ? QMessageBox::Critical : QMessageBox::Information,
                                QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    // Messages carry what sites wrote (titles, chapter names): shown as they stand, never as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

void show_message(QWidget* parent, MessageKind kind, const QString& text) {
    const std::unique_ptr<QMessageBox> box(make_message_box(parent, kind, text));
    if (hook()) {
        hook()(*box);
        return;
    }
    box->exec();
}

void show_critical(QWidget* parent, const QString& text) {
    show_message(parent, MessageKind::Critical, text);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    const std::unique_ptr<QMessageBox> box(
        new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, parent));
    if (hook()) {
        hook()(*box);
        // Only Yes gives true: a hook that leaves the box untouched leaves its result at 0, which
        // counts as no.
        return box->result() == QMessageBox::Yes;
    }
    return box->exec() == QMessageBox::Yes;
}

QMessageBox* open_message(QWidget* parent, MessageKind kind, const QString& text) {
    QMessageBox* box = make_message_box(parent, kind, text);
    if (hook()) {
        hook()(*box);
        // Delete-on-close is not set yet on this path, so the box is freed here and the hook must
        // not keep its reference.
        delete box;
        return nullptr;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void set_message_box_hook(MessageBoxHook new_hook) {
    hook() = std::move(new_hook);
}
