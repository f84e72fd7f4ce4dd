/*
 * Fits the window to its contents first, because centring depends on its size.
 */
#include "NorvaneGui/WindowPlacement.h"

#include <QWidget>

void show_over_window(QWidget* shown, const QWidget* window) {
    shown->adjustSize();
    if (window && window->isVisible())
        shown->move(window->frameGeometry().center() - shown->rect().center());
    shown->show();
}
