/*
 * Filters start arguments for sign-in links and carries each accepted one through to the account
 * page. Links arriving before the end of launch queue in m_pending; m_ready then switches
 * receive() to opening them directly. Both routes meet in open(), which defers the work to a later
 * turn and finishes by posting the profile page and emitting handled().
 */
#include "Inkbay/App/SignInCallbacks.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"

#include <QPointer>
#include <utility>

namespace Inkbay {

SignInCallbacks::SignInCallbacks(AppDelegate &shell, CloudControllerFactory factory, QObject *parent)
    : QObject(parent), m_shell(shell),
      m_factory(factory ? std::move(factory) : CloudSyncController::applicationFactory())
{
}

void SignInCallbacks::install()
{
    connect(&m_shell, &AppDelegate::argumentsReceived, this, &SignInCallbacks::receive);
    // Connected before the isLaunched() check; should both lead to launchFinished(), its m_ready
    // guard makes the second call a no-op.
    connect(&m_shell, &AppDelegate::launchCompleted, this, &SignInCallbacks::launchFinished);
    if (m_shell.isLaunched())
        launchFinished();
}

bool SignInCallbacks::accepts(const QString &text)
{
    // The same test cloud sync applies before it exchanges the link, so the two never disagree.
    return CloudSyncRules::signInCallback(text).has_value();
}

void SignInCallbacks::receive(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (!accepts(argument))
            continue;
        if (m_ready)
            open(argument);
        else
            m_pending.append(argument);
    }
}

void SignInCallbacks::launchFinished()
{
    if (m_ready)
        return;
    m_ready = true;
    const QStringList taken = std::exchange(m_pending, {});
    for (const QString &url : taken)
        open(url);
}

CloudSyncController *SignInCallbacks::controller()
{
    NoteStore *store = m_shell.store();
    if (!store)
        return nullptr;
    // A store given no factory at launch (cloud sync not started) gets one now; the new controller is
    // not started here.
    if (!store->hasCloudController() && !store->cloudSyncController())
        store->setCloudControllerFactory(m_factory);
    // Null when the store's controller is of another type; open() then skips the exchange and goes
    // straight to finish().
    return dynamic_cast<CloudSyncController *>(store->cloudSyncController());
}

void SignInCallbacks::open(const QString &url)
{
    // Guarded because this object may be destroyed before the scheduled turn runs or while the
    // coroutine is suspended.
    QPointer<SignInCallbacks> self(this);
    m_shell.scheduler()->nextTurn([self, url] {
        if (!self)
            return;
        QPointer<CloudSyncController> cloud = self->controller();
        auto finish = [self] {
            if (!self)
                return;
            self->m_shell.notifications().post(AppNotification::notesAccount, QVariant::fromValue(AccountPage::profile));
            emit self->handled();
        };
        if (!cloud) {
            finish();
            return;
        }
        // Everything is passed as parameters, which the coroutine frame copies; captures would die
        // with this temporary lambda at the first suspension.
        [](QPointer<CloudSyncController> cloud, QString url, std::function<void()> finish) -> QCoro::Task<> {
            if (cloud)
                co_await cloud->handleSignInURL(url);
            finish();
        }(cloud, url, finish);
    });
}

}  // namespace Inkbay
