#pragma once

// One running Quillnest, the real executable, on the test program's display with folders of its own (a
// private HOME).
#include "X11Session.h"

#include "Inkbay/Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <utility>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

class X11RunningApp {
public:
    explicit X11RunningApp(const std::function<void(Inkbay::UserDefaults &)> &prepare = {}, X11Session &session = X11Session::current())
        : m_session(session)
    {
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (prepare) {
            QDir().mkpath(QDir(m_home.path()).filePath(QStringLiteral("config/Quillnest")));
            Inkbay::UserDefaults defaults(QDir(m_home.path()).filePath(QStringLiteral("config/Quillnest/com.orvane.quillnest.json")));
            prepare(defaults);
        }
    }
    ~X11RunningApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    X11RunningApp(const X11RunningApp &) = delete;
    X11RunningApp &operator=(const X11RunningApp &) = delete;

    // The executable of this build; QUILLNEST_EXECUTABLE_UNDER_TEST runs the same tests against another
    // (an older build, to see a test fail without the change it covers).
    static QString executable()
    {
        return qEnvironmentVariable("QUILLNEST_EXECUTABLE_UNDER_TEST", QStringLiteral(INKBAY_EXECUTABLE));
    }
    QString runtimeFolder() const { return QDir(m_home.path()).filePath(QStringLiteral("run")); }
    QString home() const { return m_home.path(); }
    // The library in the home folder's standard place (~/.local/share) instead of a folder of its own.
    void useStandardDataFolder() { m_standardDataFolder = true; }
    // A variable of the program's environment set (or, with nothing, removed) after the defaults below.
    void setVariable(const QString &name, std::optional<QString> value) { m_overrides.insert(name, std::move(value)); }
    // The settings folder and the library folder, made when asked for.
    QString configFolder() const { return made(QStringLiteral("config/Quillnest")); }
    QString libraryFolder() const
    {
        return made(m_standardDataFolder ? QStringLiteral(".local/share/Quillnest") : QStringLiteral("data/Quillnest"));
    }
    QString libraryFile() const { return QDir(libraryFolder()).filePath(QStringLiteral("library.sqlite")); }
    QString socketPath() const { return QDir(runtimeFolder()).filePath(QStringLiteral("quillnest/instance.socket")); }
    // The program starts with this soft limit of open files, whatever the test program's own is.
    void limitOpenFiles(rlim_t soft)
    {
        m_process.setChildProcessModifier([soft] {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min(soft, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_session.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(m_home.path()).filePath(QStringLiteral("config")));
        if (m_standardDataFolder)
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        else
            env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(m_home.path()).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(m_home.path()).filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        // No session bus: the tray icon takes the XEmbed path into trayer.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
            if (it.value())
                env.insert(it.key(), *it.value());
            else
                env.remove(it.key());
        }
        return env;
    }

    // The program's error output is kept for errorOutput() instead of going to the test's.
    void keepErrorOutput() { m_keepErrorOutput = true; }
    // What the program wrote to its error output so far (with keepErrorOutput()).
    QString errorOutput()
    {
        m_errorOutput += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errorOutput;
    }

    bool start(const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(m_keepErrorOutput ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        m_process.start(executable(), arguments);
        return m_process.waitForStarted(5000);
    }
    // A second start with these folders; its exit code.
    int startAgain(const QStringList &arguments) { return runAgain(arguments).exitCode; }
    struct Run {
        int exitCode = -1;
        QString errorOutput;
    };
    // A second start with these folders, with what it wrote to its error output.
    Run runAgain(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(executable(), arguments);
        if (!second.waitForFinished(faultDeadlineMs)) {
            second.kill();
            second.waitForFinished();
            return {};
        }
        return {second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2,
                QString::fromLocal8Bit(second.readAllStandardError())};
    }
    qint64 pid() const { return m_process.processId(); }
    // The processor time the running program has used so far (user and system), in ms; what other
    // programs on the machine do cannot change it.
    qint64 processorTimeMs() const { return processorTimeIn(QStringLiteral("/proc/%1/stat").arg(pid())); }
    // The same of its interface thread alone (the first thread, whose id is the process's): the work
    // that holds up the windows.
    qint64 interfaceThreadTimeMs() const { return processorTimeIn(QStringLiteral("/proc/%1/task/%1/stat").arg(pid())); }
    static qint64 processorTimeIn(const QString &statFile)
    {
        QFile stat(statFile);
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // The fields after the command name, which may hold spaces, start behind its closing bracket.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
    }
    // The processor time of this test's children that have ended (a second start once it returned), in ms.
    static qint64 endedChildrenProcessorTimeMs()
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }

    QProcess &process() { return m_process; }

    std::optional<X11Session::Window> icon() const
    {
        for (const auto &window : m_session.windowsOfProcess(pid()))
            if (window.viewable && window.geometry.width() <= 64 && window.geometry.height() <= 64)
                return window;
        return std::nullopt;
    }
    // A popover bears the panel's title and may be as wide, and its window stays once it closed: the
    // panel is the one on screen, and of several, the oldest (the popovers are made after it).
    std::optional<X11Session::Window> panel() const
    {
        std::optional<X11Session::Window> found;
        for (const auto &window : m_session.windowsOfProcess(pid())) {
            if (window.name != QStringLiteral("Quillnest") || window.geometry.width() < 300)
                continue;
            if (!found || std::pair(!window.viewable, window.id) < std::pair(!found->viewable, found->id))
                found = window;
        }
        return found;
    }
    // Windows of the program on screen: the icon, the panel, an open menu.
    int viewableWindowCount() const
    {
        int viewable = 0;
        for (const auto &window : m_session.windowsOfProcess(pid()))
            viewable += window.viewable ? 1 : 0;
        return viewable;
    }
    bool panelVisible() const
    {
        const auto window = panel();
        return window && window->viewable;
    }
    // The icon once trayer has laid it out where it stays, and the program has finished its start: the
    // icon shows before the rest is built (the show/hide key's grab among it), and the program answers
    // the display only once its start is over.
    QRect settledIcon() const
    {
        QRect last;
        int stable = 0;
        waitFor([&] {
            const auto window = icon();
            const QRect now = window ? window->geometry : QRect();
            stable = (!now.isEmpty() && now == last) ? stable + 1 : 0;
            last = now;
            return stable >= 10;
        });
        waitFor([&] { return answered(); });
        return last;
    }
    // The panel's frame once nothing is on its way to change it: a round in which the program handled
    // all the display had for it (the window manager's last configure among it) and the window manager
    // then all the program asked of it leaves the frame as the round before found it. A resize the
    // window manager ran, or a move the program made after the icon, is over by then, however slow
    // either of them is.
    QRect settledPanel() const
    {
        QRect last;
        waitFor([&] {
            if (!settled())
                return false;
            const auto window = panel();
            const QRect now = window && window->viewable ? window->geometry : QRect();
            const bool same = !now.isEmpty() && now == last;
            last = now;
            return same;
        });
        return last;
    }
    // Starts the program in the background, waits for its icon to settle in the tray and shows the
    // panel with Alt+S; `panel` becomes the panel's settled frame.
    ::testing::AssertionResult startAndShowPanel(QRect &panel)
    {
        if (!start({QStringLiteral("--background")}))
            return ::testing::AssertionFailure() << "Quillnest did not start";
        if (!waitFor([&] { return icon().has_value(); }))
            return ::testing::AssertionFailure() << "no icon in the tray";
        settledIcon();
        m_session.xdotool({QStringLiteral("key"), QStringLiteral("alt+s")});
        if (!waitFor([&] { return panelVisible(); }))
            return ::testing::AssertionFailure() << "Alt+S shows no panel";
        panel = settledPanel();
        return ::testing::AssertionSuccess();
    }
    // Whether the program has handled everything the display gave it so far: it answers two pings, each
    // on a turn of its event loop after the one that read what came before.
    bool answered() const
    {
        std::vector<unsigned> ids;
        for (const auto &window : m_session.windowsOfProcess(pid()))
            ids.push_back(window.id);
        return !ids.empty() && m_session.pingAnswered(ids) && m_session.pingAnswered(ids);
    }
    // The panel is on screen and holds the keyboard, by the window manager's answer.
    bool panelHasKeyboard() const
    {
        const auto window = panel();
        return window && window->viewable && m_session.activeWindow() == window->id;
    }
    // Ctrl+N in the panel once it has the keyboard, and waits until the new note's editor shows and the
    // program has gone round its turns after it (the editor takes the keyboard on one of them).
    ::testing::AssertionResult newNoteInPanel() const
    {
        if (!waitFor([&] { return panelHasKeyboard(); }))
            return ::testing::AssertionFailure() << "the panel never had the keyboard";
        const QRect frame = panel()->geometry;
        const QImage before = m_session.grab();
        if (const auto pressed = press(QStringLiteral("ctrl+n")); !pressed)
            return pressed;
        if (!waitFor([&] { return X11Session::changedPixels(before, m_session.grab(), frame) > 500; }))
            return ::testing::AssertionFailure() << "Ctrl+N changed nothing in the panel";
        if (!answered())
            return ::testing::AssertionFailure() << "the program stopped answering after Ctrl+N";
        return ::testing::AssertionSuccess();
    }
    // Whether the program and then the window manager have handled everything the display had for them:
    // whatever the program did about it (a window shown or hidden) is on screen now. What the program
    // would do about what came before has happened by then, or never will, short of its own timers.
    bool settled() const { return answered() && m_session.windowManagerAnswered(); }
    // Presses `keys` (the keys of a combination 60 ms apart, as a hand presses them) and waits until the
    // program has handled them, so that what comes next reaches it after them.
    ::testing::AssertionResult press(const QString &keys) const
    {
        if (!m_session.xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}))
            return ::testing::AssertionFailure() << "xdotool could not press " << keys.toStdString();
        if (!answered())
            return ::testing::AssertionFailure() << "the program did not handle " << keys.toStdString();
        return ::testing::AssertionSuccess();
    }
    void click(const QPoint &point, int button = 1) const
    {
        m_session.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
        m_session.xdotool({QStringLiteral("click"), QString::number(button)});
    }

private:
    QString made(const QString &relative) const
    {
        const QString path = QDir(m_home.path()).filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    X11Session &m_session;
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_standardDataFolder = false;
    bool m_keepErrorOutput = false;
    QString m_errorOutput;
    QMap<QString, std::optional<QString>> m_overrides;
};
