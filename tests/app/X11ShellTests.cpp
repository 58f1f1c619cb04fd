// The shell on a real X display: the tray icon in trayer, clicks on it, the tray menu, outside clicks
// and the hand-over of a second start. The program under test is the real executable.
#include "RunningApp.h"
#include "LibraryReadBack.h"

#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/Library/SettingKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using RunningAppSupport::session;

TEST(X11Shell, TheIconAppearsAndClicksShowAndHideThePanelBelowIt)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); })) << "no icon in the tray";
    const QRect icon = app.settledIcon();
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_FALSE(app.panelVisible());

    app.click(icon.center());
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "a click shows the panel";
    const QRect panel = app.panel()->geometry;
    EXPECT_GE(panel.top(), icon.bottom()) << "below the icon";
    EXPECT_LE(panel.top(), icon.bottom() + 20);
    EXPECT_LE(panel.right(), 1280 - 10 + 1) << "inside the screen's margin";

    pauseBetweenToggles();
    app.click(icon.center());
    EXPECT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "a second click hides it";

    pauseBetweenToggles();
    app.click(icon.center());
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); }));
    EXPECT_EQ(app.panel()->geometry.topLeft(), panel.topLeft()) << "placed once, then left where it is";
}

TEST(X11Shell, TheTrayMenuOpensThePanelAndQuits)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    const QRect icon = app.settledIcon();
    // Windows other than the panel: opening the menu may take the keyboard from the panel, which then hides.
    const auto windowCount = [&] { return app.viewableWindowCount() - (app.panelVisible() ? 1 : 0); };
    const int before = windowCount();

    app.click(icon.center(), 3);
    ASSERT_TRUE(waitFor([&] { return windowCount() > before; })) << "the menu opens as a window of its own";
    EXPECT_FALSE(app.panelVisible()) << "a right click does not toggle the panel";
    // The menu takes the keyboard once it is up, on the program's next turns.
    ASSERT_TRUE(app.answered());
    // First item: "Open Quillnest".
    session->xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));

    // Last item: "Quit Quillnest".
    pauseBetweenToggles();
    app.click(icon.center(), 3);
    ASSERT_TRUE(waitFor([&] { return windowCount() > before; })) << "the menu opens again over the panel";
    ASSERT_TRUE(app.answered());
    session->xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(app.process().waitForFinished(10000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST(X11Shell, AClickOnTheDesktopHidesAnUnpinnedPanel)
{
    RunningApp app;
    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    app.settledIcon();
    const QRect panel = app.settledPanel();
    // Inside the panel: nothing, once the program has handled the click and the window manager
    // whatever came of it.
    app.click(panel.center());
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(app.panelVisible()) << "a click inside hid the panel";
    app.click(QPoint(5, 790));
    EXPECT_TRUE(waitFor([&] { return !app.panelVisible(); }));
}

TEST(X11Shell, AClickOnTheDesktopKeepsAPinnedPanel)
{
    RunningApp app([](Inkbay::UserDefaults &defaults) { defaults.setBool(Inkbay::SettingKeys::pinned, true); });
    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    app.settledIcon();
    app.click(QPoint(5, 790));
    // The program has handled the click, and the window manager whatever came of it.
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(app.panelVisible());
}

TEST(X11Shell, ASecondStartHandsOverAndExits)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    EXPECT_FALSE(app.panelVisible());
    EXPECT_EQ(app.startAgain({}), 0);
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "a plain second start shows the panel";
    EXPECT_EQ(app.process().state(), QProcess::Running);
    EXPECT_EQ(app.startAgain({QStringLiteral("quillnest://auth/callback?code=1")}), 0);
    EXPECT_EQ(app.process().state(), QProcess::Running);
}

// Also without a session bus (the desktop's settings then come from gsettings), the quit leaves no
// helper process running behind it and says nothing about one.
TEST(X11Shell, SigtermTakesTheQuitPath)
{
    RunningApp app;
    app.keepErrorOutput();
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << "quit through the event loop, not killed";
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_FALSE(app.errorOutput().contains(QStringLiteral("QProcess"))) << app.errorOutput().toStdString();
}

// The children of `program` named `name`, by process id.
QList<qint64> childrenNamed(qint64 program, const QByteArray &name)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so it is read up to the last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == name && rest.size() > 1 && rest[1].toLongLong() == program)
            found.append(pid);
    }
    return found;
}

// The gsettings processes the program started.
QList<qint64> gsettingsChildren(qint64 program)
{
    return childrenNamed(program, "gsettings");
}

// Whether the process is gone: no such process, or one that has ended and waits to be reaped.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z" || line.mid(close + 2, 1) == "X";
}

// Where the desktop's settings come from gsettings (a settings store watched without a session bus),
// the program watches them through gsettings processes; however it ends, killed included, none of them
// stays behind.
TEST(X11Shell, NoGsettingsProcessOutlivesAKilledProgram)
{
    RunningApp app;
    app.setVariable(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    QList<qint64> monitors;
    ASSERT_TRUE(waitFor([&] { return !(monitors = gsettingsChildren(app.pid())).isEmpty(); }))
        << "the program watches the desktop's settings through gsettings";
    app.process().kill();
    ASSERT_TRUE(app.process().waitForFinished(10000));
    const bool ended = waitFor([&] { return std::all_of(monitors.cbegin(), monitors.cend(), processEnded); });
    for (const qint64 pid : std::as_const(monitors))
        if (!processEnded(pid))
            ::kill(pid_t(pid), SIGKILL);  // started by this test's program: not left running for ever
    EXPECT_TRUE(ended) << monitors.size() << " gsettings processes outlived the program";
}

// The watch that waits for the first frame begins once the panel is on screen.
TEST(X11Shell, TheDesktopIsWatchedOnceThePanelShows)
{
    RunningApp app;
    app.setVariable(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); }));
    EXPECT_TRUE(waitFor([&] { return !gsettingsChildren(app.pid()).isEmpty(); })) << "the desktop's settings are watched";
}

// The window manager reads a window's icon before it maps the window: the program sends its window icon
// once the panel's first frame is painted, not with the windows it makes at start (the tray icon's and
// the panel's), on a first start and on a start with a library. Each icon it sends is written down by a
// library loaded into it, in order with its own report of the first paint.
TEST(X11Start, TheWindowIconIsSentOnceThePanelsFirstFrameIsPainted)
{
    const struct {
        const char *name;
        int startsBefore;
    } rows[] = {{"first start", 0}, {"start with an existing library", 1}};
    for (const auto &row : rows) {
        RunningApp app;
        const QStringList quick{QStringLiteral("--quit-after-first-paint")};
        for (int i = 0; i < row.startsBefore; ++i)
            ASSERT_EQ(app.startAgain(quick), 0) << row.name;
        const auto before = linesBeforeFirstPaint(app, QUILLNEST_WINDOW_ICON_LOG, QStringLiteral("QUILLNEST_TEST_ICON_LOG"), row.name);
        if (before) {
            EXPECT_EQ(before->count(QStringLiteral("window-icon")), 0) << row.name << ": icons sent before the first paint";
        }
    }
}

// Sent after the first frame, the window icon still reaches the windows of the program: the panel's, and
// the tray icon's of a start in the background, which shows no panel.
TEST(X11Start, TheWindowsCarryTheWindowIcon)
{
    const struct {
        const char *name;
        QStringList arguments;
        bool panel;
    } rows[] = {{"start with the panel", {}, true}, {"start in the background", {QStringLiteral("--background")}, false}};
    for (const auto &row : rows) {
        RunningApp app;
        app.start(row.arguments);
        const auto window = [&] { return row.panel ? app.panel() : app.icon(); };
        ASSERT_TRUE(waitFor([&] { return window() && window()->viewable; })) << row.name << ": not on screen";
        // The property starts with the width of the smallest picture.
        EXPECT_TRUE(waitFor([&] { return session->cardinal(window()->id, "_NET_WM_ICON") == 16u; })) << row.name << ": no window icon";
    }
}

// Where no portal answers, GNOME's keys are read in a child of the program that ends with its answer:
// once the program watches them, GIO is not in its memory and no child of the read is left.
TEST(X11Shell, GnomeKeysAreReadWithoutGioInTheProgram)
{
    RunningApp app;
    app.setVariable(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return !gsettingsChildren(app.pid()).isEmpty(); })) << "the program has read the desktop's settings";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/libgio-2.0")) << "GIO was loaded into the program";
    EXPECT_TRUE(childrenNamed(app.pid(), "Inkbay").isEmpty()) << "the child that read the keys is left";
}

// The network library and what it brings come with the first request to a backend, never with a start:
// once the panel shows, none of them is in the program's memory.
TEST(X11Shell, AStartMapsNoNetworkLibrary)
{
    RunningApp app;
    app.start({});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "the panel shows";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("/libQt6Widgets.so")) << "the program's own libraries are listed";
    for (const char *library : {"/libQt6Network.so", "/libQCoro6Network.so", "/libkrb5.so", "/libgssapi_krb5.so", "/libproxy.so",
                                "/quillnest-network.so"})
        EXPECT_FALSE(mapped.contains(library)) << library;
}

TEST(X11Keys, AltSTogglesThePanelAlsoWithNumLockOn)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    ASSERT_TRUE(waitFor([&] { return app.panelVisible(); })) << "Alt+S shows the panel";
    pauseBetweenToggles();
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    ASSERT_TRUE(waitFor([&] { return !app.panelVisible(); })) << "and hides it";

    session->xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    pauseBetweenToggles();
    session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "with NumLock on";
    session->xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
}

TEST(X11Keys, DoubleCtrlTogglesWhenTheSettingIsOn)
{
    RunningApp app([](Inkbay::UserDefaults &defaults) { defaults.setBool(Inkbay::SettingKeys::doubleCommand, true); });
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    tapCtrlTwice(QStringLiteral("0.6"));
    ASSERT_TRUE(app.settled());
    EXPECT_FALSE(app.panelVisible()) << "0.6 s apart is two single taps";
    pauseBetweenToggles();
    tapCtrlTwice(QStringLiteral("0.05"));
    EXPECT_TRUE(waitFor([&] { return app.panelVisible(); })) << "0.05 s apart toggles";
}

TEST(X11Keys, DoubleCtrlDoesNothingWhenTheSettingIsOff)
{
    RunningApp app;
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    tapCtrlTwice(QStringLiteral("0.05"));
    // The program has read the taps, and a panel it would have shown is on screen.
    ASSERT_TRUE(app.settled());
    EXPECT_FALSE(app.panelVisible());
}

// The main road: show the panel with the default combination, make a note, type, hide it and quit at
// once from the tray, inside the editor's hand-over delay. The note is stored once, and stays so across
// another start.
class MainRoad {
public:
    explicit MainRoad(RunningApp &app) : m_app(app) {}

    // The texts of every stored note, read by the sqlite3 program from the library file.
    QStringList storedTexts() const
    {
        const QString database = QDir(m_app.home()).filePath(QStringLiteral(".local/share/Quillnest/library.sqlite"));
        if (!QFile::exists(database))
            return {QStringLiteral("<no library file>")};
        return LibraryReadBack::column(database, QStringLiteral("SELECT json_extract(CAST(details AS TEXT), '$.text') FROM notes;"));
    }

    void togglePanel(bool visible)
    {
        pauseBetweenToggles();
        session->xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        ASSERT_TRUE(waitFor([&] { return m_app.panelVisible() == visible; })) << (visible ? "Alt+S shows" : "Alt+S hides");
    }

    // Right click on the icon, then the menu's last item at once.
    void quitFromTheTray()
    {
        const auto viewable = [&] { return m_app.viewableWindowCount(); };
        const int before = viewable();
        const QRect icon = m_app.icon()->geometry;
        m_app.click(icon.center(), 3);
        ASSERT_TRUE(waitFor([&] { return viewable() > before; })) << "the tray menu opens";
        // The menu takes the keyboard once it is up, on the program's next turns.
        ASSERT_TRUE(m_app.answered());
        session->xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        ASSERT_TRUE(m_app.process().waitForFinished(20000)) << "Quit Quillnest ends the program";
        EXPECT_EQ(m_app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.process().exitCode(), 0);
    }

private:
    RunningApp &m_app;
};

TEST(X11MainWindow, ANoteTypedAndQuitAtOnceIsStoredOnce)
{
    const QString sentence = QStringLiteral("Grüße aus Köln: crème brûlée à l'été");
    ASSERT_TRUE(session->bindCharacters(sentence));
    RunningApp app;
    app.useStandardDataFolder();
    MainRoad road(app);
    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); })) << "no icon in the tray";
    app.settledIcon();

    road.togglePanel(true);
    // The panel has the keyboard once the window manager gave it the focus, and the new note's editor
    // once the command went round.
    ASSERT_TRUE(app.newNoteInPanel());
    ASSERT_TRUE(session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), sentence}));
    road.togglePanel(false);
    road.quitFromTheTray();
    EXPECT_EQ(road.storedTexts().count(sentence), 1) << road.storedTexts().join(QStringLiteral(" | ")).toStdString();

    app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return app.icon().has_value(); }));
    app.settledIcon();
    road.togglePanel(true);
    road.quitFromTheTray();
    EXPECT_EQ(road.storedTexts().count(sentence), 1) << road.storedTexts().join(QStringLiteral(" | ")).toStdString();
}

}  // namespace
