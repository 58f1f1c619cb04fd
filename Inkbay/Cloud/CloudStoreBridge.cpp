#include "Inkbay/Cloud/CloudStoreBridge.h"

#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay::CloudStoreBridge {

CloudRecordMap cloudSyncRecords(NoteStore &store, const QUuid &userID)
{
    LibraryDatabase *database = store.database();
    if (store.loadFailed() || store.saveError() || !database)
        throw CloudSyncError::localSaveFailed();
    const QString prefix = CloudSnapshot::userPrefix(userID);
    return CloudSnapshot::captureRecords(store.library(), [&](const Note &note) {
        const auto stored = database->storedContent(note);
        if (!stored)
            throw CloudSyncError::localSaveFailed();
        CloudNoteObjects objects;
        if (stored->richTextDigest)
            objects.richTextObject = prefix + *stored->richTextDigest;
        for (auto it = stored->imageAssets.cbegin(); it != stored->imageAssets.cend(); ++it)
            objects.imageObjects.insert(it.key(), prefix + it.value());
        return objects;
    });
}

}  // namespace Inkbay::CloudStoreBridge
