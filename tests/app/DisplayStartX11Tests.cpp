// The private display the X11 tests get: a window a program maps the moment the display is ready is
// managed and shown, under each window manager the tests run.
#include "WaitFor.h"
#include "X11Session.h"
#include "TableRows.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

bool viewable(xcb_connection_t *c, xcb_window_t window)
{
    auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return shown;
}

}  // namespace

// openbox drops a map request that reaches it while it starts: a test program whose first window came
// then waited for it in vain.
TEST(X11DisplayStart, AWindowMappedTheMomentTheDisplayIsReadyIsShown)
{
    forEachRow({X11Session::WindowManager::openbox, X11Session::WindowManager::xfwm4}, [&](const auto manager) {
        SCOPED_TRACE(manager == X11Session::WindowManager::openbox ? "openbox" : "xfwm4");
        // A display of its own; this program's display stays the one its other tests use.
        const QByteArray display = qgetenv("DISPLAY");
        X11Session other;
        X11Session::Options options;
        options.windowManager = manager;
        const QString failure = other.start(options);
        qputenv("DISPLAY", display);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        xcb_connection_t *c = xcb_connect(other.display().toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c, window);
        xcb_flush(c);
        EXPECT_TRUE(waitFor([&] { return viewable(c, window); })) << "the window manager never showed the window";
        xcb_disconnect(c);
        other.stop();
    });
}
