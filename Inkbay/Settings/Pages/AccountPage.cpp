/*
 * Shows the account section of the settings: a switcher, a progress row and one sub-page, either
 * the profile card or the cloud settings. Clicking a segment only changes the page in the model;
 * the model's signal then moves the checked segment and swaps the sub-page, so a change from
 * elsewhere takes the same path. The profile card derives its state from the cloud controller and
 * redraws on the controller's signal and on a one-second timer while visible. It compares a
 * signature of its contents first, so an unchanged card keeps its widgets. Sign-in, resend and
 * sign-out run as detached coroutines whose results return through the controller's state.
 */
#include "Inkbay/Settings/Pages/AccountPage.h"

#include "Inkbay/Settings/Pages/CloudPage.h"

#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/SegmentedControl.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Inkbay {

// Returns null when the store's controller is absent or is of another type, so callers must check
// the result. AccountView then shows its switcher without a sub-page.
CloudSyncController *accountController(NoteStore &store)
{
    return dynamic_cast<CloudSyncController *>(store.cloudSyncController());
}

// The order of the tests decides which card wins. A signed-in account is shown as such even
// without account services, and a sent link hides the form until the controller drops it.
ProfileState profileState(const CloudSyncController &cloud)
{
    if (cloud.isSignedIn())
        return ProfileState::signedIn;
    if (!cloud.hasAccountServices())
        return ProfileState::unavailable;
    if (cloud.codeSent())
        return ProfileState::linkSent;
    return ProfileState::signInForm;
}

// Anything below 1 counts as finished: 0 gives "Resend sign-in email", while 42 gives "Resend in
// 42s". The button in rebuild is enabled at the same boundary, so title and button agree.
QString resendTitle(int remaining)
{
    return remaining < 1 ? QStringLiteral("Resend sign-in email")
                         : QStringLiteral("Resend in ") + QString::number(remaining) + QStringLiteral("s");
}

namespace {
QLabel *bodyText(const QString &text, QWidget *parent, bool selectable = false)
{
    auto *label = new TonedLabel(text, TonedLabel::Tone::secondary, parent);
    label->setFont(AppDesign::TypeStyle::body());
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
}  // namespace

// The timer is set up here but not started; showEvent does that. The first rebuild gives the card
// its contents before it is ever shown.
AccountProfileView::AccountProfileView(CloudSyncController &cloud, std::function<Timestamp()> now, QWidget *parent)
    : QWidget(parent), m_cloud(&cloud), m_now(std::move(now))
{
    setObjectName(QStringLiteral("accountProfile"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_timeline.setInterval(1000);
    connect(&m_timeline, &QTimer::timeout, this, &AccountProfileView::refresh);
    connect(&cloud, &CloudSyncController::stateChanged, this, &AccountProfileView::refresh);
    rebuild();
}

void AccountProfileView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The countdown needs ticks only while someone can see it. The refresh right after brings the
    // card up to the current moment instead of waiting a second for the first tick.
    m_timeline.start();
    refresh();
}

void AccountProfileView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timeline.stop();
}

void AccountProfileView::refresh()
{
    // The field keeps focus and its caret: the card is rebuilt only when its state or its texts change.
    rebuild();
}

void AccountProfileView::signIn()
{
    // Pressing Return in the field arrives here too, without passing through the send button, so
    // the button's enabled state is no protection and the condition is checked again with the
    // current time.
    if (!m_cloud || !m_cloud->canRequestSignInLink(m_typed, m_now()))
        return;
    // The controller trims, lower-cases and checks the address; the task runs on its own.
    [](QPointer<CloudSyncController> cloud, QString typed) -> QCoro::Task<> {
        if (cloud)
            co_await cloud->sendCode(typed);
    }(m_cloud, m_typed);
}

// Redraws the card from the controller's state in three steps: build the signature and stop if
// nothing changed, replace the old body with one for the current state, then give the focus back
// if the field had it.
void AccountProfileView::rebuild()
{
    if (!m_cloud)
        return;
    CloudSyncController &cloud = *m_cloud;
    const ProfileState state = profileState(cloud);
    // One reading of the clock serves the whole pass, so the signature, the countdown title and
    // the enabled states cannot disagree about the remaining time.
    const Timestamp now = m_now();
    // One signature of everything the card shows; equal signatures keep the widgets (and the focus).
    const QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                  .arg(int(state))
                                  .arg(cloud.isBusy())
                                  .arg(cloud.email().value_or(QString()), cloud.pendingEmail().value_or(QString()))
                                  .arg(cloud.resendSecondsRemaining(now))
                                  .arg(cloud.feedback(CloudFeedbackScope::profile) ? cloud.feedback(CloudFeedbackScope::profile)->message
                                                                                  : QString())
                                  .arg(cloud.canRequestSignInLink(m_typed, now));
    // The typed address is not part of the signature, only whether it allows a request, so most
    // keystrokes leave the field alone. An idle empty form gives "3|0|||0||0"; once the address
    // may be sent the last part becomes 1, and the next refresh builds a new card. While a resend
    // countdown runs, its seconds change the signature on each tick. The check for a body lets the
    // first build through.
    if (m_body && property("signature").toString() == signature)
        return;
    setProperty("signature", signature);
    // The focus must be read before the old card is retired, and the field pointer cleared after
    // it, because only the form state creates a new field. Left set, the pointer would lead later
    // calls to a widget of the old card.
    const bool hadFocus = m_email && m_email->hasFocus();
    retireWidget(m_body);
    m_email = nullptr;
    m_shown = state;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto *section = new SettingsFormSection(QStringLiteral("Profile"), m_body);
    const auto add = [section](QWidget *w) { section->addWidget(w); };

    switch (state) {
    case ProfileState::signedIn: {
        add(new SettingsStatus(QStringLiteral("Signed in"), QStringLiteral("person.crop.circle.badge.checkmark"),
                               FeedbackTone::success));
        auto *address = new QLabel(cloud.email().value_or(QStringLiteral("Your account")));
        address->setObjectName(QStringLiteral("accountEmail"));
        address->setFont(AppDesign::TypeStyle::label());
        address->setWordWrap(true);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        add(address);
        add(bodyText(QStringLiteral("This account keeps your library in sync across your computers when cloud sync is on."),
                     section));
        add(new SettingsDivider());
        add(bodyText(QStringLiteral("Signing out keeps every note on this computer; sync simply stops."), section));
        auto *signOut = new SettingsActionButton(QStringLiteral("Sign out"), SettingsActionButton::Kind::secondary);
        signOut->setObjectName(QStringLiteral("signOutButton"));
        signOut->setWorking(cloud.isBusy());
        // The coroutine is a lambda without captures that takes the controller as a parameter.
        // Parameters are copied into the coroutine and live as long as it does, whereas captures
        // would vanish with the lambda object while the coroutine is still suspended.
        connect(signOut, &QPushButton::clicked, this, [this] {
            [](QPointer<CloudSyncController> c) -> QCoro::Task<> {
                if (c)
                    co_await c->signOut();
            }(m_cloud);
        });
        add(signOut);
        break;
    }
    case ProfileState::unavailable:
        add(new SettingsStatus(QStringLiteral("Account unavailable"), QStringLiteral("person.crop.circle"),
                               FeedbackTone::information));
        add(bodyText(QStringLiteral("Account services aren’t available in this build. Your local library is still available."),
                     section));
        break;
    case ProfileState::linkSent: {
        add(new SettingsStatus(QStringLiteral("Check your email"), QStringLiteral("envelope"), FeedbackTone::information));
        // The controller's pending address comes first, since m_typed starts empty with each new
        // view while the controller may still be waiting on an earlier link.
        const QString address = cloud.pendingEmail().value_or(m_typed);
        auto *sent = bodyText(QStringLiteral("Open the sign-in link sent to ") + address + QStringLiteral(" on this computer."),
                              section, true);
        sent->setObjectName(QStringLiteral("linkSentText"));
        add(sent);
        auto *buttons = new QWidget();
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const int remaining = cloud.resendSecondsRemaining(now);
        auto *resend = new SettingsActionButton(resendTitle(remaining), SettingsActionButton::Kind::secondary);
        resend->setObjectName(QStringLiteral("resendButton"));
        resend->setWorking(cloud.isBusy());
        // Both conditions matter: the wait must be over and no other account request may be
        // running. The timer's redraw at 0 seconds is what enables the button without any user
        // action.
        resend->setEnabled(remaining <= 0 && !cloud.isBusy());
        // The link goes again to the pending address, with the typed one as a stand-by. Both the
        // controller and the text are passed as parameters, for the reason given at the sign-out
        // button.
        connect(resend, &QPushButton::clicked, this, [this] {
            [](QPointer<CloudSyncController> c, QString typed) -> QCoro::Task<> {
                if (c)
                    co_await c->sendCode(c->pendingEmail().value_or(typed));
            }(m_cloud, m_typed);
        });
        row->addWidget(resend);
        auto *different = new SettingsActionButton(QStringLiteral("Use a different email"), SettingsActionButton::Kind::secondary);
        different->setObjectName(QStringLiteral("differentEmailButton"));
        different->setEnabled(!cloud.isBusy());
        // The pending address is saved into m_typed before the reset, so the form comes back
        // filled in with it and the user can correct a typing mistake instead of starting over.
        connect(different, &QPushButton::clicked, this, [this] {
            if (m_cloud && m_cloud->pendingEmail())
                m_typed = *m_cloud->pendingEmail();
            if (m_cloud)
                m_cloud->resetSignInEmail();
        });
        row->addWidget(different);
        row->addStretch(1);
        add(buttons);
        break;
    }
    case ProfileState::signInForm: {
        auto *title = new QLabel(QStringLiteral("Sign in to Quillnest"));
        title->setFont(AppDesign::TypeStyle::status());
        add(title);
        add(bodyText(QStringLiteral("New here? Your sign-in link creates an account too."), section));
        // The field starts from m_typed, which is how the text survives a rebuild that replaces
        // the widget.
        m_email = new QLineEdit(m_typed);
        m_email->setObjectName(QStringLiteral("accountEmailField"));
        m_email->setPlaceholderText(QStringLiteral("Email address"));
        m_email->setAccessibleName(QStringLiteral("Account email address"));
        m_email->setEnabled(!cloud.isBusy());
        add(m_email);
        auto *send = new SettingsActionButton(QStringLiteral("Email me a sign-in link"), SettingsActionButton::Kind::primary);
        send->setObjectName(QStringLiteral("sendLinkButton"));
        send->setWorking(cloud.isBusy());
        send->setEnabled(!cloud.isBusy() && cloud.canRequestSignInLink(m_typed, now));
        connect(send, &QPushButton::clicked, this, &AccountProfileView::signIn);
        connect(m_email, &QLineEdit::returnPressed, this, &AccountProfileView::signIn);
        // Qt sends textEdited only for the user's own edits, not for text set by code. The button
        // is updated here directly, so it reacts to each keystroke without a rebuild. The captured
        // button belongs to the same card as the field, so the two are replaced together.
        connect(m_email, &QLineEdit::textEdited, this, [this, send](const QString &text) {
            m_typed = text;
            if (m_cloud)
                send->setEnabled(!m_cloud->isBusy() && m_cloud->canRequestSignInLink(m_typed, m_now()));
        });
        add(send);
        break;
    }
    }
    column->addWidget(section);
    // The reassurance concerns signing in, so every state but the signed-in one shows it,
    // including the one without account services.
    if (state != ProfileState::signedIn) {
        auto *info = new InlineNotice({QStringLiteral("Signing in leaves this computer’s library as it is. Cloud sync starts "
                                                      "only when you turn it on."),
                                       FeedbackTone::information},
                                      m_body);
        info->setObjectName(QStringLiteral("signInInformation"));
        column->addWidget(info);
    }
    if (const auto feedback = cloud.feedback(CloudFeedbackScope::profile)) {
        auto *notice = new InlineNotice(*feedback, m_body);
        notice->setObjectName(QStringLiteral("profileFeedback"));
        column->addWidget(notice);
    }
    m_column->addWidget(m_body);
    m_body->show();
    // A card without a field, such as the one shown after the link is sent, leaves the focus
    // alone.
    if (hadFocus && m_email)
        m_email->setFocus();
}

AccountView::AccountView(SettingsWindowModel &model, std::function<Timestamp()> now, QWidget *parent)
    : QWidget(parent), m_model(model), m_now(std::move(now))
{
    setObjectName(QStringLiteral("accountView"));
    m_cloud = accountController(*model.store());
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(24);

    auto *switcher = new SegmentedControl(this);
    switcher->setObjectName(QStringLiteral("accountSwitcher"));
    switcher->setMaximumWidth(360);
    switcher->setAccessibleName(QStringLiteral("Account section"));
    QButtonGroup *group = switcher->group();
    // The object name carries the page's raw value, and the handler for accountPageChanged finds
    // the segment to check by that same name. Changing the prefix in one place only would leave no
    // segment checked.
    for (AccountPage page : AccountPages::all()) {
        SegmentButton *segment = switcher->addSegment(AccountPages::title(page));
        segment->setObjectName(QStringLiteral("segment-") + AccountPages::rawValue(page));
        segment->setChecked(page == model.state().accountPage);
        connect(segment, &QPushButton::clicked, &m_model, [this, page] { m_model.setAccountPage(page); });
    }
    m_column->addWidget(switcher);
    m_progress = new SettingsProgress(QStringLiteral("Updating your account…"), this);
    m_progress->setObjectName(QStringLiteral("accountProgress"));
    m_column->addWidget(m_progress);
    // This also covers changes not made by a click, such as the cloud page sending the user to the
    // profile. Setting the checked state does not emit clicked, so it does not call the model
    // back.
    connect(&m_model, &SettingsWindowModel::accountPageChanged, this, [this, group] {
        for (QAbstractButton *b : group->buttons())
            b->setChecked(b->objectName() == QStringLiteral("segment-") + AccountPages::rawValue(m_model.state().accountPage));
        showSubPage();
    });
    // The signal reports later changes only, so the row's first visibility is set separately
    // below. Without a controller it stays hidden.
    if (m_cloud)
        connect(m_cloud, &CloudSyncController::stateChanged, this,
                [this] { m_progress->setVisible(m_cloud && m_cloud->isBusy()); });
    m_progress->setVisible(m_cloud && m_cloud->isBusy());
    showSubPage();
}

// Replaces the sub-page with a new one for the model's current page. Anything the old one held,
// such as a half-typed address, is not carried over.
void AccountView::showSubPage()
{
    retireWidget(m_subPage);
    m_subPage = nullptr;
    if (!m_cloud)
        return;
    if (m_model.state().accountPage == AccountPage::profile) {
        m_subPage = new AccountProfileView(*m_cloud, m_now, this);
    } else {
        // The cloud page knows nothing of the switcher; it gets this callback, which goes through
        // the model, so the segments follow as they do after a click.
        m_subPage = new CloudSettingsView(*m_cloud, [this] { m_model.setAccountPage(AccountPage::profile); }, this);
    }
    m_column->addWidget(m_subPage);
    m_subPage->show();
}

}  // namespace Inkbay
