#pragma once

#include "Inkbay/Cloud/Backend/BackendTransport.h"
#include "Inkbay/Cloud/Backend/SupabaseAuthClient.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

namespace Inkbay {

// Remote procedures of the project's REST interface, called with the session's access token.
class PostgrestClient {
public:
    PostgrestClient(BackendTransport &transport, SupabaseAuthClient &auth) : m_transport(transport), m_auth(auth) {}

    // POST /rest/v1/rpc/<function> with the parameters as the JSON text of one object; the function's
    // JSON result. The name must be a plain identifier.
    QCoro::Task<QByteArray> rpcText(QString function, QByteArray parameters, SyncCancellation cancellation = {});

private:
    BackendTransport &m_transport;
    SupabaseAuthClient &m_auth;
};

struct UploadOptions {
    QString cacheControl = QStringLiteral("3600");  // seconds, sent as "max-age=<n>"
    QString contentType = QStringLiteral("application/octet-stream");
    bool upsert = false;
};

// Objects in the project's storage, read and written with the session's access token.
class StorageClient {
public:
    StorageClient(BackendTransport &transport, SupabaseAuthClient &auth) : m_transport(transport), m_auth(auth) {}

    QCoro::Task<> upload(QString bucket, QString path, QByteArray data, UploadOptions options,
                         SyncCancellation cancellation = {});
    QCoro::Task<QByteArray> download(QString bucket, QString path, SyncCancellation cancellation = {});

    // "/storage/v1/object/<bucket>/<path>", unencoded (the transport encodes it); empty segments and
    // "." or ".." are refused, so a path can never step outside its bucket.
    static QString objectPath(const QString &bucket, const QString &path);

private:
    BackendTransport &m_transport;
    SupabaseAuthClient &m_auth;
};

}  // namespace Inkbay
