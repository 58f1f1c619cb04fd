/*
 * Drives the popup controls and the glass icon control as a user would, with synthetic clicks, and
 * compares what they report afterwards with fixed numbers and texts. The plain rule functions are
 * checked first, without any widget, and the widgets then have to show the same values. Two pieces
 * of state outlive a single widget: the shared accessibility overrides, which one fixture clears
 * on both sides of each test, and the haptic sink, which the test that installs it must take out
 * again. Timing in the icon tests comes from a fake scheduler, so they step through a confirmation
 * without waiting.
 */
#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "WaitFor.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// EXPECT_EQ compares doubles exactly, so a rule that reaches one of these values by inexact
// arithmetic fails here even when the difference could not be seen.
TEST(PopupControlRules, Table)
{
    using namespace PopupControlRules;
    EXPECT_EQ(chevronAngle(true), 90);
    EXPECT_EQ(chevronAngle(false), 0);
    EXPECT_EQ(disclosureHoverOpacity(true, false), 0.075);
    EXPECT_EQ(disclosureHoverOpacity(true, true), 0);
    EXPECT_EQ(disclosureOpacity(true), 0.3);
    EXPECT_EQ(disclosureHint(QStringLiteral("Appearance"), true), QStringLiteral("Collapse Appearance"));
    EXPECT_EQ(disclosureHint(QStringLiteral("Appearance"), false), QStringLiteral("Expand Appearance"));
    EXPECT_EQ(stepperOpacity(false, true), 0.4);
    EXPECT_EQ(stepperOpacity(true, true), 0.72);
    EXPECT_EQ(stepperOpacity(true, false), 1.0);
    EXPECT_EQ(stepperHoverOpacity(true, false), 0);
    EXPECT_EQ(actionOpacity(true), 0.78);
    // The requested scale comes back for this combination only. Changing the third argument to
    // false, or the fourth to true, gives 1.0, which is no scaling.
    EXPECT_EQ(hoverScale(1.04, true, true, false), 1.04);
    EXPECT_EQ(hoverScale(1.04, true, false, false), 1.0);
    EXPECT_EQ(hoverScale(1.04, true, true, true), 1.0);
    // The last argument takes precedence here: with all three true the first member is true at
    // 0.12, while the same call with the last one false gives false at 0.14.
    EXPECT_EQ(iconTint(true, true, true), (IconTint{true, 0.12}));
    EXPECT_EQ(iconTint(true, true, false), (IconTint{false, 0.14}));
    EXPECT_EQ(iconTint(true, false, false), (IconTint{false, 0.08}));
    EXPECT_EQ(iconTint(false, false, false), (IconTint{false, 0.0}));
}

class Controls : public ::testing::Test {
protected:
    // The preferences object is shared by the whole process, so an override left by an earlier
    // test would change how these controls animate.
    void SetUp() override { AccessibilityPreferences::shared().clearOverrides(); }
    void TearDown() override { AccessibilityPreferences::shared().clearOverrides(); }
};

// Follows one row through a click, an animated expansion and a collapse with reduced motion. The
// click only reports; the expanded state changes through setExpanded alone.
TEST_F(Controls, DisclosureRowClicksWithAPulseAndTurnsItsChevron)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    auto sink = std::make_shared<RecordingHapticSink>(scheduler);
    // The sink is installed for the process, not for this row, which is why the test ends by
    // setting it back to null.
    InteractionHaptics::setSink(sink);
    PopupDisclosureRow row;
    row.setTitle(QStringLiteral("Appearance"));
    row.setSymbol(QStringLiteral("textformat"));
    row.setDimmed(true);
    row.resize(260, 39);
    int toggles = 0;
    // Starts at -1 so that a handler that never ran can be told from one that ran before any
    // pulse, which would leave 0.
    int pulsesAtToggle = -1;
    QObject::connect(&row, &QAbstractButton::clicked, [&] {
        ++toggles;
        // Read inside the handler: a count of 1 here proves that the pulse is given before the
        // owner hears of the click, not merely at some time during it.
        pulsesAtToggle = int(sink->pulses.size());
    });
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(toggles, 1);  // dimmed rows still react
    EXPECT_EQ(pulsesAtToggle, 1);
    EXPECT_FALSE(row.isExpanded());  // the owner flips it
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Appearance"));
    EXPECT_EQ(row.accessibleValue(), QStringLiteral("Collapsed"));

    row.setExpanded(true);
    // The target angle is set at once, while the drawn angle still has to travel from 0 to 90.
    EXPECT_EQ(row.chevronTargetAngle(), 90);
    EXPECT_LT(row.chevronAngle(), 90);  // animating
    EXPECT_EQ(row.accessibleDescription(), QStringLiteral("Collapse Appearance"));

    // With reduced motion the row has no intermediate angles, so the drawn angle can be checked
    // right after the call. TearDown removes the override.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    row.setExpanded(false);
    EXPECT_EQ(row.chevronAngle(), 0);  // jumps
    InteractionHaptics::setSink(nullptr);
}

TEST_F(Controls, StepperButtonsAreIndependentAndTheValueKeepsItsWidth)
{
    PopupStepper stepper;
    stepper.setValue(QStringLiteral("A very long value text"));
    stepper.setLabels(QStringLiteral("Smaller"), QStringLiteral("Larger"));
    // Only one side is blocked, so the two clicks below show that its state does not spill over to
    // the other button.
    stepper.setCanDecrease(false);
    QSignalSpy decreases(&stepper, &PopupStepper::decrease);
    QSignalSpy increases(&stepper, &PopupStepper::increase);
    stepper.show();
    QTest::mouseClick(stepper.decreaseButton(), Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseClick(stepper.increaseButton(), Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(decreases.count(), 0);
    EXPECT_EQ(increases.count(), 1);
    EXPECT_EQ(stepper.decreaseButton()->drawnOpacity(), 0.4);
    EXPECT_EQ(stepper.increaseButton()->drawnOpacity(), 1.0);
    // The long text set above must not widen the label, or the buttons would move as the value
    // changes.
    EXPECT_EQ(stepper.valueLabel()->width(), 42);
    // Button, gap, value, gap, button: 102 in all.
    EXPECT_EQ(stepper.sizeHint().width(), 25 + 5 + 42 + 5 + 25);
    EXPECT_EQ(stepper.decreaseButton()->toolTip(), QStringLiteral("Smaller"));
    EXPECT_EQ(stepper.increaseButton()->accessibleName(), QStringLiteral("Larger"));
}

TEST_F(Controls, ChoiceMenuChecksOnlyTheSelection)
{
    GlassChoiceMenu menu;
    // The choices are plain values, and the function turns each into its title. Selection and
    // signals deal in values, the button and the menu in titles.
    menu.setChoices({QStringLiteral("clear"), QStringLiteral("frosted")},
                    [](const QVariant &v) { return v.toString() == QStringLiteral("clear") ? QStringLiteral("Clear") : QStringLiteral("Frosted"); });
    menu.setSelection(QStringLiteral("frosted"));
    ASSERT_EQ(menu.choicesMenu()->actions().size(), 2);
    EXPECT_FALSE(menu.choicesMenu()->actions()[0]->isChecked());
    EXPECT_TRUE(menu.choicesMenu()->actions()[1]->isChecked());
    EXPECT_EQ(menu.text(), QStringLiteral("Frosted"));
    // Until an accessibility title is set, the accessible name falls back to the title of the
    // selection.
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("Frosted"));
    menu.setAccessibilityTitle(QStringLiteral("Glass"));
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("Glass"));
    EXPECT_EQ(menu.sizeHint().height(), 32);

    QSignalSpy chosen(&menu, &GlassChoiceMenu::selectionChosen);
    // Triggering the action stands for the user's choice. The menu moves its own selection and
    // check mark as well as sending the signal, so the owner need not call setSelection in reply.
    menu.choicesMenu()->actions()[0]->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("clear"));
    EXPECT_EQ(menu.text(), QStringLiteral("Clear"));
    EXPECT_TRUE(menu.choicesMenu()->actions()[0]->isChecked());

    // A selection outside the choices: no check mark, its own title on the button.
    menu.setChoices({QStringLiteral("clear")}, [](const QVariant &v) { return v.toString(); });
    menu.setSelection(QStringLiteral("other"));
    EXPECT_FALSE(menu.choicesMenu()->actions()[0]->isChecked());
    EXPECT_EQ(menu.text(), QStringLiteral("other"));
    menu.setChoices({}, [](const QVariant &v) { return v.toString(); });
    EXPECT_TRUE(menu.choicesMenu()->actions().isEmpty());
}

TEST_F(Controls, ValueSliderRowKeepsTheValueLabelWhole)
{
    QWidget host;
    // The host is only 200 wide, too tight for the title and the long value together, so the row
    // has to decide which of them gives way.
    auto *layout = new QVBoxLayout(&host);
    auto *row = new AppValueSlider(QStringLiteral("Background opacity"), &host);
    layout->addWidget(row);
    row->setValueLabel(QStringLiteral("100 % and some more words"));
    host.resize(200, 60);
    host.show();
    // The layout assigns the final geometry when the window is shown, so the widths are measured
    // only after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, faultDeadlineMs));
    QLabel *value = row->valueLabelWidget();
    EXPECT_GE(value->width(), value->sizeHint().width());
    // QRect::right() is the last column inside the rectangle. With a title ending at column 100
    // the value must start at 108 or later, which leaves columns 101 to 107 free.
    EXPECT_GE(value->geometry().left() - row->titleLabel()->geometry().right(), 8);
    EXPECT_EQ(row->slider()->height(), 28);
    EXPECT_EQ(row->slider()->accessibleName(), QStringLiteral("Background opacity"));
}

TEST_F(Controls, DisabledPrimaryActionButtonKeepsItsSize)
{
    PopupActionButton button(QStringLiteral("Create"), PopupActionButton::Emphasis::primary, 28, 14);
    button.setEnabled(false);
    EXPECT_EQ(button.height(), 28);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
}

class IconControl : public ::testing::Test {
protected:
    // The test and its control share this scheduler. GoogleTest builds a new fixture for each
    // test, so no pending timer carries over from one to the next.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
};

TEST_F(IconControl, ConfigureTwiceWithTheSameValuesChangesNothing)
{
    EditorGlassIconControl control(scheduler);
    EXPECT_TRUE(control.configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), false));
    // The count is taken after the first configuration, so the comparison covers just the repeated
    // call.
    const int updates = control.surfaceUpdates();
    EXPECT_FALSE(control.configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), false));
    EXPECT_EQ(control.surfaceUpdates(), updates);
    EXPECT_TRUE(control.configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), true));
    EXPECT_TRUE(control.isDark());
    EXPECT_EQ(control.toolTip(), QStringLiteral("Copy code"));
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Copy code"));
}

TEST_F(IconControl, ConfirmationsSixTenthsApartLastUntilOneSecondAfterTheSecond)
{
    EditorGlassIconControl control(scheduler);
    control.configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), false);
    control.showConfirmation();
    EXPECT_EQ(control.shownSymbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Code copied"));
    // The first confirmation would end at 1000 ms. The second one, at 600 ms, moves the end to
    // 1600 ms: after 999 ms more the time is 1599 and the mark still shows, and the last
    // millisecond ends it.
    scheduler->advance(600);
    control.showConfirmation();
    // A new configuration during the confirmation waits for its end.
    control.configure(QStringLiteral("chevron.up"), QStringLiteral("Collapse code"), false);
    EXPECT_EQ(control.shownLabel(), QStringLiteral("Code copied"));
    scheduler->advance(999);
    EXPECT_TRUE(control.isShowingConfirmation());
    scheduler->advance(1);
    EXPECT_FALSE(control.isShowingConfirmation());
    EXPECT_EQ(control.shownSymbol(), QStringLiteral("chevron.up"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Collapse code"));
    // Nothing is left pending, so the second confirmation replaced the first timer and did not add
    // another beside it.
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(IconControl, AFreedControlWithdrawsItsTimer)
{
    {
        EditorGlassIconControl control(scheduler);
        control.showConfirmation();
        EXPECT_EQ(scheduler->pendingCount(), 1);
    }
    // The scope has ended, so the destructor must have cancelled the callback; the scheduler
    // itself lives on in the fixture.
    EXPECT_EQ(scheduler->pendingCount(), 0);
    scheduler->advance(2000);  // nothing runs against the freed control
}

TEST_F(IconControl, ClicksAnywhereReachTheButtonAndReleasingOutsideDoesNot)
{
    EditorGlassIconControl control(scheduler);
    control.resize(26, 26);
    int presses = 0;
    control.onPress = [&] { ++presses; };
    control.show();
    // One click near the corner and one in the middle of the 26 by 26 control, so that the margin
    // around the symbol is covered too.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(presses, 2);
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_TRUE(control.isDown());
    // The point (60, 60) lies outside the control. Leaving before the release cancels the press,
    // and the count stays at 2.
    QTest::mouseMove(&control, QPoint(60, 60));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(presses, 2);
}

}  // namespace
