#pragma once

class QWindow;

namespace Inkbay::DisplayFocus {

// The window of ours that holds the keyboard, by the display server's answer: on X11 the server's
// input focus (or a window of ours that contains it); null when another program's window, the desktop
// or nothing holds it. Without X11, Qt's own focus window.
QWindow *focusedWindow();

}  // namespace Inkbay::DisplayFocus
