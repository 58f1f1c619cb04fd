#pragma once

#include <QHash>
#include <algorithm>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <optional>

namespace Inkbay::MainWindow {

// Where a dragged row lands: the insertion position in `ids` for `point`, measured against the middles
// of the rows' frames along `axis`. Ids without a frame are passed over but still count; a point on a
// middle counts as past it; no frames at all give none.
namespace SpaceReorderDestination {
std::optional<int> index(const QPointF &point, const QList<QUuid> &ids, const QHash<QUuid, QRectF> &frames,
                         Qt::Orientation axis);
}  // namespace SpaceReorderDestination

namespace SpaceListPickerLook {
constexpr double width = 280;
constexpr double rowHeight = 48;
constexpr double maximumHeight = 350;
constexpr double cornerRadius = 18;
constexpr double dividerOpacity = 0.55;
constexpr double draggedOpacity = 0.55;
// A press must move this far before it drags a row.
constexpr double dragDistance = 5;
// min(350, (spaces + 2) × 48 + 2): the rows, the archived row, the new-space row and the dividers.
inline double height(int spaceCount) { return std::min(maximumHeight, (spaceCount + 2) * rowHeight + 2); }
}  // namespace SpaceListPickerLook

// The switcher's row drag: which row is picked up, and where it goes when it is let go.
struct SpaceListDrag {
    std::optional<QUuid> draggedID;

    // A change of the drag of `row`; true when this change picked the row up.
    bool change(const QUuid &row);
    // The end of the drag of `row` at `location`: the index the space is to have after the move, or none
    // when nothing moves. Always lets go of the dragged row.
    std::optional<int> end(const QUuid &row, const QPointF &location, const QList<QUuid> &ids,
                           const QHash<QUuid, QRectF> &frames);
};

}  // namespace Inkbay::MainWindow
