#include "Inkbay/Design/DisplayFocus.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Inkbay {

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
