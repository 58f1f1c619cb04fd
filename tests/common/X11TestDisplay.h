#pragma once

#include "X11Session.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <signal.h>

#include <xcb/xcb.h>

// What widget tests on the test program's own display (X11TestMain.cpp) ask of it beside X11Session.
namespace X11TestDisplay {

// An X client of the display (xdotool, xprop, sqlite3): its standard output.
inline QString run(const QString &program, const QStringList &arguments)
{
    return X11Session::current().run(program, arguments);
}

inline bool windowManagerRunning()
{
    // openbox sets its version on the root window once it manages the screen.
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OB_VERSION")})
        .contains(QStringLiteral("_OB_VERSION(UTF8_STRING)"));
}

// Shows nothing itself: waits until `widget`'s window is exposed; when it never is, says what the display
// holds of this program's windows and whether the window manager still runs, which is where the fault
// lies.
inline ::testing::AssertionResult exposed(QWidget &widget, int timeoutMs = faultDeadlineMs)
{
    if (QTest::qWaitForWindowExposed(&widget, timeoutMs))
        return ::testing::AssertionSuccess();
    const X11Session &session = X11Session::current();
    auto failure = ::testing::AssertionFailure() << "the window " << widget.winId() << " was never exposed on " << qPrintable(session.display())
                                                 << "; window manager " << (kill(session.windowManager(), 0) == 0 ? "running" : "gone")
                                                 << (session.hasSelectionOwner("WM_S0") ? ", owning the screen" : ", not owning the screen")
                                                 << "; this program's windows:";
    for (const X11Session::Window &window : session.windowsOfProcess(QCoreApplication::applicationPid()))
        failure << " [" << window.id << (window.viewable ? " viewable " : " not viewable ") << window.geometry.x() << ','
                << window.geometry.y() << ' ' << window.geometry.width() << 'x' << window.geometry.height() << ']';
    return failure;
}

// Reads what the server tells this program of one of its windows. A resize of a managed window is a
// request that the window manager answers in its own time, and only the expose that follows brings the
// window's new contents to the screen: a test that reads the screen after a resize waits for both.
class ServerGeometryWatch final : public QAbstractNativeEventFilter {
public:
    explicit ServerGeometryWatch(const QWidget &widget) : m_window(xcb_window_t(widget.winId()))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ServerGeometryWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // Waits until the server has given the window `size` and has exposed it since.
    ::testing::AssertionResult exposedAt(QSize size, int timeoutMs = faultDeadlineMs) const
    {
        if (QTest::qWaitFor([&] { return m_size == size && m_exposedSince; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the server never exposed the window at " << size.width() << 'x' << size.height()
                                             << "; its last size there: " << m_size.width() << 'x' << m_size.height()
                                             << (m_exposedSince ? ", exposed since" : ", not exposed since");
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            if (configure->window == m_window && QSize(configure->width, configure->height) != m_size) {
                m_size = QSize(configure->width, configure->height);
                m_exposedSince = false;
            }
            break;
        }
        case XCB_EXPOSE: {
            const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
            if (expose->window == m_window && expose->count == 0)
                m_exposedSince = true;
            break;
        }
        }
        return false;
    }

private:
    xcb_window_t m_window;
    QSize m_size;
    bool m_exposedSince = false;
};

// A window of another X client, to click into or give the keyboard to.
struct OtherClientWindow {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    OtherClientWindow(const QRect &geometry)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(geometry.x()), int16_t(geometry.y()), uint16_t(geometry.width()),
                          uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~OtherClientWindow() { xcb_disconnect(c); }
    // Mapped, by the window manager, and so on screen.
    bool viewable() const
    {
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return mapped;
    }
};

}  // namespace X11TestDisplay
