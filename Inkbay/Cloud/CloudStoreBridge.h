#pragma once

#include "Inkbay/Cloud/CloudRecord.h"

#include <QUuid>

#include <functional>

namespace Inkbay {

class NoteStore;

namespace CloudStoreBridge {

// The cloud records of the library in memory, for the sync statistics. Every note must be exactly
// what the database last stored: its objects are named from the stored rich text and image files.
// Throws CloudSyncError::localSaveFailed after a failed load, with a save error, without a database or
// when a note has unsaved changes; database read errors are passed on.
CloudRecordMap cloudSyncRecords(NoteStore &store, const QUuid &userID);
// The same records handed to `take` one at a time, in the order CloudSnapshot::forEachRecord gives them.
void forEachCloudSyncRecord(NoteStore &store, const QUuid &userID, const std::function<void(CloudRecord &&)> &take);

}  // namespace CloudStoreBridge
}  // namespace Inkbay
