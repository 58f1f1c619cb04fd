#pragma once

// The one QGuiApplication of the rich text tests, made by the first test that needs fonts or images.

#include <QGuiApplication>

inline void ensureGuiApplication()
{
    static int argc = 1;
    static char name[] = "richtext_tests";
    static char *argv[] = {name, nullptr};
    if (!qGuiApp)
        new QGuiApplication(argc, argv);
}
