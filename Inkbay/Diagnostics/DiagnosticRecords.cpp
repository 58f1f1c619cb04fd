#include "Inkbay/Diagnostics/DiagnosticRecords.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace Inkbay {

namespace DiagnosticDates {

std::optional<QString> isoText(Timestamp time)
{
    if (!std::isfinite(time.seconds))
        return std::nullopt;
    const double unixSeconds = std::floor(time.seconds) + double(Timestamp::referenceUnixSeconds);
    // Years 1 to 9999 lie well inside this range; anything beyond cannot be a four-digit year.
    if (std::fabs(unixSeconds) > 4.0e11)
        return std::nullopt;
    const QDateTime dateTime = QDateTime::fromSecsSinceEpoch(qint64(unixSeconds), Qt::UTC);
    const int year = dateTime.date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    return dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<Timestamp> parseIso(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !clock.isValid() || date.year() < 1)
        return std::nullopt;
    qint64 offsetSeconds = 0;
    if (match.captured(7).isEmpty()) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(8) == u"-" ? -1 : 1);
    }
    const qint64 unixSeconds = QDateTime(date, clock, Qt::UTC).toSecsSinceEpoch() - offsetSeconds;
    return Timestamp{double(unixSeconds - Timestamp::referenceUnixSeconds)};
}

}  // namespace DiagnosticDates

namespace DiagnosticCoding {

namespace {

QJsonValue detailsValue(const DiagnosticDetails &details)
{
    QJsonObject object;
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

Timestamp readDate(const Json::Reader &reader, const QString &key)
{
    const QString text = reader.string(key);
    if (auto time = DiagnosticDates::parseIso(text))
        return *time;
    throw JsonDecodeError(JsonDecodeError::WrongType, reader.pathOf(key), QStringLiteral("expected an ISO 8601 date"));
}

DiagnosticBreadcrumb breadcrumbFrom(const Json::Reader &reader)
{
    DiagnosticBreadcrumb breadcrumb;
    breadcrumb.timestamp = readDate(reader, QStringLiteral("timestamp"));
    breadcrumb.category = reader.string(QStringLiteral("category"));
    breadcrumb.action = reader.string(QStringLiteral("action"));
    const QJsonObject details = reader.childObject(QStringLiteral("details"));
    const QString detailsPath = reader.pathOf(QStringLiteral("details"));
    for (auto it = details.constBegin(); it != details.constEnd(); ++it)
        breadcrumb.details.insert(it.key(), Json::Reader::stringValue(it.value(), detailsPath + u'.' + it.key()));
    return breadcrumb;
}

std::optional<QByteArray> compact(const std::optional<QJsonObject> &object)
{
    if (!object)
        return std::nullopt;
    return Json::write(*object);
}

}  // namespace

std::optional<QJsonObject> breadcrumbObject(const DiagnosticBreadcrumb &breadcrumb)
{
    const auto timestamp = DiagnosticDates::isoText(breadcrumb.timestamp);
    if (!timestamp)
        return std::nullopt;
    return QJsonObject{
        {QStringLiteral("timestamp"), *timestamp},
        {QStringLiteral("category"), breadcrumb.category},
        {QStringLiteral("action"), breadcrumb.action},
        {QStringLiteral("details"), detailsValue(breadcrumb.details)},
    };
}

std::optional<QJsonObject> sessionObject(const DiagnosticSession &session)
{
    const auto startedAt = DiagnosticDates::isoText(session.startedAt);
    if (!startedAt)
        return std::nullopt;
    return QJsonObject{
        {QStringLiteral("id"), uuidText(session.id)},
        {QStringLiteral("startedAt"), *startedAt},
        {QStringLiteral("processID"), qint64(session.processID)},
        {QStringLiteral("appVersion"), session.appVersion},
        {QStringLiteral("buildVersion"), session.buildVersion},
        {QStringLiteral("operatingSystem"), session.operatingSystem},
        {QStringLiteral("executablePath"), session.executablePath},
    };
}

std::optional<QJsonObject> summaryObject(const DiagnosticCrashSummary &summary)
{
    const auto detectedAt = DiagnosticDates::isoText(summary.detectedAt);
    const auto session = sessionObject(summary.session);
    if (!detectedAt || !session)
        return std::nullopt;
    QJsonArray breadcrumbs;
    for (const DiagnosticBreadcrumb &breadcrumb : summary.breadcrumbs) {
        const auto object = breadcrumbObject(breadcrumb);
        if (!object)
            return std::nullopt;
        breadcrumbs.append(*object);
    }
    QJsonObject object{
        {QStringLiteral("detectedAt"), *detectedAt},
        {QStringLiteral("session"), *session},
        {QStringLiteral("breadcrumbs"), breadcrumbs},
        {QStringLiteral("appFrames"), QJsonArray::fromStringList(summary.appFrames)},
    };
    if (summary.systemCrashReport)
        object.insert(QStringLiteral("systemCrashReport"), *summary.systemCrashReport);
    if (summary.exception)
        object.insert(QStringLiteral("exception"), *summary.exception);
    return object;
}

std::optional<QByteArray> encode(const DiagnosticBreadcrumb &breadcrumb) { return compact(breadcrumbObject(breadcrumb)); }
std::optional<QByteArray> encode(const DiagnosticSession &session) { return compact(sessionObject(session)); }
std::optional<QByteArray> encode(const DiagnosticCrashSummary &summary) { return compact(summaryObject(summary)); }

DiagnosticBreadcrumb decodeBreadcrumb(const QByteArray &bytes)
{
    return breadcrumbFrom(Json::Reader(Json::parseObject(bytes)));
}

DiagnosticSession decodeSession(const QByteArray &bytes)
{
    const Json::Reader reader(Json::parseObject(bytes));
    DiagnosticSession session;
    session.id = reader.uuid(QStringLiteral("id"));
    session.startedAt = readDate(reader, QStringLiteral("startedAt"));
    const qint64 processID = reader.integer(QStringLiteral("processID"));
    if (processID < std::numeric_limits<qint32>::min() || processID > std::numeric_limits<qint32>::max())
        throw JsonDecodeError(JsonDecodeError::OutOfRange, reader.pathOf(QStringLiteral("processID")), QString::number(processID));
    session.processID = qint32(processID);
    session.appVersion = reader.string(QStringLiteral("appVersion"));
    session.buildVersion = reader.string(QStringLiteral("buildVersion"));
    session.operatingSystem = reader.string(QStringLiteral("operatingSystem"));
    session.executablePath = reader.string(QStringLiteral("executablePath"));
    return session;
}

}  // namespace DiagnosticCoding

}  // namespace Inkbay
