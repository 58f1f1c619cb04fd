#include "Inkbay/Platform/LibraryLock.h"

#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Inkbay {

namespace {

enum class Attempt { held, taken, failed };

// A lock of the open file (not of the process), so no other opening of the file in this program can
// drop it; a system without those takes the process's lock instead. Both hold over NFS.
Attempt lockWhole(int descriptor)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result = ::fcntl(descriptor, F_OFD_SETLK, &whole);
    if (result != 0 && errno == EINVAL) {
        whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        result = ::fcntl(descriptor, F_SETLK, &whole);
    }
    if (result == 0)
        return Attempt::held;
    return errno == EAGAIN || errno == EACCES ? Attempt::taken : Attempt::failed;
}

std::optional<LibraryLock::Holder> readHolder(int descriptor)
{
    char bytes[4096];
    const ssize_t got = ::pread(descriptor, bytes, sizeof bytes, 0);
    if (got <= 0)
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(QByteArray(bytes, got)).object();
    const qint64 processID = record.value(QStringLiteral("pid")).toInteger();
    if (processID <= 0)
        return std::nullopt;
    LibraryLock::Holder holder{processID, record.value(QStringLiteral("host")).toString()};
    // What a holder that is gone left behind, with the lock now taken by one that has not written yet.
    if (holder.host == QSysInfo::machineHostName() && ::kill(pid_t(processID), 0) != 0 && errno == ESRCH)
        return std::nullopt;
    return holder;
}

}  // namespace

LibraryLock::Outcome LibraryLock::take(const QString &folder)
{
    Outcome outcome;
    QString path;
    try {
        path = QDir(OwnedPaths::makeWritableFolder(folder)).filePath(fileName);
    } catch (const std::exception &error) {
        outcome.error = errorDescription(error);
        return outcome;
    }
    // Never through a link: the folder is checked, the name in it is the program's own.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (descriptor < 0) {
        outcome.error = QStringLiteral("The lock file %1 could not be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return outcome;
    }
    // A holder writes who it is right after it took the lock; a moment is given for that.
    constexpr int tries = 50;
    for (int i = 0; i < tries; ++i) {
        switch (lockWhole(descriptor)) {
        case Attempt::held: {
            const QByteArray record =
                QJsonDocument(QJsonObject{{QStringLiteral("pid"), qint64(::getpid())}, {QStringLiteral("host"), QSysInfo::machineHostName()}})
                    .toJson(QJsonDocument::Compact)
                + '\n';
            if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, record.constData(), size_t(record.size()), 0) != record.size())
                qWarning("The lock file %s could not say which program holds it.", qPrintable(path));
            outcome.lock.reset(new LibraryLock(descriptor, path));
            return outcome;
        }
        case Attempt::failed:
            outcome.error = QStringLiteral("The lock file %1 could not be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(descriptor);
            return outcome;
        case Attempt::taken:
            if ((outcome.holder = readHolder(descriptor))) {
                ::close(descriptor);
                return outcome;
            }
            QThread::msleep(20);
        }
    }
    outcome.holder = Holder{};
    ::close(descriptor);
    return outcome;
}

LibraryLock::~LibraryLock()
{
    // A program that ends cleanly leaves no process id behind to be taken for a holder's.
    [[maybe_unused]] const int emptied = ::ftruncate(m_descriptor, 0);
    ::close(m_descriptor);
}

}  // namespace Inkbay
