/*
 * Checks how sign-in links travel from program arguments to cloud sync, first the filter alone,
 * then a whole shell. The fixture builds an unlaunched AppDelegate and installs SignInCallbacks
 * with a factory that counts the controllers it makes. Links received before launch stay pending;
 * launch empties the queue, and the virtual scheduler must then run before the account posts can
 * be counted. Later links enter through the shell's own receiveArguments and must reach the same
 * controller.
 */
#include "Inkbay/App/SignInCallbacks.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"

#include "ShellTestSupport.h"

#include <QDirIterator>

using namespace ShellTest;

namespace {

// Scheme, host and path must match exactly, capitals included; only a query or a fragment may
// follow the path.
TEST(SignInCallback, OnlyTheExactCallbackIsAccepted)
{
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {
        {"quillnest://auth/callback", true},
        {"quillnest://auth/callback?code=abc&type=magiclink", true},
        {"quillnest://auth/callback#access_token=abc", true},
        {"QUILLNEST://auth/callback?code=abc", false},  // the scheme in capitals
        {"Quillnest://auth/callback?code=abc", false},
        {"quillnest://AUTH/callback?code=abc", false},
        {"quillnest://auth/elsewhere?code=abc", false},  // another path
        {"quillnest://auth/callback/more?code=abc", false},
        {"quillnest://other/callback?code=abc", false},  // another host
        {"quillnest://auth@evil/callback", false},
        {"https://example.com/auth/callback?code=abc", false},  // a web link
        {"--background", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInCallbacks::accepts(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

// A shell whose cloud controllers are counted and have no account services.
struct SignInFixture {
    // Declared first, so it is destroyed last, after the counters and the callbacks.
    ShellFixture f;
    int controllersMade = 0;
    int accountPosts = 0;
    QList<AccountPage> pages;
    std::unique_ptr<SignInCallbacks> callbacks;

    // Builds the shell without ShellFixture::launch, which would launch it at once and leave no
    // moment to hand over links beforehand. The test calls app.launch() itself.
    AppDelegate &make(const QStringList &arguments = {QStringLiteral("--background")})
    {
        f.app = std::make_unique<AppDelegate>(f.environment(arguments));
        callbacks = std::make_unique<SignInCallbacks>(*f.app, [this](NoteStore &store) -> std::unique_ptr<LibrarySaveObserver> {
            ++controllersMade;
            // The nullopt leaves the controller without account services, so a link that reaches
            // it ends in a feedback message.
            return std::make_unique<CloudSyncController>(store, store.defaults(), std::nullopt);
        });
        callbacks->install();
        f.center.observe(AppNotification::notesAccount, f.app.get(), [this](const QVariant &object) {
            ++accountPosts;
            pages.append(AppNotification::accountPage(object));
        });
        return *f.app;
    }
    ~SignInFixture()
    {
        // The callbacks were built on *f.app, so they go first. The shell follows while the
        // counters and pages that the lambdas write to still exist.
        callbacks.reset();
        f.app.reset();
    }
    // Null when the store's controller is of another type; the test dereferences it only after
    // controllersMade was checked.
    CloudSyncController *controller() { return dynamic_cast<CloudSyncController *>(f.app->store()->cloudSyncController()); }
};

TEST(SignInCallback, LinksOfTheFirstStartWaitForLaunchAndAreHandledInOrderByOneController)
{
    SignInFixture s;
    AppDelegate &app = s.make();
    const QString first = QStringLiteral("quillnest://auth/callback?code=first-secret");
    const QString second = QStringLiteral("quillnest://auth/callback?code=second-secret");
    // Three go in and two stay pending: the web link is dropped on receipt.
    s.callbacks->receive({first, QStringLiteral("https://example.com/"), second});
    EXPECT_EQ(s.callbacks->pendingCount(), 2);
    // Running the scheduler here shows that the links are held back, not merely queued as delayed
    // work.
    s.f.scheduler->runPending();
    EXPECT_EQ(s.accountPosts, 0) << "nothing before launch";

    int handled = 0;
    // Connected before launch, so links handled during launch are counted too.
    QObject::connect(s.callbacks.get(), &SignInCallbacks::handled, [&] { ++handled; });
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(s.callbacks->isReady());
    EXPECT_EQ(s.callbacks->pendingCount(), 0);
    s.f.scheduler->runPending();
    s.f.scheduler->runPending();
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(s.controllersMade, 1);
    EXPECT_EQ(s.accountPosts, 2);
    EXPECT_EQ(s.pages, (QList<AccountPage>{AccountPage::profile, AccountPage::profile}));
    // The links reached cloud sync, which could not verify them without a backend.
    const auto feedback = s.controller()->feedback(CloudFeedbackScope::profile);
    ASSERT_TRUE(feedback.has_value());
    EXPECT_EQ(feedback->message, QStringLiteral("This sign-in link could not be verified. Request a new link on this computer."));
    EXPECT_FALSE(s.controller()->isSyncing());

    // A link from a later start goes straight through, to the same controller; anything else is dropped.
    app.receiveArguments({QStringLiteral("quillnest://auth/other?code=x"), QStringLiteral("QUILLNEST://auth/callback?code=x")});
    s.f.scheduler->runPending();
    // Still 2: the first link has another path, the second its scheme in capitals.
    EXPECT_EQ(s.accountPosts, 2);
    app.receiveArguments({QStringLiteral("quillnest://auth/callback?code=third-secret")});
    s.f.scheduler->runPending();
    EXPECT_EQ(s.accountPosts, 3);
    EXPECT_EQ(s.controllersMade, 1);

    // The one-time codes are nowhere in what the program wrote down.
    app.saveNow();
    // Closes the diagnostics before the folder is read, so their final records are searched too.
    s.f.diagnostics.finishCleanly(s.f.now);
    QDirIterator files(s.f.dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // All three codes end in "secret", so one search covers first-secret, second-secret and
        // third-secret.
        EXPECT_FALSE(file.readAll().contains("secret")) << file.fileName().toStdString();
    }
}

}  // namespace
