/*
 * Works out where a row dragged in a vertical list ends up. A drag starts in change and is settled
 * by end, which asks index for an insertion position and turns that into the row's final place.
 */
#include "Inkbay/MainWindow/Spaces/SpaceSwitcherRules.h"

namespace Inkbay::MainWindow {

namespace SpaceReorderDestination {
std::optional<int> index(const QPointF &point, const QList<QUuid> &ids, const QHash<QUuid, QRectF> &frames,
                         Qt::Orientation axis)
{
    const double coordinate = axis == Qt::Horizontal ? point.x() : point.y();
    std::optional<int> lastKept;
    for (int position = 0; position < ids.size(); ++position) {
        const auto frame = frames.constFind(ids[position]);
        if (frame == frames.constEnd())
            continue;
        const double middle = axis == Qt::Horizontal ? frame->center().x() : frame->center().y();
        if (middle > coordinate)
            return position;
        lastKept = position;
    }
    if (!lastKept)
        return std::nullopt;
    return *lastKept + 1;
}
}  // namespace SpaceReorderDestination

bool SpaceListDrag::change(const QUuid &row)
{
    if (draggedID)
        return false;
    draggedID = row;
    return true;
}

std::optional<int> SpaceListDrag::end(const QUuid &row, const QPointF &location, const QList<QUuid> &ids,
                                      const QHash<QUuid, QRectF> &frames)
{
    const bool wasThisRow = draggedID == row;
    draggedID.reset();
    if (!wasThisRow)
        return std::nullopt;
    const auto destination = SpaceReorderDestination::index(location, ids, frames, Qt::Vertical);
    if (!destination)
        return std::nullopt;
    const qsizetype source = ids.indexOf(row);
    if (source < 0)
        return std::nullopt;
    // The insertion position still counts the dragged row, so a move down loses one: from source
    // 1, destination 3 gives index 2. Destinations 1 and 2 both come out as 1, which means nothing
    // moves.
    const int target = source < *destination ? *destination - 1 : *destination;
    if (target == source)
        return std::nullopt;
    return target;
}

}  // namespace Inkbay::MainWindow
