/*
 * Turns a pull distance into the look of the ring; beyond the threshold progress stays at 1, so
 * further pulling no longer changes the scale, arc or accent.
 */
#include "Inkbay/MainWindow/List/PullToCreate.h"

#include "Inkbay/MainWindow/Core/ContentState.h"

#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

PullIndicatorGeometry PullIndicatorGeometry::at(double pullDistance, double pageWidth)
{
    PullIndicatorGeometry g;
    // Half the threshold gives progress 0.5, which means scale 0.91 and a 180 degree arc.
    g.progress = std::clamp(pullDistance / ContentState::pullCreateThreshold, 0.0, 1.0);
    g.scale = 0.82 + 0.18 * g.progress;
    g.opacity = pullDistance > 0 ? 1 : 0;
    g.arcDegrees = 360 * g.progress;
    g.plusInAccent = g.progress >= 1;
    g.frame = QRectF((pageWidth - size) / 2, topPadding, size, size);
    return g;
}

}  // namespace Inkbay::MainWindow
