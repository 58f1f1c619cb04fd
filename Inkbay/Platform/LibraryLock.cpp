#include "Inkbay/Platform/LibraryLock.h"

#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/OwnedPaths.h"
#include "Inkbay/Platform/UniqueFd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {

// How long a start waits, in steps of 20 ms, for a holder on its way in to say who it is, or for one
// that is taking over a lock of files to be done.
constexpr int tries = 50;
constexpr int stepMs = 20;

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString refusal(const QString &path, const QString &why)
{
    return QStringLiteral("The library’s lock file “%1” %2. Quillnest works on a library only while it holds this lock, so that no other "
                          "Quillnest changes the library meanwhile. Nothing was changed.")
        .arg(path, why);
}

// Why a file that could not be used as a lock is of no use, as it lies there now.
QString whyUnusable(const QString &path, int error, const QString &failed)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("is a link");
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("is a folder");
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("is not a regular file");
        if (info.st_uid != ::geteuid())
            return QStringLiteral("belongs to another user");
    }
    return QStringLiteral("could not be %1: %2").arg(failed, systemMessage(error));
}

// Why an open file cannot be a lock of ours; nothing when it can.
std::optional<QString> whyNotOurs(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return QStringLiteral("could not be looked at: %1").arg(systemMessage(errno));
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    return std::nullopt;
}

QByteArray firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(256).trimmed();
}

// Changes with every start of this host, so that a process id from before the last start means nothing.
QString bootID()
{
    static const QString id = QString::fromLatin1(firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    return id;
}

// When the process started, in clock ticks since the host started; empty when the system does not say.
QString processStart(qint64 processID)
{
    const QByteArray stat = firstLine(QStringLiteral("/proc/%1/stat").arg(processID));
    // The name in parentheses may hold spaces and parentheses of its own: fields are counted after the last.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // The process's start time is the 22nd field; the fields here begin with the third.
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

QByteArray recordOfThisProcess()
{
    const qint64 self = ::getpid();
    return QJsonDocument(QJsonObject{{QStringLiteral("pid"), self},
                                     {QStringLiteral("host"), QSysInfo::machineHostName()},
                                     {QStringLiteral("boot"), bootID()},
                                     {QStringLiteral("started"), processStart(self)}})
               .toJson(QJsonDocument::Compact)
           + '\n';
}

struct Record {
    LibraryLock::Holder holder;
    QString boot;
    QString started;
};

std::optional<Record> readRecord(int descriptor)
{
    char bytes[4096];
    const ssize_t got = ::pread(descriptor, bytes, sizeof bytes, 0);
    if (got <= 0)
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(QByteArray(bytes, got)).object();
    const qint64 processID = record.value(QStringLiteral("pid")).toInteger();
    if (processID <= 0)
        return std::nullopt;
    return Record{{processID, record.value(QStringLiteral("host")).toString()},
                  record.value(QStringLiteral("boot")).toString(),
                  record.value(QStringLiteral("started")).toString()};
}

// Whether the program that wrote `record` has ended for certain: it ran on this host, and this host
// was started again since, or no process of its id runs, or the one that runs started at another time.
// A holder on another host is never judged from here.
bool provablyGone(const Record &record)
{
    if (record.holder.host != QSysInfo::machineHostName())
        return false;
    if (!record.boot.isEmpty() && !bootID().isEmpty() && record.boot != bootID())
        return true;
    if (::kill(pid_t(record.holder.processID), 0) != 0 && errno == ESRCH)
        return true;
    const QString started = processStart(record.holder.processID);
    return !record.started.isEmpty() && !started.isEmpty() && started != record.started;
}

enum class Attempt { held, taken, unsupported, failed };

// A lock of the open file (not of the process), so no other opening of the file in this program can
// drop it; a system without those takes the process's lock instead. Both hold over NFS.
Attempt lockWhole(int descriptor, const LibraryLock::Calls &calls, int &error)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result = calls.lock(descriptor, F_OFD_SETLK, &whole);
    if (result != 0 && errno == EINVAL) {
        whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        result = calls.lock(descriptor, F_SETLK, &whole);
    }
    error = result == 0 ? 0 : errno;
    if (result == 0)
        return Attempt::held;
    switch (error) {
    case EAGAIN:
    case EACCES:
        return Attempt::taken;
    // The file system keeps no locks of this kind (EINVAL: neither kind).
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
    case EINVAL:
        return Attempt::unsupported;
    default:
        return Attempt::failed;
    }
}

struct FileID {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileID &, const FileID &) = default;
};

std::optional<FileID> idAt(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return FileID{quint64(info.st_dev), quint64(info.st_ino)};
}

// The lock of files: `held` is made by linking a file that already says who holds it, so that the name
// comes into being whole, on NFS too (where whether the link was made is seen on the file, not in the
// answer). A holder that provably ended is replaced, by one start at a time: the one that made the
// take-over file.
class LockOfFiles {
public:
    LockOfFiles(const QString &folder, LibraryLock::Outcome &outcome)
        : m_folder(folder),
          m_held(QDir(folder).filePath(LibraryLock::heldFileName)),
          m_takeOver(QDir(folder).filePath(LibraryLock::takeOverFileName)),
          m_outcome(outcome)
    {
    }
    ~LockOfFiles()
    {
        if (!m_own.isEmpty())
            ::unlink(m_own.constData());
    }

    // The held file's identity when this program holds the lock.
    std::optional<FileID> take()
    {
        if (!makeOwnFile())
            return std::nullopt;
        bool unsaid = false;
        for (int i = 0; i < tries; ++i) {
            if (linkOwnFile(m_held))
                return m_ownID;
            const auto found = judge(m_held);
            if (!found)
                return std::nullopt;  // refused: the error says why
            if (found->empty)
                continue;  // gone meanwhile
            unsaid = !found->record;
            if (!found->gone) {
                if (found->record) {
                    m_outcome.holder = found->record->holder;
                    return std::nullopt;
                }
            } else if (replace(found->id)) {
                return m_ownID;
            }
            if (!m_outcome.error.isEmpty())
                return std::nullopt;
            QThread::msleep(stepMs);
        }
        // Our holders link a file that says who they are: one that never says was not made by us.
        if (unsaid)
            m_outcome.error = refusal(m_held, QStringLiteral("does not say which program holds the lock. Remove it once no Quillnest runs on "
                                                             "this library"));
        else
            m_outcome.holder = LibraryLock::Holder{};
        return std::nullopt;
    }

private:
    struct Found {
        bool empty = false;  // nothing there
        FileID id;
        std::optional<Record> record;
        bool gone = false;  // its holder provably ended
    };

    bool makeOwnFile()
    {
        const QString name = QStringLiteral(".%1.%2.%3.%4")
                                 .arg(LibraryLock::fileName, QSysInfo::machineHostName())
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(name));
        UniqueFd own(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!own) {
            m_outcome.error = refusal(QFile::decodeName(path), whyUnusable(QFile::decodeName(path), errno, QStringLiteral("made")));
            return false;
        }
        m_own = path;
        const QByteArray record = recordOfThisProcess();
        struct stat info {};
        if (::write(own.get(), record.constData(), size_t(record.size())) != record.size() || ::fsync(own.get()) != 0
            || ::fstat(own.get(), &info) != 0) {
            m_outcome.error = refusal(QFile::decodeName(path), QStringLiteral("could not be written: %1").arg(systemMessage(errno)));
            return false;
        }
        m_ownID = {quint64(info.st_dev), quint64(info.st_ino)};
        return true;
    }

    // Whether `name` is now this program's file.
    bool linkOwnFile(const QString &name)
    {
        const QByteArray path = QFile::encodeName(name);
        [[maybe_unused]] const int linked = ::link(m_own.constData(), path.constData());
        return idAt(path) == std::optional<FileID>(m_ownID);
    }

    // What holds the lock at `name`; nothing, with the error set, when it cannot be a lock of ours.
    std::optional<Found> judge(const QString &name)
    {
        UniqueFd file(::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!file) {
            if (errno == ENOENT)
                return Found{true, {}, std::nullopt, false};
            m_outcome.error = refusal(name, whyUnusable(name, errno, QStringLiteral("opened")));
            return std::nullopt;
        }
        if (const auto why = whyNotOurs(file.get())) {
            m_outcome.error = refusal(name, *why);
            return std::nullopt;
        }
        struct stat info {};
        ::fstat(file.get(), &info);
        Found found{false, {quint64(info.st_dev), quint64(info.st_ino)}, readRecord(file.get()), false};
        found.gone = found.record && provablyGone(*found.record);
        return found;
    }

    // Replaces the held file `stale` by this program's, holding the take-over file meanwhile. False when
    // another program holds the lock now or takes it over; the error is set when neither can be known.
    bool replace(const FileID &stale)
    {
        if (!linkOwnFile(m_takeOver)) {
            const auto other = judge(m_takeOver);
            if (other && !other->empty && (!other->record || other->gone))
                m_outcome.error = refusal(m_takeOver, QStringLiteral("was left by a program that ended while it took the lock over. Remove it "
                                                                     "once no Quillnest runs on this library"));
            return false;
        }
        bool mine = false;
        const QByteArray held = QFile::encodeName(m_held);
        const auto now = idAt(held);
        // Judged again while this program alone may take over: the file judged, or none.
        if (!now || *now == stale) {
            if (now)
                ::unlink(held.constData());
            mine = linkOwnFile(m_held);
        }
        ::unlink(QFile::encodeName(m_takeOver).constData());
        return mine;
    }

    QString m_folder;
    QString m_held;
    QString m_takeOver;
    LibraryLock::Outcome &m_outcome;
    QByteArray m_own;
    FileID m_ownID;
};

}  // namespace

LibraryLock::Calls LibraryLock::Calls::system()
{
    return {[](const char *path, int flags, unsigned mode) { return ::open(path, flags, mode_t(mode)); },
            [](int descriptor, int command, struct flock *lock) { return ::fcntl(descriptor, command, lock); }};
}

LibraryLock::Outcome LibraryLock::take(const QString &folder, const Calls &calls)
{
    Outcome outcome;
    QString path;
    try {
        path = QDir(OwnedPaths::makeWritableFolder(folder)).filePath(fileName);
    } catch (const std::exception &error) {
        outcome.error = QStringLiteral("The library’s lock could not be taken: %1 Nothing was changed.").arg(errorDescription(error));
        return outcome;
    }
    // Never through a link: the folder is checked, the name in it is the program's own. Nor waiting on
    // whatever else may lie there.
    UniqueFd descriptor(calls.open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
    if (!descriptor) {
        outcome.error = refusal(path, whyUnusable(path, errno, QStringLiteral("opened")));
        return outcome;
    }
    if (const auto why = whyNotOurs(descriptor.get())) {
        outcome.error = refusal(path, *why);
        return outcome;
    }
    // A holder writes who it is right after it took the lock; a moment is given for that.
    for (int i = 0; i < tries; ++i) {
        int error = 0;
        switch (lockWhole(descriptor.get(), calls, error)) {
        case Attempt::held: {
            const QByteArray record = recordOfThisProcess();
            if (::ftruncate(descriptor.get(), 0) != 0 || ::pwrite(descriptor.get(), record.constData(), size_t(record.size()), 0) != record.size())
                qWarning("The lock file %s could not say which program holds it.", qPrintable(path));
            outcome.lock.reset(new LibraryLock(std::move(descriptor), path));
            return outcome;
        }
        case Attempt::unsupported: {
            descriptor.reset();
            if (const auto held = LockOfFiles(QFileInfo(path).path(), outcome).take())
                outcome.lock.reset(new LibraryLock(QDir(QFileInfo(path).path()).filePath(heldFileName), held->device, held->inode));
            return outcome;
        }
        case Attempt::failed:
            outcome.error = refusal(path, QStringLiteral("could not be locked: %1").arg(systemMessage(error)));
            return outcome;
        case Attempt::taken: {
            const auto record = readRecord(descriptor.get());
            if (record && !provablyGone(*record)) {
                outcome.holder = record->holder;
                return outcome;
            }
            QThread::msleep(stepMs);
        }
        }
    }
    outcome.holder = Holder{};
    return outcome;
}

LibraryLock::~LibraryLock()
{
    if (!m_descriptor) {
        // The lock of files goes with its file, unless someone replaced it meanwhile.
        const QByteArray held = QFile::encodeName(m_path);
        if (idAt(held) == std::optional<FileID>(FileID{m_device, m_inode}))
            ::unlink(held.constData());
        return;
    }
    // A program that ends cleanly leaves no process id behind to be taken for a holder's.
    [[maybe_unused]] const int emptied = ::ftruncate(m_descriptor.get(), 0);
}

}  // namespace Inkbay
