#include "Inkbay/Platform/BoundedFile.h"

#include "Inkbay/Platform/Error.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay::BoundedFile {

namespace {

Failure failure(Problem problem, const QString &path, int errorNumber = 0, qint64 cap = 0)
{
    QString description;
    switch (problem) {
    case Problem::missing:
        description = QStringLiteral("“%1” does not exist.").arg(path);
        break;
    case Problem::notRegular:
        description = QStringLiteral("“%1” is not a regular file.").arg(path);
        break;
    case Problem::tooLarge:
        description = QStringLiteral("“%1” is larger than %2.").arg(path, QLocale::c().formattedDataSize(cap, 0));
        break;
    case Problem::unreadable:
        description = QStringLiteral("“%1” could not be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber)));
        break;
    }
    return {problem, errorNumber, description};
}

class OpenFile {
public:
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    qint64 size = 0;
};

// Opens a regular file without waiting. What the path names is looked at before opening, so that a
// device is never opened at all, and the opened file is looked at again, since the path may have been
// swapped meanwhile; O_NONBLOCK keeps a FIFO swapped in between from stalling the open.
std::optional<Failure> openRegular(const QString &path, OpenFile &file)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0) {
        const int reason = native.isEmpty() ? ENOENT : errno;
        return failure(reason == ENOENT ? Problem::missing : Problem::unreadable, path, reason);
    }
    if (!S_ISREG(info.st_mode))
        return failure(Problem::notRegular, path, EINVAL);
    file.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        const int reason = errno;
        return failure(reason == ENOENT ? Problem::missing : Problem::unreadable, path, reason);
    }
    if (::fstat(file.fd, &info) != 0) {
        const int reason = errno;
        return failure(Problem::unreadable, path, reason);
    }
    if (!S_ISREG(info.st_mode))
        return failure(Problem::notRegular, path, EINVAL);
    file.size = info.st_size;
    return std::nullopt;
}

// Up to `length` bytes from `offset`; the error number on a failed read.
std::optional<QByteArray> readRange(int fd, qint64 offset, qint64 length, int &readError)
{
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            readError = errno;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace

Result read(const QString &path, qint64 sizeCap)
{
    OpenFile file;
    if (auto problem = openRegular(path, file))
        return {std::nullopt, std::move(problem)};
    if (file.size > sizeCap)
        return {std::nullopt, failure(Problem::tooLarge, path, EFBIG, sizeCap)};
    // One byte more than allowed shows a file that grew since it was measured.
    int readError = 0;
    auto bytes = readRange(file.fd, 0, file.size + 1, readError);
    if (!bytes)
        return {std::nullopt, failure(Problem::unreadable, path, readError)};
    if (bytes->size() > sizeCap)
        return {std::nullopt, failure(Problem::tooLarge, path, EFBIG, sizeCap)};
    return {std::move(bytes), std::nullopt};
}

QByteArray readOrThrow(const QString &path, qint64 sizeCap)
{
    Result result = read(path, sizeCap);
    if (!result)
        throw Error(errorDomain, result.failure->errorNumber, result.failure->description);
    return std::move(*result.bytes);
}

std::optional<Tail> readTail(const QString &path, qint64 maximumBytes)
{
    OpenFile file;
    if (openRegular(path, file))
        return std::nullopt;
    const qint64 offset = std::max<qint64>(0, file.size - maximumBytes);
    int readError = 0;
    auto bytes = readRange(file.fd, offset, file.size - offset, readError);
    if (!bytes)
        return std::nullopt;
    return Tail{std::move(*bytes), offset > 0};
}

}  // namespace Inkbay::BoundedFile
