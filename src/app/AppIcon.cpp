#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Draw(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x5d, 0x8c));
    painter.drawEllipse(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s));
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    // An eighth note: two heads joined by a beam.
    painter.drawEllipse(QRectF(0.22 * s, 0.58 * s, 0.22 * s, 0.16 * s));
    painter.drawEllipse(QRectF(0.54 * s, 0.52 * s, 0.22 * s, 0.16 * s));
    painter.drawRect(QRectF(0.38 * s, 0.26 * s, 0.06 * s, 0.40 * s));
    painter.drawRect(QRectF(0.70 * s, 0.20 * s, 0.06 * s, 0.40 * s));
    QPainterPath beam;
    beam.moveTo(0.38 * s, 0.26 * s);
    beam.lineTo(0.76 * s, 0.20 * s);
    beam.lineTo(0.76 * s, 0.30 * s);
    beam.lineTo(0.38 * s, 0.36 * s);
    beam.closeSubpath();
    painter.drawPath(beam);
    return pixmap;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : {16, 20, 32, 48, 64, 128})
        icon.addPixmap(Draw(size));
    return icon;
}
