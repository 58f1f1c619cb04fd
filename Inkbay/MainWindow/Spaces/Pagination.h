#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace Inkbay::MainWindow {

// Which items of a long list the footer's dots show.
namespace PaginationWindow {
// `maximum` consecutive indices (fewer when the list is shorter) around `selected`, which sits at
// count ÷ 2 except near either end.
QList<int> indices(int total, int selected, int maximum);
}  // namespace PaginationWindow

namespace PaginationLook {
constexpr int maximumVisible = 8;
constexpr double spacing = 3;
constexpr double height = 28;
constexpr double iconCellWidth = 22;
constexpr double dotCellWidth = 12;
// The hit area of a slot reaches 1.5 beyond its cell on both sides, so neighbours meet in the gap.
constexpr double slotGrowth = 1.5;
// Rows above and below the dots within which a drag keeps reordering.
constexpr double reorderBand = 20;
// Clicks on dots are ignored this long after a reorder drag ends.
constexpr double clickSuppression = 0.2;
constexpr int edgePagingMs = 400;

// The diameter of the marker at `position` of the displayed order, with `first` and `last` the first and
// last visible positions of `count`: 8 for the current item, 4 at an edge hiding further items, else 7.
double markerDiameter(int position, int first, int last, int count, bool selected);
// The size of an icon marker.
inline double iconSize(bool selected) { return selected ? 15 : 13; }
// "Switch to Work"; without a name "Switch to current space 3".
QString dotLabel(const std::optional<QString> &name, const QString &activeDescription, int position);
}  // namespace PaginationLook

// The live state of one reorder drag across the dots.
struct SpacePaginationDrag {
    QUuid id;
    QList<QUuid> order;
    int windowStart = 0;
    QList<QRectF> slotFrames;  // the visible markers when the drag began, left to right
    double grabOffset = 0;
    QPointF pointer;

    // Follows the pointer; true when the working order changed.
    bool update(const QPointF &location);
    // −1 or +1 while the pointer holds at an edge of the window that hides further items; else 0.
    int edgeDirection() const;
    bool inBand(const QPointF &location) const;
};

// The footer's dots as state and rules: which items show, clicks, the reorder drag with edge paging,
// and the context menu. The widget lays out, paints and forwards input here. Main thread only.
class PaginationDotsModel {
public:
    struct Actions {
        std::function<void(const QUuid &)> select;            // empty: display only
        std::function<void(const QUuid &, int)> reorder;      // empty: no drag, no move commands
        std::function<void(const QUuid &)> archive;           // empty: no archive command
    };
    struct MenuItem {
        enum class Kind { moveLeft, moveRight, archive };
        Kind kind;
        QString title;
        QString symbol;
        bool enabled = true;
    };

    explicit PaginationDotsModel(Scheduler &scheduler);
    ~PaginationDotsModel();

    // Changing the items or the current item ends a drag.
    void setItems(const QList<QUuid> &items, const QUuid &selected);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    const Actions &actions() const { return m_actions; }
    const QList<QUuid> &items() const { return m_items; }
    const QUuid &selected() const { return m_selected; }

    QList<QUuid> displayedOrder() const;
    QList<int> visibleIndices() const;
    QList<QUuid> visibleItems() const;
    double diameter(const QUuid &id) const;
    int position(const QUuid &id) const;  // in the displayed order, 0 when absent

    // The frames the widget laid the visible markers out in ("space-pagination" coordinates).
    void setMarkerFrames(const QHash<QUuid, QRectF> &frames) { m_markerFrames = frames; }

    // A click on a dot; true when it selected.
    bool click(const QUuid &id);
    // The reorder gesture (already past its 5 pt minimum): every change with its start location, then
    // its end or its cancellation.
    void dragChanged(const QPointF &start, const QPointF &location);
    void dragEnded(const QPointF &location);
    void dragCancelled();
    const std::optional<SpacePaginationDrag> &drag() const { return m_drag; }
    double suppressSelectionUntil() const { return m_suppressUntil; }

    QList<MenuItem> menu(const QUuid &id) const;
    void triggerMenu(const QUuid &id, MenuItem::Kind kind);

    // Called whenever the displayed order changes (to repaint and animate).
    std::function<void()> changed;

private:
    void notify();
    void refreshEdgePaging();
    void edgeStep();

    Scheduler &m_scheduler;
    QList<QUuid> m_items;
    QUuid m_selected;
    Actions m_actions;
    std::optional<SpacePaginationDrag> m_drag;
    double m_suppressUntil = -1e300;
    QHash<QUuid, QRectF> m_markerFrames;
    int m_edgeKey = 0;
    ScheduledCall m_edgeTask;
};

}  // namespace Inkbay::MainWindow
