/*
 * Turns Qt values into short text for failure messages. gtest finds a PrintTo overload through the
 * argument's own namespace, so these stay in the global one, where the Qt types are declared.
 */
#pragma once
// Readable gtest output for Qt values; force-included into every test executable. Without a printer
// gtest shows a value as its raw bytes.
#include <QByteArray>
#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>
#include <ostream>

// The quotes make an empty string or trailing spaces visible.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// The full size is printed but at most the first 200 bytes follow in hex: 300 bytes give their
// count, 200 hex pairs and an ellipsis.
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "QByteArray(" << b.size() << " bytes: " << b.left(200).toHex(' ').toStdString() << (b.size() > 200 ? " …" : "") << ')';
}
inline void PrintTo(const QUuid &u, std::ostream *os) { *os << u.toString(QUuid::WithoutBraces).toStdString(); }
inline void PrintTo(const QPoint &p, std::ostream *os) { *os << "QPoint(" << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QPointF &p, std::ostream *os) { *os << "QPointF(" << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QSize &s, std::ostream *os) { *os << "QSize(" << s.width() << " x " << s.height() << ')'; }
inline void PrintTo(const QSizeF &s, std::ostream *os) { *os << "QSizeF(" << s.width() << " x " << s.height() << ')'; }
// Shows width and height, not the far corner, since QRect's right() is x + width - 1.
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ')';
}
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ')';
}
inline void PrintTo(const QMargins &m, std::ostream *os)
{
    *os << "QMargins(" << m.left() << ", " << m.top() << ", " << m.right() << ", " << m.bottom() << ')';
}
inline void PrintTo(const QMarginsF &m, std::ostream *os)
{
    *os << "QMarginsF(" << m.left() << ", " << m.top() << ", " << m.right() << ", " << m.bottom() << ')';
}
// Alpha comes first, so opaque red prints as #ffff0000 and differs from a translucent one.
inline void PrintTo(const QColor &c, std::ostream *os)
{
    *os << "QColor(" << c.name(QColor::HexArgb).toStdString() << ')';
}
