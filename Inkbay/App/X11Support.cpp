#include "Inkbay/App/X11Support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace Inkbay {

void X11Support::flush()
{
    if (xcb_connection_t *c = connection())
        xcb_flush(c);
}

xcb_connection_t *X11Support::connection()
{
    if (!X11Support::available())
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

quint32 X11Support::rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

namespace {

using X11Support::connection;
using X11Support::rootWindow;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

}  // namespace

bool X11Support::available()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

namespace {

std::optional<quint32> cardinal(xcb_connection_t *c, xcb_window_t window, const char *name)
{
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

// Sends the request once the window's map request is on its way: the manager handles its events in
// order, so it manages the window before it reads the request.
class AllDesktopsRequest final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QPointer<QWidget> window(static_cast<QWidget *>(watched));
            QMetaObject::invokeMethod(this, [window] { send(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void send(QWidget *window)
    {
        xcb_connection_t *c = connection();
        if (!c || !window || !window->isVisible())
            return;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window->winId());
        message.type = atom(c, "_NET_WM_DESKTOP");
        message.data.data32[0] = PanelRules::WindowOnScreen::allDesktops;
        message.data.data32[1] = 1;  // from an application
        if (message.type == XCB_ATOM_NONE)
            return;
        xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);
    }
};

}  // namespace

void X11Support::keepOnAllDesktops(QWidget *window)
{
    if (!connection() || !window)
        return;
    window->installEventFilter(new AllDesktopsRequest(window));
}

std::optional<PanelRules::WindowOnScreen> X11Support::windowOnScreen(const QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes)
        return std::nullopt;
    PanelRules::WindowOnScreen state;
    state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    state.desktop = cardinal(c, id, "_NET_WM_DESKTOP");
    state.currentDesktop = cardinal(c, rootWindow(c), "_NET_CURRENT_DESKTOP");
    return state;
}

QList<quint8> X11Support::keycodes(quint32 keysym)
{
    return keycodes(QList<quint32>{keysym}).value(keysym);
}

QHash<quint32, QList<quint8>> X11Support::keycodes(const QList<quint32> &keysyms)
{
    QHash<quint32, QList<quint8>> result;
    for (const quint32 keysym : keysyms)
        result.insert(keysym, {});
    xcb_connection_t *c = connection();
    if (!c)
        return result;
    // The server's core keyboard mapping lists each key's symbols with the first layout's first level
    // first: one request, where building the whole keyboard description would take a dozen.
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_keycode_t min = setup->min_keycode, max = setup->max_keycode;
    if (max < min)
        return result;
    xcb_get_keyboard_mapping_reply_t *mapping =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, min, quint8(max - min + 1)), nullptr);
    if (!mapping)
        return result;
    const int perKey = mapping->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping);
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int code = min; perKey > 0 && code <= max; ++code) {
        const int at = (code - min) * perKey;
        if (at >= length)
            break;
        const auto found = result.find(symbols[at]);
        if (found != result.end() && !found->contains(quint8(code)))
            found->append(quint8(code));
    }
    free(mapping);
    return result;
}

namespace {
// The window's _NET_WM_STATE while it was withdrawn: the window manager clears it from a window it
// lets go of.
const char *const withdrawnStateProperty = "inkbayWithdrawnState";
}  // namespace

bool X11Support::withdrawQuietly(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
    QByteArray state;
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, id, stateAtom, XCB_ATOM_ATOM, 0, 32), nullptr)) {
        if (reply->format == 32)
            state = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
    }
    window->setProperty(withdrawnStateProperty, state);
    // As the window manager's conventions ask of a client that withdraws a window: the unmap, then a
    // synthetic unmap notice to the root, so that the manager lets go of it whatever its state.
    xcb_unmap_window(c, id);
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    notice.event = rootWindow(c);
    notice.window = id;
    notice.from_configure = 0;
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&notice));
    xcb_flush(c);
    return true;
}

bool X11Support::mapQuietly(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const QByteArray state = window->property(withdrawnStateProperty).toByteArray();
    window->setProperty(withdrawnStateProperty, QVariant());
    if (!state.isEmpty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, uint32_t(state.size() / 4),
                            state.constData());
    xcb_map_window(c, id);
    xcb_flush(c);
    return true;
}

bool X11Support::startMoveResize(QWidget *window, const QPoint &globalPress, Qt::Edges edges)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t moveResize = atom(c, "_NET_WM_MOVERESIZE");
    bool supported = false;
    if (xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr)) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
        supported = std::find(atoms, atoms + count, moveResize) != atoms + count;
        free(reply);
    }
    if (!supported)
        return false;
    // The directions of the window manager conventions' _NET_WM_MOVERESIZE.
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge, top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    const quint32 direction = top && left       ? 0
                              : top && right    ? 2
                              : top             ? 1
                              : bottom && right ? 4
                              : bottom && left  ? 6
                              : bottom          ? 5
                              : right           ? 3
                              : left            ? 7
                                                : 8;
    const qreal ratio = window->devicePixelRatioF();
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = xcb_window_t(window->winId());
    ask.type = moveResize;
    ask.data.data32[0] = quint32(qRound(globalPress.x() * ratio));
    ask.data.data32[1] = quint32(qRound(globalPress.y() * ratio));
    ask.data.data32[2] = direction;
    ask.data.data32[3] = 1;  // the left button
    ask.data.data32[4] = 1;  // from an ordinary application
    // The window manager grabs the pointer for the drag: the press's own grab lets go first.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
    return true;
}

bool X11Support::cancelMoveResize(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    xcb_client_message_event_t cancel{};
    cancel.response_type = XCB_CLIENT_MESSAGE;
    cancel.format = 32;
    cancel.window = xcb_window_t(window->winId());
    cancel.type = atom(c, "_NET_WM_MOVERESIZE");
    cancel.data.data32[2] = 11;  // _NET_WM_MOVERESIZE_CANCEL
    cancel.data.data32[4] = 1;   // from an ordinary application
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&cancel));
    xcb_flush(c);
    return true;
}

bool X11Support::isOurWindow(const QList<quint32> &windows)
{
    const auto ours = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(), [&](quint32 id) {
        return std::any_of(ours.begin(), ours.end(), [id](QWindow *window) { return window->handle() && window->winId() == id; });
    });
}

X11InputMonitor::X11InputMonitor(bool watchModifiers, QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    m_xinputOpcode = extension->major_opcode;
    // Qt has announced 2.2 on this connection already, and the server refuses a lower version after that.
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool hasXI2 = version && version->major_version >= 2;
    free(version);
    if (!hasXI2)
        return;

    const struct {
        quint32 keysym;
        Modifier modifier;
    } modifierKeys[] = {
        {XKB_KEY_Control_L, ctrl}, {XKB_KEY_Control_R, ctrl}, {XKB_KEY_Shift_L, shift}, {XKB_KEY_Shift_R, shift},
        {XKB_KEY_Alt_L, alt},      {XKB_KEY_Alt_R, alt},      {XKB_KEY_Meta_L, alt},    {XKB_KEY_Meta_R, alt},
        {XKB_KEY_Super_L, meta},   {XKB_KEY_Super_R, meta},
    };
    QList<quint32> keysyms;
    for (const auto &key : modifierKeys)
        keysyms.append(key.keysym);
    const QHash<quint32, QList<quint8>> codes = X11Support::keycodes(keysyms);
    for (const auto &key : modifierKeys)
        for (const quint8 code : codes.value(key.keysym))
            m_modifierKeys[code] = key.modifier;
    if (!select(watchModifiers))
        return;
    m_active = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool X11InputMonitor::select(bool watchModifiers)
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    uint32_t mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    if (watchModifiers)
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &selection.head);
    if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
        free(error);
        return false;
    }
    m_watchModifiers = watchModifiers;
    // What was held when the watch stopped may have been released unseen.
    m_keys = {};
    return true;
}

void X11InputMonitor::setWatchModifiers(bool watch)
{
    if (m_active && watch != m_watchModifiers)
        select(watch);
}

ModifierState X11InputMonitor::serverModifiers()
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr);
    if (!pointer)
        return {};
    const uint16_t mask = pointer->mask;
    free(pointer);
    return {bool(mask & XCB_MOD_MASK_CONTROL), bool(mask & XCB_MOD_MASK_SHIFT), bool(mask & XCB_MOD_MASK_1),
            bool(mask & XCB_MOD_MASK_4)};
}

void X11InputMonitor::rereadModifiers()
{
    if (m_watchModifiers)
        m_keys.keepOnly(serverModifiers());
}

X11InputMonitor::~X11InputMonitor()
{
    if (!m_active)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *c = connection()) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
        xcb_input_xi_select_events(c, rootWindow(c), 1, &selection.head);
        xcb_flush(c);
    }
}

X11InputMonitor::Modifier X11InputMonitor::modifierOf(quint32 keycode) const
{
    return keycode < 256 ? Modifier(m_modifierKeys[keycode]) : none;
}

bool X11InputMonitor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // A press delivered to one of our windows: the display only sends us those.
    if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
        m_lastPressOnOurWindow = reinterpret_cast<xcb_button_press_event_t *>(event)->time;
        return false;
    }
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode)
        return false;
    if (generic->event_type == XCB_INPUT_BUTTON_PRESS) {
        m_lastPressOnOurWindow = reinterpret_cast<xcb_input_button_press_event_t *>(event)->time;
        return false;
    }
    if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        if (!m_watchModifiers)
            return false;  // still on its way when the watch stopped
        const auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event);
        const Modifier modifier = modifierOf(raw->detail);
        const bool pressed = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (modifier == none) {
            if (pressed && m_keys.isHeld(HeldModifierKeys::Modifier::ctrl))
                QMetaObject::invokeMethod(this, [this] { emit keyPressedWithCtrl(); }, Qt::QueuedConnection);
            return false;
        }
        static constexpr HeldModifierKeys::Modifier kinds[] = {HeldModifierKeys::Modifier::ctrl, HeldModifierKeys::Modifier::ctrl,
                                                               HeldModifierKeys::Modifier::shift, HeldModifierKeys::Modifier::alt,
                                                               HeldModifierKeys::Modifier::meta};
        // A Ctrl press may start a double press: a release of another modifier that our own grab hid
        // must not keep it from counting.
        if (pressed && modifier == ctrl)
            m_keys.keepOnly(serverModifiers());
        const ModifierState held = m_keys.handle(raw->detail, kinds[modifier], pressed);
        const bool c = held.ctrl, s = held.shift, a = held.alt, m = held.meta;
        const double timestamp = raw->time / 1000.0;
        QMetaObject::invokeMethod(this, [=, this] { emit modifiersChanged(c, s, a, m, timestamp); }, Qt::QueuedConnection);
        return false;
    }
    if (generic->event_type == XCB_INPUT_RAW_MOTION) {
        // Only whether the pointer moved while a button was held is kept: a drag, not a click.
        if (m_buttonsDown > 0)
            m_movedSincePress = true;
        return false;
    }
    if (generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS && generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
        return false;
    const auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
    const uint32_t button = raw->detail;
    if (button != 1 && button != 3)
        return false;
    if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
        m_buttonsDown = std::max(0, m_buttonsDown - 1);
        emit buttonChanged(false, m_movedSincePress);
        return false;
    }
    m_buttonsDown += 1;
    m_movedSincePress = false;
    emit buttonChanged(true, false);
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr);
    if (!pointer)
        return false;
    QPoint position(pointer->root_x, pointer->root_y);
    // The window the press landed in, asked now, at the press: the window manager's frame, then the
    // windows inside it down to the deepest one.
    QList<quint32> windowsUnderPointer;
    for (xcb_window_t child = pointer->child; child != XCB_WINDOW_NONE && windowsUnderPointer.size() < 16;) {
        windowsUnderPointer.append(child);
        free(pointer);
        pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, child), nullptr);
        child = pointer ? pointer->child : xcb_window_t(XCB_WINDOW_NONE);
    }
    free(pointer);
    if (QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->devicePixelRatio() != 1.0)
        position = (QPointF(position) / screen->devicePixelRatio()).toPoint();
    // Whose window it is must be settled now: the press may close the window it landed on (a row of a
    // popover that opens an alert), and by the time the press is acted on, that window is no longer
    // known as ours.
    const bool onOurWindow = X11Support::isOurWindow(windowsUnderPointer);
    // Acted on after the event has been handled, never from inside the event dispatch. A program that
    // reads the press late finds the pointer where it went since (a resize dragged out of the panel,
    // the window under it not yet grown): the press itself, delivered to our window right after this
    // event and handled before the call below, says where it landed.
    const quint32 time = raw->time;
    QMetaObject::invokeMethod(
        this, [this, position, onOurWindow, time] { emit buttonPressed(position, onOurWindow || m_lastPressOnOurWindow == time); },
        Qt::QueuedConnection);
    return false;
}

}  // namespace Inkbay
