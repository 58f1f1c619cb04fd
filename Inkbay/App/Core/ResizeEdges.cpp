/*
 * Decides which edges a press on the panel's frame grabs and what frame the drag then makes.
 * edgesAt() and zones() state the same layout separately, one for a point and one as rectangles,
 * so a change to one needs the other. The edges found feed resized(), directly or through
 * releasedFrame(), or go through qtEdges() to the window system.
 */
#include "Inkbay/App/Core/ResizeEdges.h"

#include <algorithm>

namespace Inkbay::ResizeZones {

ResizeEdges edgesAt(const QPoint &p, const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h)
        return {};
    const bool nearSide = p.x() < cornerSize || p.x() >= w - cornerSize;
    const bool nearEnd = p.y() < cornerSize || p.y() >= h - cornerSize;
    // In a corner square the reach grows to 20 so both edges match: on 339×469, (10, 460) gives
    // left and bottom, while (10, 200) gives nothing.
    const int t = nearSide && nearEnd ? cornerSize : edgeWidth;
    ResizeEdges edges;
    if (p.x() < t)
        edges |= ResizeEdge::left;
    if (p.x() >= w - t)
        edges |= ResizeEdge::right;
    if (p.y() >= h - t)
        edges |= ResizeEdge::bottom;
    // Without nearSide, a press at (100, 3) would grab the top edge instead of reaching the
    // content.
    if (nearSide && p.y() < t)
        edges |= ResizeEdge::top;
    return edges;
}

QList<Zone> zones(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int c = cornerSize;
    const int e = edgeWidth;
    return {
        {QRect(0, h - c, c, c), ResizeEdge::left | ResizeEdge::bottom},
        {QRect(w - c, h - c, c, c), ResizeEdge::right | ResizeEdge::bottom},
        {QRect(0, 0, c, c), ResizeEdge::left | ResizeEdge::top},
        {QRect(w - c, 0, c, c), ResizeEdge::right | ResizeEdge::top},
        {QRect(c, h - e, w - 2 * c, e), ResizeEdge::bottom},
        {QRect(0, c, e, h - 2 * c), ResizeEdge::left},
        {QRect(w - e, c, e, h - 2 * c), ResizeEdge::right},
    };
}

QRect resized(ResizeEdges edges, const QRect &frame, const QPoint &delta, const QSize &minimum)
{
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    int nx = x, ny = y, nw = w, nh = h;
    if (edges & ResizeEdge::left) {
        nw = std::max(minimum.width(), w - delta.x());
        // Taken from the clamped width, so the right edge holds: x 100, width 339, delta 50 and
        // minimum 320 give width 320 at x 119.
        nx = x + w - nw;
    }
    if (edges & ResizeEdge::right)
        nw = std::max(minimum.width(), w + delta.x());
    if (edges & ResizeEdge::bottom)
        nh = std::max(minimum.height(), h + delta.y());
    if (edges & ResizeEdge::top) {
        nh = std::max(minimum.height(), h - delta.y());
        ny = y + h - nh;
    }
    return {nx, ny, nw, nh};
}

std::optional<QRect> releasedFrame(ResizeEdges edges, const QRect &frame, const QPoint &delta, const QSize &minimum, int clickSlop)
{
    // The distance is |dx| + |dy|, and one equal to clickSlop already counts as a drag.
    if (!edges || delta.manhattanLength() < clickSlop)
        return std::nullopt;
    return resized(edges, frame, delta, minimum);
}

Qt::Edges qtEdges(ResizeEdges edges)
{
    // Mapped one by one because Qt numbers its edges differently: a plain cast would turn left
    // into top.
    Qt::Edges result;
    if (edges & ResizeEdge::left)
        result |= Qt::LeftEdge;
    if (edges & ResizeEdge::right)
        result |= Qt::RightEdge;
    if (edges & ResizeEdge::top)
        result |= Qt::TopEdge;
    if (edges & ResizeEdge::bottom)
        result |= Qt::BottomEdge;
    return result;
}

}  // namespace Inkbay::ResizeZones
