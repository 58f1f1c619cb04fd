#include "Inkbay/Library/ImageAssetStore.h"

#include "Inkbay/Platform/Bytes.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {
QByteArray encodedPath(const QString &path) { return QFile::encodeName(path); }

// Closes a descriptor on every path.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("write"), path, errno);
        }
        data += written;
        left -= written;
    }
}
}  // namespace

FileSystemError::FileSystemError(const QString &operation, const QString &path, int errorNumber)
    : Error(errorDomain, errorNumber,
            QStringLiteral("Could not %1 “%2”: %3").arg(operation, path, QString::fromLocal8Bit(std::strerror(errorNumber))))
{
}

ImageAssetStore::ImageAssetStore(QString folderPath) : m_folder(std::move(folderPath)) {}

QString ImageAssetStore::pathOf(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString ImageAssetStore::nameOf(const QByteArray &bytes)
{
    return sha256Hex(bytes);
}

bool ImageAssetStore::isAssetName(const QString &name)
{
    if (name.size() != 64)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

void ImageAssetStore::ensureFolder() const
{
    if (QDir(m_folder).exists())
        return;
    if (!QDir().mkpath(m_folder)) {
        const int reason = errno ? errno : EIO;
        throw FileSystemError(QStringLiteral("create the folder"), m_folder, reason);
    }
}

bool ImageAssetStore::store(const QString &name, const QByteArray &bytes) const
{
    if (contains(name))
        return false;
    const QString finalPath = pathOf(name);
    // A hidden temporary name beside the target: the rename stays in one file system and a file left
    // by a crash is removed by the next clean-up of the folder.
    const QString temporaryPath = pathOf(QStringLiteral(".") + name + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128));
    {
        Descriptor file;
        file.fd = ::open(encodedPath(temporaryPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd < 0)
            throw FileSystemError(QStringLiteral("create"), temporaryPath, errno);
        try {
            writeAll(file.fd, bytes, temporaryPath);
            // The database commit that will name this file is durable; the file must be too.
            if (::fsync(file.fd) != 0)
                throw FileSystemError(QStringLiteral("flush"), temporaryPath, errno);
        } catch (...) {
            ::unlink(encodedPath(temporaryPath).constData());
            throw;
        }
    }
    if (::rename(encodedPath(temporaryPath).constData(), encodedPath(finalPath).constData()) != 0) {
        const int reason = errno;
        ::unlink(encodedPath(temporaryPath).constData());
        throw FileSystemError(QStringLiteral("move into place"), finalPath, reason);
    }
    return true;
}

void ImageAssetStore::syncFolder() const
{
    Descriptor folder;
    folder.fd = ::open(encodedPath(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0 || ::fsync(folder.fd) != 0)
        throw FileSystemError(QStringLiteral("flush"), m_folder, errno);
}

bool ImageAssetStore::contains(const QString &name) const
{
    struct stat info {};
    return ::stat(encodedPath(pathOf(name)).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QByteArray ImageAssetStore::read(const QString &name) const
{
    if (std::optional<QByteArray> bytes = readIfPresent(name))
        return std::move(*bytes);
    throw FileSystemError(QStringLiteral("open"), pathOf(name), ENOENT);
}

std::optional<QByteArray> ImageAssetStore::readIfPresent(const QString &name) const
{
    // A load reads every image of the library: one open, one fstat and reads straight into the result,
    // without a separate existence test or a buffered file object.
    const QString path = pathOf(name);
    Descriptor file;
    // Non-blocking, so that a FIFO under an asset name cannot hang the caller; regular files ignore it.
    file.fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        const int reason = errno;
        if (!contains(name))
            return std::nullopt;
        throw FileSystemError(QStringLiteral("open"), path, reason);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw FileSystemError(QStringLiteral("read"), path, errno);
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    // One byte more than the size, so that a file longer than it says is noticed without another buffer.
    const qsizetype expected = qsizetype(info.st_size);
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(QStringLiteral("read"), path, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled != expected)
        throw FileSystemError(QStringLiteral("read"), path, EIO);
    bytes.truncate(expected);
    return bytes;
}

std::optional<qint64> ImageAssetStore::fileSize(const QString &name) const
{
    struct stat info {};
    if (::stat(encodedPath(pathOf(name)).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_size);
}

qint64 ImageAssetStore::totalSize() const
{
    DIR *dir = ::opendir(encodedPath(m_folder).constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    qint64 total = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, 0) == 0)
            total += qint64(info.st_size);
    }
    ::closedir(dir);
    return total;
}

void ImageAssetStore::removeAllExcept(const QSet<QString> &keep) const
{
    DIR *dir = ::opendir(encodedPath(m_folder).constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (keep.contains(QFile::decodeName(name)))
            continue;
        // lstat: a link is judged as itself, never by what it points to.
        struct stat info {};
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        ::unlinkat(dirFd, name, 0);
    }
    ::closedir(dir);
}

}  // namespace Inkbay
