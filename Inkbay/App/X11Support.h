#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

namespace Inkbay {

namespace X11Support {
// Whether the application runs on an X11 display (the xcb platform).
bool available();
// Keeps a top-level window on every virtual desktop. Call before it is first shown.
void setOnAllDesktops(QWidget *window);
}  // namespace X11Support

// Presses of the left or right mouse button anywhere on the display, as XInput2 raw events selected on
// the root window. Only button presses are selected; the event is read for its button and the pointer
// position, nothing else is kept. Raw events arrive for our own windows too: the owner filters those.
class X11InputMonitor final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit X11InputMonitor(QObject *parent = nullptr);
    ~X11InputMonitor() override;

    // False when there is no X11 display or the server lacks XInput 2.
    bool isActive() const { return m_active; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // The pointer's position in logical screen coordinates.
    void buttonPressed(QPoint globalPosition);

private:
    bool m_active = false;
    quint8 m_xinputOpcode = 0;
};

}  // namespace Inkbay
