#pragma once

#include "Inkbay/Cloud/CloudRecord.h"

#include <QList>
#include <QSet>

#include <functional>

namespace Inkbay {

// How much of the library the cloud has confirmed: the library on this computer as records compared with
// the records the cloud acknowledged at the end of the last completed pass.
struct CloudSyncStatistics {
    qint64 syncedNotes = 0;
    qint64 pendingNotes = 0;         // removals included
    qint64 pendingNoteRemovals = 0;
    qint64 syncedSpaces = 0;
    qint64 pendingOtherChanges = 0;  // spaces and trashed spaces
    qint64 photosInCloud = 0;        // distinct image objects of the acknowledged live notes
    // Notes whose cloud record was passed over (unreadable here) and that were deleted or moved to the
    // trash here: the cloud keeps its record, so they wait for nothing and count as neither.
    qint64 deletionsKeptOff = 0;
    // Of the notes waiting, those whose cloud record was passed over and that were changed here (moved,
    // their edits kept as copies): they wait until the cloud holds a version this one can read.
    qint64 movesKeptOff = 0;

    // Hands each record of the library to `take`, one at a time; a later record under a key stands
    // for that key instead of an earlier one.
    using LocalRecords = std::function<void(const std::function<void(CloudRecord &&)> &take)>;

    CloudSyncStatistics() = default;
    // Fails with CloudSyncError::invalidData when the acknowledged records repeat a key or hold a live
    // note without payload, and with the reader's error for a note payload of the wrong shape. Local
    // payloads are only compared, never read, but for notes under `passedOver` (the keys of the
    // records the cloud holds unreadably), whose trash place is read.
    CloudSyncStatistics(const CloudRecordMap &local, const QList<CloudRecord> &acknowledged,
                        const QSet<CloudRecordKey> &passedOver = {});
    // The same for local records offered one at a time and compared as they come, so that the
    // library's records never all exist at once: counting runs after every save.
    static CloudSyncStatistics counting(const LocalRecords &local, const QList<CloudRecord> &acknowledged,
                                        const QSet<CloudRecordKey> &passedOver = {});
    // Whether the note was deleted, or moved to the trash, here since the cloud confirmed it live:
    // `current` is this computer's record of the note (a tombstone when the library no longer has it).
    static bool deletedHere(const CloudRecord &current, const CloudRecord &confirmed);

    friend bool operator==(const CloudSyncStatistics &, const CloudSyncStatistics &) = default;
};

}  // namespace Inkbay
