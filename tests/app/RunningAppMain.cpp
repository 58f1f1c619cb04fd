// The entry of the test programs that drive the real executable: the tests run on a private display
// that lives as long as the program.
#include "RunningApp.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    X11Session x11;
    const QString failure = x11.start();
    if (!failure.isEmpty()) {
        fprintf(stderr, "cannot start the X session: %s\n", qPrintable(failure));
        return 1;
    }
    session = &x11;
    const int result = RUN_ALL_TESTS();
    session = nullptr;
    x11.stop();
    return result;
}
