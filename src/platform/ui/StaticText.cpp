/*
 * Creates labels at a fixed pixel place and widens them to fit their longest line.
 */
#include "platform/ui/StaticText.h"

#include <QLabel>

QLabel* AddStaticText(QWidget* parent, const QRect& rect, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetStaticText(label, text);
    return label;
}

void SetStaticText(QLabel* label, const QString& text)
{
    label->setText(text);
    // Starting from the present width, a label only grows: a shorter text later does not narrow
    // it.
    int width = label->width();
    for (const QString& line : text.split(u'\n'))
        width = std::max(width, label->fontMetrics().horizontalAdvance(line));
    label->resize(width, label->height());
}
