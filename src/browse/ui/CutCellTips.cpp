#include "browse/ui/CutCellTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

bool CutCellTips::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index)
{
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QStyle* style = view->style();
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    if (!cell.text.isEmpty() && cell.fontMetrics.horizontalAdvance(cell.text) > textArea.width()) {
        QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}
