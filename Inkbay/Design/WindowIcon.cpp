/*
 * Renders an SVG file into images of several sizes and, as a separate step, wraps finished images
 * in an icon.
 */
#include "Inkbay/Design/WindowIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace Inkbay::WindowIcon {

QList<QImage> draw(const QString &svgPath)
{
    QList<QImage> pictures;
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return pictures;
    for (const int side : sizes) {
        // As the icon engine does: the drawing's own proportions within the square, on transparency.
        QSize size = renderer.defaultSize();
        size.scale(side, side, Qt::KeepAspectRatio);
        // A very long drawing can round to nothing: 1000 by 10 at side 16 scales to 16 by 0.
        if (size.isEmpty())
            continue;
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, which would show wherever the drawing leaves
        // gaps.
        picture.fill(0x00000000);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        pictures.append(picture);
    }
    return pictures;
}

QIcon fromPictures(const QList<QImage> &pictures)
{
    // QPixmap needs the GUI thread, unlike the QImage work in draw(). An empty list gives a null
    // icon.
    QIcon icon;
    for (const QImage &picture : pictures)
        icon.addPixmap(QPixmap::fromImage(picture));
    return icon;
}

}  // namespace Inkbay::WindowIcon
