#include "Inkbay/App/Core/DoubleCommandDetector.h"

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

struct Event {
    enum Kind { ctrlDown, ctrlUp, ctrlShiftDown, shortcut } kind;
    double at;
};

// Feeds the events in order; the times at which the gesture fired.
std::vector<double> firings(const std::vector<Event> &events, bool enabled = true)
{
    DoubleCommandGesture gesture;
    std::vector<double> fired;
    for (const Event &e : events) {
        ModifierState state;
        switch (e.kind) {
        case Event::ctrlDown:
            state.ctrl = true;
            break;
        case Event::ctrlUp:
            break;
        case Event::ctrlShiftDown:
            state.ctrl = state.shift = true;
            break;
        case Event::shortcut:
            gesture.reset();
            continue;
        }
        if (gesture.handle(state, e.at, enabled))
            fired.push_back(e.at);
    }
    return fired;
}

TEST(DoubleCommand, Table)
{
    using E = Event;
    const struct {
        const char *name;
        std::vector<Event> events;
        std::vector<double> expected;
    } cases[] = {
        {"0.2 s from release to press toggles", {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlDown, 1.3}}, {1.3}},
        {"0.3 s does not", {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlDown, 1.4}}, {}},
        {"a Ctrl shortcut between resets", {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::shortcut, 1.15}, {E::ctrlDown, 1.2}}, {}},
        {"Ctrl+Shift does not count", {{E::ctrlShiftDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlDown, 1.2}}, {}},
        {"Ctrl+Shift as the second press", {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlShiftDown, 1.2}}, {}},
        {"a second event within 0.02 s is the same event",
         {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlDown, 1.11}, {E::ctrlUp, 1.2}, {E::ctrlDown, 1.3}}, {1.3}},
        {"the release is used once",
         {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.1}, {E::ctrlDown, 1.2}, {E::ctrlUp, 1.25}, {E::ctrlDown, 1.4}}, {1.2, 1.4}},
        {"a third quick press after a toggle needs its own release",
         {{E::ctrlDown, 1.0}, {E::ctrlUp, 1.05}, {E::ctrlDown, 1.1}, {E::ctrlDown, 1.15}}, {1.1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firings(c.events), c.expected) << c.name;
    EXPECT_TRUE(firings({{Event::ctrlDown, 1.0}, {Event::ctrlUp, 1.1}, {Event::ctrlDown, 1.3}}, false).empty()) << "setting off";
}

}  // namespace

namespace {

TEST(DoubleCommand, LeftAndRightCtrlCountAsOneKey)
{
    using M = HeldModifierKeys::Modifier;
    constexpr std::uint32_t leftCtrl = 37, rightCtrl = 105, leftShift = 50;
    const struct {
        std::uint32_t keycode;
        M modifier;
        bool pressed;
        bool ctrl, shift;
    } steps[] = {
        {leftCtrl, M::ctrl, true, true, false},
        {rightCtrl, M::ctrl, true, true, false},
        {leftCtrl, M::ctrl, false, true, false},  // the right one is still down
        {leftShift, M::shift, true, true, true},
        {rightCtrl, M::ctrl, false, false, true},
        {leftShift, M::shift, false, false, false},
        {rightCtrl, M::ctrl, false, false, false},  // a release never seen pressed changes nothing
    };
    HeldModifierKeys keys;
    for (const auto &s : steps) {
        const ModifierState state = keys.handle(s.keycode, s.modifier, s.pressed);
        EXPECT_EQ(state.ctrl, s.ctrl) << s.keycode << " " << s.pressed;
        EXPECT_EQ(state.shift, s.shift) << s.keycode << " " << s.pressed;
    }

    // Left Ctrl down, right Ctrl tapped twice, left up: the left key is held throughout, so no lone
    // double press happens; releasing both and tapping either side twice does toggle.
    DoubleCommandGesture gesture;
    HeldModifierKeys held;
    int toggles = 0;
    double at = 1;
    const auto feed = [&](std::uint32_t key, bool pressed) {
        at += 0.05;
        toggles += gesture.handle(held.handle(key, M::ctrl, pressed), at, true) ? 1 : 0;
    };
    feed(leftCtrl, true);
    feed(rightCtrl, true);
    feed(rightCtrl, false);
    feed(rightCtrl, true);
    feed(rightCtrl, false);
    feed(leftCtrl, false);
    EXPECT_EQ(toggles, 0);
    at += 1;
    feed(leftCtrl, true);
    feed(leftCtrl, false);
    feed(rightCtrl, true);
    EXPECT_EQ(toggles, 1);
}

}  // namespace

namespace {

TEST(DoubleCommand, TheServersStateDropsAReleaseThatNeverArrived)
{
    using M = HeldModifierKeys::Modifier;
    constexpr std::uint32_t leftAlt = 64, leftCtrl = 37, leftShift = 50;
    // Alt went down, its release was hidden by a grab; the server says only Shift is held now.
    HeldModifierKeys keys;
    keys.handle(leftAlt, M::alt, true);
    keys.handle(leftShift, M::shift, true);
    keys.keepOnly({false, true, false, false});
    EXPECT_FALSE(keys.isHeld(M::alt));
    EXPECT_TRUE(keys.isHeld(M::shift)) << "what the server still holds stays";
    keys.keepOnly({});
    EXPECT_FALSE(keys.isHeld(M::shift));

    // So two lone Ctrl taps after such a lost release toggle.
    keys.handle(leftAlt, M::alt, true);
    DoubleCommandGesture gesture;
    const auto ctrl = [&](bool pressed, double at) {
        if (pressed)
            keys.keepOnly({});  // the server: nothing but the Ctrl that is going down
        return gesture.handle(keys.handle(leftCtrl, M::ctrl, pressed), at, true);
    };
    EXPECT_FALSE(ctrl(true, 1.0));
    EXPECT_FALSE(ctrl(false, 1.08));
    EXPECT_TRUE(ctrl(true, 1.15));
}

}  // namespace
