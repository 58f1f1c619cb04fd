#include "Inkbay/Platform/OutsideFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay::OutsideFile {

std::optional<QByteArray> readRegularFile(const QString &path, qint64 sizeCap)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (native.isEmpty() || ::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > sizeCap)
        return std::nullopt;
    // Non-blocking so that a FIFO put in its place after the check cannot stall the open.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > sizeCap) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(opened.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    // A file that grew meanwhile is read only up to its checked size.
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

}  // namespace Inkbay::OutsideFile
