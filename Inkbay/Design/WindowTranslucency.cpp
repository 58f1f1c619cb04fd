/*
 * Asks the X server whether a compositor is running, and cuts a window to a path where transparent
 * pixels would not show through.
 */
#include "Inkbay/Design/WindowTranslucency.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace Inkbay::WindowTranslucency {

bool available()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // Without a connection there is nothing to ask, so the answer is the one other platforms get.
    if (!connection)
        return true;
    // Any screen of the display with a compositor counts: the program's windows all go to one.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // The 1 means only if it exists: the name is looked up but not created, and an unknown one
        // comes back as XCB_ATOM_NONE.
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
        if (!atom)
            continue;
        const xcb_atom_t selection = atom->atom;
        free(atom);
        if (selection == XCB_ATOM_NONE)
            continue;  // never interned: no compositor has ever claimed it
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        // The caller frees xcb replies. A failed request gives null, which counts as unowned and
        // which free() accepts.
        free(owner);
        if (owned)
            return true;
    }
    return false;
}

// A mask either keeps a pixel or drops it, so curves in the shape get stepped edges. simplified()
// merges overlapping parts first, since QRegion's default odd-even fill would turn an overlap into
// a hole.
void shapeWindow(QWidget *window, bool translucent, const QPainterPath &shape)
{
    if (translucent)
        window->clearMask();
    else
        window->setMask(QRegion(shape.simplified().toFillPolygon().toPolygon()));
}

}  // namespace Inkbay::WindowTranslucency
