#include "Inkbay/Export/FileReplacement.h"

#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay::FileReplacement {

namespace {

[[noreturn]] void throwErrno(int error, const QString &what, const QString &path)
{
    throw Error(QStringLiteral("Quillnest.File"), error,
                QStringLiteral("%1 “%2”: %3").arg(what, QFileInfo(path).fileName(),
                                                  QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

struct Destination {
    QString folder;
    QString name;
    QString path;
};

Destination destinationOf(const QString &path)
{
    const QFileInfo info(path);
    Destination d{info.absolutePath(), info.fileName(), info.absoluteFilePath()};
    if (d.name.isEmpty() || d.name == QLatin1String(".") || d.name == QLatin1String(".."))
        throwErrno(EINVAL, QStringLiteral("Could not write"), path);
    struct stat st {};
    if (::stat(nativePath(d.folder).constData(), &st) != 0)
        throwErrno(errno, QStringLiteral("Could not open the folder of"), path);
    if (!S_ISDIR(st.st_mode))
        throwErrno(ENOTDIR, QStringLiteral("Could not open the folder of"), path);
    return d;
}

// File systems allow this many bytes in one name.
constexpr qsizetype maximumNameBytes = 255;

// A hidden sibling name that no other writer uses; the random part keeps parallel exports apart. The
// destination's name is shortened as far as needed, so that a destination whose own name is as long
// as the file system allows still gets a sibling.
QString siblingPath(const Destination &d, const char *purpose)
{
    const quint64 token = QRandomGenerator::system()->generate64();
    const QString suffix = QLatin1Char('.') + QLatin1String(purpose) + QLatin1Char('-') + QString::number(token, 36);
    const QString name = truncatedToUtf8Bytes(d.name, maximumNameBytes - 1 - suffix.size());
    return d.folder + QLatin1String("/.") + name + suffix;
}

void removeItem(const QString &path)
{
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();  // does not descend into symbolic links
    else
        ::unlink(nativePath(path).constData());
}

// Moves the finished item at `prepared` to the destination. A regular file replaces a file or a
// link in one rename. Anything else (a folder on either side) cannot be renamed over, so the
// earlier item is first moved aside and is put back if the final rename fails.
void moveIntoPlace(const QString &prepared, bool preparedIsFolder, const Destination &d)
{
    struct stat existing {};
    const bool exists = ::lstat(nativePath(d.path).constData(), &existing) == 0;
    if (!exists || (!preparedIsFolder && !S_ISDIR(existing.st_mode))) {
        if (::rename(nativePath(prepared).constData(), nativePath(d.path).constData()) != 0) {
            const int error = errno;
            removeItem(prepared);
            throwErrno(error, QStringLiteral("Could not save"), d.path);
        }
        return;
    }
    const QString aside = siblingPath(d, "old");
    if (::rename(nativePath(d.path).constData(), nativePath(aside).constData()) != 0) {
        const int error = errno;
        removeItem(prepared);
        throwErrno(error, QStringLiteral("Could not replace"), d.path);
    }
    if (::rename(nativePath(prepared).constData(), nativePath(d.path).constData()) != 0) {
        const int error = errno;
        ::rename(nativePath(aside).constData(), nativePath(d.path).constData());
        removeItem(prepared);
        throwErrno(error, QStringLiteral("Could not save"), d.path);
    }
    removeItem(aside);
}

// Errors name `shownPath`, the file the user chose, rather than a hidden sibling.
void createFileShowing(const QString &path, const QByteArray &bytes, const QString &shownPath)
{
    const QByteArray native = nativePath(path);
    // 0666 so that the user's umask decides, as for any newly created document.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        throwErrno(errno, QStringLiteral("Could not write"), shownPath);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(native.constData());
            throwErrno(error, QStringLiteral("Could not write"), shownPath);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        throwErrno(error, QStringLiteral("Could not write"), shownPath);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throwErrno(error, QStringLiteral("Could not write"), shownPath);
    }
}

}  // namespace

void createFile(const QString &path, const QByteArray &bytes)
{
    createFileShowing(path, bytes, path);
}

void writeFile(const QString &destination, const QByteArray &bytes)
{
    const Destination d = destinationOf(destination);
    const QString prepared = siblingPath(d, "new");
    createFileShowing(prepared, bytes, d.path);
    moveIntoPlace(prepared, false, d);
}

void replaceFile(const QString &destination, const QByteArray &bytes)
{
    const Destination d = destinationOf(destination);
    struct stat existing {};
    if (::lstat(nativePath(d.path).constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        const QString what = S_ISDIR(existing.st_mode) ? QStringLiteral("a folder")
                             : S_ISLNK(existing.st_mode) ? QStringLiteral("a link")
                                                         : QStringLiteral("not a regular file");
        throw Error(QStringLiteral("Quillnest.File"), S_ISDIR(existing.st_mode) ? EISDIR : EEXIST,
                    QStringLiteral("Could not save “%1”: an item of that name is %2 and was left as it is. "
                                   "Choose another name.")
                        .arg(d.name, what));
    }
    const QString prepared = siblingPath(d, "new");
    createFileShowing(prepared, bytes, d.path);
    // rename(2) refuses to put a file in a folder's place, so a folder that appears at the destination
    // after the check above is still never removed.
    if (::rename(nativePath(prepared).constData(), nativePath(d.path).constData()) != 0) {
        const int error = errno;
        removeItem(prepared);
        throwErrno(error, QStringLiteral("Could not save"), d.path);
    }
}

QString truncatedToUtf8Bytes(const QString &text, qsizetype maximumBytes)
{
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t c = text.at(end).unicode();
        const bool pair = QChar::isHighSurrogate(c) && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype width = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + width > maximumBytes)
            break;
        bytes += width;
        end += units;
    }
    return text.left(end);
}

QByteArray utf8WithoutLoneSurrogates(QStringView text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(text.at(++i));
        } else if (!c.isSurrogate()) {
            clean.append(c);
        }
    }
    return clean.toUtf8();
}

void writeFolder(const QString &destination, const std::function<void(const QString &folder)> &fill)
{
    const Destination d = destinationOf(destination);
    const QString prepared = siblingPath(d, "new");
    if (::mkdir(nativePath(prepared).constData(), 0777) != 0)
        throwErrno(errno, QStringLiteral("Could not write"), d.path);
    try {
        fill(prepared);
    } catch (...) {
        removeItem(prepared);
        throw;
    }
    moveIntoPlace(prepared, true, d);
}

}  // namespace Inkbay::FileReplacement
