/*
 * Turns JSON bytes into a checked backend configuration and back. The bundled resource goes
 * through fromFile, which bounds the size, then fromData, which parses the bytes and lets isValid
 * decide. Failures along that path end as nullopt, so callers get a valid configuration or none.
 */
#include "Inkbay/Cloud/CloudConfiguration.h"

#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Json.h"

#include <QFile>
#include <QJsonDocument>

namespace Inkbay {

namespace {
const QString kProjectURL = QStringLiteral("projectURL");
const QString kPublishableKey = QStringLiteral("publishableKey");

// The configuration file is a few hundred bytes; anything far larger is not one.
constexpr qint64 maximumFileSize = 64 * 1024;

// A token's claims must name the anonymous role; its header, signature and expiry are the backend's
// business.
bool isAnonymousToken(const QString &key)
{
    const QStringList pieces = key.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return false;
    QString claims = pieces.at(1);
    // The pieces of a token use the URL-safe Base64 alphabet, so its two differing characters are
    // mapped back to the standard ones.
    claims.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    // Tokens leave the padding off: a piece of 42 characters gets two '=' to reach 44.
    while (claims.size() % 4 != 0)
        claims.append(QLatin1Char('='));
    const auto bytes = decodeBase64(claims);
    if (!bytes)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue role = document.object().value(QStringLiteral("role"));
    return role.isString() && role.toString() == QLatin1String("anon");
}
}  // namespace

bool CloudConfiguration::isValid() const
{
    if (!projectURL.isValid() || projectURL.scheme() != QLatin1String("https") || projectURL.host().isEmpty())
        return false;
    if (!projectURL.userName().isEmpty() || !projectURL.password().isEmpty() || !projectURL.userInfo().isEmpty())
        return false;
    return publishableKey.startsWith(publishableKeyPrefix) || isAnonymousToken(publishableKey);
}

std::optional<CloudConfiguration> CloudConfiguration::bundled()
{
    return fromFile(resourcePath);
}

std::optional<CloudConfiguration> CloudConfiguration::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return std::nullopt;
    // Asking for one byte past the limit lets fromData notice a file that grew after the size
    // check: 65537 bytes arrive and are refused.
    return fromData(file.read(maximumFileSize + 1));
}

std::optional<CloudConfiguration> CloudConfiguration::fromData(const QByteArray &data)
{
    if (data.size() > maximumFileSize)
        return std::nullopt;
    try {
        const Json::Reader r(Json::parseObject(data));
        CloudConfiguration configuration;
        // Strict mode makes a malformed address an invalid QUrl, which isValid refuses; the
        // default tolerant mode would try to repair it.
        configuration.projectURL = QUrl(r.string(kProjectURL), QUrl::StrictMode);
        configuration.publishableKey = r.string(kPublishableKey);
        if (!configuration.isValid())
            return std::nullopt;
        return configuration;
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

QJsonObject CloudConfiguration::toJson() const
{
    // Percent-encoding the address keeps it readable by the strict parse in fromData.
    return QJsonObject{{kProjectURL, projectURL.toString(QUrl::FullyEncoded)}, {kPublishableKey, publishableKey}};
}

}  // namespace Inkbay
