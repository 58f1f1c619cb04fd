#pragma once

#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Inkbay {

// The checkpoint that binds the library to an account, and the writes sent but not yet accounted for
// by a stored checkpoint, each in its file beside the library: what is in memory of them, what is in
// their files only, and the verbs that move them between the two. Main thread only; its own reads and
// writes of the files run on a worker, and a keeper destroyed meanwhile ends them with SyncCancelled.
class CloudCheckpointKeeper final {
public:
    // The files go in `folder`, the library's own.
    explicit CloudCheckpointKeeper(const QString &folder);
    ~CloudCheckpointKeeper();
    CloudCheckpointKeeper(const CloudCheckpointKeeper &) = delete;
    CloudCheckpointKeeper &operator=(const CloudCheckpointKeeper &) = delete;

    // Reads both files as they stand at start; false when the checkpoint's file is there but damaged: it
    // is then held unreadable (see markUnreadable) and left as it is. Damaged sent writes are set aside
    // silently: they are only an aid to recognising this computer's own writes, without which a pass may
    // keep both versions of a note but never loses one.
    bool open();

    QString path() const { return m_checkpointPath; }
    QString sentWritesPath() const { return m_sentWritesPath; }
    const std::optional<CloudCheckpoint> &checkpoint() const { return m_checkpoint; }
    // When a pass last completed: as the file opened said (for a file of an earlier version without that
    // time, when it was written), then as the last checkpoint stored says.
    std::optional<Timestamp> lastSyncedAt() const { return m_lastSyncedAt; }
    // The records of the checkpoint as memory holds them: none while they are in the file only.
    QList<CloudRecord> records() const { return m_checkpoint ? m_checkpoint->records : QList<CloudRecord>(); }
    bool recordsInFile() const { return m_checkpointRecordsInFile; }
    bool loadFailed() const { return m_checkpointLoadFailed; }
    // Counts checkpoints taken, so that a read-back of the file begun before another was taken is dropped.
    quint64 stores() const { return m_checkpointStores; }

    // A checkpoint that cannot be read: none is held, and sync stays paused until the file is dealt with.
    void markUnreadable();
    // The empty checkpoint of an account about to sync for the first time, written at once.
    void create(const QUuid &user, const QUrl &project);
    // Writes `next` (on a worker: its size grows with the library) and holds it.
    QCoro::Task<> store(CloudCheckpoint next);

    // The checkpoint of a library about to be applied is written beside the file (this path) before the
    // store takes the library, and replaces the file once it has: its records then stay in the file
    // only, so that the records the pass writes are not held twice while it writes them.
    QString applyingPath() const;
    void adoptApplied(CloudCheckpoint frame);
    enum class Reload { nothingToLoad, loaded, superseded, unreadable };
    // Brings the checkpoint's records back from the file after such a pass.
    QCoro::Task<Reload> loadRecords();
    // The records of `keys` as the file holds them, while it holds the checkpoint taken as `stores`;
    // SyncCancelled once another has taken its place.
    QCoro::Task<CloudRecordMap> readFromFile(QSet<CloudRecordKey> keys, quint64 stores);

    // The writes sent for this user and project, as remembered.
    QList<CloudRecord> sentWrites(const QUuid &user, const QUrl &project) const;
    // Remembers `pending` as sent, before they are sent, and hands them back. `keep`: the records stay in
    // memory as well; otherwise in the file only, until loadSentWrites.
    QCoro::Task<QList<CloudRecord>> rememberSent(QList<CloudRecord> pending, const QUuid &user, const QUrl &project,
                                                 bool keep);
    QCoro::Task<> loadSentWrites();
    // Drops the sent writes of the given keys, or all of them.
    void forgetSent(const std::optional<QSet<CloudRecordKey>> &keys = std::nullopt);

private:
    QString m_checkpointPath;
    std::optional<CloudCheckpoint> m_checkpoint;
    bool m_checkpointRecordsInFile = false;  // m_checkpoint holds none of its records: the file does
    quint64 m_checkpointStores = 0;
    bool m_checkpointLoadFailed = false;
    std::optional<Timestamp> m_lastSyncedAt;
    QString m_sentWritesPath;
    std::optional<CloudCheckpoint> m_sentWrites;
    bool m_sentWritesInFile = false;  // m_sentWrites holds none of its records: the file does
    quint64 m_discarded = 0;          // sent-writes files set aside to be removed on a worker
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay
