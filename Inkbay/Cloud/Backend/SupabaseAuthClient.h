#pragma once

#include "Inkbay/Cloud/Backend/BackendSession.h"
#include "Inkbay/Cloud/Backend/BackendTransport.h"
#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"

#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Inkbay {

// A PKCE verifier and its S256 challenge (RFC 7636).
struct PkcePair {
    QString verifier;   // 43 characters of base64url from 32 random bytes
    QString challenge;  // base64url of the verifier's SHA-256, without padding

    static PkcePair generate();
    static QString challengeOf(const QString &verifier);
};

// The auth side of the backend client: e-mailed sign-in links with PKCE, the code exchange, the kept
// session with its renewal, the current user and sign-out of this device. The session and the
// pending verifier live in the session store, which is only ever called on a worker thread of this
// client (its calls block while the keychain helper runs), one call at a time and in order.
class SupabaseAuthClient : public QObject {
    Q_OBJECT
public:
    using UnixClock = std::function<qint64()>;
    // Renew the access token when less than this is left of it.
    static constexpr qint64 refreshMarginSeconds = 60;

    SupabaseAuthClient(BackendTransport &transport, std::shared_ptr<BackendSessionStore> store, QString storageKey,
                       UnixClock clock = {}, QObject *parent = nullptr);
    ~SupabaseAuthClient() override;

    // The client's default storage key for a project: "sb-" + the first label of its host + "-auth-token".
    static QString defaultStorageKey(const QUrl &projectURL);
    QString verifierKey() const { return m_storageKey + QStringLiteral("-code-verifier"); }
    const QString &storageKey() const { return m_storageKey; }

    // Asks the backend to e-mail a sign-in link for the address that leads to `redirect`. A fresh
    // verifier is kept for the exchange; its challenge goes with the request. Users are created on
    // first sign-in.
    QCoro::Task<> requestSignInLink(QString email, QUrl redirect);

    // Exchanges the code of a sign-in callback for a session and keeps it. The pending verifier is
    // used once: it is removed before the exchange is sent, whatever the outcome. A callback that
    // carries tokens in its fragment (the implicit flow) is refused.
    QCoro::Task<BackendSession> exchangeCallback(QUrl callback);

    // The kept session, loaded from the store on first use and renewed when its access token is (about
    // to be) expired. Only one renewal runs at a time: refresh tokens are single-use, so concurrent
    // callers wait for the renewal in flight. Fails with `notSignedIn` when none is kept, and with
    // `sessionExpired` when the backend refuses the renewal (the session is then forgotten).
    QCoro::Task<BackendSession> currentSession();

    // The user of the session in memory, without a network call.
    std::optional<BackendUser> currentUser() const;
    // The user as the backend reports it now.
    QCoro::Task<BackendUser> fetchUser();

    // Ends this device's session only. The kept session is forgotten even when the backend cannot be
    // told; that failure is reported afterwards.
    QCoro::Task<> signOut();

Q_SIGNALS:
    void refreshFinished();

private:
    QCoro::Task<std::optional<BackendSession>> loadSession();
    // Reads the kept session once; a session set meanwhile by another call wins.
    QCoro::Task<> ensureLoaded();
    QCoro::Task<BackendSession> refresh(BackendSession session);
    QCoro::Task<> storeValue(QString key, QByteArray value);
    QCoro::Task<std::optional<QByteArray>> retrieveValue(QString key);
    QCoro::Task<> removeValue(QString key);
    qint64 now() const;

    BackendTransport &m_transport;
    std::shared_ptr<BackendSessionStore> m_store;
    QString m_storageKey;
    UnixClock m_clock;
    QThreadPool m_storeThread;
    std::optional<BackendSession> m_session;
    bool m_loaded = false;
    bool m_refreshing = false;
    std::exception_ptr m_refreshError;
};

}  // namespace Inkbay
