#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// A private X display for tests: Xvfb with openbox as the window manager and trayer as the tray host,
// started together and stopped together. Tests drive it with xdotool and read it through xcb.
class X11Session {
public:
    ~X11Session();
    // Empty on success, else what failed.
    QString start();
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
    std::unique_ptr<QProcess> spawn(const QString &program, const QStringList &arguments);
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    void *m_connection = nullptr;
};

// Polls `condition` every 20 ms until it holds or `timeoutMs` passes; events of this process run meanwhile.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
