#pragma once

class QWindow;

namespace Inkbay::DisplayFocus {

// Where the keyboard is, by the display server's answer.
struct Keyboard {
    Keyboard(QWindow *window = nullptr, bool withNoWindow = false) : window(window), withNoWindow(withNoWindow) {}
    // The window of ours that holds it (or contains the window that does); null when none of ours does.
    QWindow *window = nullptr;
    // No window holds it: the one that had it went away and the window manager has not chosen the next
    // one yet (on X11 the focus reverted to nothing or to the pointer's window, or the window manager
    // keeps it on its own window meanwhile).
    bool withNoWindow = false;
};

// On X11 the server's input focus; without X11, Qt's own focus window (see withoutX11).
Keyboard keyboard();
// The answer without X11, from Qt's focus window: none of ours counts as no window yet.
Keyboard withoutX11(QWindow *focusWindow);

// The window of ours that holds the keyboard; null when another program's window, the desktop or
// nothing holds it.
inline QWindow *focusedWindow() { return keyboard().window; }

}  // namespace Inkbay::DisplayFocus
