#pragma once

#include "Inkbay/App/Core/DoubleCommandDetector.h"
#include "Inkbay/App/Core/PanelRules.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QHash>
#include <QList>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;
struct xcb_connection_t;

namespace Inkbay {

namespace X11Support {
// Whether the application runs on an X11 display (the xcb platform).
bool available();
// The application's own connection and the root window of its screen; null without X11.
xcb_connection_t *connection();
// Sends the requests queued for the display server now instead of at the event loop's next turn
// (nothing without an X display).
void flush();
quint32 rootWindow(xcb_connection_t *connection);
// Keeps a top-level window on every virtual desktop, asked of the window manager each time the window
// is shown. Asked before the first map (as a property), some managers take "all desktops" for the last
// desktop and keep the window unmapped there; asked of a mapped window, every manager follows.
void keepOnAllDesktops(QWidget *window);
// Whether the window is viewable and on which desktop, as the display tells; nothing without X11 or
// before the window exists.
std::optional<PanelRules::WindowOnScreen> windowOnScreen(const QWidget *window);
// The keycodes that carry `keysym` at the base level of the running layout.
QList<quint8> keycodes(quint32 keysym);
// The same for several keysyms, from one reading of the layout (each reading asks the display server
// for the whole keymap and compiles it): keysym -> its keycodes, every keysym asked present.
QHash<quint32, QList<quint8>> keycodes(const QList<quint32> &keysyms);
// Whether one of `windows` (server window ids) is a window of this program.
bool isOurWindow(const QList<quint32> &windows);
// Takes a shown window off the screen, or puts it back, without Qt hearing of it: to Qt it stays shown,
// so a question's own event loop goes on waiting for its answer. The window manager forgets the window
// meanwhile, as it forgets any hidden window, and manages it anew once it is mapped again, with the
// state it had (modal, above). False without X11, or for a window that is not shown.
bool withdrawQuietly(QWidget *window);
bool mapQuietly(QWidget *window);
// Hands a move or resize of a top-level window (`edges` empty: a move) to the window manager as if the
// held button had gone down at `globalPress` (logical screen coordinates): the frame then follows the
// pointer from there, however far it went before the ask. False without X11, for a window not shown,
// or when the window manager does not take such asks.
bool startMoveResize(QWidget *window, const QPoint &globalPress, Qt::Edges edges);
// Takes back a move or resize asked for with startMoveResize: the window manager ends the one it runs
// for the window, putting the frame back, and does nothing when it runs none.
bool cancelMoveResize(QWidget *window);
}  // namespace X11Support

// Presses and releases of the left or right mouse button anywhere on the display, and whether the
// pointer moved while one was held, as XInput2 raw events selected on the root window. A press is read
// for its button and the pointer position, a motion only for the fact, nothing else is kept. Raw events arrive for our own windows too: the owner filters those.
//
// While modifiers are watched, raw key presses and releases are selected too (XInput2 selects event
// types, not keys): only the modifier keys' codes are compared, and every other key event is dropped at
// once, except that a key pressed while Ctrl is held is reported as such, without saying which key it
// was. The server stops sending raw events to a client while one of its own key grabs is active, so a
// release can go unseen: the held modifiers are read again from the server's state when Ctrl goes down
// and when asked (after a grab of ours has fired).
class X11InputMonitor final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit X11InputMonitor(bool watchModifiers = false, QObject *parent = nullptr);
    ~X11InputMonitor() override;

    // False when there is no X11 display or the server lacks XInput 2.
    bool isActive() const { return m_active; }
    // Selects or drops the raw key events; off, nothing of the keyboard reaches this program.
    void setWatchModifiers(bool watch);
    bool watchesModifiers() const { return m_watchModifiers; }
    // Forgets every held modifier the server no longer reports as held.
    void rereadModifiers();
    // The modifiers the server holds now (Ctrl, Shift, Alt = Mod1, Meta = Mod4).
    static ModifierState serverModifiers();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // The pointer's position in logical screen coordinates, and whether the window under it was one of
    // ours, both as they were when the press was read.
    void buttonPressed(QPoint globalPosition, bool onOurWindow);
    // The left or right button went down or came up, and whether the pointer moved in between (told
    // with the release): emitted as the event is read, before anything that follows it from the display
    // (the press delivered to the window it landed on), so that a receiver sees the press and its
    // release in their order among the window's events, however late the program reads them.
    void buttonChanged(bool pressed, bool movedSincePress);
    // The modifiers held after a modifier key went down or up; `timestamp` in seconds of server time.
    void modifiersChanged(bool ctrl, bool shift, bool alt, bool meta, double timestamp);
    void keyPressedWithCtrl();

private:
    enum Modifier : quint8 { none, ctrl, shift, alt, meta };
    Modifier modifierOf(quint32 keycode) const;
    bool select(bool watchModifiers);
    quint8 m_modifierKeys[256] = {};
    HeldModifierKeys m_keys;
    bool m_active = false;
    bool m_watchModifiers = false;
    int m_buttonsDown = 0;
    bool m_movedSincePress = false;
    quint8 m_xinputOpcode = 0;
    // The server time of the last press delivered to a window of ours.
    quint32 m_lastPressOnOurWindow = 0;
};

}  // namespace Inkbay
