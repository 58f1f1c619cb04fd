#include "Inkbay/App/Core/DesktopSession.h"

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

QProcessEnvironment environment(const QList<std::pair<QString, QString>> &variables)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    return env;
}

TEST(DesktopSession, TheX11PlatformIsChosenOnAWaylandSessionWithXWayland)
{
    const QString wayland = QStringLiteral("WAYLAND_DISPLAY"), display = QStringLiteral("DISPLAY"),
                  platform = QStringLiteral("QT_QPA_PLATFORM");
    const struct {
        const char *name;
        QProcessEnvironment env;
        QStringList arguments;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"Wayland with XWayland", environment({{wayland, "wayland-0"}, {display, ":0"}}), {}, QByteArray("xcb")},
        {"Wayland without XWayland", environment({{wayland, "wayland-0"}}), {}, std::nullopt},
        {"plain X11", environment({{display, ":0"}}), {}, std::nullopt},
        {"the user's platform", environment({{wayland, "wayland-0"}, {display, ":0"}, {platform, "wayland"}}), {}, std::nullopt},
        {"an empty choice still counts", environment({{wayland, "wayland-0"}, {display, ":0"}, {platform, ""}}), {}, std::nullopt},
        {"-platform on the command line", environment({{wayland, "wayland-0"}, {display, ":0"}}),
         {QStringLiteral("-platform"), QStringLiteral("wayland")}, std::nullopt},
        {"-platform=", environment({{wayland, "wayland-0"}, {display, ":0"}}), {QStringLiteral("-platform=wayland")}, std::nullopt},
        {"other arguments", environment({{wayland, "wayland-0"}, {display, ":0"}}), {QStringLiteral("--background")}, QByteArray("xcb")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopSession::platformOverride(c.env, c.arguments), c.expected) << c.name;
}

TEST(DesktopSession, AWaylandSessionIsKnownByItsDisplayOrItsType)
{
    EXPECT_TRUE(DesktopSession::isWayland(environment({{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}})));
    EXPECT_TRUE(DesktopSession::isWayland(environment({{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")}})));
    EXPECT_FALSE(DesktopSession::isWayland(environment({{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11")},
                                                        {QStringLiteral("DISPLAY"), QStringLiteral(":0")}})));
    EXPECT_FALSE(DesktopSession::isWayland(environment({{QStringLiteral("WAYLAND_DISPLAY"), QString()}})));
}

}  // namespace
