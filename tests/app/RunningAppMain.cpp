// The entry of the test programs that drive the real executable: the tests run on a private display
// that lives as long as the program.
#include "RunningApp.h"

#ifdef INKBAY_TESTS_WITH_GUI
#include <QGuiApplication>
#endif

int main(int argc, char **argv)
{
#ifdef INKBAY_TESTS_ON_XFWM4
    return X11RunningApp::runTests(argc, argv, RunningAppSupport::session, X11Session::WindowManager::xfwm4);
#elif defined(INKBAY_TESTS_WITH_GUI)
    return X11RunningApp::runTests<QGuiApplication>(argc, argv, RunningAppSupport::session);
#else
    return X11RunningApp::runTests(argc, argv, RunningAppSupport::session);
#endif
}
