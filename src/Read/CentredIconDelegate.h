#pragma once

// Draws a cell's icon in the middle of the cell: a table centres a cell's text, but puts its icon at the left.

#include <QStyledItemDelegate>

class CentredIconDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
