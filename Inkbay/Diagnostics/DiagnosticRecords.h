#pragma once

#include "Inkbay/Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {

// Details of a breadcrumb: identifiers, counts and states as text. Never the text of a note.
using DiagnosticDetails = QMap<QString, QString>;

struct DiagnosticBreadcrumb {
    Timestamp timestamp;
    QString category;
    QString action;
    DiagnosticDetails details;

    friend bool operator==(const DiagnosticBreadcrumb &, const DiagnosticBreadcrumb &) = default;
};

struct DiagnosticSession {
    QUuid id;
    Timestamp startedAt;
    qint32 processID = 0;
    QString appVersion;
    QString buildVersion;
    QString operatingSystem;
    QString executablePath;

    friend bool operator==(const DiagnosticSession &, const DiagnosticSession &) = default;
};

struct DiagnosticCrashSummary {
    Timestamp detectedAt;
    DiagnosticSession session;
    QList<DiagnosticBreadcrumb> breadcrumbs;
    std::optional<QString> systemCrashReport;
    std::optional<QString> exception;
    QStringList appFrames;

    friend bool operator==(const DiagnosticCrashSummary &, const DiagnosticCrashSummary &) = default;
};

// The diagnostics files carry dates as ISO 8601 internet date-times in UTC to whole seconds
// ("2026-03-01T09:15:00Z"), unlike the rest of the application's JSON.
namespace DiagnosticDates {
// Fractions of a second are dropped. No text for a time that has no such form (not finite, or outside
// the years 1 to 9999).
std::optional<QString> isoText(Timestamp time);
// Accepts "Z" or a numeric offset ("+01:00", "+0100"); fractions of a second are refused.
std::optional<Timestamp> parseIso(const QString &text);
}  // namespace DiagnosticDates

// JSON forms of the diagnostics files. Encoders return nothing when a value cannot be written; decoders
// throw JsonDecodeError when any key is missing or of the wrong type.
namespace DiagnosticCoding {
std::optional<QJsonObject> breadcrumbObject(const DiagnosticBreadcrumb &breadcrumb);
std::optional<QJsonObject> sessionObject(const DiagnosticSession &session);
std::optional<QJsonObject> summaryObject(const DiagnosticCrashSummary &summary);

// One compact JSON object without a line feed.
std::optional<QByteArray> encode(const DiagnosticBreadcrumb &breadcrumb);
std::optional<QByteArray> encode(const DiagnosticSession &session);
std::optional<QByteArray> encode(const DiagnosticCrashSummary &summary);

DiagnosticBreadcrumb decodeBreadcrumb(const QByteArray &bytes);
DiagnosticSession decodeSession(const QByteArray &bytes);
}  // namespace DiagnosticCoding

}  // namespace Inkbay
