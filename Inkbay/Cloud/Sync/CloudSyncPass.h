#pragma once

#include "Inkbay/Cloud/Sync/CloudSyncController.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Inkbay {

// The values the steps of a sync pass hand one another (CloudSyncPass.cpp).
namespace CloudPassSteps {
struct Pulled;
struct Merged;
struct Writes;
struct LibraryMark;
}  // namespace CloudPassSteps

// One sync pass: made by the controller when a pass starts and living for that pass only. It holds
// what every step shares (the run, the service, the baseline, the library as first captured and the
// revision pulled before); its steps take only what differs from one call to the next. Between its
// steps it touches the controller only after checking that the run is still alive.
class CloudSyncPass final {
public:
    CloudSyncPass(CloudSyncController &controller, CloudSyncController::Run run, std::shared_ptr<CloudService> service);
    ~CloudSyncPass();
    CloudSyncPass(const CloudSyncPass &) = delete;
    CloudSyncPass &operator=(const CloudSyncPass &) = delete;

    // The pass, step after named step.
    QCoro::Task<> run();

private:
    using Run = CloudSyncController::Run;

    void check() const;
    // The steps of a pass, in order. Each takes what it needs (by value what it uses up or hands on,
    // by reference what the pass keeps) and returns what is left for the next.
    QCoro::Task<CloudRecordMap> loadBaseline();
    QCoro::Task<CloudPassSteps::Pulled> pull();
    QCoro::Task<CloudSnapshot> captureForPass(int which);
    // Merges and downloads what the merged records name, holding back the pulled notes whose objects
    // storage lacks; with a note open, merges only.
    QCoro::Task<CloudPassSteps::Merged> mergeAndFetch(CloudPassSteps::Pulled pulled);
    // Adds the objects of `paths` storage has to `objects`; returns the paths it does not have.
    QCoro::Task<QSet<QString>> fetchObjects(const QSet<QString> &paths, QMap<QString, QByteArray> &objects);
    QCoro::Task<> writeWithEditorOpen(CloudPassSteps::Merged merged);
    QCoro::Task<CloudPassSteps::LibraryMark> confirmUnchanged();
    bool changedSince(const CloudPassSteps::LibraryMark &mark) const;
    QCoro::Task<CloudPassSteps::Writes> workOutWrites(CloudPassSteps::Merged merged, CloudPassSteps::LibraryMark mark);
    // Takes the objects and the remote set out of `merged`.
    QCoro::Task<CloudPassSteps::Writes> applyMerged(CloudRecordMap desired, CloudPassSteps::Merged &merged,
                                                    CloudPassSteps::LibraryMark mark);
    QCoro::Task<> writeAndCheckpoint(CloudPassSteps::Writes writes, qint64 pulledVersion,
                                     QList<CloudPassedOver> passedOver);
    Library libraryForPass();
    static QCoro::Task<CloudSnapshot> captureOffThread(Library library, QUuid user);
    // None when storage does not hold the object (or the path names none this user may have); a
    // transport failure or server error is thrown.
    QCoro::Task<std::optional<QByteArray>> loadObject(QString path);
    // Uploads what the written notes name, from the library as first captured.
    QCoro::Task<> uploadObjects(const QList<CloudRecord> &writes);
    // Where the records that writes replace are while they are written: in the remote set, or taken
    // out of it while the checkpoint file holds them (and the writes, remembered as sent, in their own
    // file only).
    enum class WrittenRecords { inRemote, inCheckpointFile };
    // The records the cloud acknowledged over `remote`, in key order. A written key the cloud does not
    // acknowledge keeps the record it had.
    QCoro::Task<QList<CloudRecord>> writeRecords(QList<CloudRecord> writes, CloudRecordMap remote,
                                                 WrittenRecords written);
    // `applied`: the merged library is in the store but the cloud has not acknowledged the writes;
    // the time of the last completed sync stays as it was.
    enum class CheckpointStage { applied, finished };
    // The checkpoint without its records, as a pass leaves it at that stage.
    CloudCheckpoint checkpointFrame(qint64 pulledRevision, QList<CloudPassedOver> passedOver,
                                    CheckpointStage stage) const;
    // The file is written on a worker: its size grows with the library.
    QCoro::Task<> storeCheckpoint(QList<CloudRecord> records, qint64 pulledRevision, QList<CloudPassedOver> passedOver);
    // Writes sent but not yet accounted for by a stored checkpoint, for this pass's user and project.
    QList<CloudRecord> sentWrites() const;

    CloudSyncController &m_controller;
    Run m_run;
    std::shared_ptr<CloudService> m_service;
    CloudRecordMap m_baseline;
    CloudSnapshot m_first;
    qint64 m_pulledBefore = 0;
};

}  // namespace Inkbay
