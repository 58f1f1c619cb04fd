#include "Inkbay/Cloud/CloudRecord.h"

#include "Inkbay/Cloud/CloudSyncError.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QSet>

namespace Inkbay {

namespace {
const QString kKind = QStringLiteral("kind");
const QString kId = QStringLiteral("id");
const QString kRevision = QStringLiteral("revision");
const QString kPayload = QStringLiteral("payload");
const QString kDeleted = QStringLiteral("deleted");
const QString kExpectedRevision = QStringLiteral("expected_revision");
const QString kRecords = QStringLiteral("records");

void insertPayload(QJsonObject &o, const std::optional<CloudJSON> &payload)
{
    if (payload)
        o.insert(kPayload, payload->toJson());
}

// A null payload and a missing one both mean that there is none.
std::optional<CloudJSON> readPayload(const Json::Reader &r)
{
    if (!r.has(kPayload))
        return std::nullopt;
    return CloudJSON::fromJson(r.object().value(kPayload));
}
}  // namespace

CloudRecord CloudRecord::makeWithJson(const QString &kind, const QUuid &id, const QJsonValue &json)
{
    CloudRecord record;
    record.kind = kind;
    record.id = uuidLowerText(id);
    record.payload = CloudJSON::fromJson(json);
    return record;
}

CloudRecord CloudRecord::tombstone(const QString &kind, const QString &id, qint64 revision)
{
    CloudRecord record;
    record.kind = kind;
    record.id = id;
    record.revision = revision;
    record.deleted = true;
    return record;
}

const CloudJSON &CloudRecord::requiredPayload() const
{
    if (!payload)
        throw CloudSyncError::invalidData();
    return *payload;
}

bool CloudRecord::sameContent(const CloudRecord *other) const
{
    if (!other)
        return deleted;
    if (deleted || other->deleted)
        return deleted && other->deleted;
    if (!payload || !other->payload)
        return !payload && !other->payload;
    return *payload == *other->payload;
}

QJsonObject CloudRecord::toJson() const
{
    QJsonObject o{{kKind, kind}, {kId, id}, {kRevision, revision}, {kDeleted, deleted}};
    insertPayload(o, payload);
    return o;
}

CloudRecord CloudRecord::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudRecord record;
    record.kind = r.string(kKind);
    record.id = r.string(kId);
    record.revision = r.integer(kRevision);
    record.payload = readPayload(r);
    record.deleted = r.boolean(kDeleted);
    return record;
}

namespace CloudRecords {

CloudRecordMap indexFromOutside(const QList<CloudRecord> &records)
{
    CloudRecordMap index;
    for (const CloudRecord &record : records) {
        const bool knownKind = record.kind == CloudRecordKind::note || record.kind == CloudRecordKind::space
                               || record.kind == CloudRecordKind::trashedSpace;
        if (!knownKind || !parseUuid(record.id))
            throw CloudSyncError::invalidData();
        const QString key = record.key();
        if (index.contains(key))
            throw CloudSyncError::invalidData();
        index.insert(key, record);
    }
    return index;
}

QList<CloudRecord> fromJsonArray(const QJsonArray &array, const QString &path)
{
    return Json::Reader::decodeList<CloudRecord>(array, path, [](const QJsonValue &v, const QString &p) {
        return CloudRecord::fromJson(v, p);
    });
}

QJsonArray toJsonArray(const QList<CloudRecord> &records)
{
    QJsonArray array;
    for (const CloudRecord &record : records)
        array.append(record.toJson());
    return array;
}

}  // namespace CloudRecords

QJsonObject CloudWrite::toJson() const
{
    QJsonObject o{{kKind, kind}, {kId, id}, {kExpectedRevision, expectedRevision}, {kDeleted, deleted}};
    insertPayload(o, payload);
    return o;
}

CloudWrite CloudWrite::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudWrite write;
    write.kind = r.string(kKind);
    write.id = r.string(kId);
    write.expectedRevision = r.integer(kExpectedRevision);
    write.payload = readPayload(r);
    write.deleted = r.boolean(kDeleted);
    return write;
}

QJsonObject CloudRead::toJson() const
{
    return QJsonObject{{QStringLiteral("version"), version}, {kRecords, CloudRecords::toJsonArray(records)}};
}

CloudRead CloudRead::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudRead read;
    read.version = r.integer(QStringLiteral("version"));
    read.records = CloudRecords::fromJsonArray(r.array(kRecords), r.pathOf(kRecords));
    return read;
}

QJsonObject CloudCheckpoint::toJson() const
{
    QJsonObject o{{QStringLiteral("userID"), uuidText(userID)},
                  {QStringLiteral("projectURL"), projectURL.toString(QUrl::FullyEncoded)},
                  {kRecords, CloudRecords::toJsonArray(records)}};
    if (pulledRevision)
        o.insert(QStringLiteral("pulledRevision"), *pulledRevision);
    if (lastSyncedAt)
        o.insert(QStringLiteral("lastSyncedAt"), Json::number(*lastSyncedAt));
    return o;
}

CloudCheckpoint CloudCheckpoint::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudCheckpoint checkpoint;
    checkpoint.userID = r.uuid(QStringLiteral("userID"));
    const QString urlText = r.string(QStringLiteral("projectURL"));
    checkpoint.projectURL = QUrl(urlText, QUrl::StrictMode);
    if (!checkpoint.projectURL.isValid() || checkpoint.projectURL.isRelative())
        throw JsonDecodeError(JsonDecodeError::WrongType, r.pathOf(QStringLiteral("projectURL")),
                              QStringLiteral("expected an absolute URL"));
    checkpoint.records = CloudRecords::fromJsonArray(r.array(kRecords), r.pathOf(kRecords));
    checkpoint.pulledRevision = r.optionalInteger(QStringLiteral("pulledRevision"));
    if (const auto seconds = r.optionalNumber(QStringLiteral("lastSyncedAt")))
        checkpoint.lastSyncedAt = Timestamp{*seconds};
    return checkpoint;
}

}  // namespace Inkbay
