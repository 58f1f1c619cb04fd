#pragma once
// A loopback server that answers every request with a body of the test's making, and a cloud service
// signed in without a backend: for reading crafted "cloud_read" replies through the real reply path.
#include "tests/common/ProcessMemory.h"
#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace ReplyTesting {

class SessionInMemory final : public Inkbay::BackendSessionStore {
public:
    void store(const QString &key, const QByteArray &value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }
    std::optional<QByteArray> retrieve(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        return it == m_values.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void remove(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }

private:
    std::mutex m_mutex;
    QHash<QString, QByteArray> m_values;
};

// A service for the project at `url` with a session that is valid for the next hour, so that it
// makes no auth request of its own.
inline std::unique_ptr<Inkbay::SupabaseCloudService> signedInService(const QUrl &project,
                                                                    Inkbay::SupabaseCloudService::Options options = {})
{
    auto sessions = std::make_shared<SessionInMemory>();
    Inkbay::BackendSession session;
    session.accessToken = QStringLiteral("token");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.user.id = QUuid::fromString(QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10"));
    sessions->store(Inkbay::SupabaseAuthClient::defaultStorageKey(project), session.encoded());
    return Inkbay::SupabaseCloudService::onLoopback(project, QStringLiteral("key"), sessions, std::move(options));
}

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &failure, QEventLoop &loop)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    loop.quit();
}

template <typename T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr failure;
    settle<T>(std::move(task), value, failure, loop);
    if (!value && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

// A task without result, as one that gives true when it ends, for await().
inline QCoro::Task<bool> ended(QCoro::Task<> task)
{
    co_await task;
    co_return true;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), for the measuring children.
inline qint64 statusBytes(const char *field)
{
    const long kilobytes = ProcessMemory::statusKilobytes(field);
    return kilobytes < 0 ? -1 : qint64(kilobytes) * 1024;
}

using ProcessMemory::resetPeak;

// Answers every request with the body, once the request has fully arrived; asked to, it answers
// "cloud_write" as the backend does instead, with the records written at their next revision.
class ReplyServer : public QTcpServer {
public:
    explicit ReplyServer(QByteArray body) : m_body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                auto received = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    *received += socket->readAll();
                    const qsizetype headEnd = received->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray &line : received->left(headEnd).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (received->size() < headEnd + 4 + length)
                        return;
                    const QByteArray requestLine = received->left(received->indexOf('\n'));
                    // Storage holds no object: a note that names one waits for it.
                    if (requestLine.contains("/storage/")) {
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                      "Connection: close\r\n\r\n{}");
                        socket->disconnectFromHost();
                        return;
                    }
                    const bool write = m_storesWrites && requestLine.contains("/rpc/cloud_write");
                    const QByteArray body = write ? stored(received->mid(headEnd + 4, length)) : m_body;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

    void storeWrites() { m_storesWrites = true; }
    // The bytes of every "cloud_write" reply sent so far.
    qint64 writeReplyBytes() const { return m_writeReplyBytes; }

private:
    QByteArray stored(const QByteArray &request)
    {
        QJsonArray records;
        for (const QJsonValue &write : QJsonDocument::fromJson(request).object().value(QStringLiteral("p_records")).toArray()) {
            QJsonObject record = write.toObject();
            record.insert(QStringLiteral("revision"), record.take(QStringLiteral("expected_revision")).toInteger() + 1);
            records.append(record);
        }
        const QByteArray reply = QJsonDocument(records).toJson(QJsonDocument::Compact);
        m_writeReplyBytes += reply.size();
        return reply;
    }

    QByteArray m_body;
    bool m_storesWrites = false;
    qint64 m_writeReplyBytes = 0;
};

}  // namespace ReplyTesting
