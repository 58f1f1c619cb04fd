#pragma once

#include "WaitFor.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

class QProcess;

// A private X display for the tests of one test program: Xvfb (which picks a free display number itself
// and tells it through -displayfd, so programs started at the same moment never share one), a window
// manager and, when asked, trayer as the tray host. X11TestMain.cpp starts it before the application
// object exists and stops it after the last test; tests drive it with xdotool and read it through xcb.
class X11Session {
public:
    enum class WindowManager { openbox, xfwm4 };
    struct Options {
        WindowManager windowManager = WindowManager::openbox;
        bool tray = false;
        QSize screen{1280, 800};
    };

    // The display of this test program.
    static X11Session &current();

    ~X11Session();
    // Empty on success, else what failed. Needs no event loop; sets DISPLAY for this process.
    QString start(const Options &options);
    void stop();
    QString display() const { return m_display; }
    // The window manager's process: a test stops it for a while to play a busy machine.
    pid_t windowManager() const { return m_windowManager; }

    struct Window {
        unsigned id = 0;
        QRect geometry;  // root coordinates
        bool viewable = false;
        QString name;
    };
    // Every window that carries _NET_WM_PID == pid, anywhere in the tree.
    std::vector<Window> windowsOfProcess(qint64 pid) const;
    // Every window whose WM_CLASS names `windowClass` (its second part), anywhere in the tree.
    std::vector<Window> windowsOfClass(const QString &windowClass) const;
    bool hasSelectionOwner(const char *selection) const;
    // A 32-bit CARDINAL property of a window (or of the root window, with 0), if set.
    std::optional<quint32> cardinal(unsigned window, const char *name) const;
    // Whether the window manager announces `hint` (_NET_SUPPORTED).
    bool supports(const char *hint) const;
    // The window that holds the keyboard, by the window manager's answer (0: none).
    unsigned activeWindow() const;

    // Sends the window's client a ping (_NET_WM_PING, as a window manager does) and waits for its answer:
    // true once the client has read everything the server gave it before the ping, keys and clicks
    // included. Clients answer on their event loop's turn, so this is a round trip through the program.
    // Every window of the client may be asked at once (a client answers only for the windows it
    // handles, not for one it keeps for itself such as a group leader): the first answer counts.
    bool pingAnswered(const std::vector<unsigned> &windows, int timeoutMs = faultDeadlineMs) const;

    // Asks the window manager for a window's frame extents (_NET_REQUEST_FRAME_EXTENTS) and waits for its
    // answer: true once it has handled every request that reached the server before, a window that a
    // client asked to map included. With `askAgainMs`, asks again each time that long has passed
    // without an answer (for a window manager that may not listen yet).
    bool windowManagerAnswered(int timeoutMs = faultDeadlineMs, int askAgainMs = 0) const;

    // Whether a client holds the pointer in a grab of its own now, as a window manager does while it
    // moves or resizes a window: the test's own try to grab it is refused.
    bool pointerHeldByAnother() const;

    // Gives every character of `characters` that the keymap lacks a spare keycode (lower case, then upper
    // case), as xmodmap would, so that xdotool types it with a key of its own. Call it before the program
    // under test starts: a client reads the keymap once.
    bool bindCharacters(const QString &characters);

    // Runs an X client of this display and returns its standard output (trimmed); empty when it failed.
    // A client that does not end within its wait is killed, and what hung is printed with the machine's
    // load, so that a test failing on it says why.
    QString run(const QString &program, const QStringList &arguments, int timeoutMs = 20000) const;
    // Runs xdotool with the arguments; true when it succeeded. Its wait grows by the sleeps the
    // arguments ask for.
    bool xdotool(const QStringList &arguments) const;
    // A drag as a hand makes it: the pointer rests at `from`, the button goes down (with `heldKey` held
    // from before the press to after the release), the pointer moves by `by` in `steps` even steps, and
    // after a rest the button comes up. The pauses are part of the input: a drag, and a window manager's
    // move or resize, start on motion that comes over time as a hand's does, and the program takes in
    // each step before the next.
    struct Drag {
        Drag(const QPoint &from, const QPoint &by, int steps = 2, double stepPause = 0.3)
            : from(from), by(by), steps(steps), stepPause(stepPause)
        {
        }
        QPoint from;  // in `window`'s coordinates when one is given (the steps follow it as it moves), else the screen's
        QPoint by;
        int steps;
        double stepPause;           // seconds after each step
        int button = 1;
        QString heldKey;            // an xdotool key name (the window manager's "Alt_L"), or none
        QString window;
        QStringList beforeRelease;  // xdotool's commands with the button still down (a key)
        bool release = true;        // false leaves the button down
        QStringList xdotoolArguments() const;
    };
    // Plays `drag` and waits until it is over; true when it succeeded.
    bool drag(const Drag &drag) const { return xdotool(drag.xdotoolArguments()); }
    // Plays `drag` beside the test with `driver`, for a test that must keep handling its events while
    // the hand moves (a drag of its own windows runs an event loop of its own until the release).
    void dragInBackground(QProcess &driver, const Drag &drag) const;
    // The whole screen as the server shows it now (null when the grab failed).
    QImage grab() const;
    // The screen once `area` has stopped changing: two grabs in a row (each takes a while of its own, far
    // longer than a frame of any animation) differ there in no more than `tolerance` pixels (a blinking
    // caret). The last grab when it never settles within `timeoutMs`.
    QImage settledGrab(const QRect &area, int tolerance = 40, int timeoutMs = faultDeadlineMs) const;
    // How many pixels of `area` differ between two grabs.
    static int changedPixels(const QImage &before, const QImage &after, const QRect &area);
    // Keeps a grab of the screen for a person to look at, in the folder the environment variable
    // `folderVariable` names (nothing when it is unset).
    void keepGrab(const char *folderVariable, const QString &name) const;

private:
    std::vector<Window> windowsWhere(const std::function<bool(unsigned window)> &matches) const;
    std::optional<QByteArray> client(const QString &program, const QStringList &arguments, int timeoutMs) const;
    pid_t spawn(const std::vector<QByteArray> &command, const std::vector<QByteArray> &environment = {}, int keepFd = -1);
    QString m_display;
    std::vector<pid_t> m_children;
    pid_t m_windowManager = 0;
    void *m_connection = nullptr;
};
