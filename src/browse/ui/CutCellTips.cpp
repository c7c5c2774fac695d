#include "browse/ui/CutCellTips.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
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
    // The style draws the text inside a margin on each side of its text
    // area and cuts it to what is left, as QCommonStyle's item view does;
    // the text is measured as that drawing measures it, in fractions.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    if (!cell.text.isEmpty() && QFontMetricsF(cell.font).horizontalAdvance(cell.text) > textArea.width() - 2 * margin) {
        QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}
