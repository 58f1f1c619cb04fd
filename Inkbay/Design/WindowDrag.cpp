#include "Inkbay/Design/WindowDrag.h"

#include "Inkbay/Design/InteractionHaptics.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

namespace Inkbay {

// ---- WindowMoveRule -------------------------------------------------------------------------------

void WindowMoveRule::press(const QPoint &pointer, const QPoint &windowPosition)
{
    m_press = pointer;
    m_windowStart = windowPosition;
    m_pressed = true;
    m_moving = false;
    m_following = false;
}

WindowMoveRule::Step WindowMoveRule::move(const QPoint &pointer, const QPoint &windowPosition)
{
    if (!m_pressed)
        return Step::none;
    if (m_following)
        return Step::follow;
    if (m_moving) {
        // A window manager that took the move holds the pointer and moves the window; motion that still
        // reaches us while the window stays put means the move was not taken (some accept the request
        // and then do nothing).
        if (windowPosition == m_windowStart && (pointer - m_askedAt).manhattanLength() >= takeoverSlack) {
            m_following = true;
            return Step::follow;
        }
        return Step::none;
    }
    const QPoint d = pointer - m_press;
    if (std::hypot(double(d.x()), double(d.y())) < startDistance)
        return Step::none;
    m_moving = true;
    m_askedAt = pointer;
    return Step::askSystemMove;
}

void WindowMoveRule::release()
{
    m_pressed = false;
    m_following = false;
}

// ---- WindowMover ----------------------------------------------------------------------------------

QEvent::Type WindowMover::moveBeganEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QPoint WindowMover::windowPosition() const
{
    return m_widget ? m_widget->window()->pos() + m_frameOffset : QPoint();
}

void WindowMover::press(QWidget *widget, const QPoint &localPosition, const QPoint &globalPosition)
{
    m_widget = widget;
    QPoint start;
    if (widget) {
        // Where the window really is, from the press itself: the pointer's place on the screen comes from
        // the display server, while Qt's idea of a frameless window's position can be stale under a
        // window manager (it can read 0,0 for a panel placed elsewhere).
        const QWidget *top = widget->window();
        const QPoint frameMargin = top->geometry().topLeft() - top->pos();
        start = globalPosition - widget->mapTo(top, localPosition) - frameMargin;
        m_reportedStart = top->pos();
        m_frameOffset = start - m_reportedStart;
    }
    m_rule.press(globalPosition, start);
}

bool WindowMover::move(const QPoint &globalPosition)
{
    if (!m_rule.isPressed() || !m_widget)
        return false;
    QWidget *top = m_widget->window();
    switch (m_rule.move(globalPosition, windowPosition())) {
    case WindowMoveRule::Step::none:
        return m_rule.isMoving();
    case WindowMoveRule::Step::askSystemMove: {
        QEvent began(moveBeganEvent());
        QCoreApplication::sendEvent(top, &began);
        InteractionHaptics::alignment();
        QWindow *handle = top->windowHandle();
        if (handle && handle->startSystemMove())
            return true;
        m_rule.systemMoveRefused();
        break;
    }
    case WindowMoveRule::Step::follow:
        break;
    }
    // The rule works in true positions, and move() places the window at a true position: Qt's stale
    // idea of where the window is (the frame offset) plays no part here.
    top->move(m_rule.followPosition(globalPosition));
    return true;
}

void WindowMover::release()
{
    m_rule.release();
}

// ---- WindowDragArea -------------------------------------------------------------------------------

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowDragArea"));
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_mover.press(this, event->position().toPoint(), event->globalPosition().toPoint());
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    m_mover.move(event->globalPosition().toPoint());
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mover.release();
}

}  // namespace Inkbay
