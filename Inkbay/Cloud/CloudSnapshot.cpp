/*
 * Turns a library into cloud records and collects the bytes they refer to. One walk over spaces,
 * notes and trash builds every record and asks a provider callback for each note's object paths,
 * so it serves callers that hash content and callers that already know the paths. The hashing
 * provider fills the object table while the records are built, and deletions are worked out
 * afterwards from the finished records.
 */
#include "Inkbay/Cloud/CloudSnapshot.h"

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"

namespace Inkbay {

namespace {
// Serves live and trashed notes: `trash` is nullopt for a live one, and for a trashed one the
// space and position are those it was removed from.
CloudRecord noteRecord(const Note &note, const CloudObjectProvider &objects, const QUuid &spaceID, qint64 position,
                       std::optional<CloudTrashPlacement> trash)
{
    CloudNoteObjects named = objects(note);
    CloudNotePayload payload;
    payload.id = note.id;
    payload.text = note.text;
    payload.updatedAt = note.updatedAt;
    payload.appearance = note.appearance;
    payload.richTextObject = std::move(named.richTextObject);
    payload.imageObjects = std::move(named.imageObjects);
    payload.spaceID = spaceID;
    payload.position = position;
    payload.trash = std::move(trash);
    return CloudRecord::make(CloudRecordKind::note, note.id, payload);
}
}  // namespace

QString CloudSnapshot::digest(const QByteArray &bytes)
{
    return sha256Hex(bytes);
}

QString CloudSnapshot::userPrefix(const QUuid &userID)
{
    return uuidLowerText(userID) + QLatin1Char('/');
}

QString CloudSnapshot::objectPath(const QByteArray &bytes, const QUuid &userID)
{
    return userPrefix(userID) + digest(bytes);
}

CloudSnapshot CloudSnapshot::capture(const Library &library, const QUuid &userID)
{
    CloudSnapshot snapshot;
    const QString prefix = userPrefix(userID);
    auto store = [&](const QByteArray &bytes) {
        QString path = prefix + digest(bytes);
        snapshot.objects.insert(path, bytes);
        return path;
    };
    // The provider runs during the walk, so snapshot.objects is filled as a side effect of
    // building the records.
    snapshot.records = captureRecords(library, [&](const Note &note) {
        if (note.hasDeferredContent())
            throw CloudSyncError::invalidData();
        CloudNoteObjects named;
        if (note.richText)
            named.richTextObject = store(*note.richText);
        for (auto it = note.imageOriginals.cbegin(); it != note.imageOriginals.cend(); ++it)
            named.imageObjects.insert(it.key(), store(it.value()));
        return named;
    });
    return snapshot;
}

CloudRecordMap CloudSnapshot::captureRecords(const Library &library, const CloudObjectProvider &objects)
{
    CloudRecordMap records;
    // Insert replaces an earlier record of the same key, and the trash is walked after the spaces:
    // that order is what lets the trashed record win.
    forEachRecord(library, objects, [&](CloudRecord &&record) { records.insert(record.key(), std::move(record)); });
    return records;
}

void CloudSnapshot::forEachRecord(const Library &library, const CloudObjectProvider &objects,
                                  const std::function<void(CloudRecord &&)> &take)
{
    for (qsizetype i = 0; i < library.spaces.size(); ++i) {
        const Space &space = library.spaces.at(i);
        CloudSpacePayload payload{space, qint64(i)};
        // Assigning an empty list lets the copy go; clear() on the shared list would detach it
        // first and allocate a new one as large as the space's notes.
        payload.space.notes = QList<Note>();
        take(CloudRecord::make(CloudRecordKind::space, space.id, payload));
        // Reads the original space, whose notes are untouched by emptying the payload's copy. The
        // index becomes the position: the third note gets 2.
        for (qsizetype j = 0; j < space.notes.size(); ++j)
            take(noteRecord(space.notes.at(j), objects, space.id, qint64(j), std::nullopt));
    }
    for (const TrashedNote &trashed : library.trashedNotes)
        take(noteRecord(trashed.note, objects, trashed.sourceSpaceID, trashed.sourceNoteIndex,
                        CloudTrashPlacement{trashed.sourceSpaceName, trashed.deletedAt}));
    for (const TrashedSpace &trashed : library.trashedSpaces)
        take(CloudRecord::makeWithPayload(CloudRecordKind::trashedSpace, trashed.id, CloudTrashedSpacePayload::toCloudJSON(trashed)));
}

CloudRecordMap CloudSnapshot::includingDeletions(const CloudRecordMap &baseline) const
{
    CloudRecordMap result = records;
    // With notes A (revision 7) and B in the baseline and only B captured, the result is B as
    // captured and a tombstone of A at revision 7.
    for (auto it = baseline.cbegin(); it != baseline.cend(); ++it)
        if (!result.contains(it.key()))
            result.insert(it.key(), CloudRecord::tombstone(it->kind(), it->id(), it->revision));
    return result;
}

}  // namespace Inkbay
