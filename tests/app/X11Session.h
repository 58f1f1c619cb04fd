#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A private X display for tests: Xvfb with openbox as the window manager and trayer as the tray host,
// started together and stopped together. Tests drive it with xdotool and read it through xcb.
class X11Session {
public:
    ~X11Session();
    // The window managers of the test set. xfwm4 keeps its settings behind a session bus: it gets a
    // private one.
    enum class WindowManager { openbox, xfwm4 };
    // Empty on success, else what failed.
    QString start(WindowManager windowManager = WindowManager::openbox);
    void stop();
    QString display() const { return m_display; }

    struct Window {
        unsigned id = 0;
        QRect geometry;  // root coordinates
        bool viewable = false;
        QString name;
    };
    // Every window that carries _NET_WM_PID == pid, anywhere in the tree.
    std::vector<Window> windowsOfProcess(qint64 pid) const;
    bool hasSelectionOwner(const char *selection) const;
    // A 32-bit CARDINAL property of a window (or of the root window, with 0), if set.
    std::optional<quint32> cardinal(unsigned window, const char *name) const;

    // For a test program that runs its tests on a private display of its own. isTestProcess() is true in
    // the process that runs the tests (on the display, or only listing them); that process calls
    // prepareTestProcess() before making its application. Otherwise runSelfOnPrivateDisplay() starts
    // the display, runs the program again on it and returns that run's exit code.
    static bool isTestProcess(int argc, char **argv);
    static void prepareTestProcess();
    static int runSelfOnPrivateDisplay(int argc, char **argv);

    // Gives every character of `characters` that the keymap lacks a spare keycode (lower case, then upper
    // case), as xmodmap would, so that xdotool types it with a key of its own. Call it before the program
    // under test starts: a client reads the keymap once.
    bool bindCharacters(const QString &characters);

    // Runs xdotool with the arguments; true when it succeeded.
    bool xdotool(const QStringList &arguments) const;

private:
    std::unique_ptr<QProcess> spawn(const QString &program, const QStringList &arguments,
                                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    void *m_connection = nullptr;
};

// Polls `condition` every 20 ms until it holds or `timeoutMs` passes; events of this process run meanwhile.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
