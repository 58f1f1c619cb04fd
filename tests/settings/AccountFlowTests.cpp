// The account and cloud pages over a controller whose backend is a fake held in the test's hands, with a
// fixed clock: which profile card shows, the resend countdown, and when the sync switch may be turned on.
#include "Inkbay/Cloud/Backend/CloudService.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Settings/Pages/AccountPage.h"
#include "Inkbay/Settings/Pages/CloudPage.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"

#include "tests/library/StoreTestSupport.h"

#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include "Inkbay/Design/AlertSheet.h"
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Holds a backend call until the test lets it go.
class Gate : public QObject {
    Q_OBJECT
public:
    // The signal is not remembered: it wakes only calls already waiting, and a later call waits
    // anew. A test therefore has to let the call reach the gate, by processing events, before it
    // opens it.
    void open() { emit opened(); }
signals:
    void opened();
};

// A backend in memory: sign-in succeeds for any link; the chosen calls wait at the gate.
class FakeCloudService final : public CloudService {
public:
    Gate gate;
    bool holdSignOut = false;
    bool holdReads = false;
    // The id given by the next sign-in. It stays the same until a test changes it, so signing in
    // again gives the same account.
    QUuid nextUser = QUuid::createUuid();
    // Empty means signed out. Only signing in and out change it.
    std::optional<BackendUser> user;
    int codesSent = 0;

    QCoro::Task<> sendCode(QString) override
    {
        ++codesSent;
        co_return;
    }
    QCoro::Task<BackendSession> exchangeSignInURL(QUrl) override
    {
        // The address is fixed whatever was typed or whatever the link says, so text that shows it
        // must have come from the session.
        user = BackendUser{nextUser, QStringLiteral("ada@example.com")};
        co_return session();
    }
    QCoro::Task<BackendSession> currentSession() override
    {
        if (!user)
            throw std::runtime_error("no session");
        co_return session();
    }
    std::optional<BackendUser> currentUser() const override { return user; }
    QCoro::Task<> signOut() override
    {
        // The user is cleared only after the wait, so the account is still signed in while the
        // call is held.
        if (holdSignOut)
            co_await qCoro(&gate, &Gate::opened);
        user.reset();
    }
    QCoro::Task<CloudRead> readRecords(qint64, SyncCancellation) override
    {
        // The flag is read once, when the call starts, so clearing it does not release a call
        // already waiting.
        if (holdReads)
            co_await qCoro(&gate, &Gate::opened);
        // A released read still ends in an error, so the tests see the controller leave its
        // syncing state by way of a failed pass.
        throw std::runtime_error("offline");
    }
    QCoro::Task<QList<CloudRecord>> writeRecords(QList<CloudWrite>, SyncCancellation) override
    {
        throw std::runtime_error("offline");
        // Never reached, but the co_return makes this function a coroutine. Without it the error
        // would be thrown at the call itself and not when the task is awaited.
        co_return {};
    }
    QCoro::Task<> upload(QString, QByteArray, SyncCancellation) override
    {
        throw std::runtime_error("offline");
        co_return;
    }
    QCoro::Task<QByteArray> download(QString, SyncCancellation) override
    {
        throw std::runtime_error("offline");
        co_return {};
    }

private:
    // Needs a user: exchangeSignInURL() sets one first, and currentSession() throws when there is
    // none.
    BackendSession session() const { return BackendSession{QStringLiteral("access"), QStringLiteral("refresh"), 4102444800, *user}; }
};

const Timestamp T{800000000};

// A library with its controller over the fake, the request clock fixed at `now`.
struct CloudFixture {
    // Each member is built from those above it and destroyed before them, so the controller goes
    // before the store, settings and service it works with.
    StoreFixture f;
    std::unique_ptr<NoteStore> store = f.open(f.library({f.space("Work")}));
    std::shared_ptr<FakeCloudService> service = std::make_shared<FakeCloudService>();
    Timestamp now = T;
    std::unique_ptr<CloudSyncController> cloud;

    // Without services the controller gets neither a configuration nor a backend, which is the
    // unavailable state.
    explicit CloudFixture(bool withServices = true)
    {
        const auto configuration = withServices ? std::optional<CloudConfiguration>(CloudConfiguration{
                                                      QUrl(QStringLiteral("https://example.invalid")), QStringLiteral("sb_publishable_test")})
                                                : std::nullopt;
        // The clock reads the field at each call, so a change to it takes effect at once. It holds
        // a pointer to this fixture, which therefore must stay in place.
        cloud = std::make_unique<CloudSyncController>(*store, *f.defaults, configuration, withServices ? service : nullptr,
                                                      [this] { return now; });
    }
    void signIn()
    {
        // Any link would do, as the fake ignores it; which account comes back is decided by its
        // nextUser.
        cloud->handleSignInURL(QStringLiteral("quillnest://auth/callback?code=ok"));
        QCoreApplication::processEvents();
    }
};

TEST(AccountFlow, ProfileStatesInTheirOrder)
{
    CloudFixture none(false);
    EXPECT_EQ(profileState(*none.cloud), ProfileState::unavailable);

    CloudFixture c;
    AccountProfileView view(*c.cloud, [&] { return c.now; }, nullptr);
    view.show();
    EXPECT_EQ(profileState(*c.cloud), ProfileState::signInForm);
    // profileState() is worked out from the controller and shownState() is what the view displays.
    // Checking both catches a view that has not followed the controller.
    EXPECT_EQ(view.shownState(), ProfileState::signInForm);

    // Return in an empty field sends nothing.
    ASSERT_NE(view.emailField(), nullptr);
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.service->codesSent, 0);

    QTest::keyClicks(view.emailField(), QStringLiteral("Ada@Example.com"));
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.service->codesSent, 1);
    EXPECT_EQ(profileState(*c.cloud), ProfileState::linkSent);
    EXPECT_EQ(view.shownState(), ProfileState::linkSent);

    c.signIn();
    EXPECT_EQ(profileState(*c.cloud), ProfileState::signedIn);
    EXPECT_EQ(view.shownState(), ProfileState::signedIn);
    auto *email = view.findChild<QLabel *>(QStringLiteral("accountEmail"));
    ASSERT_NE(email, nullptr);
    // Typed with capitals above and shown here in lower case, because the session's address is
    // displayed and not the text of the field.
    EXPECT_EQ(email->text(), "ada@example.com");
}

TEST(AccountFlow, TheResendCountdownFollowsTheClock)
{
    CloudFixture c;
    // A clock for the view alone. The controller's stays at T, so the moment of sending is fixed
    // while the view moves on.
    Timestamp viewNow = T;
    AccountProfileView view(*c.cloud, [&] { return viewNow; }, nullptr);
    view.show();
    c.cloud->sendCode(QStringLiteral("ada@example.com"));
    QCoreApplication::processEvents();
    // Remaining seconds are rounded up: after 59.2 s, 0.8 s is left and the button says 1s. At
    // exactly 60 s nothing is left, so the title changes and the button is enabled.
    const struct {
        double after;
        const char *title;
        bool enabled;
    } steps[] = {
        {0, "Resend in 60s", false},
        {59.2, "Resend in 1s", false},
        {60, "Resend sign-in email", true},
    };
    for (const auto &s : steps) {
        viewNow = T.addingSeconds(s.after);
        // Moving the variable tells the view nothing, so it has to be asked to redraw.
        view.refresh();
        // Looked up again in each round, so the test does not depend on the button surviving a
        // refresh.
        auto *resend = view.findChild<QPushButton *>(QStringLiteral("resendButton"));
        ASSERT_NE(resend, nullptr);
        EXPECT_EQ(resend->text(), QString::fromUtf8(s.title)) << s.after;
        EXPECT_EQ(resend->isEnabled(), s.enabled) << s.after;
    }
}

// The stages build on one another in a single fixture: each leaves the controller in the state the
// next one starts from, so they cannot be reordered.
TEST(AccountFlow, TheSyncSwitchIsGatedAndCancelLeavesSyncOff)
{
    CloudFixture c;
    // Signed out.
    EXPECT_FALSE(CloudPageRules::mayRequestEnable(*c.cloud));
    c.signIn();
    ASSERT_TRUE(c.cloud->isSignedIn());
    EXPECT_TRUE(CloudPageRules::mayRequestEnable(*c.cloud));

    // The switch asks first; Cancel leaves sync off and the switch drawn off again.
    CloudSettingsView page(*c.cloud, [] {}, nullptr);
    page.show();
    ASSERT_NE(page.syncSwitch(), nullptr);
    page.syncSwitch()->click();
    QCoreApplication::processEvents();
    AlertSheet *confirmation = page.confirmation();
    ASSERT_NE(confirmation, nullptr);
    confirmation->findChild<QPushButton *>("cancelButton")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.cloud->syncEnabled());
    EXPECT_FALSE(page.syncSwitch()->isChecked());

    // Enabling, and syncing: the pass waits at the gate.
    c.service->holdReads = true;
    // Called on the controller directly, so no confirmation is asked. The hold has to be set
    // before this, since a read checks it only at its start.
    c.cloud->enableSync();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.cloud->isEnablingSync());
    EXPECT_FALSE(CloudPageRules::mayRequestEnable(*c.cloud));
    c.service->gate.open();
    // Turns the event loop until the condition holds, as a resumed call may need more than one
    // round to finish.
    QTRY_VERIFY(!c.cloud->isEnablingSync());
    // Sync stays enabled although the first read failed.
    EXPECT_TRUE(c.cloud->syncEnabled());
    // The hold is still set, so this pass starts a new read that waits at the gate again.
    c.cloud->syncNow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.cloud->isSyncing());
    EXPECT_FALSE(CloudPageRules::mayRequestEnable(*c.cloud));
    c.service->gate.open();
    QTRY_VERIFY(!c.cloud->isSyncing());

    // Busy: signing out waits at the gate.
    c.cloud->pauseSync();
    // With reads no longer held, signing out is the only call that can wait at the gate.
    c.service->holdReads = false;
    c.service->holdSignOut = true;
    c.cloud->signOut();
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.cloud->isBusy());
    EXPECT_FALSE(CloudPageRules::mayRequestEnable(*c.cloud));
    c.service->gate.open();
    QTRY_VERIFY(!c.cloud->isBusy());
    EXPECT_FALSE(c.cloud->isSignedIn());

    // Another account than the one this library syncs with.
    c.service->nextUser = QUuid::createUuid();
    c.signIn();
    ASSERT_TRUE(c.cloud->isSignedIn());
    // The library is still tied to the first account after the pause and the sign-out, so being
    // signed in is not enough to turn sync on.
    EXPECT_FALSE(c.cloud->accountMatchesLibrary());
    EXPECT_FALSE(CloudPageRules::mayRequestEnable(*c.cloud));
}

}  // namespace

#include "AccountFlowTests.moc"
