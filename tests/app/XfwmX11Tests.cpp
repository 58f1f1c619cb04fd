// The real executable under Xfce's window manager, which handles a window's workspace its own way: the
// panel must be on the workspace in front whenever the program shows it.
#include "Inkbay/Library/SettingKeys.h"
#include "RunningApp.h"
#include "X11Session.h"

#include <gtest/gtest.h>

namespace {

using RunningAppSupport::session;

// The panel as the user sees it: mapped by the window manager, on the workspace in front.
bool panelOnCurrentWorkspace(const RunningApp &app)
{
    const auto panel = app.panel();
    if (!panel || !panel->viewable)
        return false;
    const auto desktop = session->cardinal(panel->id, "_NET_WM_DESKTOP");
    const auto current = session->cardinal(0, "_NET_CURRENT_DESKTOP");
    return desktop && current && (*desktop == 0xFFFFFFFFu || *desktop == *current);
}

std::string describePanel(const RunningApp &app)
{
    const auto panel = app.panel();
    if (!panel)
        return "no panel window";
    const auto desktop = session->cardinal(panel->id, "_NET_WM_DESKTOP");
    const auto current = session->cardinal(0, "_NET_CURRENT_DESKTOP");
    return std::string(panel->viewable ? "viewable" : "not viewable") + ", on desktop "
           + (desktop ? std::to_string(*desktop) : "none") + " while " + (current ? std::to_string(*current) : "none") + " is in front";
}

bool switchToWorkspace(int number)
{
    return session->xdotool({QStringLiteral("set_desktop"), QString::number(number)})
           && waitFor([&] { return session->cardinal(0, "_NET_CURRENT_DESKTOP") == quint32(number); });
}

// Started with "--toggle" and nothing running, as a desktop shortcut does: the panel comes up on the
// workspace in front; Alt+S and "--toggle" hide and show it, also on another workspace.
TEST(X11Xfwm, ThePanelShowsOnTheWorkspaceInFrontAndToggles)
{
    ASSERT_TRUE(switchToWorkspace(0));
    // Pinned, so that losing the keyboard to a workspace switch leaves it shown.
    RunningApp app([](Inkbay::UserDefaults &defaults) { defaults.setBool(Inkbay::SettingKeys::pinned, true); });
    app.start({QStringLiteral("--toggle")});
    EXPECT_TRUE(waitFor([&] { return panelOnCurrentWorkspace(app); })) << describePanel(app);
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));

    const auto toggle = [&](const QString &how, bool shown) {
        pauseBetweenToggles();
        if (how == QStringLiteral("alt+s"))
            session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        else
            EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0);
        EXPECT_TRUE(waitFor([&] { return panelOnCurrentWorkspace(app) == shown; }))
            << how.toStdString() << (shown ? " shows: " : " hides: ") << describePanel(app);
        // The window manager gives the shown panel the keyboard before the next toggle hides it.
        if (shown) {
            EXPECT_TRUE(waitFor([&] { return app.panelHasKeyboard(); })) << "the shown panel never had the keyboard";
        }
    };
    toggle(QStringLiteral("alt+s"), false);
    toggle(QStringLiteral("alt+s"), true);
    toggle(QStringLiteral("--toggle"), false);
    toggle(QStringLiteral("--toggle"), true);

    // Kept on every workspace: still in front after a switch, and shown there again after a hide. The
    // switch takes the keyboard from it, so the first toggle there gives it back instead of hiding.
    ASSERT_TRUE(switchToWorkspace(2));
    // The program has heard of the switch, and the window manager has done what the program asked then.
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(panelOnCurrentWorkspace(app)) << describePanel(app);
    toggle(QStringLiteral("--toggle"), true);
    toggle(QStringLiteral("--toggle"), false);
    ASSERT_TRUE(switchToWorkspace(1));
    toggle(QStringLiteral("alt+s"), true);
    ASSERT_TRUE(switchToWorkspace(0));
}

}  // namespace
