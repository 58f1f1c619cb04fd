/*
 * Checks the profile and cloud pages of the account settings, with and without a cloud
 * configuration. The window tests open a store through StoreFixture, hand it a factory for its
 * CloudSyncController and only then build the window, because it is the window coming up that gets
 * the controller made. They find widgets by object name, click them, let the event loop run, and
 * compare the window's model, the controller and the visible labels. The last test also puts a
 * checkpoint file on disk before the store opens, so that the page has unread cloud records to
 * report.
 */
#include "Inkbay/Cloud/CloudSyncStatistics.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Settings/Pages/AccountPage.h"
#include "Inkbay/Settings/Pages/CloudPage.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/common/WaitFor.h"
#include "tests/library/StoreTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {
// The settings window on the account's cloud page, over a store whose cloud controller names
// `configuration` (none: a build without account services).
std::unique_ptr<SettingsWindow> openCloudPage(StoreFixture &f, NoteStore &store, const std::optional<CloudConfiguration> &configuration)
{
    // The configuration is captured by value, as the caller's object may be gone when the factory
    // runs. The fixture is captured by reference, so `f` has to outlive the store.
    store.setCloudControllerFactory([&f, configuration](NoteStore &s) -> std::unique_ptr<LibrarySaveObserver> {
        return std::make_unique<CloudSyncController>(s, *f.defaults, configuration);
    });
    auto window = std::make_unique<SettingsWindow>(&store, QStringLiteral("account"), AccountPage::cloud,
                                                   makeSettingsPagesFactory(nullptr, f.dir.filePath("Diagnostics")));
    window->show();
    // show() leaves events queued. Running them here lets callers look up widgets as soon as they
    // get the window.
    QApplication::processEvents();
    return window;
}
}  // namespace

// The countdown holds down to 1 and gives way to the plain action at 0, so the edge to keep is
// between those two values.
TEST(AccountPageTest, ResendTitles)
{
    EXPECT_EQ(resendTitle(60), "Resend in 60s");
    EXPECT_EQ(resendTitle(1), "Resend in 1s");
    EXPECT_EQ(resendTitle(0), "Resend sign-in email");
}

TEST(AccountPageTest, OneControllerIsMadeAndABuildWithoutAccountServicesSaysSo)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("Work")}));
    store->setCloudControllerFactory([&](NoteStore &s) -> std::unique_ptr<LibrarySaveObserver> {
        return std::make_unique<CloudSyncController>(s, *f.defaults, std::nullopt);
    });
    // Setting the factory makes nothing yet. This is checked before the window exists, so that the
    // check after show() proves that the window caused the controller to be made.
    ASSERT_FALSE(store->hasCloudController());
    // Declared after the store, so it is destroyed first and its store pointer stays valid for its
    // whole life.
    SettingsWindow window(store.get(), QStringLiteral("account"), AccountPage::profile,
                          makeSettingsPagesFactory(nullptr, f.dir.filePath("Diagnostics")));
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(store->hasCloudController());
    // Kept only to compare addresses after the page switches at the end.
    CloudSyncController *cloud = accountController(*store);
    auto *profile = window.findChild<AccountProfileView *>("accountProfile");
    ASSERT_NE(profile, nullptr);
    // The factory passed std::nullopt as the configuration, which the profile view reports as a
    // state of its own instead of showing a form that could not work.
    EXPECT_EQ(profile->shownState(), ProfileState::unavailable);
    EXPECT_NE(window.findChild<QWidget *>("signInInformation"), nullptr);

    // The cloud sub-page and back: a fresh profile page, the same controller.
    window.findChild<QPushButton *>("segment-cloud")->click();
    QApplication::processEvents();
    EXPECT_EQ(window.model()->state().accountPage, AccountPage::cloud);
    window.findChild<QPushButton *>("segment-profile")->click();
    QApplication::processEvents();
    EXPECT_EQ(accountController(*store), cloud);
}

TEST(CloudPageTest, PendingRemovalsDetail)
{
    // With nothing pending the result is an empty optional, not an empty string, so a caller has
    // to test it before showing a line.
    CloudSyncStatistics statistics;
    EXPECT_FALSE(CloudPageRules::pendingDetail(statistics).has_value());
    statistics.pendingNoteRemovals = 1;
    EXPECT_EQ(CloudPageRules::pendingDetail(statistics), "Includes 1 note removals.");
}

TEST(CloudPageTest, WithoutServicesTheSwitchIsOffAndSignedOutUsersAreSentToTheProfile)
{
    // Each round has its own fixture, store and window, so nothing carries over. The round without
    // a configuration stops at the unavailable notice; the other goes on through the sign-in
    // button.
    for (const bool configured : {false, true}) {
        StoreFixture f;
        auto store = f.open(f.library({f.space("Work")}));
        std::optional<CloudConfiguration> configuration;
        if (configured)
            configuration = CloudConfiguration{QUrl(QStringLiteral("https://example.invalid")),
                                               QStringLiteral("sb_publishable_test")};
        const std::unique_ptr<SettingsWindow> shown = openCloudPage(f, *store, configuration);
        SettingsWindow &window = *shown;
        auto *page = window.findChild<CloudSettingsView *>("cloudSettings");
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->syncSwitch()->isChecked());
        EXPECT_FALSE(page->syncSwitch()->isEnabled());  // nothing to enable while signed out
        // A click on a disabled button does nothing, so the switch is enabled by force. Only then
        // does the click reach the page's own handling, which has to refuse the change as well.
        page->syncSwitch()->setEnabled(true);
        page->syncSwitch()->click();  // a flip that is not allowed asks nothing and leaves sync off
        QApplication::processEvents();
        EXPECT_EQ(page->confirmation(), nullptr);
        EXPECT_FALSE(accountController(*store)->syncEnabled());
        if (!configured) {
            EXPECT_NE(window.findChild<QWidget *>("cloudUnavailable"), nullptr);
            continue;
        }
        // Saved only when the variable holds a folder, and before the sign-in click moves the
        // window to another page.
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            window.grab().save(QString::fromLocal8Bit(out) + "/settings-cloud.png");
        auto *signIn = window.findChild<QPushButton *>("cloudSignIn");
        ASSERT_NE(signIn, nullptr);
        signIn->click();
        QApplication::processEvents();
        EXPECT_EQ(window.model()->state().accountPage, AccountPage::profile);
        auto *profile = window.findChild<AccountProfileView *>("accountProfile");
        ASSERT_NE(profile, nullptr);
        // The same view reported `unavailable` in the test without a configuration; having one is
        // what brings up the form.
        EXPECT_EQ(profile->shownState(), ProfileState::signInForm);
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            window.grab().save(QString::fromLocal8Bit(out) + "/settings-profile.png");
    }
}

namespace {
// Looks for a part of the text in the labels under the window. Hidden labels don't count, and
// isVisible() is false for all of them until the window itself is shown.
bool showsText(const QWidget &window, const QString &text)
{
    const auto labels = window.findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel *label) { return label->isVisible() && label->text().contains(text); });
}
}  // namespace

// Records the cloud holds that this version could not read are named on the cloud page, and listed
// one by one on request.
TEST(CloudPageTest, RecordsTheCloudHoldsUnreadablyAreShownAndListedOnRequest)
{
    StoreFixture f;
    // The checkpoint is written before the store has opened, so the folder has to be made here.
    QDir().mkpath(f.folder());
    CloudCheckpoint checkpoint;
    checkpoint.userID = QUuid::fromString(QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10"));
    checkpoint.projectURL = QUrl(QStringLiteral("https://example.invalid"));
    const Note groceries = f.note(QStringLiteral("Groceries\nmilk, bread"));
    // The first entry has the id of a note that the library will hold, so the page can name it.
    // The second has a space id that matches nothing local. Their kinds lead to the two separate
    // counts below: 1 note and 1 other record.
    checkpoint.passedOver = {
        {QStringLiteral("note"), uuidLowerText(groceries.id), 7,
         QStringLiteral("A value has the wrong type at “records[1].payload.position”: expected an integer.")},
        {QStringLiteral("space"), QStringLiteral("00000000-0000-4000-8000-0000000000a2"), 8,
         QStringLiteral("A value has the wrong type at “records[2].payload.space.name”: expected a string.")}};
    // Written before the store and the window exist, so that it is already there when the
    // controller starts.
    CloudCheckpointFile::write(QDir(f.folder()).filePath(CloudSyncRules::checkpointFileName), checkpoint);
    auto store = f.open(f.library({f.space("Work", {groceries})}));
    const std::optional<CloudConfiguration> configuration =
        CloudConfiguration{QUrl(QStringLiteral("https://example.invalid")), QStringLiteral("sb_publishable_test")};
    const std::unique_ptr<SettingsWindow> shown = openCloudPage(f, *store, configuration);
    SettingsWindow &window = *shown;
    EXPECT_TRUE(showsText(window, QStringLiteral("1 note from the cloud could not be read by this version")));
    EXPECT_TRUE(showsText(window, QStringLiteral("1 other record from the cloud could not be read by this version")));
    // Before the button is pressed the page gives counts only, so the note's title must not appear
    // yet.
    EXPECT_FALSE(showsText(window, QStringLiteral("Groceries")));
    auto *which = window.findChild<QPushButton *>("showPassedOver");
    ASSERT_NE(which, nullptr);
    which->click();
    // The list may take some time to appear after the click, so the test waits for its label up to
    // the shared deadline. ASSERT stops here if it doesn't come, as the checks below would all
    // fail for the same reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QLabel *>("passedOverList") != nullptr; }, faultDeadlineMs));
    QApplication::processEvents();
    // Each by what this computer last read of it, never by a place in a reply.
    EXPECT_TRUE(showsText(window, QStringLiteral("“Groceries” in “Work”")));
    EXPECT_TRUE(showsText(window, QStringLiteral("A space this computer has not read yet")));
    // The stored reasons hold paths such as "records[1].payload.position". An index like that
    // means nothing to a reader of the page, so it must stay out of every visible label.
    EXPECT_FALSE(showsText(window, QStringLiteral("records[")));
    if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty()) {
        window.resize(window.width(), 1200);  // the section sits below the usual fold
        QApplication::processEvents();
        window.grab().save(QString::fromLocal8Bit(out) + "/settings-cloud-passed-over.png");
    }
}
