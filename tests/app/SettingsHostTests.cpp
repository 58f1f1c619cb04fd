#include "Inkbay/App/SettingsHost.h"

#include "tests/app/ShellTestSupport.h"

#include <QPushButton>

using namespace Inkbay;
using namespace ShellTest;

// A shell started in the background with its settings window open.
struct SettingsShown {
    ShellFixture f;
    AppDelegate &app = f.launch({QStringLiteral("--background")});
    SettingsHost host{app};
    SettingsShown()
    {
        host.install();
        app.openSettings(std::nullopt, AccountPage::profile);
    }
};

TEST(SettingsHost, OneWindowKeepsItsPageAndFollowsTheAccountLink)
{
    SettingsShown s;
    AppDelegate &app = s.app;
    SettingsHost &host = s.host;
    SettingsWindow *window = host.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Quillnest Settings");
    EXPECT_EQ(window->model()->state().page, SettingsPage::general);  // the first open shows General
    window->model()->selectPage(SettingsPage::keyboard);
    window->close();  // closing only hides
    app.openSettings(std::nullopt, AccountPage::profile);
    EXPECT_EQ(host.window(), window);
    EXPECT_EQ(window->model()->state().page, SettingsPage::keyboard);

    app.openSettings(QStringLiteral("account"), AccountPage::cloud);
    EXPECT_EQ(window->model()->state().page, SettingsPage::account);
    EXPECT_EQ(window->model()->state().accountPage, AccountPage::cloud);

    // Quick start from the general page: the window steps aside and the tour starts in the panel.
    window->model()->selectPage(SettingsPage::general);
    window->model()->requestTour();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(app.store()->tourStep().has_value());
}

// The tour asked for by its notification (not only by the settings' own button) also moves the
// settings window aside, and runs in the panel.
TEST(SettingsHost, ATourRequestHidesTheWindowAndShowsThePanel)
{
    SettingsShown s;
    ASSERT_TRUE(s.host.window()->isVisible());
    ASSERT_FALSE(s.app.isPanelVisible());
    s.f.center.post(AppNotification::notesTourRequested);
    s.f.scheduler->runPending();
    EXPECT_FALSE(s.host.window()->isVisible());
    EXPECT_TRUE(s.app.isPanelVisible());
    EXPECT_EQ(s.app.store()->tourStep(), FirstRunTourStep::newNote);
}
