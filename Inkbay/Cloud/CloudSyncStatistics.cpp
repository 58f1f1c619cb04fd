#include "Inkbay/Cloud/CloudSyncStatistics.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Library/CloudSyncError.h"

#include <QSet>

namespace Inkbay {

CloudSyncStatistics::CloudSyncStatistics(const CloudRecordMap &local, const QList<CloudRecord> &acknowledged)
{
    CloudRecordMap confirmed;
    for (const CloudRecord &record : acknowledged) {
        const QString key = record.key();
        if (confirmed.contains(key))
            throw CloudSyncError::invalidData();
        confirmed.insert(key, record);
    }

    CloudRecordMap current = local;
    for (auto it = confirmed.cbegin(); it != confirmed.cend(); ++it)
        if (!current.contains(it.key()))
            current.insert(it.key(), CloudRecord::tombstone(it->kind, it->id, it->revision));

    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const auto found = confirmed.constFind(it.key());
        const bool synced = CloudLibraryMerge::equal(&*it, found == confirmed.cend() ? nullptr : &*found);
        if (it->kind == CloudRecordKind::note) {
            if (!synced) {
                ++pendingNotes;
                if (it->deleted)
                    ++pendingNoteRemovals;
            } else if (!it->deleted) {
                ++syncedNotes;
            }
        } else if (it->kind == CloudRecordKind::space) {
            if (!synced)
                ++pendingOtherChanges;
            else if (!it->deleted)
                ++syncedSpaces;
        } else if (!synced) {
            ++pendingOtherChanges;
        }
    }

    QSet<QString> photos;
    for (const CloudRecord &record : acknowledged) {
        if (record.kind != CloudRecordKind::note || record.deleted)
            continue;
        for (const QString &path : record.value<CloudNotePayload>().imageObjects)
            photos.insert(path);
    }
    photosInCloud = photos.size();
}

}  // namespace Inkbay
