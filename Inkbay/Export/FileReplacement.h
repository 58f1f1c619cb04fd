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

// Writes the bytes as a regular file at the destination, in place of whatever item is there (a file,
// a link, or a folder with everything in it). For formats whose earlier export may be a package.
void writeFile(const QString &destination, const QByteArray &bytes);

// Writes the bytes as a regular file at the destination, replacing only a regular file. A folder, a
// link or any other item there is refused with a sentence that says so and is left untouched, so that
// a mistaken choice in the save panel cannot cost the user a folder of files.
void replaceFile(const QString &destination, const QByteArray &bytes);

// The longest prefix of the text whose UTF-8 form fits in `maximumBytes`, never cutting a surrogate
// pair apart.
QString truncatedToUtf8Bytes(const QString &text, qsizetype maximumBytes);

// The UTF-8 form of the text with every lone surrogate left out, where QString::toUtf8() would write a
// question mark that was never in the note.
QByteArray utf8WithoutLoneSurrogates(QStringView text);

// Creates an empty folder beside the destination, lets `fill` write into it, then moves the
// folder into the destination's place. When `fill` throws, the folder is removed and the error
// passes on.
void writeFolder(const QString &destination, const std::function<void(const QString &folder)> &fill);

}  // namespace Inkbay::FileReplacement
