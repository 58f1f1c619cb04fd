#pragma once

#include "Inkbay/Cloud/Backend/BackendTransport.h"
#include "Inkbay/Cloud/Backend/CloudService.h"
#include "Inkbay/Cloud/Backend/SupabaseAuthClient.h"
#include "Inkbay/Cloud/Backend/SupabaseDataClients.h"
#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"

#include <chrono>
#include <memory>

namespace Inkbay {

// The cloud service on a hosted project: the auth client with PKCE sign-in, the two remote procedures
// "cloud_read" and "cloud_write", and the private bucket "note-assets".
class SupabaseCloudService final : public CloudService {
public:
    static inline const QString redirectURL = QStringLiteral("quillnest://auth/callback");
    static inline const QString bucket = QStringLiteral("note-assets");
    // The service the application uses: the keychain session storage under this service name.
    static inline const QString sessionService = QStringLiteral("com.orvane.quillnest.auth");

    struct Options {
        std::chrono::milliseconds timeout = BackendTransport::defaultTimeout;  // without progress
        qint64 maxResponseBytes = BackendTransport::defaultMaxResponseBytes;
        SupabaseAuthClient::UnixClock clock;  // seconds since 1970; the system clock when empty
        std::chrono::milliseconds deadline = BackendTransport::defaultDeadline;  // for the whole request
    };

    // For a valid configuration (an https project); anything else throws `BackendError::insecureEndpoint`.
    SupabaseCloudService(const CloudConfiguration &configuration, std::shared_ptr<BackendSessionStore> sessionStore,
                         Options options);
    explicit SupabaseCloudService(const CloudConfiguration &configuration);

    // A service for a project on this machine (tests): plain http is accepted only for a loopback
    // address, so no token can leave the machine unencrypted. Anything else throws `insecureEndpoint`.
    static std::unique_ptr<SupabaseCloudService> onLoopback(const QUrl &projectURL, const QString &publishableKey,
                                                            std::shared_ptr<BackendSessionStore> sessionStore,
                                                            Options options);

    QCoro::Task<> sendCode(QString email) override;
    QCoro::Task<BackendSession> exchangeSignInURL(QUrl callback) override;
    QCoro::Task<BackendSession> currentSession() override;
    std::optional<BackendUser> currentUser() const override;
    QCoro::Task<> signOut() override;

    QCoro::Task<CloudRead> readRecords(qint64 after, SyncCancellation cancellation = {}) override;
    QCoro::Task<QList<CloudRecord>> writeRecords(QList<CloudWrite> writes, SyncCancellation cancellation = {}) override;

    QCoro::Task<> upload(QString path, QByteArray data, SyncCancellation cancellation = {}) override;
    QCoro::Task<QByteArray> download(QString path, SyncCancellation cancellation = {}) override;

    SupabaseAuthClient &auth() { return m_auth; }

private:
    struct Endpoint {
        QUrl projectURL;
        QString publishableKey;
    };
    SupabaseCloudService(Endpoint endpoint, std::shared_ptr<BackendSessionStore> sessionStore, Options options);

    BackendTransport m_transport;
    SupabaseAuthClient m_auth;
    PostgrestClient m_rest;
    StorageClient m_storage;
};

}  // namespace Inkbay
