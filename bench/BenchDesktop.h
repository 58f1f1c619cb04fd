#pragma once

// The private desktop the whole-program benches start their programs on: an X display of their own
// with a window manager and a tray (Xvfb, openbox, trayer), and, where asked, a session bus of their
// own. Started before the application connects; nothing reaches the user's session or files.

#include "SessionBus.h"
#include "X11Session.h"

#include <QStandardPaths>

#include <cstdio>

// False, with the reason on the error output, when the display or the bus did not start.
inline bool startBenchDesktop(SessionBus *bus = nullptr)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QStandardPaths::setTestModeEnabled(true);
    X11Session::Options options;
    options.tray = true;
    if (const QString failure = X11Session::current().start(options); !failure.isEmpty()) {
        std::fprintf(stderr, "cannot start the X session: %s\n", qPrintable(failure));
        return false;
    }
    if (bus) {
        if (const QString failure = bus->start(); !failure.isEmpty()) {
            std::fprintf(stderr, "cannot start a session bus: %s\n", qPrintable(failure));
            return false;
        }
    }
    return true;
}
