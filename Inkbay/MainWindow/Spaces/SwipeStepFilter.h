#pragma once

#include "Inkbay/MainWindow/Spaces/HorizontalSwipeSteps.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <optional>

class QWidget;
class QWheelEvent;

namespace Inkbay::MainWindow {

// Turns the sideways scrolls and swipes that reach one window into steps; other windows' events pass
// untouched. Installed on the application.
class SwipeStepFilter : public QObject {
    Q_OBJECT
public:
    SwipeStepFilter(QWidget *window, Scheduler &scheduler, std::function<void(int)> onStep);
    ~SwipeStepFilter() override;
    HorizontalSwipeSteps &steps() { return m_steps; }
    static ScrollSample sample(const QWheelEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct EventKey {
        quint64 timestamp;
        QPointF global;
        QPoint pixels;
        QPoint angle;
        friend bool operator==(const EventKey &, const EventKey &) = default;
    };
    QPointer<QWidget> m_window;
    HorizontalSwipeSteps m_steps;
    std::optional<EventKey> m_last;
    bool m_lastConsumed = false;
};

}  // namespace Inkbay::MainWindow
