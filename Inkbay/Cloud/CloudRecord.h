#pragma once

#include "Inkbay/Cloud/CloudJSON.h"

#include <QList>
#include <QMap>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <array>
#include <compare>
#include <optional>
#include <span>
#include <vector>

#include "Inkbay/Platform/Timestamp.h"

namespace Inkbay {

// The kinds of record the application writes.
namespace CloudRecordKind {
inline const QString note = QStringLiteral("note");
inline const QString space = QStringLiteral("space");
inline const QString trashedSpace = QStringLiteral("trashed_space");
}  // namespace CloudRecordKind

// The key by which records are indexed everywhere: a kind and an id, that is the text "kind:id", and
// ordered, compared and hashed as that text, with a UUID id one value whatever its case. A pass holds
// several sets of every record, so the application's own form (a known kind and an id in lower-case
// UUID text) is held as the id's 16 bytes, without text of its own; an id in capitals keeps its text
// beside them, to be written back as it was stored, and any other text is kept as it is.
class CloudRecordKey {
public:
    CloudRecordKey() = default;
    CloudRecordKey(const QString &kind, const QString &id);
    // From the text "kind:id".
    CloudRecordKey(const QString &text);  // implicit: tests and tables write keys as text
    CloudRecordKey(const char *text) : CloudRecordKey(QString::fromUtf8(text)) {}

    QString kind() const;
    QString id() const;
    // "kind:id".
    QString toString() const;

    friend bool operator==(const CloudRecordKey &a, const CloudRecordKey &b);
    friend std::strong_ordering operator<=>(const CloudRecordKey &a, const CloudRecordKey &b);
    friend size_t qHash(const CloudRecordKey &key, size_t seed);

private:
    struct Text : QSharedData {
        QString kind;
        QString id;
    };
    bool setCompact(QStringView kind, const QString &id);
    void setText(QString kind, QString id);

    std::array<uchar, 16> m_uuid{};
    quint8 m_kind = 0;  // 1 + the index of a known kind when the id is in m_uuid; 0 when m_text holds both
    QExplicitlySharedDataPointer<Text> m_text;
};

// The members of a record that this version does not read, each under its path of keys from the
// record's own object (["payload", "extra"]) and as the JSON text it was received in: compact, every
// number as it was written. They take no part in comparing records; a record written back carries
// them again where they were, so that what another client or a newer version stored survives a
// record this version rewrites.
class CloudUnreadMembers {
public:
    struct Member {
        QStringList path;
        QByteArray text;
        friend bool operator==(const Member &, const Member &) = default;
    };

    bool isEmpty() const { return !m_data || m_data->members.empty(); }
    // In path order.
    std::span<const Member> members() const;
    // Of two members under one path the one added last stays, as of two members under one key.
    void add(QStringList path, QByteArray text);

    friend bool operator==(const CloudUnreadMembers &a, const CloudUnreadMembers &b);

private:
    struct Data : QSharedData {
        std::vector<Member> members;
    };
    QSharedDataPointer<Data> m_data;
};

// One record of the cloud library. The same form comes back from the backend, is kept as the
// baseline in the checkpoint and is built from the local library before a merge.
struct CloudRecord {
    CloudRecord() = default;
    CloudRecord(const QString &kind, const QString &id, qint64 revision = 0,
                std::optional<CloudJSON> payload = std::nullopt, bool deleted = false)
        : recordKey(kind, id), revision(revision), payload(std::move(payload)), deleted(deleted)
    {
    }

    // Kind and id are held by the key alone: a pass holds several sets of every record.
    CloudRecordKey recordKey;
    qint64 revision = 0;
    std::optional<CloudJSON> payload;  // absent in tombstones
    bool deleted = false;
    CloudUnreadMembers unread;

    static CloudRecordKey keyOf(const QString &kind, const QString &id) { return CloudRecordKey(kind, id); }
    const CloudRecordKey &key() const { return recordKey; }
    QString kind() const { return recordKey.kind(); }
    QString id() const { return recordKey.id(); }  // lower-case UUID text in the application's own records
    void setKind(const QString &kind) { recordKey = CloudRecordKey(kind, id()); }
    void setId(const QString &id) { recordKey = CloudRecordKey(kind(), id); }

    // A live record of revision 0 whose payload is the value's cloud form (a type with toCloudJSON()).
    // Fails with the writer's error, for example for a number that is not finite.
    template <typename T>
    static CloudRecord make(const QString &kind, const QUuid &id, const T &value)
    {
        return makeWithPayload(kind, id, value.toCloudJSON());
    }
    static CloudRecord makeWithPayload(const QString &kind, const QUuid &id, CloudJSON payload);
    // A deleted record without payload.
    static CloudRecord tombstone(const QString &kind, const QString &id, qint64 revision);

    // The payload read as a typed value, through the type's static fromCloudJSON: payloads are read
    // from the cloud's own JSON only. No payload is CloudSyncError::invalidData; a payload of the wrong
    // shape fails with the reader's error. The kind and the deletion flag are not consulted.
    template <typename T>
    auto value() const
    {
        return T::fromCloudJSON(requiredPayload(), QStringLiteral("payload"));
    }
    const CloudJSON &requiredPayload() const;

    // Whether writing this record over the other would change nothing in the cloud; no other record
    // counts as a deletion. Kind, id and revision are not compared.
    bool sameContent(const CloudRecord *other) const;
    bool sameContent(const std::optional<CloudRecord> &other) const { return sameContent(other ? &*other : nullptr); }

    // The record's own members, without those it keeps unread (CloudRecords::text lays them back).
    CloudJSON toCloudJSON() const;
    // Reads a record of a parsed reply or checkpoint; the payload is shared, not copied.
    static CloudRecord fromCloudJSON(const CloudJSON &value, const QString &path = QString());

    friend bool operator==(const CloudRecord &, const CloudRecord &) = default;
};

}  // namespace Inkbay

// Nothing in a record points into the record itself, so a long list of them grows in place.
Q_DECLARE_TYPEINFO(Inkbay::CloudRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(Inkbay::CloudRecordKey, Q_RELOCATABLE_TYPE);

namespace Inkbay {

using CloudRecordMap = QMap<CloudRecordKey, CloudRecord>;
struct CloudWrite;

namespace CloudRecords {
// Indexes records that come from outside (the backend's reply, the checkpoint's baseline) by key.
// Every record must be of one of the three kinds, carry a UUID as id (either case), and no two may
// share a key; otherwise CloudSyncError::invalidData.
CloudRecordMap indexFromOutside(const QList<CloudRecord> &records);
// The records of a parsed array; the path names the array in an error.
QList<CloudRecord> fromCloudJSONArray(const CloudJSON &array, const QString &path);
// Whether a member of a record's object is one that reading a record (fromCloudJSON) looks at.
bool isRecordField(const QString &key);
// Reads one element of such an array; its path ("<path>[<index>]") is spelled out only for an error.
CloudRecord fromCloudJSONElement(const CloudJSON &element, const QString &path, qsizetype index);
CloudJSON toCloudJSONArray(const QList<CloudRecord> &records);

// How reading a record from outside (a reply or the checkpoint) treats one of its members, asked with
// the member's path below the record's object: the members this version reads are built, the rest
// kept as text (CloudUnreadMembers).
CloudJSONMember recordMember(std::span<const CloudJSONPath::value_type> steps);
// A member kept while reading a record (`steps`: its path below the record's object) added to the
// record's unread members, unless it is what this version writes there anyway (a space's empty list
// of notes).
void keepUnread(CloudUnreadMembers &unread, std::span<const CloudJSONPath::value_type> steps, QByteArray text);
// The compact JSON text of a record or a write, its unread members laid back where they were received:
// a member this version does not read goes where this version writes nothing, and in place of the
// empty list of notes a space's record is written with. A deleted one carries no payload, and so none of its members.
QByteArray text(const CloudRecord &record);
QByteArray text(const CloudWrite &write);
}  // namespace CloudRecords

// A record from the cloud that this version could not read in full, and so passed over: it is never
// written over, and the user is shown it. Kind, id and revision are what could be read of it.
struct CloudPassedOver {
    QString kind;
    QString id;
    qint64 revision = 0;
    QString problem;  // what could not be read, and where
    // A second record of one note, space or trashed space under its id in other letters: the cloud keeps
    // it beside the one this computer syncs, which it never stands in the way of.
    bool twin = false;
    // A record read in full that cannot be taken in yet (an object it names is not in the cloud's
    // storage): kept to be tried again by the next pass.
    std::optional<CloudRecord> held = std::nullopt;
    // What it is called in its own record where that much can be read (a note's first line, a space's
    // name); else what this computer last read under its key, in `lastRead`; else nothing.
    QString title = QString();
    QString lastRead = QString();

    // The record key, or nothing when the kind or the id could not be read.
    std::optional<CloudRecordKey> key() const;
    // Whether this is the record of that kind stored under exactly that id text.
    bool names(const QString &recordKind, const QString &recordID) const { return kind == recordKind && id == recordID; }
    // What can be read of an element, with the problem its reading met.
    static CloudPassedOver of(const CloudJSON &element, const QString &problem);
    // What a record of the kind is called in its payload, if that much reads: a note's first line, a
    // space's or a trashed space's name.
    static QString titleIn(const QString &kind, const CloudJSON *payload);

    friend bool operator==(const CloudPassedOver &, const CloudPassedOver &) = default;

    CloudJSON toCloudJSON() const;
    // Reads what toCloudJSON() wrote; the record held back, if any, is read as any other record.
    static CloudPassedOver fromCloudJSON(const CloudJSON &value, const QString &path = QString());
};

// One element of a "cloud_write" request.
struct CloudWrite {
    CloudWrite() = default;
    CloudWrite(const QString &kind, const QString &id, qint64 expectedRevision = 0,
               std::optional<CloudJSON> payload = std::nullopt, bool deleted = false)
        : CloudWrite(CloudRecordKey(kind, id), expectedRevision, std::move(payload), deleted)
    {
    }
    CloudWrite(CloudRecordKey key, qint64 expectedRevision, std::optional<CloudJSON> payload, bool deleted)
        : writeKey(std::move(key)), expectedRevision(expectedRevision), payload(std::move(payload)), deleted(deleted)
    {
    }

    // Kind and id are held by the key alone, as in a record: a pass that writes every note holds a
    // write of each.
    CloudRecordKey writeKey;
    qint64 expectedRevision = 0;  // 0 when the writer expects no stored record
    std::optional<CloudJSON> payload;
    bool deleted = false;
    // What the record written over holds that this version does not read: written back with it.
    CloudUnreadMembers unread;

    const CloudRecordKey &key() const { return writeKey; }
    QString kind() const { return writeKey.kind(); }
    QString id() const { return writeKey.id(); }

    friend bool operator==(const CloudWrite &, const CloudWrite &) = default;

    // The write's own members, without those it keeps unread (CloudRecords::text lays them back).
    CloudJSON toCloudJSON() const;
};

// The result of "cloud_read".
struct CloudRead {
    qint64 version = 0;
    QList<CloudRecord> records;
    // The records of the reply that could not be read in full. They are passed over: one unreadable
    // record must not hold back every later pass.
    QList<CloudPassedOver> unreadable;

    friend bool operator==(const CloudRead &, const CloudRead &) = default;

    CloudJSON toCloudJSON() const;
};

// What a completed pass leaves behind: whose baseline it is and from where to pull next.
struct CloudCheckpoint {
    QUuid userID;
    QUrl projectURL;
    QList<CloudRecord> records;
    std::optional<qint64> pulledRevision;
    std::optional<Timestamp> lastSyncedAt;
    // The records the cloud holds that this version could not read; kept until a readable version
    // of each arrives, so that no later pass writes over them.
    QList<CloudPassedOver> passedOver;

    friend bool operator==(const CloudCheckpoint &, const CloudCheckpoint &) = default;

    CloudJSON toCloudJSON() const;
    // Reads the text of toCloudJSON() (the checkpoint file), which is taken over. The records are read as a
    // reply's are, one at a time as the text is parsed, each keeping its texts apart from the text's:
    // the checkpoint is kept for as long as sync runs. Fails with a JsonDecodeError naming what and
    // where for anything else.
    static CloudCheckpoint fromText(QByteArray text);
};

}  // namespace Inkbay
