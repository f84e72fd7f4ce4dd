#include "NorvaneGui/MessageBox.h"

#include <QMessageBox>

namespace {

MessageBoxHook& hook() {
    static MessageBoxHook current; // window thread only
    return current;
}

} // namespace

void show_message(QWidget* parent, MessageKind kind, const QString& text) {
    QMessageBox box(kind == MessageKind::Critical ? QMessageBox::Critical : QMessageBox::Information,
                    QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    if (hook()) {
        hook()(box);
        return;
    }
    box.exec();
}

void show_critical(QWidget* parent, const QString& text) {
    show_message(parent, MessageKind::Critical, text);
}

void show_information(QWidget* parent, const QString& text) {
    show_message(parent, MessageKind::Information, text);
}

void show_outcome(QWidget* parent, const QString& text) {
    show_message(parent, text.contains(QStringLiteral("成功")) ? MessageKind::Information : MessageKind::Critical,
                 text);
}

void set_message_box_hook(MessageBoxHook new_hook) {
    hook() = std::move(new_hook);
}
