/*
 * Builds cloud records from the store's library, naming objects by the digests the database holds
 * instead of hashing content. The store and its database are first read into a CloudSyncSource,
 * then the records are built from that source alone. Whether the store is usable is checked before
 * its library is copied.
 */
#include "Inkbay/Cloud/CloudStoreBridge.h"

#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay::CloudStoreBridge {

CloudRecordMap cloudSyncRecords(NoteStore &store, const QUuid &userID)
{
    CloudRecordMap records;
    forEachCloudSyncRecord(store, userID, [&](CloudRecord &&record) { records.insert(record.key(), std::move(record)); });
    return records;
}

void forEachCloudSyncRecord(NoteStore &store, const QUuid &userID, const std::function<void(CloudRecord &&)> &take)
{
    // The source is complete before the first record is handed out, so a failure in reading the
    // store reaches the caller with nothing taken.
    forEachCloudSyncRecord(cloudSyncSource(store, userID), take);
}

LibraryDatabase &usableDatabase(NoteStore &store)
{
    LibraryDatabase *database = store.database();
    if (store.loadFailed() || store.saveError() || !database)
        throw CloudSyncError::localSaveFailed();
    return *database;
}

CloudNoteObjects storedObjects(LibraryDatabase &database, const QString &userPrefix, const Note &note)
{
    const auto stored = database.storedContent(note);
    if (!stored)
        throw CloudSyncError::localSaveFailed();
    CloudNoteObjects objects;
    if (stored->richTextDigest)
        objects.richTextObject = userPrefix + *stored->richTextDigest;
    for (auto it = stored->imageAssets.cbegin(); it != stored->imageAssets.cend(); ++it)
        objects.imageObjects.insert(it.key(), userPrefix + it.value());
    return objects;
}

void addStoredObjects(CloudSyncSource &source, LibraryDatabase &database, const QString &userPrefix, const Note &note)
{
    // Most notes name no object, and a note without an entry names none: a large library's source
    // would otherwise hold an empty entry for every note.
    CloudNoteObjects objects = storedObjects(database, userPrefix, note);
    if (objects.richTextObject || !objects.imageObjects.isEmpty())
        source.objects.insert(note.id, std::move(objects));
}

// Goes on where an earlier call stopped: with `next` left at 3, it starts with the fourth note.
// The flag is looked at between notes, so none is left half read. If a read throws, `next` still
// names that note and the entries before it stay.
void addStoredObjects(QHash<QUuid, CloudNoteObjects> &objects, LibraryDatabase &database, const QString &userPrefix,
                      const QList<const Note *> &notes, qsizetype &next, const std::atomic<bool> &stop)
{
    for (; next < notes.size() && !stop.load(std::memory_order_relaxed); ++next) {
        CloudNoteObjects named = storedObjects(database, userPrefix, *notes[next]);
        if (named.richTextObject || !named.imageObjects.isEmpty())
            objects.insert(notes[next]->id, std::move(named));
    }
}

// The pointers lead into the library passed in: it must outlive them, and its lists must not
// change meanwhile.
QList<const Note *> notesOf(const Library &library)
{
    QList<const Note *> notes;
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            notes.append(&note);
    for (const TrashedNote &trashed : library.trashedNotes)
        notes.append(&trashed.note);
    return notes;
}

CloudSyncSource cloudSyncSource(NoteStore &store, const QUuid &userID)
{
    LibraryDatabase &database = usableDatabase(store);
    const QString prefix = CloudSnapshot::userPrefix(userID);
    CloudSyncSource source{store.library(), {}};
    for (const Note *note : notesOf(source.library))
        addStoredObjects(source, database, prefix, *note);
    return source;
}

void forEachCloudSyncRecord(const CloudSyncSource &source, const std::function<void(CloudRecord &&)> &take)
{
    // An id without an entry yields empty objects, the same as a note that names none, so every
    // note must have been added to the source before this runs.
    CloudSnapshot::forEachRecord(source.library, [&](const Note &note) { return source.objects.value(note.id); }, take);
}

}  // namespace Inkbay::CloudStoreBridge
