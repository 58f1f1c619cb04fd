#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef QUILLNEST_TEST_ON_X11
#include "X11TestDisplay.h"
#endif

// The design tests draw real widgets, so they need one application object for the whole run.
int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display; the X11 tests are listed before one is known to exist.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Every test runs on the offscreen platform unless it asks for another (the X11 tests ask for xcb).
#ifdef QUILLNEST_TEST_ON_X11
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A window manager must manage the screen before the application connects to it.
    X11TestDisplay::startWindowManager();
#endif
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef QUILLNEST_TEST_ON_X11
    X11TestDisplay::stopWindowManager();
#endif
    return result;
}
