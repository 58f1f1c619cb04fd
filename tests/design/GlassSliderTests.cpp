/*
 * Tests the slider in layers: first the geometry that maps values to x and back, then the key
 * rules, both without a widget, and then a shown GlassValueSlider driven by mouse, keyboard and
 * accessibility calls. The widget is 228 wide, like most of the geometry cases, so a pointer
 * position in the later tests can be worked out from the tables. User input is expected to reach
 * valueCommitted when it changes the value, while setValue from code stays silent. The last group
 * ends a drag in four ways and checks that later moves have no effect.
 */
#include "Inkbay/Design/GlassValueSlider.h"
#include "WaitFor.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Inkbay;

namespace {

struct PositionCase {
    double width, lower, upper, value, x;
    friend void PrintTo(const PositionCase &c, std::ostream *os)
    {
        *os << "width " << c.width << ", range " << c.lower << "–" << c.upper << ", value " << c.value << ", x " << c.x;
    }
};
class SliderPositions : public ::testing::TestWithParam<PositionCase> {};
TEST_P(SliderPositions, ValueToX)
{
    const auto &c = GetParam();
    EXPECT_DOUBLE_EQ((GlassSliderGeometry{c.width, c.lower, c.upper}).position(c.value), c.x);
}
// A NaN result could not slip through the comparisons, as NaN equals nothing, not even itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// With width 228 the inset is 14 at both ends, which leaves 200 of travel: 0.5 lies at 14 + 0.5 *
// 200 = 114. A finite value beyond the range stops at the nearer end, so 7 gives 214, but infinity
// goes to the lower end like NaN. Empty and reversed ranges also give the lower end, and at width
// 20 the inset shrinks to 10, so both ends meet in the middle.
INSTANTIATE_TEST_SUITE_P(Table, SliderPositions,
                         ::testing::Values(PositionCase{228, 0, 1, 0.5, 114}, PositionCase{228, 0, 1, 0, 14},
                                           PositionCase{228, 0, 1, 1, 214}, PositionCase{228, 0, 1, 7, 214},
                                           PositionCase{228, 0, 1, kNaN, 14}, PositionCase{228, 0, 1, kInf, 14},
                                           PositionCase{20, 0, 1, 0.5, 10}, PositionCase{228, 1, 1, 1, 14},
                                           PositionCase{228, 2, 1, 1.5, 14}, PositionCase{0, 0, 1, 0.5, 0}));

struct HitCase {
    double width, x, value;
    friend void PrintTo(const HitCase &c, std::ostream *os) { *os << "width " << c.width << ", x " << c.x << ", value " << c.value; }
};
class SliderHits : public ::testing::TestWithParam<HitCase> {};
TEST_P(SliderHits, XToValue)
{
    const auto &c = GetParam();
    // The range is fixed at 0 to 1, so the expected value is also the fraction of the travel.
    EXPECT_DOUBLE_EQ((GlassSliderGeometry{c.width, 0, 1}).value(c.x), c.value);
}
// The inverse of the table above: x 114 gives (114 - 14) / 200 = 0.5, and positions outside the
// travel stop at its ends. Widths 20 and 28 leave no travel at all (28 - 2 * 14 = 0), so there is
// nothing to divide by and the lower bound is expected.
INSTANTIATE_TEST_SUITE_P(Table, SliderHits,
                         ::testing::Values(HitCase{228, 14, 0}, HitCase{228, 3, 0}, HitCase{228, 214, 1},
                                           HitCase{228, 400, 1}, HitCase{228, 114, 0.5}, HitCase{20, 15, 0},
                                           HitCase{28, 20, 0}, HitCase{228, kNaN, 0}));

TEST(SliderGeometry, FillIsTheDistanceFromTheInset)
{
    // The fill starts at the inset and not at the edge of the control: 114 - 14 = 100.
    EXPECT_DOUBLE_EQ((GlassSliderGeometry{228, 0, 1}).fillWidth(0.5), 100);
    EXPECT_DOUBLE_EQ((GlassSliderGeometry{228, 0, 1}).fillWidth(0), 0);
    EXPECT_DOUBLE_EQ((GlassSliderGeometry{20, 0, 1}).inset(), 10);
}

struct KeyCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    double current;
    GlassSliderRules::KeyAction action;
    // Compared for commit alone; the 0 in rows with another action is a filler.
    double value;
    friend void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }
};
class SliderKeys : public ::testing::TestWithParam<KeyCase> {};
TEST_P(SliderKeys, Table)
{
    const auto &c = GetParam();
    const auto result = GlassSliderRules::key(c.key, c.modifiers, c.current, 0, 10);
    EXPECT_EQ(result.action, c.action);
    if (c.action == GlassSliderRules::KeyAction::commit) {
        // Near and not equal, because steps such as 0.1 and 0.01 have no exact binary form.
        EXPECT_NEAR(result.value, c.value, 1e-12);
    }
}
using A = GlassSliderRules::KeyAction;
// The range is 0 to 10, so a plain arrow moves by a hundredth of it (0.1), Shift by a tenth (1)
// and Alt by a thousandth (0.01). With Alt and Shift together Alt wins, and 5 becomes 5.01.
INSTANTIATE_TEST_SUITE_P(
    Keys, SliderKeys,
    ::testing::Values(KeyCase{"right", Qt::Key_Right, Qt::NoModifier, 5, A::commit, 5.1},
                      KeyCase{"up", Qt::Key_Up, Qt::NoModifier, 5, A::commit, 5.1},
                      KeyCase{"left", Qt::Key_Left, Qt::NoModifier, 5, A::commit, 4.9},
                      KeyCase{"down_shift", Qt::Key_Down, Qt::ShiftModifier, 5, A::commit, 4.0},
                      KeyCase{"right_shift", Qt::Key_Right, Qt::ShiftModifier, 5, A::commit, 6.0},
                      KeyCase{"right_alt", Qt::Key_Right, Qt::AltModifier, 5, A::commit, 5.01},
                      KeyCase{"right_alt_shift", Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 5, A::commit, 5.01},
                      KeyCase{"home", Qt::Key_Home, Qt::NoModifier, 5, A::commit, 0},
                      KeyCase{"end", Qt::Key_End, Qt::NoModifier, 5, A::commit, 10},
                      KeyCase{"escape", Qt::Key_Escape, Qt::NoModifier, 5, A::endDrag, 0},
                      KeyCase{"tab", Qt::Key_Tab, Qt::NoModifier, 5, A::focusNext, 0},
                      KeyCase{"shift_tab", Qt::Key_Backtab, Qt::ShiftModifier, 5, A::focusPrevious, 0},
                      KeyCase{"letter", Qt::Key_A, Qt::NoModifier, 5, A::none, 0}),
    [](const auto &info) { return std::string(info.param.name); });

class SliderWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        slider.setRange(0, 1);
        // At this width one pixel is 1/200 of the range, or 0.005.
        slider.resize(228, 28);
        slider.setTitle(QStringLiteral("Opacity"));
        slider.setValueLabel(QStringLiteral("50%"));
        slider.show();
        // A fatal failure in SetUp makes googletest skip the test body, so no input goes to a
        // window that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider, faultDeadlineMs));
    }
    GlassValueSlider slider;
};

TEST_F(SliderWidget, PressesOnTheTrackAndOnTheThumb)
{
    QSignalSpy spy(&slider, &GlassValueSlider::valueCommitted);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(214, 14));
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(214, 14));
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 14));
    EXPECT_DOUBLE_EQ(slider.value(), 0.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10, 14));
    // One commit for each press; the releases at the same point add none.
    EXPECT_EQ(spy.count(), 2);

    // 10 points right of the thumb centre (114): the thumb stays and keeps the offset while dragging.
    slider.setValue(0.5);
    // Drops the two commits from above, so the next count covers this press alone.
    spy.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(124, 14));
    EXPECT_DOUBLE_EQ(slider.grabOffset(), 10);
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseMove(&slider, QPoint(144, 14));
    // The pointer at 144 less the offset of 10 puts the thumb centre at 134, and (134 - 14) / 200
    // = 0.6.
    EXPECT_DOUBLE_EQ(slider.value(), 0.6);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(144, 14));
    EXPECT_FALSE(slider.isDragging());

    // 20 points away: the thumb centre jumps under the pointer.
    slider.setValue(0.5);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(134, 14));
    EXPECT_DOUBLE_EQ(slider.grabOffset(), 0);
    // The centre moves from 114 to 134, so the press alone changes the value, with no drag needed.
    EXPECT_DOUBLE_EQ(slider.value(), 0.6);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(134, 14));
}

TEST_F(SliderWidget, ANarrowControlSetsTheLowerBound)
{
    slider.resize(20, 28);
    slider.setValue(0.7);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(18, 14));
    // Width 20 leaves no travel, so even a press near the right edge gives the lower bound, and
    // 0.7 is lost.
    EXPECT_DOUBLE_EQ(slider.value(), 0.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(18, 14));
}

TEST_F(SliderWidget, CommitsOnlyChangesAndClampsUserValues)
{
    // The steps build on each other: End and Right find the value already at 1, Home takes it to
    // 0, and the two commit calls start from there.
    QSignalSpy spy(&slider, &GlassValueSlider::valueCommitted);
    slider.setValue(5);  // shown clamped, not reported
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    EXPECT_EQ(spy.count(), 0);
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_End);  // already at the upper bound
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&slider, Qt::Key_Home);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 0.0);
    EXPECT_FALSE(slider.commit(kNaN));  // becomes the lower bound, which it already is
    // 3 is clamped to 1, which differs from the current 0, so commit returns true and the signal
    // carries the clamped value.
    EXPECT_TRUE(slider.commit(3));
    EXPECT_DOUBLE_EQ(spy.last().at(0).toDouble(), 1.0);
}

TEST_F(SliderWidget, DisabledIgnoresEverythingAndNeverShowsTheThumb)
{
    slider.setValue(0.5);
    slider.setEnabled(false);
    QSignalSpy spy(&slider, &GlassValueSlider::valueCommitted);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(200, 14));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(200, 14));
    QTest::keyClick(&slider, Qt::Key_End);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    // This is a direct call and not an input event, so Qt's own blocking of events for disabled
    // widgets does not cover it.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    EXPECT_FALSE(slider.isThumbVisible());
}

TEST_F(SliderWidget, AccessibilityReadsAndSetsTheValue)
{
    slider.setValue(0.25);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Opacity"));
    // The spoken text is the label given in SetUp and is not worked out from the value, which is
    // 0.25 here.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("50%"));
    QAccessibleValueInterface *value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.25);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // The increase action moves by a hundredth of the range, like a plain arrow key.
    EXPECT_DOUBLE_EQ(slider.value(), 0.26);
    // Unlike commit, which turns NaN into the lower bound, this path leaves the value alone for a
    // number that is not finite.
    value->setCurrentValue(kInf);  // ignored
    EXPECT_DOUBLE_EQ(slider.value(), 0.26);
    value->setCurrentValue(0.75);
    EXPECT_DOUBLE_EQ(slider.value(), 0.75);
}

enum class DragEnd { disable, focusLoss, escape, deactivation };
class SliderDragEnds : public SliderWidget, public ::testing::WithParamInterface<DragEnd> {};
TEST_P(SliderDragEnds, WithoutAFurtherChange)
{
    // Focus has to be there first, or clearFocus below would have nothing to take away and no
    // focus-out event would come.
    slider.setFocus();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(114, 14));
    ASSERT_TRUE(slider.isDragging());
    // Read after the press, which may itself have moved the thumb.
    const double before = slider.value();
    switch (GetParam()) {
    case DragEnd::disable:
        slider.setEnabled(false);
        break;
    case DragEnd::focusLoss:
        slider.clearFocus();
        break;
    case DragEnd::escape:
        QTest::keyClick(&slider, Qt::Key_Escape);
        break;
    // The braces give the event a scope of its own, as a jump to a later case label may not pass
    // its initialisation.
    case DragEnd::deactivation: {
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&slider, &deactivate);
        break;
    }
    }
    EXPECT_FALSE(slider.isDragging());
    // A drag still running would follow the pointer here, to about (200 - 14) / 200 = 0.93.
    QTest::mouseMove(&slider, QPoint(200, 14));
    EXPECT_DOUBLE_EQ(slider.value(), before);
}
INSTANTIATE_TEST_SUITE_P(Ends, SliderDragEnds,
                         ::testing::Values(DragEnd::disable, DragEnd::focusLoss, DragEnd::escape, DragEnd::deactivation));

}  // namespace
