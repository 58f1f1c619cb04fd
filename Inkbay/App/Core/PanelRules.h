#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace Inkbay {

// Where and when the notes panel shows. All geometry is in screen coordinates with y pointing down,
// in logical pixels.
namespace PanelRules {

inline constexpr int panelWidth = 339;
inline constexpr int panelHeight = 469;
inline constexpr int minimumWidth = 320;
inline constexpr int minimumHeight = 320;
inline constexpr int screenMargin = 10;
inline constexpr int iconGap = 8;
inline constexpr double toggleDebounceSeconds = 0.2;
inline constexpr int iconSlop = 4;
inline constexpr int trashPurgeIntervalMs = 3600 * 1000;

// On Qt's Wayland platform the compositor places every window and a tiling one lays ordinary windows
// out side by side; it floats a window whose least and greatest sizes agree. The panel then holds its
// own size that way (and lets go of it only while the user drags an edge). Through XWayland the window
// manager honours the panel's own type, and nothing is held.
bool holdsOwnSize(const QString &platformName);

// The tray's own idea of the icon's place, or a 1×1 rectangle at the cursor when the tray gives none
// (a StatusNotifierItem host does not tell where the icon is).
QRect iconRect(const QRect &trayGeometry, const QPoint &cursor);

// The top-left corner of a panel of `size` placed at the tray icon: centred under it, 8 below it, kept
// 10 inside the screen's available area. The right margin wins on a screen narrower than the panel.
// A tray in the lower half of the screen puts the panel above the icon instead.
QPoint panelOrigin(const QRect &icon, const QRect &screen, const QSize &size);

// Where the panel first goes when nothing tells where the icon is (a StatusNotifierItem host before its
// first click): near the top right corner of the screen, 10 inside its available area, where status
// icons usually sit.
QPoint cornerOrigin(const QRect &screen, const QSize &size);

// Whether a click at `point` belongs to the tray icon (grown a little, so a click on its edge still
// counts as a click on it).
bool isIconClick(const QRect &icon, const QPoint &point);

// A toggle coming within 0.2 s of the last accepted one is a bounce of the same gesture.
bool acceptsToggle(double now, double lastAcceptedToggle);

// What the window manager did with a window we asked to show, as the display tells it.
struct WindowOnScreen {
    static constexpr quint32 allDesktops = 0xFFFFFFFF;
    bool viewable = false;                   // mapped, and so are all its ancestors (the manager's frame)
    std::optional<quint32> desktop;          // the workspace the manager put it on
    std::optional<quint32> currentDesktop;   // the workspace shown now
    bool operator==(const WindowOnScreen &) const = default;
};
// Whether the user can see a window that we asked to show (`requested`): a window manager may keep it
// unmapped or put it on another workspace. Without word from the display, what we asked for counts.
bool isShown(bool requested, const std::optional<WindowOnScreen> &onScreen);

enum class ToggleAction { show, close };
// Close only what the user is looking at: a visible panel with focus in an active application.
ToggleAction toggleAction(bool visible, bool isKey, bool applicationActive);

// Zen mode as the panel sees it: closed, open (growing included), or shrinking away.
enum class ZenState { closed, open, closing };
// What a request to show the panel (the show/hide key, the double press, a second start, the tray)
// brings up. While Zen mode is open its window holds the open note's one editor: the panel, whose
// editor holds the same note, stays hidden and Zen mode comes forward with the keyboard instead. While
// Zen mode closes, the panel comes back at the end of it and nothing else happens.
enum class ShowTarget { panel, zen, nothing };
ShowTarget showTarget(ZenState zen);

// Which window showing the panel gives the keyboard to: a question or dialog of the panel, which hid
// and shows with it, still waiting for its answer (the panel can do nothing until it is answered); else
// the panel.
enum class KeyboardOnShow { panel, attachment };
KeyboardOnShow keyboardOnShow(bool attachmentShows);

QString pinMenuTitle(bool pinned);

// The backdrop's opacity for the glass style setting.
double backdropAlpha(GlassStyle style);

// Whether a panel that lost focus hides: a pinned one stays, and so does one showing a sheet.
enum class ResignOutcome { stayInFront, stay, hide };
ResignOutcome resignOutcome(bool pinned, bool visible, bool hasSheet);

// Who holds the keyboard, by the display server's answer, once the panel has lost it.
enum class KeyboardHolder {
    panel,       // still the panel: the window manager grabbed the keyboard for a while (a resize or move
                 // it runs, its window switcher) without moving the focus
    popup,       // a popover or menu of ours over the panel
    attachment,  // a window that belongs to the panel: a question or dialog over it
    ours,        // another window of this program: the settings, Zen mode, an alert of its own; it takes
                 // the keyboard as any other window does
    nobody,      // no window yet: the one that had it went away (a dialog of the panel closed) and the
                 // window manager has not given it to the next one; a busy machine can make that last
    elsewhere,   // another program's window, or the desktop
};

// What the panel does about a loss of the keyboard, decided once the focus has settled: the loss is
// only real when the keyboard went to another window. Until then the panel keeps watching. A question
// of the panel that closes gives the keyboard back to the panel (`takeBack`), even where the window
// manager hands it to another window of ours.
enum class ResignStep { watch, stayInFront, stay, hide, takeBack };

// How the diagnostics trail names them.
QString holderName(KeyboardHolder holder);
QString stepName(ResignStep step);

// The panel's watch over a loss of the keyboard, as a value driven by what happens: the panel lost the
// keyboard, got it back, or a check came due `settleMs` after the loss (or after the previous check).
class ResignWatch {
public:
    static constexpr int settleMs = 120;
    // How many checks in a row may find the keyboard with no window (or, once the panel asked for it
    // back, with another window of ours) before that counts as gone: a window manager that leaves it
    // there is not going to choose.
    static constexpr int checksWithNoWindow = 25;

    // The panel lost the keyboard: a check is due in `settleMs`.
    void lost()
    {
        m_watching = true;
        m_waited = 0;
    }
    // A question or dialog of the panel has the keyboard (seen as it took it, also when no check was
    // due): when it closes, the keyboard goes back to the panel. A check is due in `settleMs`.
    void attachmentHasKeyboard()
    {
        m_watching = true;
        m_afterAttachment = true;
        m_takingBack = false;
        m_waited = 0;
    }
    // The panel has the keyboard again (the grab ended, the dialog closed): nothing to decide.
    void regained() { end(); }
    // The panel went out of sight by another way (closed, toggled): nothing to decide.
    void hidden() { end(); }
    bool isWatching() const { return m_watching; }
    // A check came due. `watch` and `takeBack` ask for another check in `settleMs`; every other step
    // ends the watch.
    ResignStep check(KeyboardHolder holder, bool pinned, bool visible, bool hasSheet);

private:
    void end()
    {
        m_watching = false;
        m_afterAttachment = false;
        m_takingBack = false;
    }
    bool m_watching = false;
    bool m_afterAttachment = false;  // a question of the panel had the keyboard since the loss
    bool m_takingBack = false;       // the panel asked for the keyboard back and waits for it
    int m_waited = 0;                // the checks in a row that found the keyboard not yet settled
};

// Which frames of a window of ours (the panel, the settings) are kept for the next start: the one the
// program last asked for (restored, placed at the icon), and those the user makes by moving or
// resizing it (from a resize zone, the strip it is moved by, the window manager's frame), which the
// window manager may run for them. A frame the window manager or another program imposed by itself,
// as a tiling compositor does, is never kept: it would come back where nothing tiles.
class FrameChoice {
public:
    // The program asked for `frame`.
    void asked(const QRect &frame) { m_asked = frame; }
    // The user began to move or resize the window, whose frame is `frame` then: what the frame becomes
    // from now on is the user's doing (a frame imposed before it is not). A press whose button already
    // came up where it went down was a click, and begins nothing.
    void userBegan(const QRect &frame)
    {
        if (m_button == Button::up && m_clickedInPlace)
            return;
        m_byUser = true;
        m_startedAt = frame;
        m_changedByUser = false;
    }
    // A press that moves and resizes nothing (a click in the list), or the window went out of sight:
    // the user's gesture, if any, is over.
    void userEnded() { m_byUser = false; }
    // The pointer's button went down, anywhere on the display, as the display tells it; told before
    // the press reaches the window it landed on.
    void buttonPressed() { m_button = Button::down; }
    // The button came up; `pointerMoved` says whether the pointer moved since it went down. Neither
    // the pointer nor the frame moved: a click, which ends the gesture it began. After a drag the
    // window manager may still be telling the frame it left: the frames count as the user's until the
    // next press or a hide.
    void buttonReleased(bool pointerMoved)
    {
        if (m_button != Button::down)
            return;
        m_button = Button::up;
        m_clickedInPlace = !pointerMoved;
        if (m_byUser && m_clickedInPlace && !m_changedByUser)
            m_byUser = false;
    }
    // The window's frame is `frame` now.
    void changed(const QRect &frame)
    {
        if (m_byUser && frame != m_startedAt) {
            m_asked = frame;
            m_changedByUser = true;
        }
    }
    // Whether `frame`, the window's frame now, may be kept.
    bool keeps(const QRect &frame)
    {
        changed(frame);
        return m_asked == frame;
    }

private:
    // The button as the display told it; unknown where it does not (no raw pointer events).
    enum class Button { unknown, down, up };
    std::optional<QRect> m_asked;
    bool m_byUser = false;
    bool m_changedByUser = false;
    QRect m_startedAt;
    Button m_button = Button::unknown;
    bool m_clickedInPlace = false;
};

// Where a window whose outer frame is `window` goes so that the panel at `panel` does not cover it:
// the nearest place inside `screen` (the available area) at least `gap` away from the panel, beside,
// above or below it. A window clear of the panel stays where it is; none when the screen has no room.
std::optional<QPoint> clearOfPanel(const QRect &window, const QRect &panel, const QRect &screen, int gap = screenMargin);

// The saved frame: "x y w h sx sy sw sh" (the panel, then the screen's available area it was on).
QString encodeFrame(const QRect &frame, const QRect &screen);
// A saved frame that can be used again: well formed, at least the minimum size, on one of `screens`.
std::optional<QRect> decodeFrame(const QString &text, const QList<QRect> &screens);

}  // namespace PanelRules

}  // namespace Inkbay
