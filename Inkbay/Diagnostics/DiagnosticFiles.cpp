#include "Inkbay/Diagnostics/DiagnosticFiles.h"

#include "Inkbay/Platform/Identifiers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay::DiagnosticFiles {

QString breadcrumbFileName(const QUuid &sessionID)
{
    return QStringLiteral("session-") + uuidText(sessionID) + QStringLiteral(".jsonl");
}

namespace {
// The extension is what follows the last dot, as long as something precedes that dot.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}
}  // namespace

bool isBreadcrumbFileName(const QString &name)
{
    return name.startsWith(QLatin1String("session-")) && extensionOf(name) == QLatin1String("jsonl");
}

bool isCrashReportFileName(const QString &name)
{
    return name.startsWith(QLatin1String(crashReportPrefix)) && extensionOf(name) == QLatin1String(crashReportExtension);
}

QString standardDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quillnest/") + QLatin1String(folderName));
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

// A regular file only: a FIFO or device put in the file's place must not stall the launch.
struct OpenFile {
    int fd = -1;
    qint64 size = 0;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool openRegular(const QString &path, OpenFile &file)
{
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    file.size = info.st_size;
    return true;
}

// Up to `length` bytes from `offset`; none on a read error.
std::optional<QByteArray> readRange(int fd, qint64 offset, qint64 length)
{
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace

std::optional<Tail> readTail(const QString &path, qint64 maximumBytes)
{
    OpenFile file;
    if (!openRegular(path, file))
        return std::nullopt;
    const qint64 offset = std::max<qint64>(0, file.size - maximumBytes);
    auto bytes = readRange(file.fd, offset, file.size - offset);
    if (!bytes)
        return std::nullopt;
    return Tail{std::move(*bytes), offset > 0};
}

std::optional<QByteArray> readSmallFile(const QString &path, qint64 maximumBytes)
{
    OpenFile file;
    if (!openRegular(path, file) || file.size > maximumBytes)
        return std::nullopt;
    // One byte more than allowed shows a file that grew since it was measured.
    auto bytes = readRange(file.fd, 0, std::min(file.size, maximumBytes) + 1);
    if (!bytes || bytes->size() > maximumBytes)
        return std::nullopt;
    return bytes;
}

}  // namespace Inkbay::DiagnosticFiles
