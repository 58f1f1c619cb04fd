#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace Inkbay {

// The backend project the application syncs with. Without a valid one the application is local-only.
struct CloudConfiguration {
    QUrl projectURL;
    QString publishableKey;

    friend bool operator==(const CloudConfiguration &, const CloudConfiguration &) = default;

    // An https address with a host and no user information, and a key that is either a publishable
    // key of the backend or a token issued for its anonymous role.
    bool isValid() const;

    // Read afresh on every call from the shipped resource; none when it is missing, unreadable,
    // malformed or not valid. No message: an unconfigured build simply works local-only.
    static std::optional<CloudConfiguration> bundled();
    static inline const QString resourcePath = QStringLiteral(":/Resources/CloudConfiguration.json");

    // The same rules applied to a file or to bytes in the resource's form.
    static std::optional<CloudConfiguration> fromFile(const QString &path);
    static std::optional<CloudConfiguration> fromData(const QByteArray &data);

    // The prefix the backend puts in front of the publishable keys it issues.
    static inline const QString publishableKeyPrefix = QStringLiteral("sb_publishable_");

    QJsonObject toJson() const;
};

}  // namespace Inkbay
