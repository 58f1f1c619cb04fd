#pragma once

// The bare programs' tray icon: a small picture drawn in memory. A style's standard icon would look
// the icon theme up on disk first, a cost the program itself (whose icon is built in) never pays.

#include <QIcon>
#include <QPainter>
#include <QPixmap>

inline QIcon bareTrayIcon()
{
    QPixmap picture(22, 22);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawRoundedRect(QRectF(4, 2, 14, 18), 2, 2);
    painter.end();
    return QIcon(picture);
}
