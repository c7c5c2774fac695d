#pragma once

#include <QStyledItemDelegate>

// Draws cells as usual and, for a cell its column cuts, shows the whole text
// as a tooltip; a cell shown whole gets none.
class CutCellTips : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
