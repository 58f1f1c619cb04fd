#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Settings/Pages/AccountPage.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"
#include "tests/settings/SettingsTestApp.h"

#include <QPushButton>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

TEST(AccountPageTest, ResendTitles)
{
    EXPECT_EQ(resendTitle(60), "Resend in 60s");
    EXPECT_EQ(resendTitle(1), "Resend in 1s");
    EXPECT_EQ(resendTitle(0), "Resend sign-in email");
}

TEST(AccountPageTest, OneControllerIsMadeAndABuildWithoutAccountServicesSaysSo)
{
    SettingsTest::ensureApp();
    StoreFixture f;
    auto store = f.open(f.library({f.space("Work")}));
    store->setCloudControllerFactory([&](NoteStore &s) -> std::unique_ptr<LibrarySaveObserver> {
        return std::make_unique<CloudSyncController>(s, *f.defaults, std::nullopt);
    });
    ASSERT_FALSE(store->hasCloudController());
    SettingsWindow window(store.get(), QStringLiteral("account"), AccountPage::profile,
                          makeSettingsPagesFactory(nullptr, f.dir.filePath("Diagnostics")));
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(store->hasCloudController());
    CloudSyncController *cloud = accountController(*store);
    auto *profile = window.findChild<AccountProfileView *>("accountProfile");
    ASSERT_NE(profile, nullptr);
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
