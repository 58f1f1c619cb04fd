#pragma once

#include "Inkbay/MainWindow/Spaces/Pagination.h"
#include "Inkbay/MainWindow/Spaces/SpaceActions.h"

#include <QWidget>

namespace Inkbay::MainWindow {

// The footer's dots: one painted widget over PaginationDotsModel, in space mode (switch, drag to
// reorder, menus) or note mode (display only).
class PaginationDots : public QWidget {
    Q_OBJECT
public:
    explicit PaginationDots(Scheduler &scheduler, QWidget *parent = nullptr);
    void setInputs(const PaginationInputs &inputs, PaginationDotsModel::Actions actions);
    PaginationDotsModel &model() { return m_model; }
    // The cells of the visible items, in this widget's coordinates.
    QHash<QUuid, QRectF> cellFrames() const;
    std::function<void()> newSpaceFromMenu;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::optional<QUuid> itemAt(const QPointF &point) const;
    void relayout();
    PaginationDotsModel m_model;
    PaginationInputs m_inputs;
    std::optional<QPointF> m_press;
    bool m_dragging = false;
};

// The strip under the list or the open note: the new-space suggestion while the window stepped past
// the first or last space, the dots and the New space button.
class SpaceFooter : public QWidget {
    Q_OBJECT
public:
    SpaceFooter(SpaceActions &actions, Scheduler &scheduler, QWidget *parent = nullptr);
    void refresh();
    PaginationDots *dots() const { return m_dots; }
    QWidget *suggestion() const { return m_suggestion; }
    QWidget *newSpaceButton() const { return m_newSpace; }

private:
    SpaceActions &m_actions;
    QWidget *m_suggestion;
    PaginationDots *m_dots;
    QWidget *m_newSpace;
};

}  // namespace Inkbay::MainWindow
