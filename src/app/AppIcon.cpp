/*
 * Draws the built-in SVG afresh at eight sizes for one QIcon.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; whatever the drawing leaves uncovered must be
    // transparent.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/" MERROWBY_APP_ID ".svg"));
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}
