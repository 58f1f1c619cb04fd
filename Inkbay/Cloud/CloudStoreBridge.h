#pragma once

#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/LibraryTypes.h"

#include <QHash>

#include <QUuid>

#include <atomic>
#include <functional>

namespace Inkbay {

class LibraryDatabase;
class NoteStore;

namespace CloudStoreBridge {

// The cloud records of the library in memory, for the sync statistics. Every note must be exactly
// what the database last stored: its objects are named from the stored rich text and image files.
// Throws CloudSyncError::localSaveFailed after a failed load, with a save error, without a database or
// when a note has unsaved changes; database read errors are passed on.
CloudRecordMap cloudSyncRecords(NoteStore &store, const QUuid &userID);
// The same records handed to `take` one at a time, in the order CloudSnapshot::forEachRecord gives them.
void forEachCloudSyncRecord(NoteStore &store, const QUuid &userID, const std::function<void(CloudRecord &&)> &take);

// What those records are made of, taken from the store on its thread (the same checks and failures):
// the library and the objects each note names. Building the records from it is left to any thread,
// since it takes time in the size of the library.
struct CloudSyncSource {
    Library library;
    QHash<QUuid, CloudNoteObjects> objects;  // note id -> its objects
};
CloudSyncSource cloudSyncSource(NoteStore &store, const QUuid &userID);
// The steps of that, for a caller that takes the notes a few at a time: the store's database, when
// the store may be read for this, and the objects of one of its notes.
LibraryDatabase &usableDatabase(NoteStore &store);
CloudNoteObjects storedObjects(LibraryDatabase &database, const QString &userPrefix, const Note &note);
// Adds the note's objects to the source (a note naming none has no entry).
void addStoredObjects(CloudSyncSource &source, LibraryDatabase &database, const QString &userPrefix, const Note &note);
// The same for `notes` from `next` on, until `stop` is set; `next` is left at the first note not read.
void addStoredObjects(QHash<QUuid, CloudNoteObjects> &objects, LibraryDatabase &database, const QString &userPrefix,
                      const QList<const Note *> &notes, qsizetype &next, const std::atomic<bool> &stop);
// Every note of a library, live and trashed.
QList<const Note *> notesOf(const Library &library);
void forEachCloudSyncRecord(const CloudSyncSource &source, const std::function<void(CloudRecord &&)> &take);

}  // namespace CloudStoreBridge
}  // namespace Inkbay
