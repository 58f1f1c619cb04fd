#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace Inkbay {

struct BackendUser {
    QUuid id;
    std::optional<QString> email;
    friend bool operator==(const BackendUser &, const BackendUser &) = default;
};

// A sign-in session as the auth interface hands it out and as it is kept in the session store.
struct BackendSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;  // seconds since 1970, when the access token stops working
    BackendUser user;
    friend bool operator==(const BackendSession &, const BackendSession &) = default;

    // The auth interface's token answer; `now` fills in the expiry when the answer gives only
    // "expires_in". Throws `BackendError::invalidResponse` for anything else.
    static BackendSession fromTokenResponse(const QByteArray &body, qint64 now);
    // The form kept in the session store.
    QByteArray encoded() const;
    static BackendSession decode(const QByteArray &bytes);

    static BackendUser userFromJson(const QJsonObject &object);
};

}  // namespace Inkbay
