// The real executable on the desktops people run: without a runtime folder, with the key grab hiding
// a release from the double press of Ctrl, with the frame of a resize left inside the save delay, on a
// Wayland session (through the shortcuts portal, or the desktop's own shortcut running the toggle
// command) and with a StatusNotifierItem tray.
#include "FakeDesktopBus.h"
#include "RunningApp.h"

#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/Library/SettingKeys.h"
#include "TableRows.h"

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

namespace {

using RunningAppSupport::session;

// The program's private folder in the temporary folder; its name ends in characters nobody can guess.
QString privateFolderIn(const QString &temporary)
{
    const QStringList found = QDir(temporary).entryList({QStringLiteral("quillnest-%1-*").arg(getuid())}, QDir::AllEntries | QDir::System);
    return found.size() == 1 ? QDir(temporary).filePath(found.first()) : QStringLiteral("<%1 folders>").arg(found.size());
}

TEST(X11Start, WithoutARuntimeFolderAPrivateFolderIsMadeAndASecondStartHandsOver)
{
    RunningApp app;
    // As after su or in a plain X session: no runtime folder, and a temporary folder not made yet.
    const QString temporary = QDir(app.home()).filePath(QStringLiteral("tmp/not-yet"));
    app.setVariable(QStringLiteral("XDG_RUNTIME_DIR"), std::nullopt);
    app.setVariable(QStringLiteral("TMPDIR"), temporary);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); })) << "the program did not come up";
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(privateFolderIn(temporary)).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());

    EXPECT_EQ(app.startAgain({}), 0);
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "the second start reached the first";
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

TEST(X11Start, AFolderAnotherUserOwnsOrOthersCanWriteIsRefusedWithTheReason)
{
    const struct {
        const char *name;
        mode_t mode;
        bool foreign;
        QString reason;
    } cases[] = {
        {"another user's", 0700, true, QStringLiteral("belongs to another user")},
        {"group-writable", 0770, false, QStringLiteral("is open to other users")},
        {"writable by everyone", 0777, false, QStringLiteral("is open to other users")},
    };
    forEachRow(cases, [&](const auto &c) {
        if (c.foreign && getuid() != 0)
            return;  // only the superuser can plant a folder for another user
        RunningApp app;
        // In the user's own runtime folder, where the folder's name is fixed: only this user (or the
        // superuser) could have put it there, and the program will not guess which.
        const QString planted = QDir(app.runtimeFolder()).filePath(QStringLiteral("quillnest"));
        ASSERT_TRUE(QDir().mkpath(planted));
        ASSERT_EQ(chmod(QFile::encodeName(planted).constData(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);  // nobody
        }
        // Without a display the refusal is only written out, not shown in a dialog that waits for a click.
        app.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const RunningApp::Run run = app.runAgain({QStringLiteral("--background")});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.errorOutput.contains(c.reason)) << c.name << ": " << run.errorOutput.toStdString();
        EXPECT_TRUE(run.errorOutput.contains(planted)) << c.name;
        EXPECT_FALSE(QFile::exists(QDir(planted).filePath(QStringLiteral("instance.lock")))) << "nothing written into it";
    });
}

TEST(X11Keys, AltSPressedEitherWayLeavesTheDoublePressOfCtrlWorking)
{
    RunningApp app([](Inkbay::UserDefaults &defaults) { defaults.setBool(Inkbay::SettingKeys::doubleCommand, true); });
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    const QStringList altFirstUp{QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("keydown"), QStringLiteral("s"),
                                 QStringLiteral("keyup"),   QStringLiteral("Alt_L"), QStringLiteral("keyup"),   QStringLiteral("s")};
    const QStringList sFirstUp{QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("keydown"), QStringLiteral("s"),
                               QStringLiteral("keyup"),   QStringLiteral("s"),     QStringLiteral("keyup"),   QStringLiteral("Alt_L")};
    for (const QStringList &keys : {altFirstUp, sFirstUp}) {
        const std::string order = keys.join(QLatin1Char(' ')).toStdString();
        const bool wasVisible = app.panelVisible();
        pauseBetweenToggles();
        ASSERT_TRUE(session->xdotool(keys));
        ASSERT_TRUE(waitFor([&] { return app.panelVisible() != wasVisible; })) << "Alt+S toggles: " << order;
        pauseBetweenToggles();
        tapCtrlTwice(QStringLiteral("0.05"));
        EXPECT_TRUE(waitFor([&] { return app.panelVisible() == wasVisible; })) << "then a double Ctrl toggles back: " << order;
    }
}

// The panel's frame as the program stored it.
QRect storedPanelFrame(const QString &home)
{
    Inkbay::UserDefaults defaults(QDir(home).filePath(QStringLiteral("config/Quillnest/com.orvane.quillnest.json")));
    const QStringList parts = defaults.stringValue(Inkbay::SettingKeys::panelFrame).value_or(QString()).split(QLatin1Char(' '));
    return parts.size() >= 4 ? QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()) : QRect();
}

TEST(X11Panel, AResizeByTheWindowManagerSurvivesAQuitInsideTheSaveDelay)
{
    RunningApp app;
    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    app.settledIcon();
    const QRect before = app.settledPanel();
    ASSERT_FALSE(before.isEmpty());
    const QSize wanted(before.width() + 61, before.height() + 47);
    // The user drags the panel's bottom left corner (the panel stands at the screen's right edge, under
    // the icon), which the window manager runs as a resize; Ctrl+Q follows at once, well inside the save
    // delay.
    const QPoint corner = before.bottomLeft() + QPoint(4, -4);
    const X11Session::Drag drag(corner, QPoint(-61, 47));
    ASSERT_TRUE(session->xdotool(drag.xdotoolArguments() << QStringLiteral("key") << QStringLiteral("ctrl+q")));
    ASSERT_TRUE(app.process().waitForFinished(10000)) << "Ctrl+Q quits";
    const QSize stored = storedPanelFrame(app.home()).size();
    EXPECT_NEAR(stored.width(), wanted.width(), 3);
    EXPECT_NEAR(stored.height(), wanted.height(), 3);

    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    EXPECT_EQ(app.settledPanel().size(), stored) << "the next start brings the new size back";
}

// A frame the window manager gives the panel by itself (as a tiling compositor does) is not the user's:
// it is never saved, also when the program quits inside the save delay, and the next start brings back
// the frame the user left.
TEST(X11Panel, AFrameTheWindowManagerChoseByItselfIsNeverSaved)
{
    const QRect left(400, 100, 360, 520);
    RunningApp app([&](Inkbay::UserDefaults &defaults) {
        defaults.setBool(Inkbay::SettingKeys::tourFinished, true);
        defaults.setString(Inkbay::SettingKeys::panelFrame,
                           QStringLiteral("%1 %2 %3 %4 0 0 1280 800").arg(left.x()).arg(left.y()).arg(left.width()).arg(left.height()));
    });
    QRect shown;
    ASSERT_TRUE(app.startAndShowPanel(shown));
    ASSERT_EQ(app.settledPanel(), left) << "the panel opens where it was left";
    // Tiled across the screen, then the program quits at once, well inside the save delay.
    ASSERT_TRUE(session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(app.panel()->id), QStringLiteral("1276"),
                                  QStringLiteral("741"), QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(app.process().waitForFinished(10000)) << "Ctrl+Q quits";
    EXPECT_EQ(storedPanelFrame(app.home()), left);

    // Tiled, then left for longer than the save delay: the program sees the frame go and come back, and
    // saves neither.
    ASSERT_TRUE(app.startAndShowPanel(shown));
    ASSERT_EQ(app.settledPanel(), left);
    ASSERT_TRUE(session->xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), QString::number(app.panel()->id), QStringLiteral("1276"),
                                  QStringLiteral("741")}));
    ASSERT_EQ(app.settledPanel().size(), QSize(1276, 741));
    ASSERT_TRUE(session->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(app.process().waitForFinished(10000)) << "Ctrl+Q quits";
    EXPECT_EQ(storedPanelFrame(app.home()), left);
}

// The program on a Wayland session that also runs XWayland, with a private session bus.
void onWaylandSession(RunningApp &app, const PrivateBus &bus)
{
    app.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    app.setVariable(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-quillnest-test"));
    app.setVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // The program chooses the X11 platform itself.
    app.setVariable(QStringLiteral("QT_QPA_PLATFORM"), std::nullopt);
}

TEST(X11Wayland, WithoutAPortalTheToggleCommandShowsAndHidesThePanel)
{
    PrivateBus bus;
    ASSERT_EQ(bus.start(QStringLiteral("no-portal")), QString());
    RunningApp app;
    onWaylandSession(app, bus);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); })) << "the program came up on X11";
    app.settledIcon();
    EXPECT_FALSE(app.panelVisible());
    EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0);
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "--toggle shows the hidden panel";
    // The window manager gives the shown panel the focus; then the toggle hides it.
    ASSERT_TRUE(waitFor([&] { return app.panelHasKeyboard(); })) << "the shown panel never had the keyboard";
    pauseBetweenToggles();
    EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0);
    EXPECT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "--toggle hides the focused panel";
    pauseBetweenToggles();
    EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0);
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "and shows it again";
}

TEST(X11Wayland, ThePortalBindsTheKeyAndItsActivationTogglesThePanel)
{
    PrivateBus bus;
    ASSERT_EQ(bus.start(QStringLiteral("portal")), QString());
    FakeShortcutsPortal portal(bus.connection());
    ASSERT_TRUE(portal.install());
    RunningApp app;
    onWaylandSession(app, bus);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return portal.calls.contains(QStringLiteral("BindShortcuts")); })) << portal.calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(portal.calls.first(), QStringLiteral("CreateSession"));
    ASSERT_EQ(portal.lastBinding.size(), 1);
    EXPECT_EQ(portal.lastBinding.first().properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("ALT+s"));
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    EXPECT_FALSE(app.panelVisible());

    portal.activate(portal.lastBinding.first().id);
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "Activated shows the panel";
    ASSERT_TRUE(waitFor([&] { return app.panelHasKeyboard(); })) << "the shown panel never had the keyboard";
    pauseBetweenToggles();
    portal.activate(portal.lastBinding.first().id);
    EXPECT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "and hides it again";
    pauseBetweenToggles();
    // Another shortcut's activation, then ours: ours shows the panel, which it would hide had the other
    // shown it (the signals reach the program in the order they were sent).
    portal.activate(QStringLiteral("another-shortcut"));
    pauseBetweenToggles();
    portal.activate(portal.lastBinding.first().id);
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "our activation after the other shows the panel";
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(app.panelVisible()) << "another shortcut's activation is not ours";
}

// A property of the running program's StatusNotifierItem.
QVariant itemProperty(const PrivateBus &bus, const QString &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    QDBusPendingCall pending = bus.connection().asyncCall(get, 5000);
    waitFor([&] { return pending.isFinished(); });
    QDBusPendingReply<QDBusVariant> reply = pending;
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// The title of a StatusNotifierItem tool tip, (sa(iiay)ss).
QString toolTipTitle(const QVariant &toolTip)
{
    const QDBusArgument argument = toolTip.value<QDBusArgument>();
    QString icon, title, text;
    argument.beginStructure();
    argument >> icon;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title;
}

void callItem(const PrivateBus &bus, const QString &item, const QString &method, const QPoint &at)
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << at.x() << at.y();
    QDBusPendingCall pending = bus.connection().asyncCall(call, 5000);
    waitFor([&] { return pending.isFinished(); });
}

// The program started in the background with a StatusNotifierWatcher on a private bus of its own.
struct WatchedTray {
    PrivateBus bus;
    std::unique_ptr<FakeStatusNotifierWatcher> watcher;
    QString item;  // the program's item, once registered
    // Empty on success, else what failed.
    QString start(RunningApp &app, const QString &name)
    {
        if (const QString failure = bus.start(name); !failure.isEmpty())
            return failure;
        watcher = std::make_unique<FakeStatusNotifierWatcher>(bus.connection());
        if (!watcher->install())
            return QStringLiteral("cannot install the watcher");
        app.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        if (!app.X11RunningApp::start({QStringLiteral("--background")}))
            return QStringLiteral("the program did not start");
        if (!waitFor([&] { return !watcher->items.isEmpty(); }))
            return QStringLiteral("the item did not register with the watcher");
        item = watcher->items.first();
        return {};
    }
};

TEST(X11Tray, AStatusNotifierWatcherGetsTheItemAndActivationShowsThePanelAtThePointer)
{
    WatchedTray tray;
    RunningApp app;
    ASSERT_EQ(tray.start(app, QStringLiteral("watcher")), QString());
    const PrivateBus &bus = tray.bus;
    const QString item = tray.item;
    EXPECT_FALSE(app.icon().has_value()) << "no XEmbed icon beside it";
    EXPECT_TRUE(waitFor([&] { return toolTipTitle(itemProperty(bus, item, QStringLiteral("ToolTip"))) == QStringLiteral("Quillnest (Alt+S)"); }))
        << toolTipTitle(itemProperty(bus, item, QStringLiteral("ToolTip"))).toStdString();

    // The host passes where the user clicked; the icon's own place is unknown, so the pointer counts.
    const QPoint at(700, 300);
    ASSERT_TRUE(session->xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    callItem(bus, item, QStringLiteral("Activate"), at);
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "Activate shows the panel";
    const QRect panel = app.settledPanel();
    EXPECT_NEAR(panel.center().x(), at.x(), 2) << "centred below the pointer";
    EXPECT_GE(panel.top(), at.y());
    EXPECT_LE(panel.top(), at.y() + 12);

    // The menu request opens the tray menu as a window of its own.
    const auto others = [&] { return app.viewableWindowCount() - (app.panelVisible() ? 1 : 0); };
    const int before = others();
    callItem(bus, item, QStringLiteral("ContextMenu"), at);
    EXPECT_TRUE(waitFor([&] { return others() > before; })) << "ContextMenu opens the menu";
    session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return others() == before; }));
    callItem(bus, item, QStringLiteral("SecondaryActivate"), at);
    EXPECT_TRUE(waitFor([&] { return others() > before; })) << "so does the secondary activation";
    session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

// With a StatusNotifierItem tray nothing tells where the icon is until it is clicked: the panel first
// shown by the hot key goes near the top right corner of the screen, not wherever the pointer happens
// to be; the first click on the icon then brings it under the icon.
TEST(X11Tray, WithAStatusNotifierItemThePanelFirstGoesToTheCornerThenUnderTheIcon)
{
    WatchedTray tray;
    RunningApp app;
    ASSERT_EQ(tray.start(app, QStringLiteral("watcher-corner")), QString());
    const PrivateBus &bus = tray.bus;
    const QString item = tray.item;
    // The tool tip names the key once it is held.
    ASSERT_TRUE(waitFor([&] { return toolTipTitle(itemProperty(bus, item, QStringLiteral("ToolTip"))) == QStringLiteral("Quillnest (Alt+S)"); }));

    ASSERT_TRUE(session->xdotool({QStringLiteral("mousemove"), QStringLiteral("700"), QStringLiteral("300")}));
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "Alt+S shows the panel";
    const QRect first = app.settledPanel();
    EXPECT_GE(first.right(), 1280 - 40) << "at the right edge, not at the pointer: " << first.x() << "," << first.y();
    EXPECT_LE(first.top(), 60) << "at the top, not at the pointer";
    ASSERT_TRUE(session->xdotool({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("700")}));
    // The program has seen the pointer's move, and the window manager any move of the panel it asked for.
    ASSERT_TRUE(app.settled());
    ASSERT_TRUE(app.panel().has_value());
    EXPECT_EQ(app.panel()->geometry, first) << "it does not follow the pointer";
    ASSERT_TRUE(waitFor([&] { return app.panelHasKeyboard(); })) << "the panel never had the keyboard";
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    ASSERT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "Alt+S hides it";

    // The host passes where the user clicked; the pointer is there.
    const QPoint at(300, 12);
    ASSERT_TRUE(session->xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    pauseBetweenToggles();
    callItem(bus, item, QStringLiteral("Activate"), at);
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "Activate shows the panel";
    const QRect underIcon = app.settledPanel();
    EXPECT_NEAR(underIcon.center().x(), at.x(), 2) << "centred below the icon";
    EXPECT_GE(underIcon.top(), at.y());
    EXPECT_LE(underIcon.top(), 60);
}

// A Wayland session without XWayland: no DISPLAY, and no platform chosen by the user. With a compositor
// (weston, headless) the program runs on Qt's Wayland platform and a second start still reaches it;
// with none listening it says why and ends with status 1. Never an abort.
TEST(X11Wayland, WithoutXWaylandTheProgramRunsOnWaylandOrSaysWhy)
{
    forEachRow({true, false}, [&](const bool compositor) {
        SCOPED_TRACE(compositor ? "weston" : "nobody listening");
        PrivateBus bus;
        ASSERT_EQ(bus.start(QStringLiteral("wayland-only")), QString());
        RunningApp app;
        app.keepErrorOutput();
        onWaylandSession(app, bus);
        app.setVariable(QStringLiteral("DISPLAY"), std::nullopt);
        app.setVariable(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-quillnest"));
        // Not every session says what it is; the display's name is enough.
        app.setVariable(QStringLiteral("XDG_SESSION_TYPE"), std::nullopt);
        QProcess weston;
        if (compositor) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), app.runtimeFolder());
            env.remove(QStringLiteral("DISPLAY"));
            weston.setProcessEnvironment(env);
            weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            weston.setStandardOutputFile(QProcess::nullDevice());
            weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-quillnest"),
                                                    QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
            ASSERT_TRUE(weston.waitForStarted(5000));
            ASSERT_TRUE(waitFor([&] { return QFile::exists(QDir(app.runtimeFolder()).filePath(QStringLiteral("wayland-quillnest"))); }));
        }
        app.start({});
        if (compositor) {
            EXPECT_FALSE(app.process().waitForFinished(3000)) << "ended with " << app.process().exitCode() << ": "
                                                               << app.errorOutput().toStdString();
            EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0) << "a second start reaches the running program";
            app.process().terminate();
            ASSERT_TRUE(app.process().waitForFinished(10000));
            EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(app.process().exitCode(), 0);
            weston.terminate();
            weston.waitForFinished(5000);
        } else {
            ASSERT_TRUE(app.process().waitForFinished(10000));
            EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << "not an abort";
            EXPECT_EQ(app.process().exitCode(), 1);
            EXPECT_TRUE(app.errorOutput().contains(QStringLiteral("cannot reach the Wayland display"))) << app.errorOutput().toStdString();
        }
        EXPECT_FALSE(app.errorOutput().contains(QStringLiteral("could not be initialized"))) << app.errorOutput().toStdString();
    });
}

// The real program on a Wayland session whose portal offers global shortcuts but binds nothing: the
// status item's tool tip gives the toggle command, and the command shows the panel.
TEST(X11Wayland, APortalThatBindsNothingLeadsToTheToggleCommand)
{
    PrivateBus bus;
    ASSERT_EQ(bus.start(QStringLiteral("portal-binds-nothing")), QString());
    FakeShortcutsPortal portal(bus.connection());
    portal.binding = FakeShortcutsPortal::Binding::bindsNothing;
    ASSERT_TRUE(portal.install());
    FakeStatusNotifierWatcher watcher(bus.connection());
    ASSERT_TRUE(watcher.install());
    RunningApp app;
    onWaylandSession(app, bus);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return portal.calls.contains(QStringLiteral("BindShortcuts")) && !watcher.items.isEmpty(); }))
        << portal.calls.join(QLatin1Char(' ')).toStdString();
    const QString item = watcher.items.first();
    const QString advice = QStringLiteral("Quillnest (desktop shortcut: Inkbay --toggle)");
    EXPECT_TRUE(waitFor([&] { return toolTipTitle(itemProperty(bus, item, QStringLiteral("ToolTip"))) == advice; }))
        << toolTipTitle(itemProperty(bus, item, QStringLiteral("ToolTip"))).toStdString();
    EXPECT_EQ(app.startAgain({QStringLiteral("--toggle")}), 0);
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "--toggle shows the panel";
}

// Nothing the panel's first frame does not need shares the processor with it: the program starts no
// other program (the desktop's settings are watched through gsettings here, on a session bus without a
// settings portal) until that frame is painted, on a first start and on a start with a library.
// Each start it makes is written down, in order with its own report of the first paint, by a library
// loaded into it.
TEST(X11Start, NoProgramStartsBeforeThePanelsFirstPaint)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) << "the desktop's watch needs gsettings";
    const struct {
        const char *name;
        int startsBefore;
    } rows[] = {{"first start", 0}, {"start with an existing library", 1}};
    for (const auto &row : rows) {
        PrivateBus bus;
        ASSERT_EQ(bus.start(QStringLiteral("first-paint-bus")), QString()) << row.name;
        RunningApp app;
        app.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        app.setVariable(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        const QStringList quick{QStringLiteral("--quit-after-first-paint")};
        for (int i = 0; i < row.startsBefore; ++i)
            ASSERT_EQ(app.startAgain(quick), 0) << row.name;
        const auto before = linesBeforeFirstPaint(app, QUILLNEST_PROGRAM_START_LOG, QStringLiteral("QUILLNEST_TEST_EXEC_LOG"), row.name);
        if (before) {
            EXPECT_TRUE(before->isEmpty()) << row.name << ": started before the first paint: " << before->join(QLatin1Char('/')).toStdString();
        }
    }
}

}  // namespace
