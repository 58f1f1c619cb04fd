#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a popup anchored at a line of text goes: just below the line, starting at the anchor's left
// edge; above the line when there is no room below it (and more room above); always inside the
// screen's available area. The popup's visible surface is placed; its window is that surface grown
// by its shadow margins, which may hang off the screen.
namespace Inkbay::PopupPlacement {

struct Placement {
    QRect surface;  // the visible popup, global coordinates
    QRect window;   // surface plus shadow margins
    bool above = false;
};

inline constexpr int lineGap = 4;

Placement atLine(const QRect &line, const QSize &surface, const QMargins &shadow, const QRect &available);

}  // namespace Inkbay::PopupPlacement
