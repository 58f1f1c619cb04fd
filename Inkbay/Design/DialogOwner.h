#pragma once

#include <Qt>

class QWidget;

namespace Inkbay::DialogOwner {

// The window kind of a dialog over a window of `ownerKind`. The X11 window manager inside a Wayland
// compositor may map a utility window (the notes panel) as a bare surface rather than a toplevel, and
// weston's desktop shell then fails on a dialog that names that surface as its parent: it ends. Over a
// utility window on XWayland a dialog is a utility window too, which such a compositor keeps above its
// owner as the owner's child. An X server of its own manages dialogs over utility windows as dialogs.
Qt::WindowType windowKind(Qt::WindowType ownerKind, bool onXWayland);

// The same for a dialog over `owner`'s window (a plain dialog without one).
Qt::WindowType windowKind(const QWidget *owner);

}  // namespace Inkbay::DialogOwner
