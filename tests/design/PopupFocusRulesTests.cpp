#include "Inkbay/Design/PopupFocusRules.h"

#include <QList>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::PopupFocusRules;

namespace {

// What happens to open popups after Qt reads the application as inactive, as sequences of what the
// application hears: Qt's deactivation and activation, and checks of where the keyboard is.
TEST(PopupFocusRules, PopupsCloseOnlyWhenTheKeyboardSettlesOutsideTheProgram)
{
    using H = KeyboardHolder;
    using S = Step;
    enum class Kind { deactivated, activated, check };
    struct Event {
        Kind kind;
        bool active = false;
        H holder = H::ours;
        bool popupsOpen = true;
    };
    const Event deactivated{Kind::deactivated};
    const Event activated{Kind::activated};
    const auto check = [](bool active, H holder, bool popupsOpen = true) { return Event{Kind::check, active, holder, popupsOpen}; };
    const struct {
        const char *name;
        bool popupsOpenAtDeactivation;
        QList<Event> events;
        QList<bool> held;  // what each deactivation answered
        QList<S> steps;    // what each check answered
        bool watching;
    } cases[] = {
        // A popup of ours took the keyboard and the hand-over was read late: Qt sees the application
        // active again before any check.
        {"hand-over read late", true, {deactivated, activated}, {true}, {}, false},
        {"hand-over read after the first check", true, {deactivated, check(false, H::ours), check(true, H::ours)}, {true},
         {S::watch, S::keep}, false},
        // The keyboard really went to another program (or to nothing).
        {"another program took the keyboard", true, {deactivated, check(false, H::elsewhere)}, {true}, {S::close}, false},
        {"ours at first, then another program's", true, {deactivated, check(false, H::ours), check(false, H::elsewhere)}, {true},
         {S::watch, S::close}, false},
        // Qt holds the application active though the server names no window of ours: Qt's answer is
        // the later one.
        {"active again without a window of ours", true, {deactivated, check(true, H::elsewhere)}, {true}, {S::keep}, false},
        // A click outside closed them meanwhile: nothing is left to close.
        {"closed meanwhile", true, {deactivated, check(false, H::elsewhere, false)}, {true}, {S::keep}, false},
        // Without popups there is nothing to hold; a stale check decides nothing.
        {"no popups", false, {deactivated, check(false, H::elsewhere)}, {false}, {S::keep}, false},
        {"check after the activation", true, {deactivated, activated, check(false, H::elsewhere)}, {true}, {S::keep}, false},
        // A second loss while watching starts the watch again.
        {"a second loss", true, {deactivated, activated, deactivated, check(false, H::elsewhere)}, {true, true}, {S::close}, false},
        {"still watching", true, {deactivated, check(false, H::ours)}, {true}, {S::watch}, true},
        // The server names no window while the keyboard passes from a closing menu to the popover it
        // opened (an X server inside a Wayland compositor answers so): the popups wait for the grab
        // to be read, as long as the window manager may take to choose.
        {"no window, then the hand-over is read", true,
         {deactivated, check(false, H::nobody), check(false, H::nobody), check(false, H::nobody), activated}, {true},
         {S::watch, S::watch, S::watch}, false},
        {"no window, then another program's", true, {deactivated, check(false, H::nobody), check(false, H::elsewhere)}, {true},
         {S::watch, S::close}, false},
        {"no window, then ours again, then another program's", true,
         {deactivated, check(false, H::nobody), check(false, H::ours), check(false, H::elsewhere)}, {true}, {S::watch, S::watch, S::close},
         false},
    };
    for (const auto &c : cases) {
        DeactivationWatch watch;
        QList<bool> held;
        QList<S> steps;
        for (const Event &event : c.events) {
            switch (event.kind) {
            case Kind::deactivated:
                held.append(watch.deactivated(c.popupsOpenAtDeactivation));
                break;
            case Kind::activated:
                watch.activated();
                break;
            case Kind::check:
                steps.append(watch.check(event.active, event.holder, event.popupsOpen));
                break;
            }
        }
        EXPECT_EQ(held, c.held) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(watch.isWatching(), c.watching) << c.name;
    }
}

// A keyboard left with no window for good counts as gone once the window manager has had its time,
// counted again after each loss and after each check that finds it in a window of ours.
TEST(PopupFocusRules, AKeyboardWithNoWindowForGoodClosesThePopupsInTheEnd)
{
    for (const bool oursBetween : {false, true}) {
        DeactivationWatch watch;
        ASSERT_TRUE(watch.deactivated(true));
        if (oursBetween) {
            for (int i = 0; i + 1 < DeactivationWatch::checksWithNoWindow; ++i)
                EXPECT_EQ(watch.check(false, KeyboardHolder::nobody, true), Step::watch) << "check " << i;
            EXPECT_EQ(watch.check(false, KeyboardHolder::ours, true), Step::watch);
        }
        for (int i = 0; i + 1 < DeactivationWatch::checksWithNoWindow; ++i)
            EXPECT_EQ(watch.check(false, KeyboardHolder::nobody, true), Step::watch) << "check " << i << (oursBetween ? " after ours" : "");
        EXPECT_EQ(watch.check(false, KeyboardHolder::nobody, true), Step::close) << (oursBetween ? "after ours" : "");
        EXPECT_FALSE(watch.isWatching());
    }
}

}  // namespace
