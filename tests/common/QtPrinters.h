#pragma once
// Readable gtest output for Qt values; force-included into every test executable.
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "QByteArray(" << b.size() << " bytes: " << b.left(200).toHex(' ').toStdString() << (b.size() > 200 ? " …" : "") << ')';
}
inline void PrintTo(const QUuid &u, std::ostream *os) { *os << u.toString(QUuid::WithoutBraces).toStdString(); }
