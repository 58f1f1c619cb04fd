/*
 * Holds the account and sync state and decides when a sync pass runs. A pass comes from the
 * debounce after a save, from the poll, or from enableSync once prepareSync has turned sync on.
 * Each waiting task carries its own cancellation, and pauseSync cancels them and advances a
 * generation number, by which checkRun recognises a pass that outlived its permission. Account
 * operations exclude one another through the busy flag. Listeners learn of changes through
 * stateChanged, and of new figures through statisticsChanged.
 */
#include "Inkbay/Cloud/Sync/CloudSyncController.h"

#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"
#include "Inkbay/Cloud/CloudStoreBridge.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Library/CloudSyncError.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace Inkbay {

using namespace CloudSyncRules;

// The checkpoint and the object cache both live in the folder of the library file, so they belong
// to that library. An empty clock, scheduler or identifier generator gets its system default
// before the first statistics refresh.
CloudSyncController::CloudSyncController(NoteStore &store, UserDefaults &defaults,
                                         std::optional<CloudConfiguration> configuration,
                                         std::shared_ptr<CloudService> service, Clock requestClock, Options options)
    : m_configuration(std::move(configuration)),
      m_store(&store),
      m_defaults(defaults),
      m_checkpoints(QFileInfo(store.file()).absolutePath()),
      m_cache(QDir(QFileInfo(store.file()).absolutePath()).filePath(cacheFolderName)),
      m_service(std::move(service)),
      m_options(std::move(options))
{
    m_signIn.requestClock = requestClock ? std::move(requestClock) : systemClock();
    if (!m_options.timers)
        m_options.timers = Scheduler::system();
    if (!m_options.newID)
        m_options.newID = systemUuidGenerator();
    m_syncEnabled = m_defaults.boolValue(syncEnabledKey).value_or(false);
    if (!m_checkpoints.open())
        pauseForUnreadableCheckpoint();
    refreshStatistics();
}

// The flag goes false before the cancellations, so a coroutine that resumes because of them
// already finds the controller marked as gone. Suspended coroutines hold their own share of the
// flag and can read it after this object is destroyed.
CloudSyncController::~CloudSyncController()
{
    *m_alive = false;
    if (m_schedule.syncTask)
        m_schedule.syncTask->cancel();
    if (m_schedule.pollTask)
        m_schedule.pollTask->cancel();
}

CloudControllerFactory CloudSyncController::applicationFactory()
{
    // No service is passed, so client() builds one from the bundled configuration at first use.
    return [](NoteStore &store) -> std::unique_ptr<LibrarySaveObserver> {
        return std::make_unique<CloudSyncController>(store, store.defaults(), CloudConfiguration::bundled());
    };
}

bool CloudSyncController::usableBackend() const
{
    return m_service || (m_configuration && m_configuration->isValid());
}

// Builds the service at the first call and keeps it, so that later operations share one instance.
// A service given to the constructor wins, even without a valid configuration. Callers make this
// call inside their try blocks, because it throws when neither is there.
std::shared_ptr<CloudService> CloudSyncController::client()
{
    if (m_service)
        return m_service;
    if (m_configuration && m_configuration->isValid()) {
        m_service = std::make_shared<SupabaseCloudService>(*m_configuration);
        return m_service;
    }
    throw CloudSyncError::notConfigured();
}

const QList<CloudPassedOver> &CloudSyncController::unreadableRecords() const
{
    // The method returns a reference, so the empty case needs a list that outlives the call.
    static const QList<CloudPassedOver> none;
    return m_checkpoints.checkpoint() ? m_checkpoints.checkpoint()->passedOver : none;
}

QStringList CloudSyncController::passedOverDetails() const
{
    return CloudSyncRules::passedOverDetails(unreadableRecords(), m_store ? m_store->library() : Library());
}

bool CloudSyncController::accountMatchesLibrary() const
{
    // The project comes from the configuration, not from the service. With a given service and no
    // configuration, the comparison gets no project.
    return checkpointMatches(m_checkpoints.checkpoint(), m_checkpoints.loadFailed(), m_userID,
                             m_configuration ? std::optional<QUrl>(m_configuration->projectURL) : std::nullopt);
}

bool CloudSyncController::canEnableSync() const
{
    return usableBackend() && isSignedIn() && accountMatchesLibrary() && !m_isBusy && !m_isSyncing && !m_isEnablingSync;
}

QString CloudSyncController::status() const
{
    StatusInputs in;
    in.isEnablingSync = m_isEnablingSync;
    in.syncEnabled = m_syncEnabled;
    in.isSignedIn = isSignedIn();
    in.accountMatchesLibrary = accountMatchesLibrary();
    in.isSyncing = m_isSyncing;
    if (const auto line = feedback(CloudFeedbackScope::sync))
        in.syncFeedbackTone = line->tone;
    return CloudSyncRules::status(in);
}

std::optional<AppFeedback> CloudSyncController::feedback(CloudFeedbackScope scope) const
{
    const auto it = m_feedbackByScope.constFind(scope);
    if (it == m_feedbackByScope.cend())
        return std::nullopt;
    return it.value();
}

QString CloudSyncController::automaticSyncDescription()
{
    return CloudSyncRules::automaticSyncDescription();
}

// An absent text removes the line of that scope. The signal goes out on each call, even when
// nothing changed.
void CloudSyncController::report(std::optional<QString> text, CloudFeedbackScope scope, FeedbackTone tone)
{
    if (text)
        m_feedbackByScope.insert(scope, AppFeedback{*text, tone});
    else
        m_feedbackByScope.remove(scope);
    emit stateChanged();
}

// Throws when a pass may no longer go on. Life is tested first, through the run alone, because the
// later tests read members. The generation catches a pause followed by a quick restart: a pass
// begun at 4 stops once pauseSync has made it 5, although sync may be on again.
void CloudSyncController::checkRun(const Run &run) const
{
    run.ensureAlive();
    run.cancellation.throwIfCancelled();
    if (m_passes.generation != run.token || !m_syncEnabled || m_userID != run.user || !accountMatchesLibrary())
        throw CloudSyncError::stopped();
}

void CloudSyncController::setBusy(bool value)
{
    m_isBusy = value;
    emit stateChanged();
}

void CloudSyncController::updateAccount(CloudService &service)
{
    const auto user = service.currentUser();
    m_userID = user ? std::optional<QUuid>(user->id) : std::nullopt;
    m_email = user ? user->email : std::nullopt;
    // The new user must be set before this, because statisticsUser chooses by it whose figures are
    // counted.
    refreshStatistics();
    report(std::nullopt, CloudFeedbackScope::profile, FeedbackTone::information);
}

// Ends the busy period and replays a waiting sign-in link. Busy has to be cleared first, or
// handleSignInURL would only put the link back. The zero timer runs the replay from the event
// loop, after the calling operation has returned.
void CloudSyncController::finishAccountOperation()
{
    setBusy(false);
    if (m_signIn.pendingURL) {
        const QString url = *m_signIn.pendingURL;
        m_signIn.pendingURL.reset();
        QPointer<CloudSyncController> self(this);
        QTimer::singleShot(0, this, [self, url] {
            if (self)
                self->handleSignInURL(url);
        });
    }
}

void CloudSyncController::start()
{
    // A computer where no account is in use never contacts the service at start.
    if (!m_defaults.boolValue(accountUsedKey).value_or(false) || !usableBackend())
        return;
    restore();
}

QCoro::Task<> CloudSyncController::restore()
{
    if (m_isBusy)
        co_return;
    setBusy(true);
    auto alive = m_alive;
    bool restored = false;
    std::shared_ptr<CloudService> service;
    try {
        service = client();
        co_await service->currentSession();
        restored = true;
    } catch (...) {
    }
    if (!*alive)
        co_return;
    if (restored) {
        updateAccount(*service);
        if (m_syncEnabled && accountMatchesLibrary()) {
            beginPolling();
            // Taking the path of a save schedules a pass after the debounce interval, where
            // polling alone would wait a full poll interval first.
            localLibraryDidSave();
        }
    } else {
        report(QStringLiteral("Sign in again to access your account. Your notes are saved locally."),
               CloudFeedbackScope::profile, FeedbackTone::error);
    }
    finishAccountOperation();
}

void CloudSyncController::localLibraryDidSave()
{
    // The pass itself causes these saves. Without this return, each applied library would call for
    // another pass.
    if (m_passes.applyingRemote)
        return;
    // Counting takes time in the size of the library, and saves come while the user types.
    refreshStatisticsOffThread();
    if (!m_syncEnabled || !isSignedIn() || !accountMatchesLibrary())
        return;
    // A running pass may hold the very cancellation kept in syncTask, so cancelling here would
    // abort it. The save is only noted, as a wish for one more pass.
    if (m_isSyncing) {
        m_schedule.needsAnotherSync = true;
        return;
    }
    // Each save cancels the earlier wait and starts a new one. Three saves within one interval
    // give a single pass, one interval after the third.
    if (m_schedule.syncTask)
        m_schedule.syncTask->cancel();
    SyncCancellation cancellation;
    m_schedule.syncTask = cancellation;
    debounced(QPointer<CloudSyncController>(this), cancellation, m_options.timers);
}

// Static, with all it needs as parameters, so the wait does not depend on the controller still
// existing. The cancellation is tested again after the sleep because it may come between the
// timer's end and this point. The same cancellation then goes on to the pass.
QCoro::Task<> CloudSyncController::debounced(QPointer<CloudSyncController> self, SyncCancellation cancellation,
                                             std::shared_ptr<Scheduler> timers)
{
    const bool elapsed = co_await sleepFor(timers, debounceInterval, cancellation);
    if (!elapsed)
        co_return;
    if (!self || cancellation.isCancelled())
        co_return;
    co_await self->runPass(cancellation);
}

void CloudSyncController::beginPolling()
{
    // Several paths call this, and a poll already under way must not get a second beside it.
    // pauseSync empties pollTask, which lets a new one start.
    if (m_schedule.pollTask)
        return;
    SyncCancellation cancellation;
    m_schedule.pollTask = cancellation;
    polling(QPointer<CloudSyncController>(this), cancellation, m_options.timers);
}

QCoro::Task<> CloudSyncController::polling(QPointer<CloudSyncController> self, SyncCancellation cancellation,
                                           std::shared_ptr<Scheduler> timers)
{
    // The sleep comes first, so the first polled pass runs one interval after the start. Each pass
    // is awaited before the next sleep, so passes from this loop do not overlap. Nothing of the
    // controller is used after a pass until the pointer has been tested again.
    for (;;) {
        if (cancellation.isCancelled())
            co_return;
        const bool elapsed = co_await sleepFor(timers, pollInterval, cancellation);
        if (!elapsed)
            co_return;
        if (!self)
            co_return;
        co_await self->runPass(cancellation);
    }
}

QCoro::Task<> CloudSyncController::enableSync()
{
    if (m_isBusy || m_isSyncing || m_isEnablingSync || !isSignedIn())
        co_return;
    // Remembered for the end: if pauseSync comes in between, it clears the enabling flag itself,
    // and a second enableSync may already have set it again. Only the call whose generation still
    // stands may clear it.
    const qint64 generation = m_passes.generation;
    m_isEnablingSync = true;
    emit stateChanged();
    auto alive = m_alive;
    bool prepared = false;
    try {
        co_await prepareSync();
        prepared = true;
    } catch (const SyncCancelled &) {
    } catch (const CloudSyncError &error) {
        // A stop is the result of a pause or a changed account, not a failure, so it leaves no
        // message.
        if (*alive && error.errorCase() != CloudSyncError::Case::stopped)
            report(error.errorDescription(), CloudFeedbackScope::sync, FeedbackTone::error);
    } catch (...) {
        if (*alive)
            report(failureSentence(std::current_exception(), QStringLiteral("Cloud sync couldn’t be enabled. Please try again.")),
                   CloudFeedbackScope::sync, FeedbackTone::error);
    }
    if (!*alive)
        co_return;
    if (prepared)
        co_await syncNow();
    if (!*alive)
        co_return;
    if (m_passes.generation == generation) {
        m_isEnablingSync = false;
        emit stateChanged();
    }
}

QCoro::Task<> CloudSyncController::prepareSync()
{
    setBusy(true);
    report(std::nullopt, CloudFeedbackScope::sync, FeedbackTone::information);
    const qint64 generation = m_passes.generation;
    const auto user = m_userID;
    try {
        // The result is not needed. The call makes sure a service can be had, and throws before
        // sync is marked as on.
        client();
        if (m_passes.generation != generation || m_userID != user)
            throw CloudSyncError::stopped();
        if (!accountMatchesLibrary() || !m_userID || !m_configuration)
            throw CloudSyncError::accountMismatch();
        // The first time sync is enabled, this binds the library to the user and project. A
        // checkpoint already there is kept, with what it has recorded.
        if (!m_checkpoints.checkpoint())
            m_checkpoints.create(*m_userID, m_configuration->projectURL);
        m_syncEnabled = true;
        m_defaults.setBool(syncEnabledKey, true);
        beginPolling();
    } catch (...) {
        // Both ways out must release the busy flag, or no later account operation could start.
        finishAccountOperation();
        throw;
    }
    finishAccountOperation();
    co_return;
}

void CloudSyncController::pauseSync()
{
    // From here on checkRun refuses the passes that began earlier, even if they miss their
    // cancellation.
    ++m_passes.generation;
    m_isEnablingSync = false;
    m_syncEnabled = false;
    m_defaults.setBool(syncEnabledKey, false);
    if (m_schedule.syncTask)
        m_schedule.syncTask->cancel();
    if (m_schedule.pollTask)
        m_schedule.pollTask->cancel();
    // Emptied as well as cancelled, because beginPolling takes a filled pollTask for a poll still
    // running.
    m_schedule.syncTask.reset();
    m_schedule.pollTask.reset();
    m_schedule.needsAnotherSync = false;
    // A running pass is let go at once: its network call is aborted through its cancellation, and
    // sync can be enabled again before that pass has unwound.
    if (m_passes.running) {
        // Copied out first, since the reset destroys the stored one and cancel() is still to come.
        const SyncCancellation running = *m_passes.running;
        m_passes.running.reset();
        ++m_passes.serial;
        m_isSyncing = false;
        m_passes.applyingRemote = false;
        running.cancel();
        emit stateChanged();
        refreshStatistics();
    }
    report(std::nullopt, CloudFeedbackScope::sync, FeedbackTone::information);
}

// Names the user whose figures can be shown, or none. Signed out, the checkpoint's user stands in,
// so a bound library keeps its figures. Signed in as B with a checkpoint of A gives none, and so
// does a checkpoint of another project.
std::optional<QUuid> CloudSyncController::statisticsUser() const
{
    const std::optional<CloudCheckpoint> &checkpoint = m_checkpoints.checkpoint();
    const std::optional<QUuid> user = m_userID ? m_userID : (checkpoint ? std::optional<QUuid>(checkpoint->userID) : std::nullopt);
    const bool checkpointFits = !checkpoint || (user && checkpoint->userID == *user && m_configuration &&
                                                checkpoint->projectURL == m_configuration->projectURL);
    if (m_store && user && checkpointFits && !m_checkpoints.loadFailed())
        return user;
    return std::nullopt;
}

// Works from its arguments alone and touches no member, which lets it run on a worker. Records are
// handed to the count one by one. Any exception becomes an empty result, so that a failed count
// shows no figures and does not disturb sync.
std::optional<CloudSyncStatistics> CloudSyncController::countStatistics(const CloudStoreBridge::CloudSyncSource &source,
                                                                        const QList<CloudRecord> &acknowledged,
                                                                        const QSet<CloudRecordKey> &passedOver)
{
    try {
        return CloudSyncStatistics::counting(
            [&](const auto &take) { CloudStoreBridge::forEachCloudSyncRecord(source, take); }, acknowledged,
            passedOver);
    } catch (...) {
        return std::nullopt;
    }
}

void CloudSyncController::pauseForUnreadableCheckpoint()
{
    // Marked before the report, whose signal may make listeners read the state again.
    m_checkpoints.markUnreadable();
    report(checkpointUnreadableText, CloudFeedbackScope::sync, FeedbackTone::error);
}

void CloudSyncController::refreshStatistics()
{
    // Even a start's first figures are counted on a worker: the notes' stored objects cost reads of
    // the database, a large library's as long as the window must never wait.
    refreshStatisticsOffThread();
}

void CloudSyncController::setStatistics(const std::optional<CloudSyncStatistics> &next)
{
    // A recount with equal figures sends no signal, so frequent saves do not make listeners redraw
    // for nothing.
    if (next != m_statistics) {
        m_statistics = next;
        emit statisticsChanged();
    }
}

}  // namespace Inkbay
