/*
 * Decides which markers the pagination shows and runs the drag that reorders them. dragChanged()
 * copies the items into a working order and freezes the slot frames; SpacePaginationDrag::update()
 * then moves the dragged id within that copy, while m_items changes in setItems() alone. While the
 * pointer holds at an edge with more items behind it, a repeating timer runs edgeStep() to shift
 * the window by one. dragEnded() reports the final index through the reorder action. A drag can
 * start only after setItems() and setMarkerFrames() have supplied matching data.
 */
#include "Inkbay/MainWindow/Spaces/Pagination.h"

#include "Inkbay/Design/InteractionHaptics.h"

#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

namespace PaginationWindow {
QList<int> indices(int total, int selected, int maximum)
{
    if (total <= 0)
        return {};
    const int count = std::min(maximum, total);
    const int s = std::clamp(selected, 0, total - 1);
    // With 20 items and a maximum of 8, selected 10 gives min(6, 12) = 6, so 6 to 13 show;
    // selected 19 gives min(15, 12) = 12, so 12 to 19 show.
    const int start = std::min(std::max(0, s - count / 2), total - count);
    QList<int> result;
    for (int i = 0; i < count; ++i)
        result.append(start + i);
    return result;
}
}  // namespace PaginationWindow

namespace PaginationLook {
double markerDiameter(int position, int first, int last, int count, bool selected)
{
    double d = 7;
    if (position == last)
        d = position < count - 1 ? 4 : 7;
    // Position 0 hides nothing to its left, so unselected it keeps the value from the check above.
    // With 6 to 13 of 20 visible, markers 6 and 13 get 4 unless selected.
    if (position == first) {
        if (selected)
            d = 8;
        else if (position > 0)
            d = 4;
    } else if (selected) {
        d = 8;
    }
    return d;
}

QString dotLabel(const std::optional<QString> &name, const QString &activeDescription, int position)
{
    if (name)
        return QStringLiteral("Switch to ") + *name;
    return QStringLiteral("Switch to %1 %2").arg(activeDescription.toLower()).arg(position + 1);
}
}  // namespace PaginationLook

bool SpacePaginationDrag::inBand(const QPointF &location) const
{
    if (slotFrames.isEmpty())
        return false;
    // The first slot stands for the whole row: if it spans y 10 to 18, the band runs from -10 to
    // 38.
    const QRectF &first = slotFrames.first();
    return location.y() >= first.top() - PaginationLook::reorderBand && location.y() <= first.bottom() + PaginationLook::reorderBand;
}

bool SpacePaginationDrag::update(const QPointF &location)
{
    // Stored even when the move is refused below, because edgeDirection() reads it to stop paging
    // once the pointer leaves the band.
    pointer = location;
    if (slotFrames.isEmpty() || !inBand(location))
        return false;
    // Removing the grab offset compares the marker's centre, not the pointer, with the slots, so a
    // marker grabbed off centre does not jump. On a tie the left slot wins.
    const double x = location.x() - grabOffset;
    int best = 0;
    for (int i = 1; i < slotFrames.size(); ++i)
        if (std::abs(slotFrames[i].center().x() - x) < std::abs(slotFrames[best].center().x() - x))
            best = i;
    const int target = windowStart + best;
    const qsizetype current = order.indexOf(id);
    if (current < 0 || current == target)
        return false;
    order.removeAt(current);
    // With the id already removed, target is its final index: moving A to 2 in A, B, C gives B, C,
    // A.
    order.insert(std::clamp<qsizetype>(target, 0, order.size()), id);
    return true;
}

int SpacePaginationDrag::edgeDirection() const
{
    if (slotFrames.isEmpty() || !inBand(pointer))
        return 0;
    if (pointer.x() <= slotFrames.first().center().x() && windowStart > 0)
        return -1;
    // A window starting at 6 with 8 slots ends before index 14, so with 20 items there is more to
    // the right.
    if (pointer.x() >= slotFrames.last().center().x() && windowStart + slotFrames.size() < order.size())
        return 1;
    return 0;
}

PaginationDotsModel::PaginationDotsModel(Scheduler &scheduler) : m_scheduler(scheduler) {}

// The edge timer's callback holds a bare this, so it must not outlive the model.
PaginationDotsModel::~PaginationDotsModel() { m_edgeTask.cancel(); }

void PaginationDotsModel::setItems(const QList<QUuid> &items, const QUuid &selected)
{
    // Passing the same values again must leave a running drag alone; any real change drops its
    // working order, which was copied from the old items.
    if (items == m_items && selected == m_selected)
        return;
    m_items = items;
    m_selected = selected;
    m_drag.reset();
    refreshEdgePaging();
    notify();
}

QList<QUuid> PaginationDotsModel::displayedOrder() const { return m_drag ? m_drag->order : m_items; }

QList<int> PaginationDotsModel::visibleIndices() const
{
    // During a drag the window follows windowStart instead of centring on the selected item, so it
    // stays matched to the frozen slot frames.
    if (m_drag) {
        QList<int> result;
        for (int i = 0; i < m_drag->slotFrames.size(); ++i)
            result.append(m_drag->windowStart + i);
        return result;
    }
    const QList<QUuid> order = displayedOrder();
    return PaginationWindow::indices(int(order.size()), int(std::max<qsizetype>(0, order.indexOf(m_selected))),
                                     PaginationLook::maximumVisible);
}

QList<QUuid> PaginationDotsModel::visibleItems() const
{
    const QList<QUuid> order = displayedOrder();
    QList<QUuid> result;
    for (int index : visibleIndices())
        if (index >= 0 && index < order.size())
            result.append(order[index]);
    return result;
}

int PaginationDotsModel::position(const QUuid &id) const { return int(std::max<qsizetype>(0, displayedOrder().indexOf(id))); }

double PaginationDotsModel::diameter(const QUuid &id) const
{
    const QList<int> visible = visibleIndices();
    if (visible.isEmpty())
        return 7;
    return PaginationLook::markerDiameter(position(id), visible.first(), visible.last(), int(displayedOrder().size()), id == m_selected);
}

bool PaginationDotsModel::click(const QUuid &id)
{
    // Clicks are refused during a drag and for clickSuppression after it, so the release that ends
    // a reorder does not also select a dot.
    if (!m_actions.select || m_drag || m_scheduler.uptime() < m_suppressUntil)
        return false;
    m_actions.select(id);
    return true;
}

void PaginationDotsModel::dragChanged(const QPointF &start, const QPointF &location)
{
    if (!m_actions.reorder)
        return;
    if (!m_drag) {
        const QList<int> visible = visibleIndices();
        const QList<QUuid> shown = visibleItems();
        QList<QRectF> slotFrames;
        for (const QUuid &id : shown)
            if (m_markerFrames.contains(id))
                slotFrames.append(m_markerFrames.value(id));
        // Frames and ids are paired by index below, so one missing frame would shift the pairs;
        // the drag waits for a later change with a full set.
        if (slotFrames.isEmpty() || slotFrames.size() != shown.size())
            return;
        for (int i = 0; i < slotFrames.size(); ++i) {
            const QRectF hit = slotFrames[i].adjusted(-PaginationLook::slotGrowth, 0, PaginationLook::slotGrowth, 0);
            if (!hit.contains(start))
                continue;
            // The working order starts as a copy of m_items, and the pointer starts at the press,
            // so the update below already applies the first movement.
            m_drag = SpacePaginationDrag{shown[i], m_items, visible.first(), slotFrames, start.x() - slotFrames[i].center().x(), start};
            break;
        }
        if (!m_drag)
            return;
        InteractionHaptics::alignment();
    }
    if (m_drag->update(location))
        InteractionHaptics::reorderTick();
    refreshEdgePaging();
    notify();
}

void PaginationDotsModel::dragEnded(const QPointF &location)
{
    if (m_drag) {
        m_suppressUntil = m_scheduler.uptime() + PaginationLook::clickSuppression;
        m_drag->update(location);
        const SpacePaginationDrag drag = *m_drag;
        // The drag is copied and cleared before the action runs, so a setItems() call from inside
        // the action finds no drag and cannot disturb the order being read.
        m_drag.reset();
        refreshEdgePaging();
        const qsizetype before = m_items.indexOf(drag.id);
        const qsizetype after = drag.order.indexOf(drag.id);
        if (before >= 0 && after >= 0 && before != after && m_actions.reorder)
            m_actions.reorder(drag.id, int(after));
        notify();
        return;
    }
    dragCancelled();
}

// Dropping the working order is enough to undo the drag, since displayedOrder() falls back to
// m_items and no reorder is reported.
void PaginationDotsModel::dragCancelled()
{
    if (!m_drag)
        return;
    m_drag.reset();
    refreshEdgePaging();
    notify();
}

void PaginationDotsModel::refreshEdgePaging()
{
    const int key = m_drag ? m_drag->edgeDirection() : 0;
    // An unchanged direction leaves the timer running; restarting it on each pointer move would
    // put off paging for as long as the pointer moved.
    if (key == m_edgeKey)
        return;
    m_edgeKey = key;
    m_edgeTask.cancel();
    if (key != 0)
        m_edgeTask = m_scheduler.after(PaginationLook::edgePagingMs, [this] { edgeStep(); });
}

void PaginationDotsModel::edgeStep()
{
    if (!m_drag)
        return;
    const int direction = m_drag->edgeDirection();
    if (direction == 0) {
        refreshEdgePaging();
        return;
    }
    // The dragged id moves along with the window and stays in its edge slot. From windowStart 6
    // with 8 slots, a left step gives window 5 and target 5, a right step window 7 and target 14.
    SpacePaginationDrag &drag = *m_drag;
    int target;
    if (direction < 0) {
        --drag.windowStart;
        target = drag.windowStart;
    } else {
        ++drag.windowStart;
        target = drag.windowStart + int(drag.slotFrames.size()) - 1;
    }
    const qsizetype current = drag.order.indexOf(drag.id);
    if (current >= 0 && current != target) {
        drag.order.move(current, std::clamp<qsizetype>(target, 0, drag.order.size() - 1));
        InteractionHaptics::reorderTick();
    }
    m_edgeTask = m_scheduler.after(PaginationLook::edgePagingMs, [this] { edgeStep(); });
    // Must follow the new timer: when the window has reached the end of the list, the direction is
    // now 0 and this cancels the call just scheduled.
    refreshEdgePaging();
    notify();
}

QList<PaginationDotsModel::MenuItem> PaginationDotsModel::menu(const QUuid &id) const
{
    QList<MenuItem> items;
    const int p = position(id);
    if (m_actions.reorder) {
        items.append({MenuItem::Kind::moveLeft, QStringLiteral("Move left"), QStringLiteral("arrow.left"), p > 0});
        items.append({MenuItem::Kind::moveRight, QStringLiteral("Move right"), QStringLiteral("arrow.right"), p + 1 != m_items.size()});
    }
    if (m_actions.archive)
        items.append({MenuItem::Kind::archive, QStringLiteral("Archive space"), QStringLiteral("archivebox"), true});
    return items;
}

void PaginationDotsModel::triggerMenu(const QUuid &id, MenuItem::Kind kind)
{
    // The limits are checked again here, so a move past either end does nothing even if the order
    // changed after menu() set the enabled flags.
    const int p = position(id);
    switch (kind) {
    case MenuItem::Kind::moveLeft:
        if (m_actions.reorder && p > 0)
            m_actions.reorder(id, p - 1);
        break;
    case MenuItem::Kind::moveRight:
        if (m_actions.reorder && p + 1 < m_items.size())
            m_actions.reorder(id, p + 1);
        break;
    case MenuItem::Kind::archive:
        if (m_actions.archive)
            m_actions.archive(id);
        break;
    }
}

void PaginationDotsModel::notify()
{
    if (changed)
        changed();
}

}  // namespace Inkbay::MainWindow
