#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Inkbay::OutsideFile {

// The largest file a paste or drop reads into memory.
inline constexpr qint64 defaultSizeCap = qint64(200) << 20;

// Reads a file named by another program (a dropped or pasted file URL) only when it is a regular
// file of at most `sizeCap` bytes. The checks come before a single byte is read and are made on the
// opened file itself, so a FIFO, a device such as /dev/zero or a file swapped in between can neither
// block nor fill memory. None for anything else.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 sizeCap = defaultSizeCap);

}  // namespace Inkbay::OutsideFile
