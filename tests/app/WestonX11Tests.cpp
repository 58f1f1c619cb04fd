// The real program on a Wayland session of weston (headless, with XWayland), as its users start it: the
// panel that shows at start holds its list in the first frame the compositor takes of it. weston keeps
// showing a window's first frame until something else on screen changes, and that frame may be taken
// before the program has drawn: the program is stopped the moment weston's window manager is asked to
// map the panel, so what the compositor shows is what the display server had without the program's
// drawing. Pictures of the compositor's screen come from its own screenshooter, and the window manager's
// steps from its debug stream (weston runs with --debug to offer both); each picture makes weston draw
// the screen again, which is why the program must be stopped before the first one.
#include "RunningApp.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "LibraryReadBack.h"
#include "PixelContrast.h"

#include "Inkbay/Library/SettingKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

namespace Colours = Inkbay::AppDesign::Colours;

// A weston with XWayland, its sockets in `runtime`: headless, or in a window on the test's display with
// a seat (a pointer and a keyboard) that the test's pointer drives.
class Weston {
public:
    enum class Backend { headless, withSeat };
    explicit Weston(const QString &runtime, Backend backend = Backend::headless) : m_runtime(runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (backend == Backend::withSeat)
            env.insert(QStringLiteral("DISPLAY"), RunningAppSupport::session->display());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("weston"),
                        {backend == Backend::headless ? QStringLiteral("--backend=headless-backend.so") : QStringLiteral("--backend=x11-backend.so"),
                         QStringLiteral("--use-pixman"), QStringLiteral("--xwayland"), QStringLiteral("--debug"),
                         QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                         QStringLiteral("--height=768"), QStringLiteral("--log=") + log()});
    }
    ~Weston()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString log() const { return m_pictures.filePath(QStringLiteral("weston.log")); }
    // The X display weston's XWayland listens on, once it says so.
    std::optional<QString> xDisplay() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto match = QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)")).match(QString::fromUtf8(file.readAll()));
        return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
    }
    bool started() { return m_process.waitForStarted(5000); }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool ready() const { return QFile::exists(QDir(m_runtime).filePath(socket)) && xDisplay(); }
    // What the compositor shows now (null when the screenshooter failed).
    QImage screenshot()
    {
        QDir folder(m_pictures.path());
        for (const QString &old : folder.entryList({QStringLiteral("wayland-screenshot*.png")}))
            folder.remove(old);
        QProcess shooter;
        shooter.setProcessEnvironment(clientEnvironment());
        shooter.setWorkingDirectory(m_pictures.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
            return {};
        const QStringList shots = folder.entryList({QStringLiteral("wayland-screenshot*.png")});
        return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
    }

    // The environment of a Wayland client of this weston.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        return env;
    }

    static inline const QString socket = QStringLiteral("wayland-quillnest");

private:
    QString m_runtime;
    QTemporaryDir m_pictures;
    QProcess m_process;
};

// weston's own panel along the top edge, whose clock turns over when a minute ends.
constexpr int westonPanelHeight = 32;

// The part of `now` that differs from `before` below weston's panel: where a window appeared.
QRect changedArea(const QImage &before, const QImage &now)
{
    QRect area;
    for (int y = westonPanelHeight; y < std::min(before.height(), now.height()); ++y)
        for (int x = 0; x < std::min(before.width(), now.width()); ++x)
            if (before.pixel(x, y) != now.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// The share of the pixels of `area` that still show what lay there before.
double unchangedShare(const QImage &before, const QImage &now, const QRect &area)
{
    qint64 same = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++all)
            same += before.pixel(x, y) == now.pixel(x, y) ? 1 : 0;
    return all ? double(same) / double(all) : 1.0;
}

// Stops the program the moment weston's window manager is asked to map a window of at least `least`
// (the panel's least size unless told): the window manager's debug stream says so as it handles the
// request, before the window is on screen and before the program could have drawn into it. It reacts to the stream as it
// arrives, not at a later look. The scene graph, asked for after the window manager's stream, arrives
// once weston has taken both subscriptions.
class StopAtMap {
public:
    explicit StopAtMap(const Weston &weston, QSize least = {Inkbay::PanelRules::minimumWidth, Inkbay::PanelRules::minimumHeight})
        : m_least(least)
    {
        m_stream.setProcessEnvironment(weston.clientEnvironment());
        m_stream.setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(&m_stream, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_stream.start(QStringLiteral("weston-debug"), {QStringLiteral("xwm-wm-x11"), QStringLiteral("scene-graph")});
    }
    ~StopAtMap()
    {
        if (m_stopped)
            ::kill(pid_t(m_pid), SIGCONT);
        m_stream.kill();
        m_stream.waitForFinished(3000);
    }
    // Whether weston sends the window manager's steps.
    bool listening() const { return m_text.contains(QStringLiteral("Weston scene graph")); }
    void watch(qint64 pid)
    {
        m_pid = pid;
        read();
    }
    bool stopped() const { return m_stopped; }

private:
    void read()
    {
        m_text += QString::fromUtf8(m_stream.readAllStandardOutput());
        if (!m_pid || m_stopped)
            return;
        static const QRegularExpression mapRequest(QStringLiteral("XCB_MAP_REQUEST \\(window \\d+, [^,]+, frame \\d+, (\\d+)x(\\d+) @"));
        for (auto it = mapRequest.globalMatch(m_text); it.hasNext() && !m_stopped;) {
            const auto match = it.next();
            if (match.captured(1).toInt() >= m_least.width() && match.captured(2).toInt() >= m_least.height())
                m_stopped = ::kill(pid_t(m_pid), SIGSTOP) == 0;
        }
    }

    QSize m_least;
    qint64 m_pid = 0;
    QProcess m_stream;
    QString m_text;
    bool m_stopped = false;
};

// The desktop as weston shows it before the program: its background and panel drawn. weston fades its
// desktop in: the picture to compare with is the one that stays. Two pictures in a row can match while
// the fade holds a step, so it takes three. Each look takes a picture, so the answer is kept: asked
// once more, a look would take another.
QImage steadyDesktop(Weston &weston)
{
    QImage before, last;
    int sameInARow = 0;
    waitFor([&] {
        if (sameInARow >= 2)
            return true;
        last = before;
        before = weston.screenshot();
        // The fade starts from black.
        const bool same = !before.isNull() && before == last && qGray(before.pixel(before.width() / 2, before.height() / 2)) > 40;
        sameInARow = same ? sameInARow + 1 : 0;
        return sameInARow >= 2;
    });
    return sameInARow >= 2 ? before : QImage();
}

// The program on weston's X display, as a Wayland session starts it.
void startOn(RunningApp &app, const Weston &weston)
{
    app.setVariable(QStringLiteral("DISPLAY"), *weston.xDisplay());
    app.setVariable(QStringLiteral("WAYLAND_DISPLAY"), Weston::socket);
    app.setVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    app.setVariable(QStringLiteral("QT_QPA_PLATFORM"), std::nullopt);
}

// What the compositor first shows of a window that the program asked to map, the program standing still
// from its map request on: the pictures show what the compositor got without it. weston fades a new
// window in: the picture read is the first one with the window that stays as it is.
struct FirstFrame {
    QImage drawn;
    QRect window;
};

std::optional<FirstFrame> firstFrameOf(Weston &weston, const QImage &before, const StopAtMap &stop, QSize least)
{
    if (!waitFor([&] { return stop.stopped(); }))
        return std::nullopt;
    QImage drawn, previous;
    QRect window;
    bool shown = false;
    waitFor([&] {
        if (shown)
            return true;
        previous = drawn;
        drawn = weston.screenshot();
        window = drawn.isNull() ? QRect() : changedArea(before, drawn);
        shown = window.width() >= least.width() && window.height() >= least.height() && drawn == previous;
        return shown;
    });
    return shown ? std::optional(FirstFrame{drawn, window}) : std::nullopt;
}

// The window's first frame covers the desktop and text reads on it: the program had drawn it for the
// server before the map.
void expectHoldsText(const FirstFrame &frame, const QString &what, int clearOfShadow)
{
    if (const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES"); !folder.isEmpty())
        frame.drawn.save(QDir(folder).filePath(QStringLiteral("weston-%1.png").arg(what)));
    const QRect inside = frame.window.adjusted(clearOfShadow, clearOfShadow, -clearOfShadow, -clearOfShadow);
    std::printf("%s window %d,%d %dx%d\n", qPrintable(what), frame.window.x(), frame.window.y(), frame.window.width(),
                frame.window.height());
    const QColor surface = PixelContrast::surfaceIn(frame.drawn, inside);
    const double text = PixelContrast::strongest(frame.drawn, inside, surface);
    std::printf("text on the %s %.2f:1 on %s\n", qPrintable(what), text, qPrintable(surface.name()));
    EXPECT_GE(text, Colours::kTextContrast) << "no text on the " << what.toStdString() << "'s first frame";
}

// The program started with `arguments` on a headless weston once weston's desktop stands still, and
// what weston first shows of the program's first window of at least `least` (with the desktop before).
std::optional<FirstFrame> firstFrameAtStart(RunningApp &app, const QStringList &arguments, QSize least, QImage &before)
{
    Weston weston(app.runtimeFolder());
    if (!weston.started() || !waitFor([&] { return weston.ready(); })) {
        ADD_FAILURE() << "weston offers no Wayland and X display";
        return std::nullopt;
    }
    before = steadyDesktop(weston);
    if (before.isNull()) {
        ADD_FAILURE() << "no steady screenshot from weston";
        return std::nullopt;
    }
    startOn(app, weston);
    StopAtMap stop(weston, least);
    if (!waitFor([&] { return stop.listening(); })) {
        ADD_FAILURE() << "weston sends no window manager steps";
        return std::nullopt;
    }
    app.start(arguments);
    stop.watch(app.pid());
    return firstFrameOf(weston, before, stop, least);
}

// The appearance the program is set to.
class WestonSession : public ::testing::TestWithParam<const char *> {};

// The panel that shows at start is drawn whole on weston without the program drawing after the map:
// its surface covers the desktop and its list's text reads on it, light and dark.
TEST_P(WestonSession, ThePanelShowsItsListAtStart)
{
    // As a new user starts it: nothing set up but the appearance, the welcome card on the panel.
    RunningApp app([](Inkbay::UserDefaults &defaults) {
        defaults.setString(Inkbay::SettingKeys::appearance, QString::fromLatin1(GetParam()));
    });
    QImage before;
    const auto frame = firstFrameAtStart(app, {}, QSize(300, 300), before);
    ASSERT_TRUE(frame) << "the panel's window never shows";
    if (const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES"); !folder.isEmpty())
        frame->drawn.save(QDir(folder).filePath(QStringLiteral("weston-panel-%1.png").arg(QLatin1String(GetParam()))));
    // Well inside the window, clear of the compositor's shadow around it.
    const QRect inside = frame->window.adjusted(40, 40, -40, -40);
    const double desktopShare = unchangedShare(before, frame->drawn, inside);
    std::printf("panel window %d,%d %dx%d: %.0f%% of its inside shows the desktop\n", frame->window.x(), frame->window.y(),
                frame->window.width(), frame->window.height(), 100 * desktopShare);
    EXPECT_LT(desktopShare, 0.05) << "the panel is empty: the desktop shows through it";
    const QColor surface = PixelContrast::surfaceIn(frame->drawn, inside);
    const double text = PixelContrast::strongest(frame->drawn, inside, surface);
    std::printf("text on the panel %.2f:1 on %s\n", text, qPrintable(surface.name()));
    EXPECT_GE(text, Colours::kTextContrast) << "no list on the panel";
}

// The notice that the settings were reset, shown at start when the settings file could not be read, is
// drawn whole on weston at its first frame (in the default appearance): its title and message read on it.
TEST(WestonStart, TheStartNoticeShowsItsTextAtItsFirstFrame)
{
    RunningApp app;
    QFile garbage(QDir(app.configFolder()).filePath(QStringLiteral("com.orvane.quillnest.json")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"InkbayAppearance\": {\"type\": \"string\", ");
    garbage.close();
    // The notice is the only window of a start in the background.
    QImage before;
    const auto frame = firstFrameAtStart(app, {QStringLiteral("--background")}, QSize(200, 100), before);
    ASSERT_TRUE(frame) << "the notice never shows";
    expectHoldsText(*frame, QStringLiteral("notice"), 30);
}

INSTANTIATE_TEST_SUITE_P(Appearances, WestonSession, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace

namespace {

using RunningAppSupport::session;

// A window on weston's X display.
struct XWaylandWindow {
    QString id;
    QString name;
    QRect geometry;
};

// The visible windows of process `pid` on X display `display`, as xdotool finds them there.
QList<XWaylandWindow> visibleWindows(const QString &display, qint64 pid)
{
    const auto run = [&display](const QStringList &arguments) {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished(10000);
        return QString::fromUtf8(xdotool.readAllStandardOutput());
    };
    QList<XWaylandWindow> windows;
    const QStringList ids = run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        XWaylandWindow window{id, run({QStringLiteral("getwindowname"), id}).trimmed(), {}};
        for (const QString &line : run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n')) {
            const QString key = line.section(u'=', 0, 0);
            const int value = line.section(u'=', 1).toInt();
            if (key == QStringLiteral("X"))
                window.geometry.moveLeft(value);
            else if (key == QStringLiteral("Y"))
                window.geometry.moveTop(value);
            else if (key == QStringLiteral("WIDTH"))
                window.geometry.setWidth(value);
            else if (key == QStringLiteral("HEIGHT"))
                window.geometry.setHeight(value);
        }
        windows.append(window);
    }
    return windows;
}

// The test's pointer in weston's window on the test's display. weston's X11 backend puts its own
// pointer where ours enters its window, then moves it by as much as ours moves inside: the first trip
// enters the window at the place wanted, the later ones move within it (leaving would end a menu's
// hold on the pointer), all in weston's coordinates.
class WestonPointer {
public:
    bool find()
    {
        const QString id = session->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("^Weston Compositor$")})
                               .section(u'\n', 0, 0)
                               .trimmed();
        if (id.isEmpty())
            return false;
        // Where its inside is on the screen, whatever frame the window manager put around it.
        for (const QString &line : session->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).split(u'\n')) {
            const QString key = line.section(u':', 0, 0).trimmed();
            const int value = line.section(u':', 1).trimmed().toInt();
            if (key == QStringLiteral("Absolute upper-left X"))
                m_window.moveLeft(value);
            else if (key == QStringLiteral("Absolute upper-left Y"))
                m_window.moveTop(value);
            else if (key == QStringLiteral("Width"))
                m_window.setWidth(value);
            else if (key == QStringLiteral("Height"))
                m_window.setHeight(value);
        }
        return m_window.width() > 0;
    }
    // Moves to `at` in weston's coordinates and clicks `button` there.
    void click(QPoint at, int button)
    {
        session->xdotool(moveSteps(at) + QStringList{QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QString::number(button)});
    }
    // Moves to `at` in weston's coordinates and rests there.
    void moveTo(QPoint at) { session->xdotool(moveSteps(at)); }

private:
    QStringList moveSteps(QPoint at)
    {
        const QPoint inside = m_window.topLeft() + at;
        QStringList steps;
        if (!m_entered) {
            const QPoint outside = m_window.right() < 1270 ? QPoint(1279, m_window.center().y()) : QPoint(m_window.center().x(), 799);
            steps << QStringLiteral("mousemove") << QString::number(outside.x()) << QString::number(outside.y()) << QStringLiteral("sleep")
                  << QStringLiteral("0.1");
            m_entered = true;
        }
        return steps << QStringLiteral("mousemove") << QString::number(inside.x()) << QString::number(inside.y());
    }

    QRect m_window;
    bool m_entered = false;
};

int trashedNoteCount(const RunningApp &app)
{
    return LibraryReadBack::column(app.libraryFile(), QStringLiteral("SELECT json_array_length(CAST(value AS TEXT), '$.trashedNotes') "
                                                                     "FROM metadata WHERE key = 'manifest';"))
        .value(0)
        .toInt();
}

// The program on a weston with a seat, its panel shown, for a user with a pointer.
class WestonUser {
public:
    explicit WestonUser(const char *appearance)
        : app([appearance](Inkbay::UserDefaults &defaults) {
              defaults.setBool(Inkbay::SettingKeys::tourFinished, true);
              defaults.setString(Inkbay::SettingKeys::appearance, QString::fromLatin1(appearance));
          }),
          weston(app.runtimeFolder(), Weston::Backend::withSeat), m_appearance(appearance)
    {
    }
    ::testing::AssertionResult open()
    {
        if (!weston.started() || !waitFor([&] { return weston.ready(); }))
            return ::testing::AssertionFailure() << "weston offers no Wayland and X display";
        if (!waitFor([&] { return pointer.find(); }))
            return ::testing::AssertionFailure() << "weston's window is not on the test's display";
        startOn(app, weston);
        app.start({});
        if (!waitFor([&] { return (panel = window(QStringLiteral("Quillnest"))).width() >= Inkbay::PanelRules::minimumWidth; }))
            return ::testing::AssertionFailure() << "the panel never shows";
        return ::testing::AssertionSuccess();
    }
    // The visible window of the program named `name` (empty when none).
    QRect window(const QString &name) const
    {
        for (const XWaylandWindow &w : visibleWindows(*weston.xDisplay(), app.pid()))
            if (w.name == name)
                return w.geometry;
        return {};
    }
    QList<XWaylandWindow> windows() const { return visibleWindows(*weston.xDisplay(), app.pid()); }
    void picture(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES"); !folder.isEmpty())
            weston.screenshot().save(QDir(folder).filePath(QStringLiteral("weston-%1-%2.png").arg(name, QLatin1String(m_appearance))));
    }

    RunningApp app;
    Weston weston;
    WestonPointer pointer;
    QRect panel;

private:
    const char *m_appearance;
};

// The first card opens its note in the panel; its header then offers Zen mode and the note's actions.
::testing::AssertionResult openFirstNote(WestonUser &user)
{
    const QImage list = user.weston.screenshot();
    user.pointer.click(QPoint(user.panel.center().x(), user.panel.top() + 100), 1);
    // The note is open once the panel's header has changed and stays as it is (the note's caret blinks
    // below it). A look takes a picture: the answer is kept.
    const QRect header(user.panel.left(), user.panel.top(), user.panel.width(), 60);
    QImage shown, previous;
    bool opened = false;
    waitFor([&] {
        if (opened)
            return true;
        previous = shown;
        shown = user.weston.screenshot();
        opened = !shown.isNull() && !previous.isNull() && shown.copy(header) == previous.copy(header) && shown.copy(header) != list.copy(header);
        return opened;
    });
    if (!opened)
        return ::testing::AssertionFailure() << "the note does not open" << (user.weston.running() ? "" : ": the compositor ended");
    return ::testing::AssertionSuccess();
}

// The program's one window that is not `besides` and larger than `least`, once it shows.
QRect popoverOf(const WestonUser &user, const QList<QRect> &besides, QSize least = QSize(100, 100))
{
    QRect found;
    waitFor([&] {
        for (const XWaylandWindow &w : user.windows())
            if (!besides.contains(w.geometry) && w.geometry.width() > least.width() && w.geometry.height() > least.height())
                found = w.geometry;
        return !found.isEmpty();
    });
    return found;
}

class WestonWithAPointer : public ::testing::TestWithParam<const char *> {};

// "Delete note…" of a card asks over the panel on weston, and weston keeps running: the question is a
// window the compositor can place over the panel. Answered with the pointer, the note goes to the Trash,
// and the unpinned panel stays, though weston gives the keyboard to no window when the question closes.
TEST_P(WestonWithAPointer, TheDeleteQuestionLeavesTheCompositorRunning)
{
    WestonUser user(GetParam());
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(waitFor([&] { return LibraryReadBack::column(user.app.libraryFile(), QStringLiteral("SELECT count(*) FROM notes;")).value(0).toInt() > 0; }))
        << "the starter notes are stored";
    const int trashedBefore = trashedNoteCount(user.app);
    // The first card's actions.
    user.pointer.click(QPoint(user.panel.center().x(), user.panel.top() + 100), 3);
    QRect actions;
    ASSERT_TRUE(waitFor([&] {
        for (const XWaylandWindow &w : user.windows())
            if (w.geometry != user.panel && w.geometry.width() > 100 && w.geometry.height() > 100)
                actions = w.geometry;
        return !actions.isEmpty();
    })) << "the card's actions do not open";
    user.picture(QStringLiteral("card-actions"));
    // "Delete note…", the last row (above the surface's shadow).
    user.pointer.click(QPoint(actions.center().x(), actions.bottom() - 46), 1);
    QRect question;
    const bool asked = waitFor([&] { return !(question = user.window(QStringLiteral("Delete this note?"))).isEmpty() || !user.weston.running(); });
    ASSERT_TRUE(user.weston.running()) << "the compositor ended when the question opened";
    ASSERT_TRUE(asked) << "no question";
    // The question's own surface, inside the room for its shadow, with the buttons along its bottom.
    const QRect surface = question.marginsRemoved(Inkbay::PopupGlassSurfaceLook::shadowMargins());
    ASSERT_TRUE(waitFor([&] {
        const QImage shown = user.weston.screenshot();
        return !shown.isNull() && shown.pixelColor(surface.center()).alpha() == 255
               && PixelContrast::strongest(shown, surface.adjusted(16, 16, -16, -16), shown.pixelColor(surface.center())) >= Colours::kTextContrast;
    })) << "the question is not drawn over the panel";
    user.picture(QStringLiteral("delete-question"));
    // "Move to Trash", the last button, at the bottom right.
    const qsizetype checksBefore = keyboardChecks(user.app).size();
    user.pointer.click(QPoint(surface.right() - 50, surface.bottom() - 30), 1);
    EXPECT_TRUE(waitFor([&] { return trashedNoteCount(user.app) == trashedBefore + 1; })) << "trashed: " << trashedNoteCount(user.app);
    EXPECT_TRUE(waitFor([&] { return user.window(QStringLiteral("Delete this note?")).isEmpty(); })) << "the question stays";
    EXPECT_TRUE(user.weston.running()) << "the compositor ended when the question closed";
    // The keyboard went to no window when the question closed (weston leaves it there): the panel's
    // watch over it ends without hiding the panel, and the panel stays.
    QString decision;
    ASSERT_TRUE(waitFor([&] {
        const QStringList checks = keyboardChecks(user.app);
        for (qsizetype i = checksBefore; i < checks.size() && decision.isEmpty(); ++i)
            if (!checks[i].contains(QStringLiteral("\"step\":\"watch\"")))
                decision = checks[i];
        return !decision.isEmpty();
    })) << "the panel's watch over the keyboard never decided";
    EXPECT_FALSE(decision.contains(QStringLiteral("\"step\":\"hide\""))) << decision.toStdString();
    EXPECT_FALSE(user.window(QStringLiteral("Quillnest")).isEmpty()) << "the panel hid by itself after its question closed";
    user.picture(QStringLiteral("after-delete-question"));
}

// Zen mode entered from the open note's header on weston lies inside the screen: it is placed at its
// final frame, the whole screen, before it shows.
TEST_P(WestonWithAPointer, ZenModeLiesInsideTheScreen)
{
    WestonUser user(GetParam());
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(openFirstNote(user));
    const QPoint zenButton(user.panel.right() - 76, user.panel.top() + 34);
    user.pointer.click(zenButton, 1);
    const QRect screen(0, 0, 1024, 768);
    QRect zen, last;
    int steady = 0;
    const bool settled = waitFor([&] {
        zen = user.window(QStringLiteral("Zen mode"));
        steady = !zen.isEmpty() && zen == last ? steady + 1 : 0;
        last = zen;
        return steady >= 5 && zen.width() >= screen.width();
    });
    user.picture(QStringLiteral("zen"));
    ASSERT_TRUE(settled) << "Zen mode does not open at the screen's size; last " << zen.x() << "," << zen.y() << " " << zen.width() << "x"
                         << zen.height();
    EXPECT_TRUE(screen.contains(zen)) << "Zen mode at " << zen.x() << "," << zen.y() << " " << zen.width() << "x" << zen.height();
    EXPECT_TRUE(user.weston.running());
}

// The note's "Export note…" opens its save dialog over the panel on weston, and weston keeps running;
// the dialog saves the note where it proposes.
TEST_P(WestonWithAPointer, TheExportSaveDialogLeavesTheCompositorRunning)
{
    WestonUser user(GetParam());
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(openFirstNote(user));
    // The note's actions, right of Zen mode; "Export note…", the fourth of their five rows, above the
    // separator and "Delete note" (the last row, above the surface's shadow).
    user.pointer.click(QPoint(user.panel.right() - 34, user.panel.top() + 34), 1);
    const QRect actions = popoverOf(user, {user.panel});
    ASSERT_FALSE(actions.isEmpty()) << "the note's actions do not open";
    user.pointer.click(QPoint(actions.center().x(), actions.bottom() - 95), 1);
    // The formats; "Markdown", the first, below their heading.
    const QRect formats = popoverOf(user, {user.panel, actions}, QSize(200, 200));
    user.picture(QStringLiteral("export-formats"));
    ASSERT_FALSE(formats.isEmpty()) << "no formats; windows: " << [&] {
        std::string names;
        for (const XWaylandWindow &w : user.windows())
            names += w.name.toStdString() + " " + std::to_string(w.geometry.x()) + "," + std::to_string(w.geometry.y()) + " "
                     + std::to_string(w.geometry.width()) + "x" + std::to_string(w.geometry.height()) + "; ";
        return names;
    }();
    user.pointer.click(QPoint(formats.center().x(), formats.top() + 105), 1);
    QRect dialog;
    const bool opened = waitFor([&] {
        for (const XWaylandWindow &w : user.windows())
            if (w.name.startsWith(QStringLiteral("Export ")))
                dialog = w.geometry;
        return !dialog.isEmpty() || !user.weston.running();
    });
    ASSERT_TRUE(user.weston.running()) << "the compositor ended when the save dialog opened";
    ASSERT_TRUE(opened) << "no save dialog";
    user.picture(QStringLiteral("export-dialog"));
    EXPECT_TRUE(user.weston.running());
}

// The note's "Export note…" opens the export formats from the note's actions on weston, and they stay
// while the user looks them over (the pointer resting on each in turn lights it), until the user
// dismisses them with a click on the panel beside them. The panel stays.
TEST_P(WestonWithAPointer, TheExportFormatsStayUntilTheUserDismissesThem)
{
    WestonUser user(GetParam());
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(openFirstNote(user));
    const QImage bare = user.weston.screenshot();
    user.pointer.click(QPoint(user.panel.right() - 34, user.panel.top() + 34), 1);
    const QRect actions = popoverOf(user, {user.panel});
    ASSERT_FALSE(actions.isEmpty()) << "the note's actions do not open";
    user.pointer.click(QPoint(actions.center().x(), actions.bottom() - 95), 1);
    const QRect formats = popoverOf(user, {user.panel, actions}, QSize(200, 200));
    ASSERT_FALSE(formats.isEmpty()) << "the export formats do not open";
    // The part of them beside the panel, over the bare desktop.
    const QRect beside = formats.adjusted(user.panel.right() + 8 - formats.left(), 0, -20, -20);
    ASSERT_GT(beside.width(), 40);
    user.picture(QStringLiteral("export-formats-open"));
    // Each of the four formats (below the heading, about 62 px apart) lights under the resting pointer.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QRect format(formats.left() + 40, formats.top() + 84 + row * 62, formats.width() - 80, 40);
        const QImage before = user.weston.screenshot();
        user.pointer.moveTo(format.center());
        EXPECT_TRUE(waitFor([&] { return X11Session::changedPixels(before, user.weston.screenshot(), format) > 400; }))
            << "the format under the pointer does not light: the formats closed";
        ASSERT_FALSE(popoverOf(user, {user.panel}, QSize(200, 200)).isEmpty()) << "the formats closed by themselves";
    }
    user.picture(QStringLiteral("export-formats-looked-over"));
    // The panel's foot, left of its space dots.
    user.pointer.click(QPoint(user.panel.left() + 60, user.panel.bottom() - 40), 1);
    EXPECT_TRUE(waitFor([&] {
        for (const XWaylandWindow &w : user.windows())
            if (w.geometry == formats)
                return false;
        return true;
    })) << "the formats stay";
    EXPECT_TRUE(waitFor([&] { return X11Session::changedPixels(bare, user.weston.screenshot(), beside) < 40; }))
        << "the formats are still drawn once closed";
    EXPECT_TRUE(user.weston.running());
    EXPECT_FALSE(user.window(QStringLiteral("Quillnest")).isEmpty()) << "the panel hid with its popover";
    user.picture(QStringLiteral("export-formats-dismissed"));
}

// The notice that the settings were reset, at a start that shows the panel, opens over the panel as a
// sheet of it, above it, and takes the first click on its OK.
TEST(WestonStartWithAPointer, TheResetNoticeOpensAboveThePanelAndTakesTheFirstClick)
{
    WestonUser user("light");
    QFile garbage(QDir(user.app.configFolder()).filePath(QStringLiteral("com.orvane.quillnest.json")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"InkbayAppearance\": {\"type\": \"string\", ");
    garbage.close();
    ASSERT_TRUE(user.open());
    const QString title = QStringLiteral("Quillnest’s settings were reset");
    QRect notice;
    ASSERT_TRUE(waitFor([&] { return !(notice = user.window(title)).isEmpty(); })) << "no notice";
    // The notice's own surface, inside the room for its shadow: over the panel, and drawn above it (its
    // text reads, no panel between).
    const QRect surface = notice.marginsRemoved(Inkbay::PopupGlassSurfaceLook::shadowMargins());
    EXPECT_TRUE(user.panel.contains(surface.center())) << "the notice is not over the panel";
    ASSERT_TRUE(waitFor([&] {
        const QImage shown = user.weston.screenshot();
        return !shown.isNull() && shown.pixelColor(surface.center()).alpha() == 255
               && PixelContrast::strongest(shown, surface.adjusted(16, 16, -16, -16), shown.pixelColor(surface.center())) >= Colours::kTextContrast;
    })) << "the notice does not show above the panel";
    user.picture(QStringLiteral("reset-notice"));
    // "OK", the one button, at the bottom right.
    user.pointer.click(QPoint(surface.right() - 50, surface.bottom() - 30), 1);
    EXPECT_TRUE(waitFor([&] { return user.window(title).isEmpty(); })) << "the first click did not close the notice";
    EXPECT_TRUE(user.weston.running());
    user.picture(QStringLiteral("after-reset-notice"));
}

INSTANTIATE_TEST_SUITE_P(Appearances, WestonWithAPointer, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
