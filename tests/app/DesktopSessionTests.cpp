#include "Inkbay/App/Core/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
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
        {"Wayland without XWayland", environment({{wayland, "wayland-0"}}), {}, QByteArray("wayland")},
        {"Wayland without XWayland, the user's platform", environment({{wayland, "wayland-0"}, {platform, "xcb"}}), {}, std::nullopt},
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

// Qt ends the program with an abort where it cannot open its platform; the program finds out first
// and says why: no Wayland platform installed, or no display at the Wayland socket.
TEST(DesktopSession, AWaylandDisplayThatCannotServeIsFoundBeforeQtStarts)
{
    QTemporaryDir runtime;
    QLocalServer display;
    ASSERT_TRUE(display.listen(runtime.filePath(QStringLiteral("wayland-live"))));
    QTemporaryDir plugins;
    QDir().mkpath(plugins.filePath(QStringLiteral("platforms")));
    QFile plugin(plugins.filePath(QStringLiteral("platforms/libqwayland-generic.so")));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    QTemporaryDir noPlugins;
    const QString run = QStringLiteral("XDG_RUNTIME_DIR");
    const struct {
        const char *name;
        QProcessEnvironment env;
        QString pluginFolder;
        QString problem;  // what the sentence starts with; empty for none
    } cases[] = {
        {"a live display by name", environment({{QStringLiteral("WAYLAND_DISPLAY"), "wayland-live"}, {run, runtime.path()}}), plugins.path(), {}},
        {"a live display by path", environment({{QStringLiteral("WAYLAND_DISPLAY"), runtime.filePath(QStringLiteral("wayland-live"))}}),
         plugins.path(), {}},
        {"nobody listening", environment({{QStringLiteral("WAYLAND_DISPLAY"), "wayland-gone"}, {run, runtime.path()}}), plugins.path(),
         QStringLiteral("Quillnest cannot reach the Wayland display at “%1”.").arg(runtime.filePath(QStringLiteral("wayland-gone")))},
        {"no runtime folder", environment({{QStringLiteral("WAYLAND_DISPLAY"), "wayland-live"}}), plugins.path(),
         QStringLiteral("Quillnest cannot find the Wayland display “wayland-live”.")},
        {"no Wayland platform", environment({{QStringLiteral("WAYLAND_DISPLAY"), "wayland-live"}, {run, runtime.path()}}), noPlugins.path(),
         QStringLiteral("Quillnest needs Qt’s Wayland platform")},
    };
    for (const auto &c : cases) {
        const auto problem = DesktopSession::waylandProblem(c.env, c.pluginFolder);
        if (c.problem.isEmpty())
            EXPECT_EQ(problem, std::nullopt) << c.name << ": " << problem.value_or(QString()).toStdString();
        else
            EXPECT_TRUE(problem && problem->startsWith(c.problem)) << c.name << ": " << problem.value_or(QStringLiteral("none")).toStdString();
    }
}

}  // namespace
