#pragma once

#include "Inkbay/Platform/BoundedFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Inkbay::OutsideFile {

// The largest file a paste or drop reads into memory.
inline constexpr qint64 defaultSizeCap = BoundedFile::outsideFileCap;

// Reads a file named by another program (a dropped or pasted file URL) only when it is a regular
// file of at most `sizeCap` bytes (see BoundedFile). None for anything else.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 sizeCap = defaultSizeCap);

}  // namespace Inkbay::OutsideFile
