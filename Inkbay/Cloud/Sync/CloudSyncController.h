#pragma once

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/CloudService.h"
#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Cloud/CloudStoreBridge.h"
#include "Inkbay/Cloud/CloudSyncStatistics.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointKeeper.h"
#include "Inkbay/Cloud/Sync/CloudObjectCache.h"
#include "Inkbay/Cloud/Sync/SyncTiming.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Timestamp.h"
#include "Inkbay/Platform/UserDefaults.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Inkbay {

// The one object through which the application deals with the cloud: the signed-in account, whether
// sync is on, the checkpoint that binds the library to an account, the schedule of sync passes, the
// passes themselves and the feedback of the account and cloud pages. Main thread only; the store
// owns it and it holds the store weakly.
class CloudSyncController final : public QObject, public LibrarySaveObserver {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<Scheduler> timers;  // Scheduler::system() when empty
        UuidGenerator newID;                      // identifiers of conflict copies; random when empty
        // Called with 1 or 2 right after a pass has taken its first or second library from the store,
        // before the capture of it is awaited: tests change the library in that window.
        std::function<void(int)> captureStarted;
    };

    CloudSyncController(NoteStore &store, UserDefaults &defaults, std::optional<CloudConfiguration> configuration,
                        std::shared_ptr<CloudService> service = nullptr, Clock requestClock = systemClock(),
                        Options options = {});
    ~CloudSyncController() override;

    // The factory the application gives the store: the bundled configuration, no service given.
    static CloudControllerFactory applicationFactory();

    // --- Published state ---------------------------------------------------------------------
    std::optional<QUuid> userID() const { return m_userID; }
    std::optional<QString> email() const { return m_email; }
    bool isBusy() const { return m_isBusy; }
    bool isSyncing() const { return m_isSyncing; }
    bool isEnablingSync() const { return m_isEnablingSync; }
    bool syncEnabled() const { return m_syncEnabled; }
    bool codeSent() const { return m_signIn.codeSent; }
    std::optional<QString> pendingEmail() const { return m_signIn.pendingEmail; }
    std::optional<Timestamp> resendAvailableAt() const { return m_signIn.resendAvailableAt; }
    std::optional<Timestamp> lastSyncedAt() const { return m_checkpoints.lastSyncedAt(); }
    const std::optional<CloudSyncStatistics> &statistics() const { return m_statistics; }
    const std::optional<CloudCheckpoint> &checkpoint() const { return m_checkpoints.checkpoint(); }
    // The records the cloud holds that this version could not read, as the last pass left them.
    const QList<CloudPassedOver> &unreadableRecords() const;
    // How many notes among them were deleted or moved to the trash here: the cloud keeps its record of
    // each. Counted with the statistics, from the library and the checkpoint, so known from the start.
    int deletionsKeptOff() const { return m_statistics ? int(m_statistics->deletionsKeptOff) : 0; }
    int movesKeptOff() const { return m_statistics ? int(m_statistics->movesKeptOff) : 0; }
    // A line for each of them, by what this computer's library holds of it.
    QStringList passedOverDetails() const;
    QString checkpointPath() const { return m_checkpoints.path(); }
    QString cachePath() const { return m_cache.folder(); }

    bool isSignedIn() const { return m_userID.has_value(); }
    // False in a build without a usable backend configuration and without a service given.
    bool hasAccountServices() const { return (m_configuration && m_configuration->isValid()) || m_service != nullptr; }
    bool accountMatchesLibrary() const;
    bool canEnableSync() const;
    QString status() const;
    std::optional<AppFeedback> feedback(CloudFeedbackScope scope) const;
    static QString automaticSyncDescription();

    // --- Sync --------------------------------------------------------------------------------
    void start();
    QCoro::Task<> restore();
    QCoro::Task<> enableSync();
    void pauseSync();
    void localLibraryDidSave() override;
    QCoro::Task<> syncNow();

    // --- Sign-in and account -------------------------------------------------------------------
    bool canRequestSignInLink(const QString &typed, std::optional<Timestamp> at = std::nullopt) const;
    int resendSecondsRemaining(std::optional<Timestamp> at = std::nullopt) const;
    QCoro::Task<> sendCode(QString typed);
    void resetSignInEmail();
    // The callback's text exactly as it arrived (the command line or the desktop's URL handler).
    QCoro::Task<> handleSignInURL(QString text);
    QCoro::Task<> signOut();

signals:
    void stateChanged();        // any published field other than the statistics
    void statisticsChanged();
    void passEnded();

private:
    // A pass is an object of its own, made for each pass, with the controller's state at hand.
    friend class CloudSyncPass;

    // What a pass carries from its start: the generation and user it belongs to, its task's
    // cancellation and whether the controller still exists.
    struct Run {
        qint64 token = 0;
        QUuid user;
        SyncCancellation cancellation;
        std::shared_ptr<bool> alive;
        // After each suspension, before the controller is touched.
        void ensureAlive() const
        {
            if (!*alive)
                throw SyncCancelled();
        }
    };

    // Where the sign-in by e-mail stands.
    struct SignIn {
        Clock requestClock;
        bool codeSent = false;
        std::optional<QString> pendingEmail;
        std::optional<Timestamp> resendAvailableAt;
        std::optional<QString> lastEmail;
        std::optional<QString> pendingURL;  // a callback that came while the account was busy
    };
    // The passes to come: after a save, on the poll, and one more when a save came during a pass.
    struct Schedule {
        std::optional<SyncCancellation> syncTask;
        std::optional<SyncCancellation> pollTask;
        bool needsAnotherSync = false;
    };
    // The pass under way and what tells its results from those of passes let go.
    struct Passes {
        std::optional<SyncCancellation> running;  // the cancellation of the pass under way
        quint64 serial = 0;                       // which pass the controller's state belongs to
        qint64 generation = 0;                    // moves on when sync is paused or the account changes
        bool applyingRemote = false;              // the store's saves now are the pass's own
    };

    bool usableBackend() const;
    std::shared_ptr<CloudService> client();
    void checkRun(const Run &run) const;
    void report(std::optional<QString> text, CloudFeedbackScope scope, FeedbackTone tone);
    void updateAccount(CloudService &service);
    void finishAccountOperation();
    QCoro::Task<> prepareSync();
    void beginPolling();
    // Starts counting the figures anew (refreshStatisticsOffThread) without waiting for them.
    void refreshStatistics();
    // Counts the figures with the notes' stored objects read and the counting done on a worker: both
    // take time in the size of the library. A refresh started later wins.
    QCoro::Task<> refreshStatisticsOffThread();
    std::optional<QUuid> statisticsUser() const;
    static std::optional<CloudSyncStatistics> countStatistics(const CloudStoreBridge::CloudSyncSource &source,
                                                              const QList<CloudRecord> &acknowledged,
                                                              const QSet<CloudRecordKey> &passedOver);
    void setStatistics(const std::optional<CloudSyncStatistics> &next);
    void setBusy(bool value);

    QCoro::Task<> runPass(SyncCancellation cancellation);
    // Brings the checkpoint's records back from the file after a pass that applied a library; an
    // unreadable file pauses sync as at start.
    QCoro::Task<> loadCheckpointRecords();
    // A checkpoint that cannot be read pauses sync, with the reason on the cloud page.
    void pauseForUnreadableCheckpoint();
    void endPass();

    static QCoro::Task<> debounced(QPointer<CloudSyncController> self, SyncCancellation cancellation,
                                   std::shared_ptr<Scheduler> timers);
    static QCoro::Task<> polling(QPointer<CloudSyncController> self, SyncCancellation cancellation,
                                 std::shared_ptr<Scheduler> timers);

    std::optional<QUuid> m_userID;
    std::optional<QString> m_email;
    bool m_isBusy = false;
    bool m_isSyncing = false;
    bool m_isEnablingSync = false;
    bool m_syncEnabled = false;
    QMap<CloudFeedbackScope, AppFeedback> m_feedbackByScope;
    std::optional<CloudSyncStatistics> m_statistics;
    std::optional<CloudConfiguration> m_configuration;
    QPointer<NoteStore> m_store;
    UserDefaults &m_defaults;
    CloudCheckpointKeeper m_checkpoints;
    CloudObjectCache m_cache;
    std::shared_ptr<CloudService> m_service;
    SignIn m_signIn;
    Schedule m_schedule;
    Passes m_passes;
    Options m_options;  // every member set
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_statisticsRefreshes = 0;  // counts refreshes started, so that only the latest is shown
};

}  // namespace Inkbay
