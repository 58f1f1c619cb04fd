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
#include "PixelContrast.h"

#include "Inkbay/Library/SettingKeys.h"

#include <QDir>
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

// A headless weston with XWayland, its sockets in `runtime`.
class Weston {
public:
    explicit Weston(const QString &runtime) : m_runtime(runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("weston"),
                        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"), QStringLiteral("--xwayland"),
                         QStringLiteral("--debug"), QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0"),
                         QStringLiteral("--width=1024"), QStringLiteral("--height=768"), QStringLiteral("--log=") + log()});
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

// Stops the program the moment weston's window manager is asked to map a window of at least the
// panel's least size: the window manager's debug stream says so as it handles the request, before the
// window is on screen and before the program could have drawn into it. It reacts to the stream as it
// arrives, not at a later look. The scene graph, asked for after the window manager's stream, arrives
// once weston has taken both subscriptions.
class StopAtMap {
public:
    explicit StopAtMap(const Weston &weston)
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
            if (match.captured(1).toInt() >= Inkbay::PanelRules::minimumWidth && match.captured(2).toInt() >= Inkbay::PanelRules::minimumHeight)
                m_stopped = ::kill(pid_t(m_pid), SIGSTOP) == 0;
        }
    }

    qint64 m_pid = 0;
    QProcess m_stream;
    QString m_text;
    bool m_stopped = false;
};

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
    Weston weston(app.runtimeFolder());
    ASSERT_TRUE(weston.started()) << "weston does not start";
    ASSERT_TRUE(waitFor([&] { return weston.ready(); })) << "weston offers no Wayland and X display";
    // The desktop before the program: its background and panel drawn.
    // weston fades its desktop in: the picture to compare with is the one that stays. Two pictures in a
    // row can match while the fade holds a step, so it takes three.
    // Each look takes a picture, so the answer is kept: asked once more, a look would take another.
    QImage before, last;
    int sameInARow = 0;
    ASSERT_TRUE(waitFor([&] {
        if (sameInARow >= 2)
            return true;
        last = before;
        before = weston.screenshot();
        // The fade starts from black.
        const bool same = !before.isNull() && before == last && qGray(before.pixel(before.width() / 2, before.height() / 2)) > 40;
        sameInARow = same ? sameInARow + 1 : 0;
        return sameInARow >= 2;
    })) << "no steady screenshot from weston";
    app.setVariable(QStringLiteral("DISPLAY"), *weston.xDisplay());
    app.setVariable(QStringLiteral("WAYLAND_DISPLAY"), Weston::socket);
    app.setVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    app.setVariable(QStringLiteral("QT_QPA_PLATFORM"), std::nullopt);
    StopAtMap stop(weston);
    ASSERT_TRUE(waitFor([&] { return stop.listening(); })) << "weston sends no window manager steps";
    app.start({});
    stop.watch(app.pid());
    ASSERT_TRUE(waitFor([&] { return stop.stopped(); })) << "the panel is never mapped";
    // The program stands still from its map request on: the pictures show what the compositor got
    // without it. weston fades a new window in: the picture read is the first one with the window that
    // stays as it is.
    QImage drawn, previous;
    QRect window;
    bool shown = false;
    ASSERT_TRUE(waitFor([&] {
        if (shown)
            return true;
        previous = drawn;
        drawn = weston.screenshot();
        window = drawn.isNull() ? QRect() : changedArea(before, drawn);
        shown = window.width() >= 300 && window.height() >= 300 && drawn == previous;
        return shown;
    })) << "the panel's window never shows";
    if (const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES"); !folder.isEmpty())
        drawn.save(QDir(folder).filePath(QStringLiteral("weston-panel-%1.png").arg(QLatin1String(GetParam()))));
    // Well inside the window, clear of the compositor's shadow around it.
    const QRect inside = window.adjusted(40, 40, -40, -40);
    const double desktopShare = unchangedShare(before, drawn, inside);
    std::printf("panel window %d,%d %dx%d: %.0f%% of its inside shows the desktop\n", window.x(), window.y(), window.width(),
                window.height(), 100 * desktopShare);
    EXPECT_LT(desktopShare, 0.05) << "the panel is empty: the desktop shows through it";
    const QColor surface = PixelContrast::surfaceIn(drawn, inside);
    const double text = PixelContrast::strongest(drawn, inside, surface);
    std::printf("text on the panel %.2f:1 on %s\n", text, qPrintable(surface.name()));
    EXPECT_GE(text, Colours::kTextContrast) << "no list on the panel";
}

INSTANTIATE_TEST_SUITE_P(Appearances, WestonSession, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
