/*
 * Converts a sign-in session between JSON and BackendSession. A token answer and a kept session go
 * through the same parser, fromTokenResponse, because encoded writes the same keys that the parser
 * reads. Input that fails a check throws invalidResponse, so a caller gets a whole session or
 * none.
 */
#include "Inkbay/Cloud/Backend/BackendSession.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QJsonDocument>

namespace Inkbay {
namespace {

QJsonObject parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw BackendError(BackendError::Code::invalidResponse);
    return document.object();
}

// A missing key, a value of another type and an empty string are all refused alike, so a session
// never holds an empty token.
QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw BackendError(BackendError::Code::invalidResponse);
    return value.toString();
}

}  // namespace

BackendUser BackendSession::userFromJson(const QJsonObject &object)
{
    const auto id = parseUuid(object.value(QStringLiteral("id")).toString());
    if (!id)
        throw BackendError(BackendError::Code::invalidResponse);
    BackendUser user{*id, std::nullopt};
    // The address is optional: an absent, null or empty one leaves the field unset instead of
    // failing the session.
    if (const QJsonValue email = object.value(QStringLiteral("email")); email.isString() && !email.toString().isEmpty())
        user.email = email.toString();
    return user;
}

BackendSession BackendSession::fromTokenResponse(const QByteArray &body, qint64 now)
{
    const QJsonObject object = parse(body);
    BackendSession session;
    session.accessToken = requiredText(object, QStringLiteral("access_token"));
    session.refreshToken = requiredText(object, QStringLiteral("refresh_token"));
    // The absolute time wins when both are given. Otherwise the lifetime is added to the caller's
    // clock: with now at 1000 and expires_in at 3600, the session expires at 4600.
    if (const QJsonValue at = object.value(QStringLiteral("expires_at")); at.isDouble())
        session.expiresAt = at.toInteger();
    else if (const QJsonValue in = object.value(QStringLiteral("expires_in")); in.isDouble())
        session.expiresAt = now + in.toInteger();
    else
        throw BackendError(BackendError::Code::invalidResponse);
    // A missing user becomes an empty object here, which leaves the decision to the id check in
    // userFromJson.
    session.user = userFromJson(object.value(QStringLiteral("user")).toObject());
    return session;
}

QByteArray BackendSession::encoded() const
{
    // The local object hides the member of the same name, hence the explicit this.
    QJsonObject user{{QStringLiteral("id"), uuidLowerText(this->user.id)}};
    if (this->user.email)
        user.insert(QStringLiteral("email"), *this->user.email);
    const QJsonObject object{{QStringLiteral("access_token"), accessToken},
                             {QStringLiteral("refresh_token"), refreshToken},
                             {QStringLiteral("expires_at"), expiresAt},
                             {QStringLiteral("token_type"), QStringLiteral("bearer")},
                             {QStringLiteral("user"), user}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The 0 stands in for the clock, which is not needed because encoded always writes expires_at.
BackendSession BackendSession::decode(const QByteArray &bytes) { return fromTokenResponse(bytes, 0); }

}  // namespace Inkbay
