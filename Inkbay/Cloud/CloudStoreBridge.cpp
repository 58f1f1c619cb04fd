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
    LibraryDatabase *database = store.database();
    if (store.loadFailed() || store.saveError() || !database)
        throw CloudSyncError::localSaveFailed();
    const QString prefix = CloudSnapshot::userPrefix(userID);
    CloudSnapshot::forEachRecord(store.library(), [&](const Note &note) {
        const auto stored = database->storedContent(note);
        if (!stored)
            throw CloudSyncError::localSaveFailed();
        CloudNoteObjects objects;
        if (stored->richTextDigest)
            objects.richTextObject = prefix + *stored->richTextDigest;
        for (auto it = stored->imageAssets.cbegin(); it != stored->imageAssets.cend(); ++it)
            objects.imageObjects.insert(it.key(), prefix + it.value());
        return objects;
    }, take);
}

}  // namespace Inkbay::CloudStoreBridge
