#include "Inkbay/Design/PopupPlacement.h"

#include <algorithm>

namespace Inkbay::PopupPlacement {

Placement atLine(const QRect &line, const QSize &surface, const QMargins &shadow, const QRect &available)
{
    Placement placement;
    const int width = surface.width();
    const int height = surface.height();
    // Horizontally: from the anchor rightwards, pushed back inside the screen (the left edge wins
    // when the popup is wider than the screen).
    int left = std::min(line.left(), available.left() + available.width() - width);
    left = std::max(left, available.left());

    const int belowTop = line.top() + line.height() + lineGap;
    const int roomBelow = available.top() + available.height() - belowTop;
    const int roomAbove = line.top() - lineGap - available.top();
    int top = belowTop;
    if (roomBelow < height && roomAbove > roomBelow) {
        placement.above = true;
        top = line.top() - lineGap - height;
    }
    // Taller than the room on either side: it covers the line rather than leave the screen.
    top = std::max(std::min(top, available.top() + available.height() - height), available.top());
    placement.surface = QRect(left, top, width, height);
    placement.window = placement.surface.marginsAdded(shadow);
    return placement;
}

}  // namespace Inkbay::PopupPlacement
