#include "Read/CentredIconDelegate.h"

void CentredIconDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Above the (empty) text, the icon's room spans the whole width, so centring it puts it in the middle.
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->decorationAlignment = Qt::AlignCenter;
}
