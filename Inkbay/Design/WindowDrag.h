#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QWindow;

namespace Inkbay {

// The rule of a window move from a press: nothing until the pointer has gone 3 or more from the press;
// then the window manager is asked to take the move (it moves the window by the pointer's motion after
// the request); where it does not take it (it refuses, or accepts
// and then leaves the window where it was while the pointer goes on), the window follows the pointer
// itself, keeping the offset the press had. Positions are global, in pixels.
class WindowMoveRule {
public:
    static constexpr double startDistance = 3;
    // How far the pointer may go after the request without the window moving before it follows by itself.
    static constexpr int takeoverSlack = 8;

    enum class Step { none, askSystemMove, follow };

    void press(const QPoint &pointer, const QPoint &windowPosition);
    // `windowPosition`: where the window is now. With `follow`, the window goes to followPosition().
    Step move(const QPoint &pointer, const QPoint &windowPosition);
    // The window manager refused the request: the window follows from here.
    void systemMoveRefused() { m_following = true; }
    void release();

    QPoint followPosition(const QPoint &pointer) const { return m_windowStart + (pointer - m_press); }
    bool isPressed() const { return m_pressed; }
    bool isMoving() const { return m_moving; }
    bool isFollowing() const { return m_following; }
    QPoint pressPosition() const { return m_press; }

private:
    QPoint m_press;
    QPoint m_windowStart;
    QPoint m_askedAt;
    bool m_pressed = false;
    bool m_moving = false;
    bool m_following = false;
};

// Moves the top-level window of a pressed widget by WindowMoveRule: through QWindow::startSystemMove
// where the window manager takes it, by following the pointer otherwise.
class WindowMover {
public:
    // Sent to the top-level widget as the user starts to move it by a drag inside it: a window that
    // keeps its frame takes the frames that follow for the user's.
    static QEvent::Type moveBeganEvent();

    void press(QWidget *widget, const QPoint &localPosition, const QPoint &globalPosition);
    // True once the window is being moved.
    bool move(const QPoint &globalPosition);
    void release();
    bool isMoving() const { return m_rule.isMoving(); }
    bool isPressed() const { return m_rule.isPressed(); }
    QPoint pressPosition() const { return m_rule.pressPosition(); }

private:
    QPoint windowPosition() const;
    QPointer<QWidget> m_widget;
    QPoint m_reportedStart;  // the position Qt reported at the press: a window manager moving it changes it
    QPoint m_frameOffset;    // from Qt's report to the true position at the press
    WindowMoveRule m_rule;
};

// An empty stretch that moves the window when dragged; a click on it does nothing.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);
    const WindowMover &mover() const { return m_mover; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WindowMover m_mover;
};

}  // namespace Inkbay
