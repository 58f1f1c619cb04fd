#include "Inkbay/App/Core/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Inkbay {

namespace {
constexpr int headerBytes = 4;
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

QString SingleInstance::standardFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("quillnest"));
    // Without a runtime folder (su, plain X sessions, some remote logins) the temporary folder is
    // shared with everyone: the folder carries the user id and is checked like any other.
    // TMPDIR as given, even when it does not exist yet (the folder and its parents are made then).
    QString temporary = qEnvironmentVariable("TMPDIR");
    if (temporary.isEmpty() || !QDir::isAbsolutePath(temporary))
        temporary = QStringLiteral("/tmp");
    return QDir(QDir::cleanPath(temporary)).filePath(QStringLiteral("quillnest-%1").arg(getuid()));
}

QByteArray SingleInstance::encode(const QStringList &arguments)
{
    QJsonArray array;
    for (const QString &argument : arguments) {
        QJsonArray candidate = array;
        candidate.append(argument);
        if (QJsonDocument(candidate).toJson(QJsonDocument::Compact).size() + headerBytes > maximumMessageBytes)
            break;
        array = candidate;
    }
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QByteArray message(headerBytes, '\0');
    qToBigEndian(quint32(body.size()), message.data());
    return message + body;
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
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("instance.socket"));
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments, int timeoutMs)
{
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

    QElapsedTimer clock;
    clock.start();
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    // The lock holder may be on its way out; keep trying the two roles until the time is up.
    while (true) {
        if (m_lock->tryLock(0))
            return listen() ? Role::primary : Role::failed;

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(std::max<qint64>(100, timeoutMs - clock.elapsed()))) {
            const auto uid = peerUserID(socket.socketDescriptor());
            if (!uid || *uid != getuid()) {
                m_error = QStringLiteral("The running program's socket belongs to another user.");
                return Role::failed;
            }
            socket.write(encode(arguments));
            const bool sent = socket.waitForBytesWritten(std::max<qint64>(100, timeoutMs - clock.elapsed()));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(500);
            if (sent)
                return Role::secondary;
        }
        if (clock.elapsed() >= timeoutMs) {
            m_error = QStringLiteral("The running program did not answer.");
            return Role::failed;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        const auto uid = peerUserID(socket->socketDescriptor());
        if (!uid || *uid != getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        QPointer<SingleInstance> self(this);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maximumMessageBytes)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, socket, [self, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (!self)
                return;
            if (const auto arguments = decode(*buffer))
                emit self->argumentsReceived(*arguments);
        });
    }
}

}  // namespace Inkbay
