#include "Inkbay/Design/DisplayFocus.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Inkbay {

namespace {
// The window the window manager names as its own on the root (_NET_SUPPORTING_WM_CHECK); none without
// one.
xcb_window_t windowManagerWindow(xcb_connection_t *c, xcb_window_t root)
{
    static const xcb_atom_t name = [c] {
        constexpr char text[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof text - 1, text), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }();
    if (name == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        window = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return window;
}
}  // namespace

DisplayFocus::Keyboard DisplayFocus::withoutX11(QWindow *focusWindow)
{
    // Without X11 the program sees only its own windows: "none of ours" may be another program's window
    // or no window at all, as when an on-screen keyboard that had the keyboard goes away. It counts as no
    // window, so that the focus settles before the panel decides, as on X11.
    return {focusWindow, focusWindow == nullptr};
}

DisplayFocus::Keyboard DisplayFocus::keyboard()
{
    auto *x11 = QGuiApplication::platformName() == QLatin1String("xcb") ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                                                          : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return withoutX11(QGuiApplication::focusWindow());
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!focus)
        return nullptr;
    xcb_window_t window = focus->focus;
    free(focus);
    // The protocol's PointerRoot: the keyboard follows the pointer's window until a window is given it.
    constexpr xcb_window_t pointerRoot = 1;
    if (window == XCB_WINDOW_NONE || window == pointerRoot)
        return {nullptr, true};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A window manager parks the keyboard on a window of its own while it chooses where it goes next
    // (openbox does, when the window that had it goes away): no window holds it yet.
    if (window == windowManagerWindow(c, root))
        return {nullptr, true};
    const auto windows = QGuiApplication::allWindows();
    // The focus may sit on a window inside one of ours; walk up until a window of ours or the root.
    for (int depth = 0; window != XCB_WINDOW_NONE && window != root && depth < 16; ++depth) {
        for (QWindow *candidate : windows)
            if (candidate->handle() && candidate->winId() == window)
                return candidate;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return nullptr;
        window = tree->parent;
        free(tree);
    }
    return nullptr;
}

}  // namespace Inkbay
