// The X11 tests move the pointer, click, drag windows and start the real program, so each test program
// gets an X display of its own before the application connects: tests that run side by side never
// move each other's pointer, and none stops a window manager another still uses. Compiled into each
// X11 test program (inkbay_add_x11_test), which chooses the window manager, a tray and the screen.
#include "TestMain.h"
#include "X11Session.h"

#include <cstdio>
#include <cstdlib>

namespace {

void startDisplay()
{
    X11Session::Options options;
#ifdef QUILLNEST_X11_XFWM4
    options.windowManager = X11Session::WindowManager::xfwm4;
#endif
#ifdef QUILLNEST_X11_TRAY
    options.tray = true;
#endif
#ifdef QUILLNEST_X11_SCREEN_WIDTH
    options.screen = QSize(QUILLNEST_X11_SCREEN_WIDTH, QUILLNEST_X11_SCREEN_HEIGHT);
#endif
    // The tray icon takes the XEmbed path into trayer, and nothing reaches the user's session.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString failure = X11Session::current().start(options);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", qPrintable(failure));
        X11Session::current().stop();
        std::exit(1);
    }
}

void stopDisplay()
{
    X11Session::current().stop();
}

const bool registered = TestMain::setHooks({"xcb", &startDisplay, &stopDisplay});

}  // namespace
