/*
 * Shows the cloud sync page: the sync switch, a status line, an account section, counts of synced
 * items and notes on records left out of sync. The view keeps little state of its own; each change
 * of the controller's state or statistics rebuilds the whole body from the controller. Turning the
 * switch off pauses sync at once, while turning it on first asks for confirmation and only then
 * starts a coroutine that enables sync. Handlers that would rebuild the body put that off until
 * the click is over, since the rebuild replaces the very widget that was clicked.
 */
#include "Inkbay/Settings/Pages/CloudPage.h"

#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Inkbay {

namespace CloudPageRules {

// Counts an enabling still in progress as on, so the switch does not jump back to off between the
// confirmation and the controller's result.
bool syncOn(const CloudSyncController &cloud)
{
    return cloud.syncEnabled() || cloud.isEnablingSync();
}

// Every condition must hold at once: services present, signed in, the library belonging to this
// account, and no account request, sync or enabling under way. It is tested when the flip is
// handled, because the state may have changed since the switch was drawn.
bool mayRequestEnable(const CloudSyncController &cloud)
{
    return cloud.hasAccountServices() && cloud.isSignedIn() && cloud.accountMatchesLibrary() && !cloud.isBusy()
           && !cloud.isSyncing() && !cloud.isEnablingSync();
}

// Zero or fewer removals give no detail, so the row shows its count alone. With 3 the text is
// "Includes 3 note removals."
std::optional<QString> pendingDetail(const CloudSyncStatistics &statistics)
{
    if (statistics.pendingNoteRemovals <= 0)
        return std::nullopt;
    return QStringLiteral("Includes ") + QString::number(statistics.pendingNoteRemovals) + QStringLiteral(" note removals.");
}

}  // namespace CloudPageRules

namespace {
QLabel *secondary(const QString &text, bool caption, QWidget *parent = nullptr)
{
    auto *label = new TonedLabel(text, TonedLabel::Tone::secondary, parent);
    label->setFont(caption ? AppDesign::TypeStyle::caption() : AppDesign::TypeStyle::body());
    label->setWordWrap(true);
    return label;
}
}  // namespace

CloudSettingsView::CloudSettingsView(CloudSyncController &cloud, std::function<void()> openProfile, QWidget *parent)
    : QWidget(parent), m_cloud(&cloud), m_openProfile(std::move(openProfile))
{
    setObjectName(QStringLiteral("cloudSettings"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Both signals lead to a full rebuild, so counts that arrive later than the state still reach
    // the page. The direct call below draws the first body.
    connect(&cloud, &CloudSyncController::stateChanged, this, &CloudSettingsView::rebuild);
    connect(&cloud, &CloudSyncController::statisticsChanged, this, &CloudSettingsView::rebuild);
    rebuild();
}

// Handles a change of the switch once the click is over. Off pauses sync without asking. On only
// opens the confirmation, and is ignored when enabling is not allowed or a confirmation is already
// held; the rebuild at the end then redraws the switch from the controller.
void CloudSettingsView::flip(bool on)
{
    if (!m_cloud)
        return;
    if (!on) {
        m_cloud->pauseSync();
    } else if (CloudPageRules::mayRequestEnable(*m_cloud) && !m_confirmation) {
        auto *box = new AlertSheet(
            {QStringLiteral("Sync this computer’s library?"),
             QStringLiteral("Your notes, spaces, groups, archives, Trash and images will be uploaded to your account and "
                            "combined with its cloud library. Your local copy stays on this computer. Appearance and "
                            "keyboard settings stay local."),
             {{QStringLiteral("Cancel"), AlertButton::Role::cancel, QStringLiteral("cancelButton")},
              {QStringLiteral("Enable sync"), AlertButton::Role::normal, QStringLiteral("enableSyncButton")}},
             1},
            this);
        box->setObjectName(QStringLiteral("enableSyncConfirmation"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Index 1 is Enable sync, the second entry in the button list above; Cancel is 0. Any
        // other way of closing the box leaves sync as it was. The controller is checked again
        // because it may have gone while the box was open.
        connect(box, &QDialog::finished, this, [this, box] {
            if (box->clickedIndex() == 1 && m_cloud)
                [](QPointer<CloudSyncController> cloud) -> QCoro::Task<> {
                    if (cloud)
                        co_await cloud->enableSync();
                }(m_cloud);
        });
        m_confirmation = box;
        // Opening the box does not wait for the answer, so the rebuild below runs while the
        // question is still on screen. Nothing is enabled yet at that point, and the switch shows
        // the controller's real state meanwhile.
        box->open();
    }
    rebuild();  // a refused flip shows the controller's state again
}

void CloudSettingsView::rebuild()
{
    if (!m_cloud)
        return;
    CloudSyncController &cloud = *m_cloud;
    // Unlike the profile card, this page compares nothing and replaces the body on every call. The
    // member pointers to the body and the switch are set anew each time, and whatever must survive
    // a rebuild, such as m_showPassedOver, has to live in the view itself.
    retireWidget(m_body);
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    const bool on = CloudPageRules::syncOn(cloud);

    auto *syncSection = new SettingsSection(QStringLiteral("Cloud sync"), m_body);
    m_switch = new ToggleSwitch(QStringLiteral("Sync this computer"));
    m_switch->setObjectName(QStringLiteral("syncSwitch"));
    m_switch->setAccessibleDescription(
        QStringLiteral("Turn off to keep new changes on this computer. Existing cloud copies are kept."));
    // The state is set before the signal is connected, so drawing the switch does not count as a
    // flip. In the other order each rebuild with sync on would call flip, which rebuilds again.
    m_switch->setChecked(on);
    // A switch that is on can always be turned off; one that is off can be used only when the
    // controller allows enabling.
    m_switch->setEnabled(on || cloud.canEnableSync());
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool checked) {
        // Redrawing happens after the click has finished with the switch.
        QMetaObject::invokeMethod(this, [this, checked] { flip(checked); }, Qt::QueuedConnection);
    });
    syncSection->addRow(new SettingsRow(QStringLiteral("Sync this computer"),
                                        QStringLiteral("Keep notes and photos up to date across your devices."), m_switch,
                                        syncSection));
    column->addWidget(syncSection);

    auto *status = new SettingsFormSection(QStringLiteral("Sync status"), m_body);
    auto *statusLine = new SettingsStatus(cloud.status(), on ? QStringLiteral("icloud") : QStringLiteral("internaldrive"),
                                          FeedbackTone::information);
    statusLine->setObjectName(QStringLiteral("syncStatus"));
    status->addWidget(statusLine);
    status->addWidget(secondary(on ? QStringLiteral("Your notes save on this computer first, then sync with your account.")
                                   : QStringLiteral("Cloud sync is off. New changes stay on this computer. Existing cloud "
                                                    "copies are kept."),
                                false));
    column->addWidget(status);

    // Exactly one of three sections appears, tested from the most basic lack onward: no account
    // services, not signed in, signed in. Signing in is therefore not offered where there are no
    // services for it.
    if (!cloud.hasAccountServices()) {
        auto *section = new SettingsFormSection(QStringLiteral("Cloud unavailable"), m_body);
        section->setObjectName(QStringLiteral("cloudUnavailable"));
        section->addWidget(secondary(
            QStringLiteral("Cloud services aren’t available in this build. Your local library is still available."), false));
        column->addWidget(section);
    } else if (!cloud.isSignedIn()) {
        auto *section = new SettingsFormSection(QStringLiteral("Your cloud account"), m_body);
        section->addWidget(secondary(QStringLiteral("Sign in first, then choose whether to sync this library."), false));
        auto *signIn = new SettingsActionButton(QStringLiteral("Sign in"), SettingsActionButton::Kind::primary);
        signIn->setObjectName(QStringLiteral("cloudSignIn"));
        signIn->setEnabled(!cloud.isBusy());
        // The callback given by AccountView switches the account page to the profile, which
        // retires this whole view, so it is the last thing the handler does.
        connect(signIn, &QPushButton::clicked, this, [this] { m_openProfile(); });
        section->addWidget(signIn);
        column->addWidget(section);
    } else {
        auto *section = new SettingsFormSection(QStringLiteral("Your account"), m_body);
        // A library linked to a different account gets a warning and a way to the profile instead
        // of a sync button. With the right account but sync off, neither appears, since the switch
        // above is the way to start.
        if (cloud.accountMatchesLibrary()) {
            if (cloud.syncEnabled()) {
                auto *now = new SettingsActionButton(QStringLiteral("Sync now"), SettingsActionButton::Kind::secondary);
                now->setObjectName(QStringLiteral("syncNow"));
                now->setWorking(cloud.isSyncing());
                // Sync cannot be started by hand while one is running or an account request is
                // pending. Only a running sync makes the button show itself as working.
                now->setEnabled(!cloud.isSyncing() && !cloud.isBusy());
                connect(now, &QPushButton::clicked, this, [this] {
                    // The controller is passed as a parameter, not captured, so the coroutine
                    // keeps its own guarded pointer after the click handler has returned.
                    [](QPointer<CloudSyncController> c) -> QCoro::Task<> {
                        if (c)
                            co_await c->syncNow();
                    }(m_cloud);
                });
                section->addWidget(now);
            }
        } else {
            section->addWidget(new InlineNotice({QStringLiteral("This library is linked to another account. Sign in to "
                                                                "that account to resume sync."),
                                                 FeedbackTone::warning}));
            auto *profile = new SettingsActionButton(QStringLiteral("Go to Profile"), SettingsActionButton::Kind::secondary);
            profile->setObjectName(QStringLiteral("goToProfile"));
            connect(profile, &QPushButton::clicked, this, [this] { m_openProfile(); });
            section->addWidget(profile);
        }
        // The time is shown in the computer's local zone. This stands outside the account check,
        // so it also appears for a library linked to another account, and it is left out when no
        // sync time is known.
        if (const auto last = cloud.lastSyncedAt())
            section->addWidget(secondary(QStringLiteral("Last synced ")
                                             + SettingsFormat::dateWithShortTime(last->toDateTime().toLocalTime()),
                                         true));
        column->addWidget(section);
    }

    // The counts describe this library under this account, so they are hidden when signed out or
    // when the accounts differ. They do not depend on sync being on.
    if (cloud.isSignedIn() && cloud.accountMatchesLibrary()) {
        // Missing statistics are shown as unavailable instead of as zeros, which would wrongly say
        // that nothing is synced or waiting.
        if (const auto &statistics = cloud.statistics()) {
            auto *counts = new SettingsSection(QStringLiteral("Synced library"), m_body);
            counts->setObjectName(QStringLiteral("syncedLibrary"));
            counts->addRow(new SettingsStatisticRow(QStringLiteral("Notes synced"), statistics->syncedNotes, std::nullopt));
            counts->addRow(new SettingsStatisticRow(QStringLiteral("Notes waiting to sync"), statistics->pendingNotes,
                                                    CloudPageRules::pendingDetail(*statistics)));
            counts->addRow(new SettingsStatisticRow(QStringLiteral("Spaces synced"), statistics->syncedSpaces, std::nullopt));
            counts->addRow(new SettingsStatisticRow(QStringLiteral("Photos in cloud"), statistics->photosInCloud, std::nullopt));
            counts->addRow(new SettingsStatisticRow(QStringLiteral("Other changes waiting"), statistics->pendingOtherChanges,
                                                    QStringLiteral("Space, group, archive and Trash changes.")));
            column->addWidget(counts);
            column->addWidget(secondary(QStringLiteral("Counts include archived spaces and Trash. A note is counted as "
                                                       "synced when its latest saved version is confirmed in the cloud."),
                                        true));
        } else {
            auto *counts = new SettingsFormSection(QStringLiteral("Synced library"), m_body);
            counts->setObjectName(QStringLiteral("syncedLibraryUnavailable"));
            counts->addWidget(secondary(
                QStringLiteral("Sync counts are unavailable until this computer’s saved library can be read."), false));
            column->addWidget(counts);
        }
        auto *automatic = new SettingsFormSection(QStringLiteral("Automatic sync"), m_body);
        automatic->addWidget(secondary(CloudSyncController::automaticSyncDescription(), false));
        automatic->addWidget(secondary(QStringLiteral("With sync on, offline changes sync when your connection returns. "
                                                      "Incoming changes to an open note appear when you leave the editor."),
                                       true));
        column->addWidget(automatic);
    }
    // The section depends only on whether the rules return a text for the unreadable records, not
    // on the account state tested above. The lines on deletions and moves kept off are optional in
    // the same way, but appear only inside this section.
    if (const auto passedOver = CloudSyncRules::passedOverText(cloud.unreadableRecords())) {
        auto *section = new SettingsFormSection(QStringLiteral("Not synced"), m_body);
        section->setObjectName(QStringLiteral("passedOver"));
        auto *notice = new InlineNotice({*passedOver, FeedbackTone::warning});
        notice->setObjectName(QStringLiteral("passedOverNotice"));
        section->addWidget(notice);
        section->addWidget(secondary(QStringLiteral("They stay in the cloud as they are. Edits made here to such a "
                                                    "note are kept as a copy."),
                                     true));
        if (const auto kept = CloudSyncRules::deletionsKeptOffText(cloud.deletionsKeptOff())) {
            auto *line = secondary(*kept, true);
            line->setObjectName(QStringLiteral("passedOverDeletions"));
            section->addWidget(line);
        }
        if (const auto moves = CloudSyncRules::movesKeptOffText(cloud.movesKeptOff())) {
            auto *line = secondary(*moves, true);
            line->setObjectName(QStringLiteral("passedOverMoves"));
            section->addWidget(line);
        }
        auto *which = new SettingsActionButton(m_showPassedOver ? QStringLiteral("Hide List") : QStringLiteral("Show Which"),
                                               SettingsActionButton::Kind::secondary);
        which->setObjectName(QStringLiteral("showPassedOver"));
        // The choice is kept in the view, so the list stays open through rebuilds caused by the
        // controller. The rebuild is queued because it replaces this button, which is still
        // handling its click.
        connect(which, &QPushButton::clicked, this, [this] {
            m_showPassedOver = !m_showPassedOver;
            QMetaObject::invokeMethod(this, &CloudSettingsView::rebuild, Qt::QueuedConnection);
        });
        section->addWidget(which);
        if (m_showPassedOver) {
            // The details are put into one label, one record to a line, so the user can select and
            // copy several of them together.
            auto *list = secondary(cloud.passedOverDetails().join(QLatin1Char('\n')), true);
            list->setObjectName(QStringLiteral("passedOverList"));
            list->setTextInteractionFlags(Qt::TextSelectableByMouse);
            section->addWidget(list);
        }
        column->addWidget(section);
    }
    // Only messages of the sync scope are shown here; those of the profile scope belong to the
    // profile card, so a failed sign-in does not appear as a sync message.
    if (const auto feedback = cloud.feedback(CloudFeedbackScope::sync)) {
        auto *notice = new InlineNotice(*feedback, m_body);
        notice->setObjectName(QStringLiteral("syncFeedback"));
        column->addWidget(notice);
    }
    m_column->addWidget(m_body);
    m_body->show();  // at once, not on the next turn: the page never shows a gap
}

}  // namespace Inkbay
