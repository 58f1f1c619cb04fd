/*
 * Converts sessions, breadcrumbs and crash summaries to JSON, and sessions and breadcrumbs back,
 * with dates as ISO 8601 text. The two directions fail differently: encoding returns an empty
 * optional when a date cannot be written, while decoding throws JsonDecodeError. Each encode()
 * builds an object and passes it through compact(); a summary nests the objects of its session and
 * breadcrumbs, so one unwritable date in any of them leaves the whole summary unencoded. Key names
 * are spelled out separately for writing and reading and must be changed together.
 */
#include "Inkbay/Diagnostics/DiagnosticRecords.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <iterator>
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
    // The range test has to come before this cast, because converting a double beyond the range of
    // qint64 is undefined.
    const QDateTime dateTime = QDateTime::fromSecsSinceEpoch(qint64(unixSeconds), Qt::UTC);
    const int year = dateTime.date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    return dateTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

namespace {

// The value of `count` ASCII digits at `at` in `text`, or -1 where any of them is not one.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    // The caller makes sure that at + count lies within the text. With at most four digits the
    // value cannot overflow, and -1 cannot be mistaken for a value since no sign is accepted.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

// "yyyy-MM-ddTHH:mm:ss" and then "Z" or an offset "+HH:mm" ("+HHmm"), read by hand: the session files
// are read at every start, and a regular expression would bring its engine into memory for this alone.
std::optional<Timestamp> parseIso(const QString &text)
{
    const QStringView view(text);
    constexpr qsizetype clockEnd = 19;
    // At least 20 characters are needed: 19 for date and time, then one or more for the zone. This
    // makes every fixed position read up to the zone exist.
    if (view.size() < clockEnd + 1 || view.at(4) != u'-' || view.at(7) != u'-' || view.at(10) != u'T' || view.at(13) != u':' ||
        view.at(16) != u':')
        return std::nullopt;
    const int fields[] = {digits(view, 0, 4), digits(view, 5, 2), digits(view, 8, 2),
                          digits(view, 11, 2), digits(view, 14, 2), digits(view, 17, 2)};
    if (std::any_of(std::begin(fields), std::end(fields), [](int field) { return field < 0; }))
        return std::nullopt;
    // Digits alone prove little: QDate refuses a 30 February, QTime an hour 24 or a second 60.
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime clock(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !clock.isValid() || date.year() < 1)
        return std::nullopt;
    qint64 offsetSeconds = 0;
    const QStringView zone = view.mid(clockEnd);
    if (zone != u"Z") {
        // A colon moves the minutes from position 3 to 4: "+0230" has five characters, "+02:30"
        // six. Other lengths, such as the ".5Z" left by fractional seconds, are refused before any
        // digit of the zone is read.
        const bool colon = zone.size() == 6 && zone.at(3) == u':';
        if ((zone.size() != 5 && !colon) || (zone.at(0) != u'+' && zone.at(0) != u'-'))
            return std::nullopt;
        const int hours = digits(zone, 1, 2);
        const int minutes = digits(zone, colon ? 4 : 3, 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.at(0) == u'-' ? -1 : 1);
    }
    // The offset says how far local time runs ahead of UTC, hence the subtraction: +02:30 gives 2
    // * 3600 + 30 * 60 = 9000 seconds, so 12:00:00+02:30 is 09:30:00 UTC.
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

// Text that is no date is reported as a JsonDecodeError carrying the key's path, so a caller that
// catches this one type, such as readBreadcrumbs, skips a line with a bad date just like a line of
// broken JSON.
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
    // The path passed along names the single detail, so that an error can point to the entry and
    // not just to the object around it.
    for (auto it = details.constBegin(); it != details.constEnd(); ++it)
        breadcrumb.details.insert(it.key(), Json::Reader::stringValue(it.value(), detailsPath + u'.' + it.key()));
    return breadcrumb;
}

// Passes a missing object on as a missing result, so the encode() functions need no test of their
// own.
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
    // An absent value leaves out its key instead of storing null.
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
    // Tested before narrowing, since 2147483648, one above the largest qint32, would not survive
    // the cast. Negative numbers within the range pass.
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
