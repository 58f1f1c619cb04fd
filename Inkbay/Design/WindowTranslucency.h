#pragma once

class QPainterPath;
class QWidget;

namespace Inkbay::WindowTranslucency {

// Whether the transparent pixels of a top-level window show what lies behind it. On X11 that needs a
// compositing manager, which owns the "_NET_WM_CM_S<screen>" selection while it runs; without one the
// server shows transparent pixels as black. Other platforms always composite. Asked anew each time, as a
// compositor may start or stop while the program runs.
bool available();

// A top-level window with see-through margins (a shadow) is cut to `shape`, in its own coordinates,
// when it is not `translucent`, so that nothing black shows around its surface; otherwise any cut is
// lifted. The window then paints every pixel inside the cut solid.
void shapeWindow(QWidget *window, bool translucent, const QPainterPath &shape);

}  // namespace Inkbay::WindowTranslucency
