#pragma once

namespace Inkbay {

// When open popups (menus, popovers) close because the application seems to have lost the keyboard.
//
// Qt closes every popup as soon as it reads the application as inactive. On X11 it reads that from a
// focus-out that no focus-in followed within a tenth of a second, and a popup of ours opening is such
// a focus-out: its keyboard grab takes the focus from our window and gives it to the popup at the same
// moment, but on a busy machine the second half can be read late. The popups are therefore held open
// until the focus has settled, and close only when the display server says the keyboard went to a
// window that is not ours.
namespace PopupFocusRules {

// Who holds the keyboard, by the display server's answer.
enum class KeyboardHolder {
    ours,       // a window of this program (the popup's owner, another window of ours)
    nobody,     // no window: the window manager has not chosen one yet (an X server inside a Wayland
                // compositor answers so while a popup's grab hands the keyboard over)
    elsewhere,  // another program's window or the desktop
};

// What the popups do at a check.
enum class Step {
    watch,  // undecided: check again in `settleMs`
    keep,   // the popups stay, and the watch is over
    close,  // the keyboard went elsewhere: close them, as an inactive application does
};

// The watch over one apparent loss of the keyboard, as a value driven by what happens.
class DeactivationWatch {
public:
    static constexpr int settleMs = 120;
    // How many checks in a row may find the keyboard with no window before that counts as gone: a
    // window manager that leaves it there is not going to choose.
    static constexpr int checksWithNoWindow = 25;

    // The application was read as inactive. True when open popups are held until a check (due in
    // `settleMs`); false when there is nothing to hold and the loss takes its usual course.
    bool deactivated(bool popupsOpen);
    // The application is active again: the loss was only a hand-over between windows of ours.
    void activated() { m_watching = false; }
    bool isWatching() const { return m_watching; }
    // A check came due. `watch` asks for another check; every other step ends the watch.
    Step check(bool applicationActive, KeyboardHolder holder, bool popupsOpen);

private:
    bool m_watching = false;
    int m_waited = 0;  // the checks in a row that found the keyboard with no window
};

}  // namespace PopupFocusRules

}  // namespace Inkbay
