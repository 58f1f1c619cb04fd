#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace Inkbay::FileReplacement {

// Export destinations come from a save panel and may already hold the user's earlier file, a
// folder or a symbolic link. The new content is always built completely beside the destination
// first and only then moved into its place, so a failure part-way leaves the earlier item as it
// was. A symbolic link at the destination is replaced itself, never written through.
//
// Failures throw Inkbay::Error with the domain "Quillnest.File" and the errno value as the code.

// Creates a new regular file with the bytes; fails when anything already exists at the path, and
// never follows a symbolic link there.
void createFile(const QString &path, const QByteArray &bytes);

// Writes the bytes as a regular file at the destination.
void writeFile(const QString &destination, const QByteArray &bytes);

// Creates an empty folder beside the destination, lets `fill` write into it, then moves the
// folder into the destination's place. When `fill` throws, the folder is removed and the error
// passes on.
void writeFolder(const QString &destination, const std::function<void(const QString &folder)> &fill);

}  // namespace Inkbay::FileReplacement
