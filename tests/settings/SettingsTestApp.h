#pragma once

#include <QApplication>

namespace SettingsTest {

// One application object for every test of this folder, widgets included.
inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "settings_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

}  // namespace SettingsTest
