#pragma once

#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {

// Where a trashed note came from.
struct CloudTrashPlacement {
    QString sourceSpaceName;
    Timestamp deletedAt;

    // Names compare as Unicode text, dates exactly.
    bool sameAs(const CloudTrashPlacement &other) const;
    static bool same(const std::optional<CloudTrashPlacement> &a, const std::optional<CloudTrashPlacement> &b);

    CloudJSON toCloudJSON() const;
    static CloudTrashPlacement fromCloudJSON(const CloudJSON &value, const QString &path = QString());
};

// The payload of a "note" record: the note's body, where its content objects are stored, and its place.
struct CloudNotePayload {
    QUuid id;
    QString text;
    Timestamp updatedAt;
    NoteAppearance appearance;
    std::optional<QString> richTextObject;
    QMap<QString, QString> imageObjects;  // image id -> object path
    QUuid spaceID;                        // for a trashed note, the space it was deleted from
    qint64 position = 0;
    std::optional<CloudTrashPlacement> trash;

    // Whether two versions of the note have the same body: text, appearance, rich-text object and
    // image objects. The identity, time and place are not compared.
    bool sameBody(const CloudNotePayload &other) const;

    // Built straight as a record's payload; every capture builds one per note.
    CloudJSON toCloudJSON() const;
    // Read straight from a record's payload; every pass reads many note payloads.
    static CloudNotePayload fromCloudJSON(const CloudJSON &value, const QString &path = QString());
};

// The payload of a "space" record. The space's own list of notes is empty in the records the
// application builds: notes travel as records of their own.
struct CloudSpacePayload {
    Space space;
    qint64 position = 0;

    // The space's members as the library's file holds them, but for its notes: always an empty list.
    CloudJSON toCloudJSON() const;
    static CloudSpacePayload fromCloudJSON(const CloudJSON &value, const QString &path = QString());
};

// The payload of a "trashedSpace" record: the library's trashed space as it is, read straight from
// the record's payload (`record.value<CloudTrashedSpacePayload>()`).
struct CloudTrashedSpacePayload {
    // The trashed space's members as the library's file holds them.
    static CloudJSON toCloudJSON(const TrashedSpace &space);
    static TrashedSpace fromCloudJSON(const CloudJSON &value, const QString &path = QString());
};

namespace CloudPayloads {
// Whether reading a record's payload looks at a member, asked with the member's path below "payload"
// (keys only: arrays are built whole). Members no kind of payload reads, and the notes a space's
// record may hold, are not built but kept as their text, to be written back as they came: whatever
// they hold (deep nesting, huge numbers) fails nothing and costs its text.
CloudJSONMember payloadMember(std::span<const CloudJSONPath::value_type> steps);
// Notes travel as records of their own: the notes a space's record may hold (another client can write
// them) are neither built nor read, and the space reads as the application writes it, with an empty
// list, so that it compares equal to this computer's own record of the same space.
void dropSpaceNotes(CloudRecord &record);

// Judges a record from outside whole: fails with a JsonDecodeError naming what and where (the path
// names the record) unless its kind is one this version writes, its id a UUID, and, when it is live,
// its payload reads in full as its kind's with the record's own identifier. A record that passes is
// one that every later step (merge, rebuilding the library, statistics) can read.
void checkReadable(const CloudRecord &record, const QString &path);
}  // namespace CloudPayloads

}  // namespace Inkbay
