// The entry of the test programs that drive the real executable: the tests run on a private display
// that lives as long as the program.
#include "RunningApp.h"

int main(int argc, char **argv)
{
#ifdef INKBAY_TESTS_ON_XFWM4
    return X11RunningApp::runTests(argc, argv, RunningAppSupport::session, X11Session::WindowManager::xfwm4);
#else
    return X11RunningApp::runTests(argc, argv, RunningAppSupport::session);
#endif
}
