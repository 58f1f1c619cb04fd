/*
 * Sends the authenticated requests of the data side: remote procedure calls and the upload and
 * download of stored objects. Each coroutine first checks the name or path that goes into the URL,
 * then awaits a session from the shared auth client, and last hands a request with that session's
 * access token to the shared transport. Reply bodies go back as raw bytes, so parsing is left to
 * the caller.
 */
#include "Inkbay/Cloud/Backend/SupabaseDataClients.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"

#include <QRegularExpression>

namespace Inkbay {
namespace {

// Built outside the coroutines: GCC 12 miscompiles some braced initialisers inside them.
QList<QPair<QByteArray, QByteArray>> rpcHeaders()
{
    return {{"Content-Type", "application/json;charset=UTF-8"}, {"Accept", "application/json"}};
}

// The cache lifetime is given as a bare number of seconds: "3600" is sent as "max-age=3600".
QList<QPair<QByteArray, QByteArray>> uploadHeaders(const UploadOptions &options)
{
    return {{"Content-Type", options.contentType.toUtf8()},
            {"Cache-Control", "max-age=" + options.cacheControl.toUtf8()},
            {"x-upsert", options.upsert ? QByteArray("true") : QByteArray("false")}};
}

}  // namespace

QCoro::Task<QByteArray> PostgrestClient::rpcText(QString function, QByteArray parameters, SyncCancellation cancellation)
{
    // The name becomes part of the URL path, so a slash, dot, capital or leading digit is refused
    // before a session is requested.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!identifier.match(function).hasMatch())
        throw BackendError(BackendError::Code::invalidResponse);
    // Asked for on every call and not kept, since awaiting it may renew a token that is about to
    // expire.
    const BackendSession session = co_await m_auth.currentSession();
    BackendRequest request;
    request.path = QStringLiteral("/rest/v1/rpc/") + function;
    request.headers = rpcHeaders();
    request.body = std::move(parameters);
    request.bearer = session.accessToken;
    request.cancellation = cancellation;
    const BackendResponse response = co_await m_transport.send(std::move(request));
    co_return response.body;
}

QString StorageClient::objectPath(const QString &bucket, const QString &path)
{
    QString result = QStringLiteral("/storage/v1/object/");
    // Empty parts vanish: bucket "note-assets" with path "a//b/" gives
    // "/storage/v1/object/note-assets/a/b". An empty path or "/" leaves the bucket alone, one
    // segment, and is refused.
    const QStringList segments = QStringList{bucket} + path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2)
        throw BackendError(BackendError::Code::invalidResponse);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments[i];
        // Dot segments could make the URL resolve to another object or bucket.
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw BackendError(BackendError::Code::invalidResponse);
        if (i > 0)
            result += QLatin1Char('/');
        result += segment;
    }
    return result;
}

QCoro::Task<> StorageClient::upload(QString bucket, QString path, QByteArray data, UploadOptions options,
                                    SyncCancellation cancellation)
{
    // Built before the first await, so a bad path fails without a session renewal.
    const QString target = objectPath(bucket, path);
    const BackendSession session = co_await m_auth.currentSession();
    BackendRequest request;
    request.path = target;
    request.headers = uploadHeaders(options);
    request.body = std::move(data);
    request.bearer = session.accessToken;
    request.cancellation = cancellation;
    co_await m_transport.send(std::move(request));
}

QCoro::Task<QByteArray> StorageClient::download(QString bucket, QString path, SyncCancellation cancellation)
{
    const QString target = objectPath(bucket, path);
    const BackendSession session = co_await m_auth.currentSession();
    BackendRequest request;
    request.method = "GET";
    request.path = target;
    request.bearer = session.accessToken;
    request.cancellation = cancellation;
    const BackendResponse response = co_await m_transport.send(std::move(request));
    co_return response.body;
}

}  // namespace Inkbay
