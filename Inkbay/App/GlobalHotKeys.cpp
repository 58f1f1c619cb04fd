/*
 * Registers system-wide key combinations with the X server and runs a callback when one is
 * pressed. add() turns a keysym into a keycode, grabs it on the root window and counts the
 * registration under a number packed from keycode and modifiers. nativeEventFilter() rebuilds that
 * number from each key press to find the callback. suspend() and resume() change only the server's
 * grabs; the two tables stay, so ids remain valid throughout.
 */
#include "Inkbay/App/GlobalHotKeys.h"

#include "Inkbay/App/X11Support.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <iterator>

namespace Inkbay {

namespace {

using X11Support::connection;
using X11Support::rootWindow;

// The lock variants a grab needs so that it fires whatever locks are on.
constexpr quint16 lockVariants[] = {0, GlobalHotKeys::lockMask, GlobalHotKeys::numLockMask,
                                    GlobalHotKeys::lockMask | GlobalHotKeys::numLockMask};

}  // namespace

// Without an X11 connection no filter is installed, and add() returns nothing because grab()
// fails.
GlobalHotKeys::GlobalHotKeys(QObject *parent) : QObject(parent)
{
    if (connection()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
}

GlobalHotKeys::~GlobalHotKeys()
{
    // While suspended the server holds none of these grabs, so there is nothing to release.
    if (!m_suspended)
        for (const Grab &g : std::as_const(m_grabs))
            if (g.held)
                ungrab(g.keycode, g.modifiers);
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<quint8> GlobalHotKeys::keycodeFor(quint32 keysym) const
{
    // The running layout decides which physical key carries the symbol.
    const QList<quint8> codes = X11Support::keycodes(keysym);
    if (codes.isEmpty())
        return std::nullopt;
    return codes.first();
}

bool GlobalHotKeys::grab(quint8 keycode, quint16 modifiers)
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // Every variant is asked for before any answer is awaited: one wait for the display, not one each.
    xcb_void_cookie_t cookies[std::size(lockVariants)];
    for (size_t i = 0; i < std::size(lockVariants); ++i)
        cookies[i] = xcb_grab_key_checked(c, 1, rootWindow(c), modifiers | lockVariants[i], keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    bool made[std::size(lockVariants)] = {};
    for (size_t i = 0; i < std::size(lockVariants); ++i) {
        // The check waits for the server's answer: null means the grab was made, otherwise the
        // error is ours to free.
        if (xcb_generic_error_t *error = xcb_request_check(c, cookies[i])) {
            free(error);
            refused = true;
        } else {
            made[i] = true;
        }
    }
    // Another client holds one of them: leave nothing of ours behind.
    if (refused)
        for (size_t i = 0; i < std::size(lockVariants); ++i)
            if (made[i])
                xcb_ungrab_key(c, keycode, rootWindow(c), modifiers | lockVariants[i]);
    // The ungrab requests above are only buffered by xcb, so they are pushed out now.
    xcb_flush(c);
    return !refused;
}

void GlobalHotKeys::ungrab(quint8 keycode, quint16 modifiers)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    for (const quint16 variant : lockVariants)
        xcb_ungrab_key(c, keycode, rootWindow(c), modifiers | variant);
    xcb_flush(c);
}

std::optional<int> GlobalHotKeys::add(quint32 keysym, quint16 modifiers, std::function<void()> onPress)
{
    const auto keycode = keycodeFor(keysym);
    if (!keycode)
        return std::nullopt;
    // Keycode 38 with Control and Shift (4 | 1 = 5) gives 38 << 16 | 5 = 2490373. The lock bits
    // are not part of it, as grab() adds those itself.
    const quint32 key = grabKey(*keycode, modifiers);
    auto existing = m_grabs.find(key);
    if (existing == m_grabs.end()) {
        if (!grab(*keycode, modifiers))
            return std::nullopt;
        if (m_suspended)
            ungrab(*keycode, modifiers);
        existing = m_grabs.insert(key, Grab{*keycode, modifiers, 0, true});
    } else if (!existing->held) {
        // Lost on a resume; a new registration tries again.
        if (!grab(*keycode, modifiers))
            return std::nullopt;
        if (m_suspended)
            ungrab(*keycode, modifiers);
        existing->held = true;
    }
    ++existing->count;
    const int id = m_nextID++;
    m_registrations.insert(id, Registration{key, std::move(onPress)});
    return id;
}

void GlobalHotKeys::remove(int id)
{
    const auto registration = m_registrations.find(id);
    if (registration == m_registrations.end())
        return;
    // Copied before the erase, which invalidates the iterator it is read through.
    const quint32 key = registration->key;
    m_registrations.erase(registration);
    auto grabbed = m_grabs.find(key);
    if (grabbed == m_grabs.end())
        return;
    if (--grabbed->count > 0)
        return;
    if (!m_suspended && grabbed->held)
        ungrab(grabbed->keycode, grabbed->modifiers);
    m_grabs.erase(grabbed);
}

void GlobalHotKeys::suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    // The held flags are left alone, so isHeld() keeps answering for the state before the
    // suspension.
    for (const Grab &g : std::as_const(m_grabs))
        if (g.held)
            ungrab(g.keycode, g.modifiers);
}

void GlobalHotKeys::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    // Every entry is tried, including those lost on an earlier resume, so a combination that has
    // become free is regained. The signal follows only when all flags are up to date.
    for (Grab &g : m_grabs)
        g.held = grab(g.keycode, g.modifiers);
    emit resumed();
}

bool GlobalHotKeys::isHeld(int id) const
{
    const auto registration = m_registrations.find(id);
    if (registration == m_registrations.end())
        return false;
    const auto grabbed = m_grabs.find(registration->key);
    return grabbed != m_grabs.end() && grabbed->held;
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_suspended)
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client; without the mask such an event would
    // not match its type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        // The release of a grabbed key ends the grab, and with it the time in which the server keeps
        // raw key events from us.
        const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
        for (const Grab &g : std::as_const(m_grabs))
            if (g.keycode == release->detail) {
                // Only the keycode is compared, since the modifiers may have been let go before
                // the key. The signal is queued so that its receivers run outside the event
                // filter, and returning false lets the release travel on.
                QMetaObject::invokeMethod(this, &GlobalHotKeys::grabEnded, Qt::QueuedConnection);
                break;
            }
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Removes the lock bits and, with 0xff, the mouse-button bits above the modifiers. Control
    // with NumLock arrives as 4 | 16 = 20 and becomes 4, the value it was registered under.
    const quint16 state = press->state & ~(lockMask | numLockMask) & 0xff;
    const quint32 key = grabKey(press->detail, state);
    const auto grabbed = m_grabs.constFind(key);
    if (grabbed == m_grabs.cend() || !grabbed->held)
        return false;
    // The newest registration of the combination acts, once, after the event has been handled.
    std::function<void()> action;
    // Ids start at 1 and grow, so the highest id is the newest registration; the hash has no order
    // of its own, hence the full scan.
    int newest = 0;
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it)
        if (it->key == key && it.key() > newest) {
            newest = it.key();
            action = it->onPress;
        }
    // The callback is copied, so it may remove its own registration while running. With this
    // object as context, a call still queued at its destruction is dropped.
    if (action)
        QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
    return true;
}

}  // namespace Inkbay
