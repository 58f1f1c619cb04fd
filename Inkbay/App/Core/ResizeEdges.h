#pragma once

#include <QFlags>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace Inkbay {

// The edges a drag on the panel's frame moves. Coordinates have y pointing down.
enum class ResizeEdge { left = 1, right = 2, bottom = 4, top = 8 };
Q_DECLARE_FLAGS(ResizeEdges, ResizeEdge)
Q_DECLARE_OPERATORS_FOR_FLAGS(ResizeEdges)

namespace ResizeZones {

inline constexpr int cornerSize = 20;
inline constexpr int edgeWidth = 6;

// The edges a press at `point` (in the surface's own coordinates) would move: 20×20 squares in the
// corners, 6-wide strips along the left, right and bottom edges, and nothing along the top edge
// between the corners, so that a press there reaches the content (and can move the panel).
ResizeEdges edgesAt(const QPoint &point, const QSize &size);

// The same zones as rectangles, for the widgets that catch the presses and show the cursors.
struct Zone {
    QRect rect;
    ResizeEdges edges;
};
QList<Zone> zones(const QSize &size);

// The frame after a drag that has moved the pointer by `delta` since the press on `frame`. The edge
// opposite a moved one stays where it was; the size never falls below `minimum`.
QRect resized(ResizeEdges edges, const QRect &frame, const QPoint &delta, const QSize &minimum);

// The frame a press on a resize zone makes when its button comes up at `delta` from the press before
// the window manager took over the resize it was handed (a program too busy to hand it over in time):
// the drag's frame, or none when the button came up within `clickSlop` of the press, a click's wobble.
std::optional<QRect> releasedFrame(ResizeEdges edges, const QRect &frame, const QPoint &delta, const QSize &minimum, int clickSlop);

// The edges as the window system names them, for a system-driven resize.
Qt::Edges qtEdges(ResizeEdges edges);

}  // namespace ResizeZones

}  // namespace Inkbay
