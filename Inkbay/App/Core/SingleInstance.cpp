#include "Inkbay/App/Core/SingleInstance.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/UniqueFd.h"

#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {
constexpr int headerBytes = 4;
constexpr char receipt = SingleInstance::receiptByte;
constexpr char goAhead = SingleInstance::goAheadByte;
// A start that has waited this long for the receipt says so on its error output.
constexpr qint64 waitingNoticeMs = 1000;
// What a socket's address can hold (sun_path, less its terminating zero).
constexpr qsizetype socketPathLimit = sizeof(sockaddr_un::sun_path) - 1;
}

std::optional<QString> SingleInstance::socketPathProblem(const QString &path)
{
    const qsizetype length = QFile::encodeName(path).size();
    if (length <= socketPathLimit)
        return std::nullopt;
    return QStringLiteral("The path of the program's socket, %1, is %2 bytes long, longer than the %3 bytes the system allows. "
                          "Set XDG_RUNTIME_DIR or TMPDIR to a folder with a shorter path.")
        .arg(path)
        .arg(length)
        .arg(socketPathLimit);
}

std::optional<unsigned> peerUserID(qintptr socketDescriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return unsigned(credentials.uid);
}

namespace {

// Makes the missing folders above `path`, each private to this user, as a fresh login's runtime
// folder would be. Folders that exist already are left as they are.
void makeMissingParents(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray parent = path.left(slash);
        struct stat info {};
        if (stat(parent.constData(), &info) != 0)
            mkdir(parent.constData(), 0700);
    }
}

}  // namespace

SingleInstance::FolderCheck SingleInstance::prepareFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    struct stat info {};
    if (lstat(native.constData(), &info) != 0) {
        makeMissingParents(native);
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return FolderCheck::cannotCreate;
        if (lstat(native.constData(), &info) != 0)
            return FolderCheck::cannotCreate;
    }
    // lstat: a link is refused rather than followed, wherever it points.
    if (!S_ISDIR(info.st_mode))
        return FolderCheck::notADirectory;
    if (info.st_uid != getuid())
        return FolderCheck::wrongOwner;
    if ((info.st_mode & 077) != 0)
        return FolderCheck::wrongMode;
    return FolderCheck::ok;
}

SingleInstance::Places SingleInstance::Places::fromEnvironment()
{
    Places places;
    places.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // TMPDIR as given, even when it does not exist yet (the folder and its parents are made then).
    places.temporary = qEnvironmentVariable("TMPDIR");
    if (places.temporary.isEmpty() || !QDir::isAbsolutePath(places.temporary))
        places.temporary = QStringLiteral("/tmp");
    places.cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (places.cache.isEmpty() || !QDir::isAbsolutePath(places.cache))
        places.cache = QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
    return places;
}

bool SingleInstance::isUsableRuntimeFolder(const QString &path)
{
    struct stat info {};
    return QDir::isAbsolutePath(path) && stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == getuid() && (info.st_mode & 022) == 0;
}

namespace {
const QString socketName = QStringLiteral("instance.socket");

// A folder of ours in the temporary folder under a name every start of this user's can find again
// without a record of it: "quillnest-<uid>", or, when someone else took that name, the next of a few
// numbered ones. For a home that cannot be written (no cache to keep an unpredictable name in).
std::optional<QString> numberedTemporaryFolder(const QString &temporary)
{
    constexpr int tries = 16;
    const QString base = QDir(QDir::cleanPath(temporary)).filePath(QStringLiteral("quillnest-%1").arg(getuid()));
    for (int i = 0; i < tries; ++i) {
        const QString folder = i == 0 ? base : QStringLiteral("%1-%2").arg(base).arg(i);
        if (SingleInstance::prepareFolder(folder) == SingleInstance::FolderCheck::ok)
            return folder;
    }
    return std::nullopt;
}
}  // namespace

QString SingleInstance::standardFolder(const Places &places)
{
    if (isUsableRuntimeFolder(places.runtime)) {
        const QString folder = QDir(places.runtime).filePath(QStringLiteral("quillnest"));
        // A runtime folder too deep for a socket's address is passed over for a shorter place.
        if (!socketPathProblem(QDir(folder).filePath(socketName)))
            return folder;
    }

    // Without a usable runtime folder (su, plain X sessions, some remote logins) the temporary folder is
    // shared with everyone. The name of our folder there is kept in our own cache folder, and one start
    // at a time reads or makes it. When the cache cannot serve (a read-only home), numbered names serve;
    // failing those too, the cache's own folder, whose check then says why the start cannot go on.
    const QString cache = QDir(QDir::cleanPath(places.cache)).filePath(QStringLiteral("quillnest"));
    const auto withoutCache = [&] { return numberedTemporaryFolder(places.temporary).value_or(cache); };
    if (prepareFolder(cache) != FolderCheck::ok)
        return withoutCache();
    QLockFile lock(QDir(cache).filePath(QStringLiteral("instance-folder.lock")));
    if (!lock.tryLock(3000))
        return withoutCache();
    const QString record = QDir(cache).filePath(QStringLiteral("instance-folder"));
    if (const BoundedFile::Result kept = BoundedFile::read(record, 4096)) {
        const QString folder = QString::fromUtf8(kept.bytes->trimmed());
        struct stat info {};
        // Gone (the temporary folder was cleaned) or taken by someone else: another is made.
        if (QDir::isAbsolutePath(folder) && lstat(QFile::encodeName(folder).constData(), &info) == 0
            && prepareFolder(folder) == FolderCheck::ok)
            return folder;
    }
    QByteArray pattern =
        QFile::encodeName(QDir(QDir::cleanPath(places.temporary)).filePath(QStringLiteral("quillnest-%1-XXXXXX").arg(getuid())));
    makeMissingParents(pattern);
    if (!mkdtemp(pattern.data()))
        return cache;
    const QString folder = QFile::decodeName(pattern);
    QSaveFile file(record);
    if (!file.open(QIODevice::WriteOnly) || file.write(QFile::encodeName(folder) + '\n') < 0 || !file.commit()) {
        rmdir(pattern.constData());
        return withoutCache();
    }
    return folder;
}

namespace {

// Appends one argument as a JSON string, written as QJsonDocument writes it: quotes, backslashes,
// control characters and unpaired surrogates escaped, everything else as UTF-8.
void appendJsonString(QByteArray &out, const QString &argument)
{
    const auto needsEscape = [](QChar c) {
        return c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSurrogate();
    };
    out.append('"');
    if (std::none_of(argument.begin(), argument.end(), needsEscape)) {
        out.append(argument.toUtf8());
        out.append('"');
        return;
    }
    QString escaped;
    escaped.reserve(argument.size() + 8);
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument[i];
        if (c.isHighSurrogate() && i + 1 < argument.size() && argument[i + 1].isLowSurrogate()) {
            escaped += c;
            escaped += argument[++i];
            continue;
        }
        switch (c.unicode()) {
        case '"': escaped += QLatin1String("\\\""); break;
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\b': escaped += QLatin1String("\\b"); break;
        case '\f': escaped += QLatin1String("\\f"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.isSurrogate())
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    out.append(escaped.toUtf8());
    out.append('"');
}

}  // namespace

QByteArray SingleInstance::encode(const QStringList &arguments, bool *complete)
{
    if (complete)
        *complete = true;
    // One pass, each argument written once: a start with a hundred thousand arguments hands them over
    // as quickly as one with a few.
    QByteArray message(headerBytes, '\0');
    message.append('[');
    for (const QString &argument : arguments) {
        const qsizetype before = message.size();
        if (before > headerBytes + 1)
            message.append(',');
        appendJsonString(message, argument);
        // The closing bracket must still fit; an argument that does not is left out with all after it.
        if (message.size() + 1 > maximumMessageBytes) {
            message.truncate(before);
            if (complete)
                *complete = false;
            break;
        }
    }
    message.append(']');
    qToBigEndian(quint32(message.size() - headerBytes), message.data());
    return message;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray &message)
{
    if (message.size() < headerBytes || message.size() > maximumMessageBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(message.constData());
    if (length != quint32(message.size() - headerBytes))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.mid(headerBytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    // Before the list goes: closing a connection must not call back into it.
    while (!m_open.empty())
        giveUp(m_open.front().id, false);
    stopListening();
}

void SingleInstance::resign()
{
    while (!m_open.empty())
        giveUp(m_open.front().id, false);
    m_watch.reset();
    stopListening();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(socketName);
}

SingleInstance::Wait SingleInstance::waitFor(int socket, short events, qint64 milliseconds) const
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        pollfd watched[2] {};
        nfds_t count = 0;
        if (m_interruption >= 0)
            watched[count++] = {m_interruption, POLLIN, 0};
        if (socket >= 0)
            watched[count++] = {socket, events, 0};
        const qint64 left = std::max<qint64>(0, milliseconds - clock.elapsed());
        const int ready = ::poll(watched, count, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (m_interruption >= 0 && (watched[0].revents & POLLIN))
            return Wait::interrupted;
        if (ready > 0)
            return Wait::ready;
        if (clock.elapsed() >= milliseconds)
            return Wait::timedOut;
    }
}

namespace {

// A socket connected to `path` without waiting; none when nobody listens there or its queue is full.
UniqueFd connectTo(const QString &path)
{
    UniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor)
        return {};
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::min<size_t>(size_t(native.size()), sizeof address.sun_path - 1));
    if (::connect(descriptor.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    return descriptor;
}

}  // namespace

bool InstanceLock::tryLock()
{
    if (m_descriptor)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that lets go removes the file, as a program of the older kind does with a file it judges
    // stale once it holds its flock: a file removed or replaced between our open and our flock is not
    // the lock, and the name is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd file(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        if (!file)
            return false;
        int locked = 0;
        while ((locked = ::flock(file.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0)
            return false;
        struct stat held {};
        struct stat named {};
        if (::fstat(file.get(), &held) != 0)
            return false;
        if (::lstat(path.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            continue;
        const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(file.get(), 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(file.get(), holder.constData(), size_t(holder.size()), 0);
        }
        m_descriptor = std::move(file);
        return true;
    }
    return false;
}

void InstanceLock::unlock()
{
    if (!m_descriptor)
        return;
    // Removed while still held, and only if the name is still ours: a try that opened it meanwhile
    // finds, once it holds it, that it is no longer the lock, and tries the name again.
    const QByteArray path = QFile::encodeName(m_path);
    struct stat held {};
    struct stat named {};
    if (::fstat(m_descriptor.get(), &held) == 0 && ::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        ::unlink(path.constData());
    m_descriptor.reset();
}

SingleInstance::FirstTry SingleInstance::tryAhead(const QString &folder)
{
    FirstTry firstTry;
    firstTry.folder = folder;
    firstTry.lock = std::make_unique<InstanceLock>(QDir(folder).filePath(QStringLiteral("instance.lock")));
    try {
        firstTry.locked = std::async(std::launch::async, [folder, socket = QDir(folder).filePath(socketName), lock = firstTry.lock.get()] {
            return prepareFolder(folder) == FolderCheck::ok && !socketPathProblem(socket) && lock->tryLock();
        });
    } catch (const std::system_error &) {
        // No thread to be had: start() tries on its own.
    }
    return firstTry;
}

void SingleInstance::takeFirstTry(FirstTry firstTry)
{
    // Another folder's lock is no answer for this one: it goes with its try.
    if (m_lock || firstTry.folder != m_folder || !firstTry.locked.valid())
        return;
    m_lockedAhead = std::move(firstTry.locked);
    m_lock = std::move(firstTry.lock);
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
    // The folder is checked below as on any start; a lock taken ahead was taken only where it passes.
    std::optional<bool> lockedAhead;
    if (m_lockedAhead.valid())
        lockedAhead = m_lockedAhead.get();
    switch (prepareFolder(m_folder)) {
    case FolderCheck::ok:
        break;
    case FolderCheck::cannotCreate:
        m_error = QStringLiteral("The folder %1 could not be created.").arg(m_folder);
        return Role::failed;
    case FolderCheck::notADirectory:
        m_error = QStringLiteral("%1 is not a folder.").arg(m_folder);
        return Role::failed;
    case FolderCheck::wrongOwner:
        m_error = QStringLiteral("The folder %1 belongs to another user.").arg(m_folder);
        return Role::failed;
    case FolderCheck::wrongMode:
        m_error = QStringLiteral("The folder %1 is open to other users.").arg(m_folder);
        return Role::failed;
    }

    if (const auto problem = socketPathProblem(socketPath())) {
        m_error = *problem;
        return Role::failed;
    }

    QElapsedTimer clock;
    clock.start();
    // Before any connection, so the running program's deadline for the message counts only its sending.
    bool complete = true;
    const QByteArray message = encode(arguments, &complete);
    if (!m_lock)
        m_lock = std::make_unique<InstanceLock>(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    // The lock holder may be on its way in or out; keep trying the two roles until the time is up.
    while (true) {
        const bool locked = lockedAhead ? *std::exchange(lockedAhead, std::nullopt) : m_lock->tryLock();
        if (locked)
            return listen() ? Role::primary : Role::failed;

        const UniqueFd socket = connectTo(socketPath());
        if (socket.get() >= 0) {
            const auto peer = peerCredentials(socket.get());
            if (!peer || peer->userID != getuid()) {
                m_error = QStringLiteral("The running program's socket belongs to another user.");
                return Role::failed;
            }
            if (!complete) {
                m_error = QStringLiteral("The arguments are too long to hand to the running program (more than %1 MiB).")
                              .arg(maximumMessageBytes >> 20);
                return Role::undelivered;
            }
            switch (handOver(socket.get(), peer->processID, message)) {
            case HandOver::taken:
                return Role::secondary;
            case HandOver::unanswered:
                return Role::undelivered;
            case HandOver::interrupted:
                return Role::interrupted;
            case HandOver::closed:
                break;  // on its way out: the lock is free soon
            }
        }
        if (clock.elapsed() >= timeoutMs) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("The running program did not answer.");
            return Role::failed;
        }
        if (waitFor(-1, 0, 50) == Wait::interrupted) {
            m_error = QStringLiteral("The start was ended before it reached the running program.");
            return Role::interrupted;
        }
    }
}

SingleInstance::HandOver SingleInstance::handOver(int socket, qint64 peerProcessID, const QByteArray &message)
{
    // The running program may be busy or stopped for a while: the whole message is written and its
    // receipt awaited for a few seconds, whatever the size of the message. Only once the receipt came
    // does this start give the word to act, so that a start that gave up never acts late.
    QElapsedTimer clock;
    clock.start();
    bool toldWaiting = false;
    const auto left = [&] {
        qint64 remaining = std::max<qint64>(0, m_handOverWaitMs - clock.elapsed());
        // Someone at a terminal learns why the start waits, and how to end the wait.
        if (!toldWaiting) {
            if (clock.elapsed() < waitingNoticeMs)
                return std::min(remaining, waitingNoticeMs - clock.elapsed());
            toldWaiting = true;
            std::fprintf(stderr, "Waiting for the running Quillnest (process %lld) to take the arguments; Ctrl+C gives up.\n",
                         static_cast<long long>(peerProcessID));
            std::fflush(stderr);
        }
        return remaining;
    };
    const auto unanswered = [&](const QString &what) {
        m_error = QStringLiteral("The running program (process %1) did not take the hand-over: %2 within %3 seconds. It may be "
                                 "stopped or busy; the arguments were not delivered.")
                      .arg(peerProcessID)
                      .arg(what)
                      .arg(m_handOverWaitMs / 1000.0, 0, 'f', 1);
        return HandOver::unanswered;
    };
    const auto interrupted = [&] {
        m_error = QStringLiteral("The start was ended before the running program took the hand-over; the arguments were not delivered.");
        return HandOver::interrupted;
    };
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t sent = ::send(socket, message.constData() + written, size_t(message.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = QStringLiteral("The running program closed the connection before it had the whole hand-over.");
            return HandOver::closed;
        }
        const qint64 wait = left();
        if (wait == 0 && clock.elapsed() >= m_handOverWaitMs)
            return unanswered(QStringLiteral("it read %1 of %2 bytes").arg(written).arg(message.size()));
        if (waitFor(socket, POLLOUT, wait) == Wait::interrupted)
            return interrupted();
    }
    char answer = 0;
    while (true) {
        const ssize_t got = ::recv(socket, &answer, 1, 0);
        if (got == 1)
            break;
        if (got == 0) {
            m_error = QStringLiteral("The running program closed the connection without taking the hand-over.");
            return HandOver::closed;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = QStringLiteral("The running program closed the connection without taking the hand-over.");
            return HandOver::closed;
        }
        const qint64 wait = left();
        if (wait == 0 && clock.elapsed() >= m_handOverWaitMs)
            return unanswered(QStringLiteral("no receipt came"));
        if (waitFor(socket, POLLIN, wait) == Wait::interrupted)
            return interrupted();
    }
    if (answer != receipt) {
        m_error = QStringLiteral("The running program refused the hand-over; the arguments were not delivered.");
        return HandOver::unanswered;
    }
    // The word to act. Once it is in the running program's socket, that program acts on it: it reads
    // what came before it stops reading. Should it have stopped already, the word cannot be written.
    if (::send(socket, &goAhead, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
        m_error = QStringLiteral("The running program (process %1) gave up on the hand-over before it was confirmed; the arguments were "
                                 "not delivered.")
                      .arg(peerProcessID);
        return HandOver::unanswered;
    }
    return HandOver::taken;
}

void SingleInstance::stopListening()
{
    // The notifier goes before its descriptor closes: the event loop must not watch a number that
    // another file may get next.
    m_serverNotifier.reset();
    m_server.reset();
}

bool SingleInstance::listen()
{
    stopListening();
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    const QByteArray path = QFile::encodeName(socketPath());
    ::unlink(path.constData());
    m_socketFile.reset();
    const auto failed = [this](const char *step) {
        m_error = QStringLiteral("The program's socket %1 could not be %2: %3.").arg(socketPath(), QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
        m_server.reset();
        return false;
    };
    m_server = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_server)
        return failed("made");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(size_t(path.size()), sizeof address.sun_path - 1));
    if (::bind(m_server.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return failed("made");
    // Only this user may connect, whatever the folder's mode becomes; nobody can connect before listen().
    if (::chmod(path.constData(), 0600) != 0)
        return failed("closed to other users");
    if (::listen(m_server.get(), 50) != 0)
        return failed("listened on");
    struct stat info {};
    if (lstat(path.constData(), &info) == 0)
        m_socketFile = std::pair{quint64(info.st_dev), quint64(info.st_ino)};
    m_serverNotifier = std::make_unique<QSocketNotifier>(m_server.get(), QSocketNotifier::Read);
    connect(m_serverNotifier.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnection);
    if (!m_watch) {
        // Accepting stops while the process is out of descriptors (the socket would otherwise wake the
        // loop without end); someone may remove or replace the file too. Either way later starts would
        // find nobody until this check.
        m_watch = std::make_unique<QTimer>();
        m_watch->setInterval(m_limits.watchIntervalMs);
        connect(m_watch.get(), &QTimer::timeout, this, &SingleInstance::keepListening);
        m_watch->start();
    }
    return true;
}

void SingleInstance::keepListening()
{
    struct stat info {};
    const bool ours = lstat(QFile::encodeName(socketPath()).constData(), &info) == 0 && S_ISSOCK(info.st_mode) && m_socketFile
                      && *m_socketFile == std::pair{quint64(info.st_dev), quint64(info.st_ino)};
    if (m_serverNotifier && ours) {
        // Accepting again after running out of descriptors; the connections queued meanwhile are kept.
        m_serverNotifier->setEnabled(true);
        return;
    }
    // A failure (still out of descriptors) is tried again at the next check.
    listen();
}

std::list<SingleInstance::Connection>::iterator SingleInstance::connectionOf(quint64 id)
{
    return std::find_if(m_open.begin(), m_open.end(), [id](const Connection &c) { return c.id == id; });
}

void SingleInstance::acceptConnection()
{
    while (m_server) {
        UniqueFd socket(::accept4(m_server.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the queue stays, and the watch accepts again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && m_serverNotifier)
                m_serverNotifier->setEnabled(false);
            return;
        }
        const auto peer = peerCredentials(socket.get());
        const auto fromSameProcess = [&](const Connection &c) { return peer && c.processID == peer->processID; };
        if (!peer || peer->userID != getuid()
            || std::count_if(m_open.begin(), m_open.end(), fromSameProcess) >= m_limits.connectionsPerProcess)
            continue;  // closed as it goes
        admit(std::move(socket), peer->processID);
    }
}

void SingleInstance::admit(UniqueFd descriptor, qint64 processID)
{
    if (int(m_open.size()) >= m_limits.connections) {
        // The newcomer stays; the oldest connection of the process that holds the most gives way.
        QHash<qint64, int> counts;
        for (const Connection &connection : m_open)
            ++counts[connection.processID];
        qint64 busiest = m_open.front().processID;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(busiest))
                busiest = it.key();
        for (const Connection &connection : m_open)
            if (connection.processID == busiest) {
                giveUp(connection.id, true);
                break;
            }
    }
    const quint64 id = m_nextConnectionID++;
    auto notifier = std::make_unique<QSocketNotifier>(descriptor.get(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this, id] { receive(id); });
    // The deadline goes with the connection's notifier; should it come while the notifier waits for
    // its deletion, the id finds nothing.
    QTimer::singleShot(m_limits.deadlineMs, notifier.get(), [this, id] { giveUp(id, true); });
    m_open.push_back({id, std::move(descriptor), std::move(notifier), processID, {}, std::nullopt});
    // Bytes may have come before the notifier was made.
    receive(id);
}

void SingleInstance::receive(quint64 id)
{
    const auto connection = connectionOf(id);
    if (connection == m_open.end())
        return;
    // Everything there is now, up to a little past the largest message; the end of the sender's
    // writing, or a failed read, ends the connection.
    bool ended = false;
    char bytes[65536];
    while (connection->buffer.size() <= maximumMessageBytes) {
        const ssize_t got = ::recv(connection->descriptor.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            connection->buffer.append(bytes, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (!connection->received) {
        const QByteArray &buffer = connection->buffer;
        std::optional<QStringList> arguments;
        bool done = ended || buffer.size() > maximumMessageBytes;
        qint64 expected = 0;
        if (buffer.size() >= headerBytes) {
            // The message says its length: it is taken as soon as it is complete.
            expected = headerBytes + qint64(qFromBigEndian<quint32>(buffer.constData()));
            if (expected > maximumMessageBytes || buffer.size() >= expected)
                done = true;
            if (buffer.size() >= expected && expected <= maximumMessageBytes)
                arguments = decode(buffer.left(expected));
        }
        if (!done)
            return;
        // A message cut short or malformed gets no receipt, nor does one whose sender has gone: it
        // gave up waiting, and says the arguments were not delivered.
        if (!arguments || ended) {
            finish(id);
            return;
        }
        connection->received = std::move(arguments);
        connection->buffer.remove(0, expected);
        // One byte into an empty socket buffer: it is written at once. Should the sender have gone,
        // the end of its connection is read next.
        [[maybe_unused]] const ssize_t sent = ::send(connection->descriptor.get(), &receipt, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Acted on only with the sender's word, which it gives once it has the receipt.
    if (connection->buffer.isEmpty() && !ended)
        return;
    const bool act = connection->buffer.startsWith(goAhead);
    const QStringList arguments = *connection->received;
    finish(id);
    if (act)
        emit argumentsReceived(arguments);
}

void SingleInstance::giveUp(quint64 id, bool mayAct)
{
    const auto connection = connectionOf(id);
    if (connection == m_open.end())
        return;
    if (connection->received) {
        // The sender may give its word at any moment. Reading ends first, so that a word written
        // from now on fails on the sender's side, which then says the arguments were not delivered;
        // a word written before is in the socket still, and is read and acted on.
        const int descriptor = connection->descriptor.get();
        ::shutdown(descriptor, SHUT_RD);
        char bytes[64];
        ssize_t got = 0;
        while ((got = ::recv(descriptor, bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
            connection->buffer.append(bytes, got);
        if (mayAct && connection->buffer.startsWith(goAhead)) {
            const QStringList arguments = *connection->received;
            finish(id);
            emit argumentsReceived(arguments);
            return;
        }
    }
    finish(id);
}

void SingleInstance::finish(quint64 id)
{
    const auto it = connectionOf(id);
    if (it == m_open.end())
        return;
    // The notifier may be the one whose notice runs now: it is deleted once that is over, and stops
    // watching the descriptor before it closes.
    QSocketNotifier *notifier = it->notifier.release();
    notifier->setEnabled(false);
    notifier->disconnect(this);
    notifier->deleteLater();
    m_open.erase(it);
}

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    const auto uid = peerUserID(socketDescriptor);
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (!uid || getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return PeerCredentials{*uid, qint64(credentials.pid)};
}

}  // namespace Inkbay
