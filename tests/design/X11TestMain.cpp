#include "TestMain.h"
#include "X11TestDisplay.h"

// The X11 tests run on xcb, with a window manager managing the screen before the application connects.
namespace {
const bool registered = TestMain::setHooks({"xcb", &X11TestDisplay::startWindowManager, &X11TestDisplay::stopWindowManager});
}
