#include "Inkbay/Cloud/Sync/CloudSyncPass.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Backend/OffThread.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"

#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/LargeBuffers.h"

#include <QFile>
#include <QScopeGuard>
#include <QMultiHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <variant>

namespace Inkbay {

using namespace CloudSyncRules;

// The values one step of a pass hands the next.
namespace CloudPassSteps {

// What a pass works out from the three record sets before it touches the store.
struct MergePlan {
    CloudRecordMap ancestor;
    CloudRecordMap local;  // as captured, before local edits of records passed over were set aside
    CloudMergeResult merged;
    int protectedCopies = 0;
    int keptSpaces = 0;  // stand-ins changed here, kept as new spaces
    bool changesLibrary = false;  // whether the merged records differ from the library as captured
    QSet<QString> objectPaths;    // the objects the merged records name
};

// What the pass needs to merge, in values a worker may take.
struct PlanInputs {
    CloudRecordMap baseline;
    CloudRecordMap remote;
    QList<CloudRecord> sent;
    CloudSnapshot first;
    QSet<CloudRecordKey> passedOverKeys;
    QSet<CloudRecordKey> readableAgain;  // spaces passed over before and readable in this pull
    UuidGenerator newID;
};

// What a pull brings, sorted out against the baseline.
struct Pulled {
    CloudRecordMap remote;                 // the cloud as this pass sees it
    QList<CloudPassedOver> passedOver;     // every record passed over after this pull
    QList<CloudPassedOver> newlyPassedOver;
    QSet<CloudRecordKey> passedOverKeys;   // keys nothing is written under
    QSet<CloudRecordKey> readableAgain;    // spaces passed over before and readable in this pull
    QSet<CloudRecordKey> retried;          // records held back before, tried again in this pass
    qint64 version = 0;                    // the revision the cloud read up to
};

// The merge worked out, and the objects the merged records name fetched (or, with a note open, the
// merge only). What was pulled comes along, less the notes held back for objects storage lacks.
struct Merged {
    Pulled pulled;
    MergePlan plan;
    QMap<QString, QByteArray> objects;  // object path -> bytes, for rebuilding the library
    bool editorOpen = false;
};

// What a pass sends: the writes, each as the record it makes once stored but under the revision it
// is written over (see asPending), and the remote set they are written over, which lacks the written
// keys when the checkpoint file holds their records meanwhile.
struct Writes {
    QList<CloudRecord> writes;
    CloudRecordMap remote;
    bool writtenInFile = false;
};

// The store's library as the merge found it: its change count, read with a snapshot that matched
// the first, and the space selected in it.
struct LibraryMark {
    quint64 changeCount = 0;
    std::optional<QUuid> selectedSpace;
};

}  // namespace CloudPassSteps

using namespace CloudPassSteps;

namespace {
// The writes that bring the cloud to the desired records, but for keys passed over. The desired set
// goes when they stand, on the thread that worked them out.
QList<CloudWrite> writesToward(CloudRecordMap desired, const CloudRecordMap &remote, const QSet<CloudRecordKey> &keys)
{
    return withoutPassedOver(CloudLibraryMerge::changes(desired, remote), keys);
}

// Each write as the record it makes once the cloud stores it, under the revision it is written over
// until then: the list the writes are sent from becomes the acknowledged records in place, with
// `room` for the records of the checkpoint beside them, so that no second list of every write is made
// while they are sent.
QList<CloudRecord> asPending(QList<CloudWrite> writes, qsizetype room)
{
    QList<CloudRecord> pending;
    pending.reserve(writes.size() + room);
    for (CloudWrite &write : writes) {
        CloudRecord &record = pending.emplace_back();
        record.recordKey = std::move(write.writeKey);
        record.revision = write.expectedRevision;
        record.payload = std::move(write.payload);
        record.deleted = write.deleted;
        record.unread = std::move(write.unread);
    }
    return pending;
}

CloudWrite writeOf(const CloudRecord &pending)
{
    CloudWrite write(pending.key(), pending.revision, pending.payload, pending.deleted);
    write.unread = pending.unread;
    return write;
}

MergePlan makePlan(const PlanInputs &in)
{
    MergePlan plan;
    // Writes of an earlier pass whose reply was lost count as acknowledged where the cloud holds them.
    plan.ancestor = baselineWithOwnWrites(in.baseline, in.remote, in.sent);
    plan.local = in.first.includingDeletions(plan.ancestor);
    // Local edits of notes the cloud holds unreadably go up as copies; the rest waits.
    CloudRecordMap local = plan.local;
    plan.protectedCopies = keepOffPassedOver(local, plan.ancestor, in.passedOverKeys, in.newID);
    plan.keptSpaces = takeSpacesReadableAgain(local, plan.ancestor, in.remote, in.readableAgain, in.newID);
    plan.merged = CloudLibraryMerge::merge(plan.ancestor, local, in.remote, in.newID,
                                           CloudLibraryMerge::SettledDeletions::leftOut);
    plan.changesLibrary = !sameLiveRecords(plan.merged.records, in.first.records);
    plan.objectPaths = CloudLibraryMerge::objectPaths(plan.merged.records);
    return plan;
}

// Whether a failed download says that storage does not hold the object (or never will hand it to this
// user), rather than that it could not be reached.
bool notInStorage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        const int status = error.httpStatus();
        return error.errorCode() == BackendError::Code::httpStatus && (status == 400 || status == 403 || status == 404);
    } catch (...) {
        return false;
    }
}
// A record passed over because it cannot be read, under a key whose record this computer syncs under
// the same id in other letters, is a twin of that one like any readable twin: it names nothing this
// computer holds, and stands in the way of none of its writes. The record synced is the one pulled now
// under the key, else the one read before.
void markUnreadableTwins(QList<CloudPassedOver> &passedOver, const QList<CloudRecord> &pulled,
                         const CloudRecordMap &baseline)
{
    QHash<CloudRecordKey, QString> syncedIDs;
    for (const CloudPassedOver &record : std::as_const(passedOver))
        if (const auto key = record.key(); key && !record.twin && !record.held)
            syncedIDs.insert(*key, QString());
    if (syncedIDs.isEmpty())
        return;
    for (auto it = syncedIDs.begin(); it != syncedIDs.end(); ++it)
        if (const auto known = baseline.constFind(it.key()); known != baseline.cend())
            *it = known->id();
    for (const CloudRecord &record : pulled)
        if (const auto synced = syncedIDs.find(record.key()); synced != syncedIDs.end())
            *synced = record.id();
    for (CloudPassedOver &record : passedOver) {
        const auto key = record.key();
        if (!key || record.twin || record.held)
            continue;
        const QString synced = syncedIDs.value(*key);
        if (!synced.isEmpty() && synced != record.id) {
            record.twin = true;
            record.lastRead.clear();
        }
    }
}

Pulled takeInPull(CloudRead pull, const CloudRecordMap &baseline, const QList<CloudPassedOver> &earlier)
{
    Pulled out;
    // Records that cannot be read are left out, and the checkpoint moves past them with the rest:
    // they are kept in the checkpoint, shown on the cloud page and never written over, not retried for
    // ever. Of two records of one id in different letters, one is synced and the other passed over.
    const QSet<CloudRecordKey> earlierKeys = CloudSyncRules::passedOverKeys(earlier);
    pull.unreadable.append(passOverTwins(pull.records, baseline));
    markUnreadableTwins(pull.unreadable, pull.records, baseline);
    // Each is named by what this computer last read under its key where its own record says nothing,
    // when that was this very record: under the same id in other letters it read another one.
    for (CloudPassedOver &record : pull.unreadable) {
        const auto key = record.key();
        const auto known = key ? baseline.constFind(*key) : baseline.cend();
        if (known != baseline.cend() && !known->deleted && known->id() == record.id)
            record.lastRead = CloudPassedOver::titleIn(known->kind(), known->payload ? &*known->payload : nullptr);
    }
    out.passedOver = passedOverAfterPull(earlier, pull.records, pull.unreadable);
    // One passed over before the record synced under its key arrived is a twin from now on.
    markUnreadableTwins(out.passedOver, pull.records, baseline);
    out.passedOverKeys = CloudSyncRules::passedOverKeys(out.passedOver);
    for (const CloudRecord &record : std::as_const(pull.records))
        if (record.kind() == CloudRecordKind::space && earlierKeys.contains(record.key()))
            out.readableAgain.insert(record.key());
    out.newlyPassedOver = pull.unreadable;
    // Records held back by an earlier pass until storage has the objects they name are tried again,
    // unless the cloud holds a newer record under their key. They stay listed until they are taken in.
    {
        // Only the few held keys are looked for among the pulled records, not every pulled key.
        QSet<CloudRecordKey> pulledKeys;
        for (const CloudPassedOver &record : std::as_const(out.passedOver))
            if (record.held)
                pulledKeys.insert(record.held->key());
        if (!pulledKeys.isEmpty()) {
            QSet<CloudRecordKey> heldPulled;
            for (const CloudRecord &record : std::as_const(pull.records))
                if (pulledKeys.contains(record.key()))
                    heldPulled.insert(record.key());
            pulledKeys = std::move(heldPulled);
        }
        for (const CloudPassedOver &record : std::as_const(out.passedOver)) {
            if (!record.held || pulledKeys.contains(record.held->key()))
                continue;
            pull.records.append(*record.held);
            out.retried.insert(record.held->key());
            out.passedOverKeys.remove(record.held->key());
        }
    }
    {
        // A library rebuilt from these records holds its texts as QStrings. Made once here, in the order
        // the reply holds them, the records, the library and the checkpoint share each text, and the
        // reply's blocks of strings go as the records move out of them. A record the baseline holds
        // already (same revision, same content) is the baseline's, whose texts the library may share.
        CloudJSON::OwnStrings own(QStringLiteral("text"));
        for (CloudRecord &record : pull.records) {
            const auto known = baseline.constFind(record.key());
            if (known != baseline.cend() && known->revision == record.revision && known->deleted == record.deleted
                && (record.deleted || known->sameContent(&record)))
                record = *known;
            else if (record.payload)
                record.payload = own.copy(*record.payload);
        }
    }
    CloudRecordMap &remote = out.remote;
    remote = baseline;
    {
        // The pulled records live on in the remote set only, not in a list and an index beside it.
        CloudRecordMap pulled = CloudRecords::indexFromOutside(pull.records);
        // Not clear(), which keeps the list's whole capacity for the rest of the pass.
        pull.records = QList<CloudRecord>();
        // Under a key passed over the cloud holds a newer revision than the version this computer read
        // last. That version stays, under the newer revision: otherwise the next local edit would be
        // written against the older one, refused as stale on every pass and never reach the cloud.
        for (const CloudPassedOver &record : pull.unreadable) {
            // A twin is a record of its own in the cloud: the revision of the one synced is not its.
            const auto key = record.twin ? std::nullopt : record.key();
            const auto known = key ? remote.find(*key) : remote.end();
            if (known != remote.end() && !pulled.contains(*key) && record.revision > known->revision)
                known->revision = record.revision;
        }
        remote.insert(std::move(pulled));
    }
    return out;
}

const QString heldBackProblem = QStringLiteral("an image or rich text it names is not in the cloud’s storage");

// Whether a live note's record names one of the object paths, read straight from its payload: the
// record was read in full when it was pulled, so its members have their types.
bool namesAnyObject(const CloudRecord &note, const QSet<QString> &paths)
{
    if (!note.payload)
        return false;
    const CloudJSON *richText = note.payload->member(QStringLiteral("richTextObject"));
    if (richText && richText->type() == CloudJSON::Type::string && paths.contains(richText->stringValue()))
        return true;
    const CloudJSON *images = note.payload->member(QStringLiteral("imageObjects"));
    if (!images)
        return false;
    return std::any_of(images->members().begin(), images->members().end(), [&](const CloudJSON::Member &image) {
        return image.value.type() == CloudJSON::Type::string && paths.contains(image.value.stringValue());
    });
}

// Takes the notes of this pull that name an object storage does not have out of the remote set and
// passes them over, held to be tried again by the next pass: the version read last stays under the
// cloud's revision, as for a record that cannot be read. Returns the keys held back; none when no
// record pulled now names a missing object.
QSet<CloudRecordKey> holdBack(Pulled &pulled, const QSet<QString> &missing, const CloudRecordMap &baseline)
{
    QSet<CloudRecordKey> held;
    QList<CloudPassedOver> heldRecords;
    // The records listed before under exactly the kind and id text of a note held now: its entry
    // replaces theirs.
    QSet<std::pair<QString, QString>> replaced;
    for (auto it = pulled.remote.begin(); it != pulled.remote.end();) {
        const auto known = baseline.constFind(it.key());
        const bool pulledNow = known == baseline.cend() || known->revision != it->revision
                               || known->deleted != it->deleted || !known->sameContent(&*it);
        if (!pulledNow || it->kind() != CloudRecordKind::note || it->deleted || !namesAnyObject(*it, missing)) {
            ++it;
            continue;
        }
        heldRecords.append(CloudPassedOver{it->kind(), it->id(), it->revision, heldBackProblem});
        CloudPassedOver &record = heldRecords.last();
        record.held = *it;
        record.title = CloudPassedOver::titleIn(record.kind, it->payload ? &*it->payload : nullptr);
        replaced.insert({record.kind, record.id});
        pulled.passedOverKeys.insert(it.key());
        held.insert(it.key());
        if (known != baseline.cend()) {
            const qint64 revision = it->revision;
            *it = *known;
            it->revision = revision;
            ++it;
        } else {
            it = pulled.remote.erase(it);
        }
    }
    if (held.isEmpty())
        return held;
    pulled.passedOver.removeIf([&](const CloudPassedOver &r) { return replaced.contains({r.kind, r.id}); });
    pulled.passedOver.append(std::move(heldRecords));
    qWarning("Cloud sync held back %lld notes whose images or rich text storage does not hold yet",
             static_cast<long long>(held.size()));
    return held;
}

}  // namespace

QCoro::Task<> CloudSyncController::syncNow()
{
    return runPass(SyncCancellation());
}

QCoro::Task<> CloudSyncController::runPass(SyncCancellation cancellation)
{
    PassGate gate;
    gate.syncEnabled = m_syncEnabled;
    gate.isSyncing = m_isSyncing;
    gate.isBusy = m_isBusy;
    gate.signedIn = m_userID.has_value();
    gate.accountMatchesLibrary = accountMatchesLibrary();
    gate.storeExists = !m_store.isNull();
    gate.configured = m_configuration.has_value();
    if (!mayStartPass(gate))
        co_return;

    // A pass builds and frees lists of every record, megabytes each; freed, each would raise the
    // allocator's threshold for a mapping of their own, and the next ones would stay in its heap.
    LargeBuffers::growInPlace();
    Run run{m_passes.generation, *m_userID, cancellation, m_alive};
    const quint64 serial = ++m_passes.serial;
    m_passes.running = cancellation;
    m_isSyncing = true;
    emit stateChanged();

    std::exception_ptr failure;
    try {
        CloudSyncPass pass(*this, run, client());
        co_await pass.run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*run.alive)
        co_return;
    // A pass that applied the library and then failed left the checkpoint's records in its file.
    co_await loadCheckpointRecords();
    if (!*run.alive)
        co_return;
    // A pass builds and drops records and libraries in the size of the whole library, partly on a
    // thread of its own, whose pool the allocator would keep for as long as the program runs. Giving
    // it back takes time in that size too.
    auto givingBack = [] {
        LargeBuffers::giveFreedMemoryBack();
        return true;
    };
    co_await offThread(std::move(givingBack));
    if (!*run.alive)
        co_return;
    co_await refreshStatisticsOffThread();
    if (!*run.alive)
        co_return;
    if (serial != m_passes.serial) {
        // Pausing or signing out let go of this pass while its network call was aborted: the
        // controller's state already belongs to whatever came after.
        refreshStatistics();
        emit passEnded();
        co_return;
    }
    m_passes.running.reset();
    m_passes.applyingRemote = false;
    if (failure) {
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SyncCancelled &) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled && m_passes.generation == run.token)
            report(passFailureText(failure), CloudFeedbackScope::sync, FeedbackTone::error);
    }
    endPass();
}

void CloudSyncController::endPass()
{
    m_isSyncing = false;
    emit stateChanged();
    if (m_schedule.needsAnotherSync && m_syncEnabled) {
        m_schedule.needsAnotherSync = false;
        localLibraryDidSave();
    }
    emit passEnded();
}

Library CloudSyncPass::libraryForPass()
{
    if (!m_controller.m_store)
        throw SyncCancelled();
    m_controller.m_passes.applyingRemote = true;
    try {
        Library library = m_controller.m_store->cloudLibrarySnapshot();
        m_controller.m_passes.applyingRemote = false;
        return library;
    } catch (...) {
        m_controller.m_passes.applyingRemote = false;
        throw;
    }
}

QCoro::Task<CloudSnapshot> CloudSyncPass::captureOffThread(Library library, QUuid user)
{
    auto capturing = [library = std::move(library), user] { return CloudSnapshot::capture(library, user); };
    co_return co_await offThread(std::move(capturing));
}

CloudSyncPass::CloudSyncPass(CloudSyncController &controller, CloudSyncController::Run run,
                             std::shared_ptr<CloudService> service)
    : m_controller(controller), m_run(std::move(run)), m_service(std::move(service))
{
}

CloudSyncPass::~CloudSyncPass() = default;

void CloudSyncPass::check() const
{
    m_controller.checkRun(m_run);
}

QCoro::Task<> CloudSyncPass::run()
{
    m_baseline = co_await loadBaseline();
    m_pulledBefore = m_controller.m_checkpoints.checkpoint() ? m_controller.m_checkpoints.checkpoint()->pulledRevision.value_or(0) : 0;
    Pulled pulled = co_await pull();
    m_first = co_await captureForPass(1);
    Merged merged = co_await mergeAndFetch(std::move(pulled));
    if (merged.editorOpen) {
        co_await writeWithEditorOpen(std::move(merged));
        disposeOffThread(std::move(m_baseline), std::move(m_first));
        m_controller.report(openEditorText, CloudFeedbackScope::sync, FeedbackTone::information);
        co_return;
    }
    const LibraryMark mark = co_await confirmUnchanged();
    const int copiesMade = merged.plan.merged.conflictCopies + merged.plan.protectedCopies;
    const int keptSpaces = merged.plan.keptSpaces;
    const qint64 pulledVersion = merged.pulled.version;
    const QList<CloudPassedOver> passedOver = merged.pulled.passedOver;
    Writes writes = co_await workOutWrites(std::move(merged), mark);
    co_await writeAndCheckpoint(std::move(writes), pulledVersion, passedOver);
    // The pass's sets of records hold the whole library several times over; they go on a worker.
    disposeOffThread(std::move(m_baseline), std::move(m_first));
    m_controller.report(conflictCopiesText(copiesMade, keptSpaces), CloudFeedbackScope::sync, FeedbackTone::information);
}

QCoro::Task<CloudRecordMap> CloudSyncPass::loadBaseline()
{
    check();
    co_await m_controller.loadCheckpointRecords();
    check();
    if (m_controller.m_checkpoints.loadFailed())
        throw SyncCancelled();  // already reported: sync is paused
    co_await m_controller.m_checkpoints.loadSentWrites();
    check();
    auto indexing = [records = m_controller.m_checkpoints.records()] {
        return CloudRecords::indexFromOutside(records);
    };
    CloudRecordMap baseline = co_await offThread(std::move(indexing));
    check();
    co_return baseline;
}

QCoro::Task<Pulled> CloudSyncPass::pull()
{
    const qint64 pulledBefore = m_pulledBefore;
    CloudRead read = co_await m_service->readRecords(pulledBefore, m_run.cancellation);
    m_run.ensureAlive();
    if (read.version < pulledBefore)
        throw CloudSyncError::invalidData();
    const qint64 version = read.version;
    // The pulled records are sorted out on a worker: on a new computer's first pull they are the
    // whole library. The reply goes with them.
    auto sorting = [read = std::move(read), baseline = m_baseline, earlier = m_controller.unreadableRecords()]() mutable {
        Pulled sorted = takeInPull(std::move(read), baseline, earlier);
        // One line however many: a newer version may write every record in a form this one cannot read.
        if (!sorted.newlyPassedOver.isEmpty())
            qWarning("Cloud sync passed over %lld records it could not read; the first: %s",
                     static_cast<long long>(sorted.newlyPassedOver.size()),
                     qUtf8Printable(sorted.newlyPassedOver.constFirst().problem));
        return sorted;
    };
    Pulled pulled = co_await offThread(std::move(sorting));
    m_run.ensureAlive();
    pulled.version = version;
    check();
    co_return pulled;
}

QCoro::Task<CloudSnapshot> CloudSyncPass::captureForPass(int which)
{
    Library library = libraryForPass();
    if (m_controller.m_options.captureStarted)
        m_controller.m_options.captureStarted(which);
    CloudSnapshot snapshot = co_await captureOffThread(std::move(library), m_run.user);
    check();
    co_return snapshot;
}

QCoro::Task<Merged> CloudSyncPass::mergeAndFetch(Pulled pulled)
{
    const CloudRecordMap &baseline = m_baseline;
    const CloudSnapshot &first = m_first;
    // A pull that fails part way leaves the next pass to try its records again, so the records of
    // this pull that name objects storage does not hold are taken out and passed over, and the merge
    // is worked out again without them.
    Merged out;
    out.objects = first.objects;
    QSet<CloudRecordKey> heldBack;
    for (;;) {
        // Lambdas with captures are named before they are awaited: GCC 12 destroys the temporaries of
        // an awaited expression twice.
        auto planning = [in = PlanInputs{baseline, pulled.remote, sentWrites(), first, pulled.passedOverKeys,
                                         pulled.readableAgain, m_controller.m_options.newID}] { return makePlan(in); };
        out.plan = co_await offThread(std::move(planning));
        check();
        if (m_controller.m_store->selectedNote()) {
            out.editorOpen = true;
            break;
        }
        const QSet<QString> missing = co_await fetchObjects(out.plan.objectPaths, out.objects);
        if (missing.isEmpty())
            break;
        // Many notes may wait for their objects (a first pull while another computer still uploads):
        // they are sorted out on a worker.
        auto holding = [pulled = &pulled, &missing, &baseline] { return holdBack(*pulled, missing, baseline); };
        const QSet<CloudRecordKey> held = co_await offThread(std::move(holding));
        m_run.ensureAlive();
        if (held.isEmpty())
            throw CloudSyncError::invalidData();  // an object of a record this computer had read before
        heldBack.unite(held);
    }
    // Records tried again and taken in are no longer passed over.
    pulled.passedOver.removeIf([&](const CloudPassedOver &r) {
        return r.held && pulled.retried.contains(r.held->key()) && !heldBack.contains(r.held->key());
    });
    out.pulled = std::move(pulled);
    co_return out;
}

QCoro::Task<QSet<QString>> CloudSyncPass::fetchObjects(const QSet<QString> &paths,
                                                             QMap<QString, QByteArray> &objects)
{
    QSet<QString> missing;
    for (const QString &path : paths) {
        if (objects.contains(path))
            continue;
        check();
        const std::optional<QByteArray> bytes = co_await loadObject(path);
        m_run.ensureAlive();
        if (bytes)
            objects.insert(path, *bytes);
        else
            missing.insert(path);
    }
    check();
    co_return missing;
}

QCoro::Task<> CloudSyncPass::writeWithEditorOpen(Merged merged)
{
    // Nothing is applied: only what meets no incoming change is sent, and the pulled revision stays,
    // so that the incoming changes are pulled again once the editor is left.
    const QList<CloudWrite> kept = withoutPassedOver(
        openEditorWrites(merged.plan.ancestor, merged.plan.local, merged.pulled.remote), merged.pulled.passedOverKeys);
    QList<CloudRecord> pending = asPending(kept, merged.pulled.remote.size());
    co_await uploadObjects(pending);
    QList<CloudRecord> acknowledged = co_await writeRecords(std::move(pending), merged.pulled.remote,
                                                            WrittenRecords::inRemote);
    check();
    auto basing = [baseline = m_baseline, kept, acknowledged = std::move(acknowledged)]() mutable {
        CloudRecordMap byKey;
        for (CloudRecord &record : acknowledged)
            byKey.insert(record.key(), std::move(record));
        acknowledged = QList<CloudRecord>();
        return openEditorBaseline(baseline, kept, byKey).values();
    };
    QList<CloudRecord> nextBaseline = co_await offThread(std::move(basing));
    check();
    co_await storeCheckpoint(std::move(nextBaseline), m_pulledBefore, merged.pulled.passedOver);
    // Keys not written here keep their old baseline and are pulled again, so what was sent under them
    // earlier is still needed.
    QSet<CloudRecordKey> written;
    for (const CloudWrite &write : kept)
        written.insert(write.key());
    m_controller.m_checkpoints.forgetSent(written);
    disposeOffThread(std::move(merged));
}

QCoro::Task<LibraryMark> CloudSyncPass::confirmUnchanged()
{
    // The merged library replaces the store's library whole, so it may be applied only over exactly
    // the library the merge started from. The records of the second snapshot show that nothing changed
    // while objects were downloaded; the store's change count, read with the second snapshot, shows
    // that nothing changed while it was captured. Saves made by the user in these windows are not
    // muted, so the pass that fails here is followed by one that merges them.
    Library second = libraryForPass();
    const LibraryMark mark{m_controller.m_store->changeCount(), second.selectedSpace};
    if (m_controller.m_options.captureStarted)
        m_controller.m_options.captureStarted(2);
    auto comparing = [library = std::move(second), user = m_run.user, records = m_first.records] {
        return sameRecords(CloudSnapshot::capture(library, user).records, records);
    };
    const bool unchanged = co_await offThread(std::move(comparing));
    check();
    if (!unchanged || changedSince(mark))
        throw CloudSyncError::changedDuringSync();
    co_return mark;
}

bool CloudSyncPass::changedSince(const LibraryMark &mark) const
{
    return !m_controller.m_store || m_controller.m_store->selectedNote() || m_controller.m_store->changeCount() != mark.changeCount;
}

QCoro::Task<Writes> CloudSyncPass::workOutWrites(Merged merged, LibraryMark mark)
{
    // The merged records go to one set only: the records as applied when the library changes, whose
    // writes replace it; the writes alone otherwise. What else the merge held goes on a worker.
    CloudRecordMap desired = std::move(merged.plan.merged.records);
    Writes out;
    if (merged.plan.changesLibrary) {
        out = co_await applyMerged(std::move(desired), merged, mark);
    } else {
        auto writing = [desired = std::move(desired), remote = merged.pulled.remote,
                        keys = merged.pulled.passedOverKeys]() mutable {
            return asPending(writesToward(std::move(desired), remote, keys), remote.size());
        };
        out.writes = co_await offThread(std::move(writing));
        out.remote = std::move(merged.pulled.remote);
    }
    check();
    disposeOffThread(std::move(merged));
    co_return out;
}

QCoro::Task<Writes> CloudSyncPass::applyMerged(CloudRecordMap desired, Merged &merged, LibraryMark mark)
{
    QMap<QString, QByteArray> objects = std::move(merged.objects);
    CloudRecordMap remote = std::move(merged.pulled.remote);
    const Pulled &pulled = merged.pulled;
    // The cloud and the baseline get the library as it is applied, places settled. The objects go into
    // the merged library, and the store takes that library over.
    // Once the library holds everything pulled in this pass, and until the writes are acknowledged,
    // the common ancestor of the library and the cloud is the remote set: keeping the older baseline
    // would make a later local edit of a record that arrived in this pass look like a conflict if the
    // writes fail. That checkpoint is written before the library is applied and takes the file's place
    // after; from then on the records the writes replace are read from the file when needed, not held
    // beside the writes.
    const QString pending = m_controller.m_checkpoints.applyingPath();
    auto dropPending = qScopeGuard([pending] { QFile::remove(pending); });
    const CloudCheckpoint frame = checkpointFrame(pulled.version, pulled.passedOver, CheckpointStage::applied);
    struct Built {
        Library library;
        Writes writes;
    };
    auto building = [records = std::move(desired), objects = std::move(objects), selected = mark.selectedSpace,
                     newID = m_controller.m_options.newID, remote = std::move(remote), keys = pulled.passedOverKeys, pending,
                     frame]() mutable {
        Built built;
        built.library = CloudLibraryMerge::library(records, objects, selected, newID);
        CloudCheckpointFile::write(pending, frame, remote);
        // From here the file holds the records pulled. A note settled otherwise than the cloud holds
        // it is written, which takes its pulled record out of the remote set below; only its key and
        // revision are needed until then, so its pulled payload goes as soon as it is settled rather
        // than living beside every settled one.
        const auto settled = [&](const CloudRecord &record) {
            const auto current = remote.find(record.key());
            if (current != remote.end() && current->payload && !keys.contains(current.key())
                && !CloudLibraryMerge::equal(&record, &*current))
                current->payload.reset();
        };
        QList<CloudWrite> writes = writesToward(recordsAsApplied(std::move(records), built.library, settled), remote, keys);
        for (const CloudWrite &write : std::as_const(writes))
            remote.remove(write.key());
        built.writes.writes = asPending(std::move(writes), remote.size());
        built.writes.remote = std::move(remote);
        built.writes.writtenInFile = true;
        return built;
    };
    Built built = co_await offThread(std::move(building));
    check();
    if (changedSince(mark))
        throw CloudSyncError::changedDuringSync();
    m_controller.m_passes.applyingRemote = true;
    QFuture<std::exception_ptr> applied;
    try {
        applied = m_controller.m_store->applyCloudLibrary(std::move(built.library), mark.changeCount);
    } catch (...) {
        m_controller.m_passes.applyingRemote = false;
        throw;
    }
    m_controller.m_passes.applyingRemote = false;
    // The store writes the library on a worker; the checkpoint follows the file once it holds it.
    // Edits meanwhile are saves of their own, which bring another pass.
    co_await QFuture<void>(applied);
    m_run.ensureAlive();
    if (applied.isCanceled() || applied.resultCount() == 0)
        throw SyncCancelled();  // the store went first
    if (const std::exception_ptr writeFailure = applied.result())
        std::rethrow_exception(writeFailure);
    m_controller.m_checkpoints.adoptApplied(frame);
    emit m_controller.stateChanged();
    dropPending.dismiss();
    // Whatever earlier passes stored is in this pass's pull, and so in the baseline now.
    m_controller.m_checkpoints.forgetSent();
    co_return std::move(built.writes);
}

QCoro::Task<> CloudSyncPass::writeAndCheckpoint(Writes writes, qint64 pulledVersion, QList<CloudPassedOver> passedOver)
{
    check();
    co_await uploadObjects(writes.writes);
    // The writes go as they are acknowledged, and the acknowledged records with the checkpoint they
    // make up.
    const WrittenRecords written = writes.writtenInFile ? WrittenRecords::inCheckpointFile : WrittenRecords::inRemote;
    QList<CloudRecord> acknowledged =
        co_await writeRecords(std::move(writes.writes), std::move(writes.remote), written);
    check();
    co_await storeCheckpoint(std::move(acknowledged), pulledVersion, std::move(passedOver));
    check();
    m_controller.m_checkpoints.forgetSent();
}

QCoro::Task<> CloudSyncController::refreshStatisticsOffThread()
{
    // While a pass writes, the checkpoint's records are in its file only; the pass refreshes the
    // figures when it ends.
    if (m_checkpoints.recordsInFile())
        co_return;
    const quint64 refresh = ++m_statisticsRefreshes;
    const std::shared_ptr<bool> alive = m_alive;
    const auto current = [&] { return *alive && refresh == m_statisticsRefreshes; };
    const std::optional<QUuid> user = statisticsUser();
    CloudStoreBridge::CloudSyncSource source;
    bool readable = user.has_value();
    if (readable) {
        // The notes' stored objects are looked up on a worker, in turn with the store's saves (a note
        // whose rich text digest is not known yet costs a read of the database), from a copy of the
        // library the worker alone reads. Whatever else needs the database stops the read, which goes
        // on from there; a save to come brings a refresh of its own, which wins, as does any change
        // meanwhile.
        struct Reading {
            Library library;
            QList<const Note *> notes;
            QString prefix;
            qsizetype next = 0;
            QHash<QUuid, CloudNoteObjects> objects;
            std::exception_ptr failure;
        };
        auto reading = std::make_shared<Reading>();
        reading->library = m_store->library();
        reading->notes = CloudStoreBridge::notesOf(reading->library);
        reading->prefix = CloudSnapshot::userPrefix(*user);
        try {
            do {
                if (m_store->hasPendingSave())
                    co_return;
                CloudStoreBridge::usableDatabase(*m_store);
                auto read = [reading](LibraryDatabase &database, const std::atomic<bool> &stop) {
                    try {
                        CloudStoreBridge::addStoredObjects(reading->objects, database, reading->prefix, reading->notes,
                                                           reading->next, stop);
                    } catch (...) {
                        reading->failure = std::current_exception();
                    }
                };
                co_await m_store->readDatabaseOnWorker(std::move(read));
                if (!current())
                    co_return;
                if (!m_store)
                    throw CloudSyncError::localSaveFailed();
                if (reading->failure)
                    std::rethrow_exception(reading->failure);
            } while (reading->next < reading->notes.size());
            source.library = std::move(reading->library);
            source.objects = std::move(reading->objects);
        } catch (...) {
            readable = false;
        }
    }
    if (!readable) {
        if (current())
            setStatistics(std::nullopt);
        co_return;
    }
    auto counting = [source = std::move(source), acknowledged = m_checkpoints.records(), passedOver = unreadableRecords()] {
        return countStatistics(source, acknowledged, passedOverKeys(passedOver));
    };
    const std::optional<CloudSyncStatistics> next = co_await offThread(std::move(counting));
    if (current())
        setStatistics(next);
}

QCoro::Task<std::optional<QByteArray>> CloudSyncPass::loadObject(QString path)
{
    // A path of another form (another user's, capital hexadecimal digits) names nothing storage can
    // hand this user.
    const auto name = CloudSyncRules::objectName(path, m_run.user);
    if (!name || *name != name->toLower())
        co_return std::nullopt;
    if (auto cached = m_controller.m_cache.validObject(*name))
        co_return *cached;
    QByteArray bytes;
    bool absent = false;
    try {
        bytes = co_await m_service->download(path, m_run.cancellation);
    } catch (...) {
        if (!notInStorage(std::current_exception()))
            throw;
        absent = true;
    }
    m_run.ensureAlive();
    if (absent)
        co_return std::nullopt;
    // Only bytes that match their name are used or kept, so a damaged or forged object never enters
    // the library or the cache.
    if (sha256Hex(bytes) != *name)
        throw CloudSyncError::invalidData();
    m_controller.m_cache.storeObject(*name, bytes);
    co_return bytes;
}

QCoro::Task<> CloudSyncPass::uploadObjects(const QList<CloudRecord> &writes)
{
    const CloudSnapshot &snapshot = m_first;
    // Reading what every written note names takes time in the number of writes: a pass may write
    // the whole library back. The list is read where it stands, which outlives the wait: a copy of it
    // on the worker would make the pass's later changes to it copy it whole.
    auto naming = [writes = &writes] { return CloudLibraryMerge::objectPaths(*writes); };
    const QSet<QString> paths = co_await offThread(std::move(naming));
    m_run.ensureAlive();
    const QUrl project = m_controller.m_configuration ? m_controller.m_configuration->projectURL : QUrl();
    for (const QString &path : paths) {
        check();
        const auto bytes = snapshot.objects.constFind(path);
        if (bytes == snapshot.objects.cend())
            continue;
        const QString name = lastPathPiece(path);
        if (m_controller.m_cache.isMarkedUploaded(name, m_run.user, project))
            continue;
        co_await m_service->upload(path, bytes.value(), m_run.cancellation);
        check();
        m_controller.m_cache.markUploaded(name, m_run.user, project);
    }
}

QCoro::Task<QList<CloudRecord>> CloudSyncPass::writeRecords(QList<CloudRecord> pending, CloudRecordMap remote,
                                                                   WrittenRecords written)
{
    const quint64 stores = m_controller.m_checkpoints.stores();
    // Remembered before anything is sent: a reply can be lost after the cloud stored the batch.
    if (!pending.isEmpty()) {
        const QUrl project = m_controller.m_configuration ? m_controller.m_configuration->projectURL : QUrl();
        pending = co_await m_controller.m_checkpoints.rememberSent(std::move(pending), m_run.user, project,
                                                      written == WrittenRecords::inRemote);
        m_run.ensureAlive();
    }
    // Each write becomes the record the cloud acknowledged in its place.
    QSet<CloudRecordKey> refused;
    for (const WriteBatch &cut : batches(pending.size())) {
        check();
        QList<CloudWrite> batch;
        batch.reserve(cut.count);
        for (qsizetype i = cut.start; i < cut.start + cut.count; ++i)
            batch.append(writeOf(pending.at(i)));
        const QList<CloudRecord> stored = co_await m_service->writeRecords(batch, m_run.cancellation);
        m_run.ensureAlive();
        CloudRecordMap checked = acknowledgedRecords(batch, stored);
        for (qsizetype i = cut.start; i < cut.start + cut.count; ++i) {
            const auto record = checked.find(pending.at(i).key());
            if (record == checked.end())
                refused.insert(pending.at(i).key());
            else
                pending[i] = std::move(*record);
        }
    }
    CloudRecordMap kept;
    if (written == WrittenRecords::inCheckpointFile && !refused.isEmpty()) {
        // A write the cloud did not take (another computer wrote the record first) leaves the record
        // pulled under its key as the baseline, against which the next pass merges the newer one.
        kept = co_await m_controller.m_checkpoints.readFromFile(refused, stores);
        m_run.ensureAlive();
    }
    // Under each key written the acknowledged record, else the one it had (read back, or remote);
    // under every other key the remote one; in key order.
    auto assembling = [pending = std::move(pending), refused = std::move(refused), kept = std::move(kept),
                       remote = std::move(remote)]() mutable {
        if (!refused.isEmpty()) {
            for (CloudRecord &record : pending) {
                if (!refused.contains(record.key()))
                    continue;
                const auto had = kept.constFind(record.key());
                const auto current = remote.constFind(record.key());
                if (had != kept.cend())
                    record = *had;
                else if (current != remote.cend())
                    record = *current;
                else
                    record.payload.reset();  // new here, and not stored: dropped below
            }
            pending.removeIf([&](const CloudRecord &r) { return refused.contains(r.key()) && !kept.contains(r.key())
                                                                 && !remote.contains(r.key()); });
        }
        kept = CloudRecordMap();
        const auto byKey = [](const CloudRecord &a, const CloudRecord &b) { return a.key() < b.key(); };
        std::sort(pending.begin(), pending.end(), byKey);
        const qsizetype written = pending.size();
        for (const CloudRecord &record : std::as_const(remote))
            if (!std::binary_search(pending.cbegin(), pending.cbegin() + written, record, byKey))
                pending.append(record);
        remote = CloudRecordMap();
        std::inplace_merge(pending.begin(), pending.begin() + written, pending.end(), byKey);
        return std::move(pending);
    };
    QList<CloudRecord> records = co_await offThread(std::move(assembling));
    m_run.ensureAlive();
    co_return records;
}

CloudCheckpoint CloudSyncPass::checkpointFrame(qint64 pulledRevision, QList<CloudPassedOver> passedOver,
                                                     CheckpointStage stage) const
{
    CloudCheckpoint frame;
    frame.userID = m_controller.m_userID.value_or(QUuid());
    frame.projectURL = m_controller.m_configuration ? m_controller.m_configuration->projectURL : QUrl();
    frame.pulledRevision = pulledRevision;
    frame.passedOver = std::move(passedOver);
    frame.lastSyncedAt = stage == CheckpointStage::finished ? std::optional<Timestamp>(Timestamp::now())
                                                            : (m_controller.m_checkpoints.checkpoint() ? m_controller.m_checkpoints.checkpoint()->lastSyncedAt : std::nullopt);
    return frame;
}

QCoro::Task<> CloudSyncPass::storeCheckpoint(QList<CloudRecord> records, qint64 pulledRevision,
                                             QList<CloudPassedOver> passedOver)
{
    CloudCheckpoint next = checkpointFrame(pulledRevision, std::move(passedOver), CheckpointStage::finished);
    next.records = std::move(records);
    co_await m_controller.m_checkpoints.store(std::move(next));
    m_run.ensureAlive();
    emit m_controller.stateChanged();
}

QCoro::Task<> CloudSyncController::loadCheckpointRecords()
{
    const std::shared_ptr<bool> alive = m_alive;
    const CloudCheckpointKeeper::Reload reload = co_await m_checkpoints.loadRecords();
    if (*alive && reload == CloudCheckpointKeeper::Reload::unreadable) {
        pauseForUnreadableCheckpoint();
        emit stateChanged();
    }
}

QList<CloudRecord> CloudSyncPass::sentWrites() const
{
    if (!m_controller.m_configuration)
        return {};
    return m_controller.m_checkpoints.sentWrites(m_run.user, m_controller.m_configuration->projectURL);
}

}  // namespace Inkbay
