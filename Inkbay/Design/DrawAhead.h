#pragma once

#include <QObject>

class QImage;
class QShowEvent;
class QWidget;

namespace Inkbay {

// A top-level window drawn for the display server before the server maps it. Under XWayland the
// compositor may take a new window's first frame before our drawing reaches the server, and weston then
// shows that frame, empty or black, until something else on screen changes: the server gets the
// window's look beforehand and draws it itself at the map. Our own drawing takes over once the window is
// exposed. An X server of its own draws what the program draws after the map, so there the drawing
// ahead would only delay the first show and nothing is done. One serves each window (the panel, the
// settings window, popovers, alerts); it lives as the window's child.
class DrawAhead final : public QObject {
    Q_OBJECT

public:
    explicit DrawAhead(QWidget *window);

    // From the window's showEvent, once it has placed and sized itself: the window is about to be mapped.
    void beforeMap(const QShowEvent *event);
    // Whether the look is being taken now: a paint then does not reach the screen.
    bool isDrawing() const { return m_drawing; }

    // Whether the X11 display is XWayland, an X server inside a Wayland compositor.
    static bool onXWayland();
    // Makes `picture` (device pixels, the window's size) the window's background, which the display
    // server draws itself the moment it maps the window. Nothing without X11, for a window not created
    // yet, or where the server's pixel layout is not the picture's. `clearBackground` gives the window
    // back the empty background Qt made it with.
    static void setBackground(QWidget *window, const QImage &picture);
    static void clearBackground(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_drawing = false;
    // The look drawn ahead is still the window's background.
    bool m_lookAhead = false;
};

}  // namespace Inkbay
