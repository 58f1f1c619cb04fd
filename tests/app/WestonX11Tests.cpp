// The real program on a Wayland session of weston (headless, with XWayland), as its users start it: the
// panel that shows at start is drawn with its list the first time the compositor shows it. Pictures of
// the compositor's screen come from its own screenshooter (weston runs with --debug to offer it).
#include "RunningApp.h"

#include "Inkbay/Design/AppColours.h"
#include "PixelContrast.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        shooter.setProcessEnvironment(env);
        shooter.setWorkingDirectory(m_pictures.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0)
            return {};
        const QStringList shots = folder.entryList({QStringLiteral("wayland-screenshot*.png")});
        return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
    }

    static inline const QString socket = QStringLiteral("wayland-quillnest");

private:
    QString m_runtime;
    QTemporaryDir m_pictures;
    QProcess m_process;
};

// The part of `now` that differs from `before`: where a window appeared.
QRect changedArea(const QImage &before, const QImage &now)
{
    QRect area;
    for (int y = 0; y < std::min(before.height(), now.height()); ++y)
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

// The panel that shows at start is drawn whole on weston without being hidden and shown again: its
// surface covers the desktop and its list's text reads on it.
TEST(WestonSession, ThePanelShowsItsListAtStart)
{
    // As a new user starts it: nothing set up, the welcome card on the panel.
    RunningApp app;
    Weston weston(app.runtimeFolder());
    ASSERT_TRUE(weston.started()) << "weston does not start";
    ASSERT_TRUE(waitFor([&] { return weston.ready(); }, 15000)) << "weston offers no Wayland and X display";
    // The desktop before the program: its background and panel drawn.
    // weston fades its desktop in: the picture to compare with is the one that stays.
    QImage before, last;
    ASSERT_TRUE(waitFor([&] {
        last = before;
        before = weston.screenshot();
        // The fade starts from black.
        return !before.isNull() && before == last && qGray(before.pixel(before.width() / 2, before.height() / 2)) > 40;
    }, 20000)) << "no steady screenshot from weston";
    app.setVariable(QStringLiteral("DISPLAY"), *weston.xDisplay());
    app.setVariable(QStringLiteral("WAYLAND_DISPLAY"), Weston::socket);
    app.setVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    app.setVariable(QStringLiteral("QT_QPA_PLATFORM"), std::nullopt);
    app.start({});
    // The first picture that shows the panel's window at all.
    QImage first;
    QRect window;
    ASSERT_TRUE(waitFor([&] {
        first = weston.screenshot();
        window = first.isNull() ? QRect() : changedArea(before, first);
        return window.width() >= 300 && window.height() >= 300;
    }, 30000)) << "the panel never shows";
    // Well inside the window, clear of the compositor's shadow around it.
    const QRect inside = window.adjusted(40, 40, -40, -40);
    std::printf("panel window %d,%d %dx%d: %.0f%% of its inside shows the desktop in the first picture\n", window.x(), window.y(),
                window.width(), window.height(), 100 * unchangedShare(before, first, inside));
    // weston may show the window's shadow a picture before what the window drew; the list follows with no
    // hide and show, as the program's own drawing, not a later event, brings it. weston fades a new
    // window in: the picture read is the first one that stays as it is.
    QImage drawn = first, previous;
    int pictures = 0;
    EXPECT_TRUE(waitFor([&] {
        if (unchangedShare(before, drawn, inside) < 0.05 && drawn == previous)
            return true;
        ++pictures;
        previous = drawn;
        drawn = weston.screenshot();
        return false;
    }, faultDeadlineMs)) << "the panel stays empty: the desktop shows through it";
    std::printf("the list shows %d pictures after the window\n", pictures);
    if (const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES"); !folder.isEmpty())
        drawn.save(QDir(folder).filePath(QStringLiteral("weston-panel.png")));
    const QColor surface = PixelContrast::surfaceIn(drawn, inside);
    const double text = PixelContrast::strongest(drawn, inside, surface);
    std::printf("text on the panel %.2f:1 on %s\n", text, qPrintable(surface.name()));
    EXPECT_GE(text, Colours::kTextContrast) << "no list on the panel";
}

}  // namespace
