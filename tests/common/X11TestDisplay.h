#pragma once

#include "X11Session.h"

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
