#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"
#include "Inkbay/Platform/Json.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace Inkbay {
namespace {

// The reply's JSON value, parsed from the received buffer itself: a reply may take up to the
// transport's limit, so no second copy of it is made, and the buffer is let go before the records are
// built from the parsed value. Both procedures answer with an object or an array.
QJsonValue parseReply(QByteArray &&body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    body = QByteArray();
    if (error.error != QJsonParseError::NoError)
        throw BackendError(BackendError::Code::invalidResponse);
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    throw BackendError(BackendError::Code::invalidResponse);
}

// Both procedures return one value as a set of one row, which the REST layer sends as a one-element
// array; a project that still has the older functions sends the value itself.
QJsonValue singleValue(const QJsonValue &reply, QJsonValue::Type type)
{
    if (reply.type() == type && !(type == QJsonValue::Array && reply.toArray().size() == 1 && reply.toArray().first().isArray()))
        return reply;
    if (reply.isArray() && reply.toArray().size() == 1 && reply.toArray().first().type() == type)
        return reply.toArray().first();
    throw BackendError(BackendError::Code::invalidResponse);
}

// Built outside the coroutines: GCC 12 miscompiles braced initialisers of Qt strings inside them.
QJsonObject readParameters(qint64 after) { return QJsonObject{{QStringLiteral("p_after"), after}}; }

QJsonObject writeParameters(const QList<CloudWrite> &writes)
{
    QJsonArray records;
    for (const CloudWrite &write : writes)
        records.append(write.toJson());
    return QJsonObject{{QStringLiteral("p_records"), records}};
}

}  // namespace

SupabaseCloudService::SupabaseCloudService(Endpoint endpoint, std::shared_ptr<BackendSessionStore> sessionStore,
                                           Options options)
    : m_transport(endpoint.projectURL, endpoint.publishableKey, options.timeout, options.maxResponseBytes),
      m_auth(m_transport, std::move(sessionStore), SupabaseAuthClient::defaultStorageKey(endpoint.projectURL),
             std::move(options.clock)),
      m_rest(m_transport, m_auth), m_storage(m_transport, m_auth)
{
}

SupabaseCloudService::SupabaseCloudService(const CloudConfiguration &configuration,
                                           std::shared_ptr<BackendSessionStore> sessionStore, Options options)
    : SupabaseCloudService(
          [&] {
              if (!configuration.isValid())
                  throw BackendError(BackendError::Code::insecureEndpoint);
              return Endpoint{configuration.projectURL, configuration.publishableKey};
          }(),
          std::move(sessionStore), std::move(options))
{
}

SupabaseCloudService::SupabaseCloudService(const CloudConfiguration &configuration)
    : SupabaseCloudService(configuration, std::make_shared<QuietKeychainStorage>(sessionService), Options{})
{
}

std::unique_ptr<SupabaseCloudService> SupabaseCloudService::onLoopback(const QUrl &projectURL,
                                                                       const QString &publishableKey,
                                                                       std::shared_ptr<BackendSessionStore> sessionStore,
                                                                       Options options)
{
    const QHostAddress host(projectURL.host());
    if (projectURL.scheme() != QLatin1String("http") || host.isNull() || !host.isLoopback() ||
        !projectURL.userInfo().isEmpty())
        throw BackendError(BackendError::Code::insecureEndpoint);
    return std::unique_ptr<SupabaseCloudService>(
        new SupabaseCloudService(Endpoint{projectURL, publishableKey}, std::move(sessionStore), std::move(options)));
}

QCoro::Task<> SupabaseCloudService::sendCode(QString email)
{
    co_await m_auth.requestSignInLink(std::move(email), QUrl(redirectURL));
}

QCoro::Task<BackendSession> SupabaseCloudService::exchangeSignInURL(QUrl callback)
{
    co_return co_await m_auth.exchangeCallback(std::move(callback));
}

QCoro::Task<BackendSession> SupabaseCloudService::currentSession() { co_return co_await m_auth.currentSession(); }

std::optional<BackendUser> SupabaseCloudService::currentUser() const { return m_auth.currentUser(); }

QCoro::Task<> SupabaseCloudService::signOut() { co_await m_auth.signOut(); }

QCoro::Task<CloudRead> SupabaseCloudService::readRecords(qint64 after, SyncCancellation cancellation)
{
    QByteArray body = co_await m_rest.rpc(QStringLiteral("cloud_read"), readParameters(after), cancellation);
    co_return CloudRead::fromJson(singleValue(parseReply(std::move(body)), QJsonValue::Object));
}

QCoro::Task<QList<CloudRecord>> SupabaseCloudService::writeRecords(QList<CloudWrite> writes, SyncCancellation cancellation)
{
    QByteArray body = co_await m_rest.rpc(QStringLiteral("cloud_write"), writeParameters(writes), cancellation);
    const QJsonValue reply = singleValue(parseReply(std::move(body)), QJsonValue::Array);
    co_return CloudRecords::fromJsonArray(reply.toArray(), QStringLiteral("cloud_write"));
}

QCoro::Task<> SupabaseCloudService::upload(QString path, QByteArray data, SyncCancellation cancellation)
{
    co_await m_storage.upload(bucket, std::move(path), std::move(data),
                              UploadOptions{QStringLiteral("3600"), QStringLiteral("application/octet-stream"), true},
                              cancellation);
}

QCoro::Task<QByteArray> SupabaseCloudService::download(QString path, SyncCancellation cancellation)
{
    co_return co_await m_storage.download(bucket, std::move(path), cancellation);
}

}  // namespace Inkbay
