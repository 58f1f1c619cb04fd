#pragma once

#include "Inkbay/MainWindow/Spaces/SpaceActions.h"
#include "Inkbay/MainWindow/Spaces/SpaceSwitcherRules.h"

#include <QWidget>
#include <functional>

class QScrollArea;

namespace Inkbay::MainWindow {

// What the switcher list reports; its host carries each one out.
struct SpaceListActions {
    std::function<void(const QUuid &)> select;
    std::function<void(const Space &)> rename;
    std::function<void(const Space &)> archive;
    std::function<void(const Space &)> remove;
    std::function<void()> showArchived;
    std::function<void()> create;
    std::function<void(const QUuid &, int)> reorder;

    // The window's switcher: every action on `actions`.
    static SpaceListActions wiredTo(SpaceActions &actions);
};

// The space switcher: the active spaces (the current one marked), the archived row and "New space…".
// A row is dragged to reorder, clicked to switch, right-clicked for its menu.
class SpaceListPicker : public QWidget {
    Q_OBJECT
public:
    SpaceListPicker(SpaceSwitcherInputs inputs, SpaceListActions actions, QWidget *parent = nullptr);

    const SpaceListDrag &drag() const { return m_drag; }
    // The rows' frames in the list's own coordinates, as they are now (scrolling included).
    QHash<QUuid, QRectF> rowFrames() const;
    QWidget *row(const QUuid &spaceID) const;
    QWidget *archivedRow() const { return m_archivedRow; }
    QWidget *newSpaceRow() const { return m_newSpaceRow; }
    QScrollArea *scrollArea() const { return m_scroll; }
    const SpaceSwitcherInputs &inputs() const { return m_inputs; }

    // The rows' input, public for the row widgets.
    void rowDragChanged(const QUuid &spaceID);
    void rowDragEnded(const QUuid &spaceID, const QPointF &listLocation);
    void rowClicked(const QUuid &spaceID);
    void rowMenu(const QUuid &spaceID, const QPoint &globalPosition);

private:
    SpaceSwitcherInputs m_inputs;
    SpaceListActions m_actions;
    SpaceListDrag m_drag;
    QScrollArea *m_scroll;
    QList<QWidget *> m_rows;
    QWidget *m_archivedRow;
    QWidget *m_newSpaceRow;
};

}  // namespace Inkbay::MainWindow
