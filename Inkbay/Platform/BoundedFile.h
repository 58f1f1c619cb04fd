#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Inkbay::BoundedFile {

// Every file the program reads whole: settings, the older installation's settings, the legacy library,
// diagnostics markers, files dropped or pasted from elsewhere. Anyone who can write to the user's home
// can leave a FIFO, a link to a device or an enormous file in such a place, so a read must neither block
// nor fill memory: only regular files are opened (checked before opening and again on the opened file),
// opening never waits, and nothing beyond the cap is read.

// Caps by kind of file.
inline constexpr qint64 settingsCap = qint64(4) << 20;
inline constexpr qint64 markerCap = qint64(64) << 10;
// Library JSON files carry their images as Base64 text; decoding takes about three times their size.
inline constexpr qint64 libraryJsonCap = qint64(512) << 20;
inline constexpr qint64 outsideFileCap = qint64(200) << 20;

enum class Problem { missing, notRegular, tooLarge, unreadable };

struct Failure {
    Problem problem = Problem::unreadable;
    int errorNumber = 0;  // the system's reason where it gave one
    QString description;  // a sentence naming the file
};

struct Result {
    std::optional<QByteArray> bytes;
    std::optional<Failure> failure;  // set exactly when `bytes` is not
    explicit operator bool() const { return bytes.has_value(); }
};

// The whole file when it is a regular file of at most `sizeCap` bytes.
Result read(const QString &path, qint64 sizeCap);

// The same, throwing the failure as an Error (domain "Quillnest.File", the system's error number or
// EINVAL/EFBIG as its code).
QByteArray readOrThrow(const QString &path, qint64 sizeCap);

struct Tail {
    QByteArray bytes;
    bool startsMidFile = false;  // the file holds more before these bytes
};
// The last `maximumBytes` bytes of a regular file.
std::optional<Tail> readTail(const QString &path, qint64 maximumBytes);

inline const QString errorDomain = QStringLiteral("Quillnest.File");

}  // namespace Inkbay::BoundedFile
