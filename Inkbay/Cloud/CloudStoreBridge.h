#pragma once

#include "Inkbay/Cloud/CloudRecord.h"

#include <QUuid>

namespace Inkbay {

class NoteStore;

namespace CloudStoreBridge {

// The cloud records of the library in memory, for the sync statistics. Every note must be exactly
// what the database last stored: its objects are named from the stored rich text and image files.
// Throws CloudSyncError::localSaveFailed after a failed load, with a save error, without a database or
// when a note has unsaved changes; database read errors are passed on.
CloudRecordMap cloudSyncRecords(NoteStore &store, const QUuid &userID);

}  // namespace CloudStoreBridge
}  // namespace Inkbay
