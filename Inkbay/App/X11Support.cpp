#include "Inkbay/App/X11Support.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace Inkbay {

namespace {

xcb_connection_t *connection()
{
    if (!X11Support::available())
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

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

void X11Support::setOnAllDesktops(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (desktop != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

X11InputMonitor::X11InputMonitor(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    m_xinputOpcode = extension->major_opcode;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr);
    const bool hasXI2 = version && version->major_version >= 2;
    free(version);
    if (!hasXI2)
        return;

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &selection.head);
    xcb_generic_error_t *error = xcb_request_check(c, cookie);
    if (error) {
        free(error);
        return;
    }
    m_active = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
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

bool X11InputMonitor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    const auto *raw = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event);
    const uint32_t button = raw->detail;
    if (button != 1 && button != 3)
        return false;
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr);
    if (!pointer)
        return false;
    QPoint position(pointer->root_x, pointer->root_y);
    free(pointer);
    if (QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->devicePixelRatio() != 1.0)
        position = (QPointF(position) / screen->devicePixelRatio()).toPoint();
    // Acted on after the event has been handled, never from inside the event dispatch.
    QMetaObject::invokeMethod(this, [this, position] { emit buttonPressed(position); }, Qt::QueuedConnection);
    return false;
}

}  // namespace Inkbay
