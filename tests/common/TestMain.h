#pragma once

// What a test executable may ask of the shared entry (tests/common/TestMain.cpp) before the application
// object exists. Register from a static initialiser in one of the executable's own sources:
//
//   const bool registered = TestMain::setHooks({"xcb", &startWindowManager, &stopWindowManager});
namespace TestMain {

struct Hooks {
    // The Qt platform the tests need ("xcb" under the virtual display); none: offscreen unless the
    // environment names one.
    const char *platform = nullptr;
    // Runs after the environment is fixed and before the application object is made (not when tests
    // are only listed).
    void (*beforeApplication)() = nullptr;
    // Runs after the last test.
    void (*afterTests)() = nullptr;
};

Hooks &hooks();

inline bool setHooks(const Hooks &h)
{
    hooks() = h;
    return true;
}

}  // namespace TestMain
