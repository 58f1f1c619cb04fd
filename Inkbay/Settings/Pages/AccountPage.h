#pragma once

#include "Inkbay/Platform/Timestamp.h"
#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace Inkbay {

class CloudSyncController;

// The store's cloud controller, made on first need (and then shared by every reader); never started here.
CloudSyncController *accountController(NoteStore &store);

// Which state the profile card shows.
enum class ProfileState { signedIn, unavailable, linkSent, signInForm };
ProfileState profileState(const CloudSyncController &cloud);
// The first link-sent button's title for `remaining` whole seconds.
QString resendTitle(int remaining);

// Sign in with an e-mailed link, see the account, sign out.
class AccountProfileView : public QWidget {
    Q_OBJECT
public:
    AccountProfileView(CloudSyncController &cloud, std::function<Timestamp()> now, QWidget *parent);
    ProfileState shownState() const { return m_shown.value_or(ProfileState::signInForm); }
    QLineEdit *emailField() const { return m_email; }
    void refresh();  // the timeline's tick: redraw for the current moment

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void signIn();

    QPointer<CloudSyncController> m_cloud;
    std::function<Timestamp()> m_now;
    QString m_typed;  // the address typed so far; lives as long as this sub-page
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    QLineEdit *m_email = nullptr;
    std::optional<ProfileState> m_shown;
    QTimer m_timeline;
};

// The account page: the section switcher, the progress row and the selected sub-page.
class AccountView : public QWidget {
    Q_OBJECT
public:
    AccountView(SettingsWindowModel &model, std::function<Timestamp()> now, QWidget *parent);
    QWidget *subPage() const { return m_subPage; }

private:
    void showSubPage();
    SettingsWindowModel &m_model;
    QPointer<CloudSyncController> m_cloud;
    std::function<Timestamp()> m_now;
    QWidget *m_progress;
    QVBoxLayout *m_column;
    QWidget *m_subPage = nullptr;
};

}  // namespace Inkbay
