#include "Inkbay/Cloud/CloudSyncStatistics.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Library/CloudSyncError.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace Inkbay {

namespace {

// What the record that stands for a key counts as.
enum class Standing : quint8 {
    unseen,
    nothing,
    syncedNote,
    pendingNote,
    pendingNoteRemoval,
    syncedSpace,
    pendingOther,
    deletionKeptOff,
    pendingMoveKeptOff
};

// `passedOver`: the cloud holds the key's record unreadably, so a deletion made here is never sent.
Standing standingOf(const CloudRecord &current, const CloudRecord *confirmed, bool passedOver = false)
{
    if (passedOver && confirmed && CloudSyncStatistics::deletedHere(current, *confirmed))
        return Standing::deletionKeptOff;
    const bool synced = CloudLibraryMerge::equal(&current, confirmed);
    if (current.kind() == CloudRecordKind::note) {
        if (!synced && passedOver && !current.deleted)
            return Standing::pendingMoveKeptOff;
        if (!synced)
            return current.deleted ? Standing::pendingNoteRemoval : Standing::pendingNote;
        return current.deleted ? Standing::nothing : Standing::syncedNote;
    }
    if (current.kind() == CloudRecordKind::space) {
        if (!synced)
            return Standing::pendingOther;
        return current.deleted ? Standing::nothing : Standing::syncedSpace;
    }
    return synced ? Standing::nothing : Standing::pendingOther;
}

void count(CloudSyncStatistics &statistics, Standing standing)
{
    switch (standing) {
    case Standing::unseen:
    case Standing::nothing:
        break;
    case Standing::syncedNote:
        ++statistics.syncedNotes;
        break;
    case Standing::pendingNoteRemoval:
        ++statistics.pendingNoteRemovals;
        [[fallthrough]];
    case Standing::pendingNote:
        ++statistics.pendingNotes;
        break;
    case Standing::syncedSpace:
        ++statistics.syncedSpaces;
        break;
    case Standing::pendingOther:
        ++statistics.pendingOtherChanges;
        break;
    case Standing::deletionKeptOff:
        ++statistics.deletionsKeptOff;
        break;
    case Standing::pendingMoveKeptOff:
        ++statistics.pendingNotes;
        ++statistics.movesKeptOff;
        break;
    }
}

}  // namespace

bool CloudSyncStatistics::deletedHere(const CloudRecord &current, const CloudRecord &confirmed)
{
    if (current.kind() != CloudRecordKind::note || confirmed.deleted)
        return false;
    if (current.deleted)
        return true;
    try {
        return current.value<CloudNotePayload>().trash && !confirmed.value<CloudNotePayload>().trash;
    } catch (...) {
        return false;  // a record that is no note this version reads: nothing to say about it
    }
}

CloudSyncStatistics::CloudSyncStatistics(const CloudRecordMap &local, const QList<CloudRecord> &acknowledged,
                                         const QSet<CloudRecordKey> &passedOver)
    : CloudSyncStatistics(counting(
          [&local](const std::function<void(CloudRecord &&)> &take) {
              for (const CloudRecord &record : local)
                  take(CloudRecord(record));
          },
          acknowledged, passedOver))
{
}

CloudSyncStatistics CloudSyncStatistics::counting(const LocalRecords &local, const QList<CloudRecord> &acknowledged,
                                                  const QSet<CloudRecordKey> &passedOver)
{
    // The indexes of `acknowledged` in the order of their keys: a whole library's records are looked
    // up by key without a table of every key beside them.
    std::vector<qint32> byKey(size_t(acknowledged.size()));
    std::iota(byKey.begin(), byKey.end(), 0);
    const auto keyAt = [&acknowledged](qint32 index) -> const CloudRecordKey & { return acknowledged[index].key(); };
    std::sort(byKey.begin(), byKey.end(), [&](qint32 a, qint32 b) { return keyAt(a) < keyAt(b); });
    if (std::adjacent_find(byKey.cbegin(), byKey.cend(), [&](qint32 a, qint32 b) { return keyAt(a) == keyAt(b); }) != byKey.cend())
        throw CloudSyncError::invalidData();
    const auto confirmedIndex = [&](const CloudRecordKey &key) -> qsizetype {
        const auto found = std::lower_bound(byKey.cbegin(), byKey.cend(), key,
                                            [&](qint32 index, const CloudRecordKey &k) { return keyAt(index) < k; });
        return found != byKey.cend() && keyAt(*found) == key ? *found : -1;
    };

    // Each key keeps what its record counts as, not the record: the keys of the cloud's records by their
    // index, the few keys only the library has by themselves.
    std::vector<Standing> standings(size_t(acknowledged.size()), Standing::unseen);
    QHash<CloudRecordKey, Standing> onlyLocal;
    local([&](CloudRecord &&record) {
        const CloudRecordKey &key = record.key();
        const qsizetype found = confirmedIndex(key);
        if (found < 0)
            onlyLocal.insert(key, standingOf(record, nullptr));
        else
            standings[size_t(found)] = standingOf(record, &acknowledged[found], passedOver.contains(key));
    });

    CloudSyncStatistics statistics;
    for (qsizetype i = 0; i < acknowledged.size(); ++i) {
        Standing standing = standings[size_t(i)];
        // A key the library no longer has stands for a deletion of the cloud's record.
        if (standing == Standing::unseen) {
            const CloudRecord &record = acknowledged[i];
            standing = standingOf(CloudRecord::tombstone(record.kind(), record.id(), record.revision), &record,
                                  passedOver.contains(record.key()));
        }
        count(statistics, standing);
    }
    for (const Standing standing : std::as_const(onlyLocal))
        count(statistics, standing);

    QSet<QString> photos;
    for (const CloudRecord &record : acknowledged) {
        if (record.kind() != CloudRecordKind::note || record.deleted)
            continue;
        for (const QString &path : record.value<CloudNotePayload>().imageObjects)
            photos.insert(path);
    }
    statistics.photosInCloud = photos.size();
    return statistics;
}

}  // namespace Inkbay
