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

// A test program that starts itself again in another role (a clipboard owner, say) names that role
// here: it runs first, with the program's arguments, and its exit code (0 or more) ends the program
// instead of the tests; -1 means this process runs the tests.
using HelperRole = int (*)(int argc, char **argv);
HelperRole &helperRole();

inline bool setHelperRole(HelperRole role)
{
    helperRole() = role;
    return true;
}

inline bool setHooks(const Hooks &h)
{
    hooks() = h;
    return true;
}

}  // namespace TestMain
