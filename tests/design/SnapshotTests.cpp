/*
 * Builds a sheet of popup controls and an opened popover, each in a light and a dark run, and
 * grabs them as images. The tests assert a few sizes and alpha values; the images are saved for a
 * person to judge when the snapshot directory is set. Timed work goes through a FakeScheduler, so
 * its clock moves when a test tells it to. The Reduce Motion override lives in a shared object, so
 * it has to be cleared after use.
 */
#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include "tests/common/TestPalettes.h"
#include "WaitFor.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// A sheet of every control in both appearances; with QUILLNEST_SNAPSHOT_DIR set it is saved there to
// be looked at.
class ControlSheet : public ::testing::TestWithParam<bool> {};

TEST_P(ControlSheet, DrawsAtItsSize)
{
    const bool dark = GetParam();
    // Nothing in this test advances the scheduler, so work the icon controls queue on it stays
    // pending while the sheet is grabbed.
    auto scheduler = std::make_shared<FakeScheduler>();
    QWidget sheet;
    sheet.setPalette(TestPalettes::forAppearance(dark));
    sheet.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *row = new PopupDisclosureRow;
    row->setTitle(QStringLiteral("Appearance"));
    row->setSymbol(QStringLiteral("textformat"));
    column->addWidget(row);
    auto *dimmed = new PopupDisclosureRow;
    dimmed->setTitle(QStringLiteral("Behavior"));
    dimmed->setSymbol(QStringLiteral("slider.horizontal.3"));
    dimmed->setDimmed(true);
    // Set before setExpanded, so that the row opens under Reduce Motion and the grab does not
    // depend on how far an animation has run.
    AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true);
    dimmed->setExpanded(true);
    column->addWidget(dimmed);
    auto *stepper = new PopupStepper;
    stepper->setValue(QStringLiteral("15"));
    stepper->setCanDecrease(false);
    // Left alignment keeps the stepper at its own width; without it the layout could stretch it
    // across the 228 pixels between the margins (260 - 16 - 16), and the width check below would
    // fail.
    column->addWidget(stepper, 0, Qt::AlignLeft);
    auto *menu = new GlassChoiceMenu;
    menu->setChoices({QStringLiteral("Clear"), QStringLiteral("Frosted")}, [](const QVariant &v) { return v.toString(); });
    menu->setSelection(QStringLiteral("Frosted"));
    column->addWidget(menu, 0, Qt::AlignLeft);
    auto *slider = new AppValueSlider(QStringLiteral("Background opacity"));
    slider->slider()->setValue(0.45);
    slider->setValueLabel(QStringLiteral("45%"));
    column->addWidget(slider);
    auto *focused = new GlassValueSlider;
    focused->setValue(0.7);
    column->addWidget(focused);
    column->addWidget(new PopupActionButton(QStringLiteral("Create space"), PopupActionButton::Emphasis::primary, 28, 14));
    auto *disabled = new PopupActionButton(QStringLiteral("Disabled"), PopupActionButton::Emphasis::primary, 28, 14);
    disabled->setEnabled(false);
    column->addWidget(disabled);
    column->addWidget(new PopupActionButton(QStringLiteral("Get started"), PopupActionButton::Emphasis::secondary, 28, 14));
    auto *icons = new QHBoxLayout;
    auto *copy = new EditorGlassIconControl(scheduler);
    copy->configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), dark);
    copy->setFixedSize(26, 26);
    // Set up just like the copy button beside it, so the two differ on the sheet by the
    // confirmation alone.
    auto *confirmed = new EditorGlassIconControl(scheduler);
    confirmed->configure(QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"), dark);
    confirmed->setFixedSize(26, 26);
    confirmed->showConfirmation();
    icons->addWidget(copy);
    icons->addWidget(confirmed);
    icons->addStretch();
    column->addLayout(icons);
    // The size hint is read after the last control is added; taken earlier, the sheet would be too
    // short for its rows.
    sheet.resize(260, sheet.sizeHint().height());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, faultDeadlineMs));
    // Focus is requested once the window is exposed, and the events are processed so that the
    // focus change reaches the slider before the grab.
    focused->setFocus();
    QApplication::processEvents();
    const QImage image = sheet.grab().toImage();
    // The preferences object is shared, so an override left in place would carry over into later
    // tests.
    AccessibilityPreferences::shared().clearOverrides();
    // A grab is measured in device pixels: at a ratio of 2 the 260 wide sheet gives an image 520
    // wide.
    EXPECT_EQ(image.size(), sheet.size() * sheet.devicePixelRatio());
    // Adds up to 102 pixels; the sum is left written out so that a failure can be traced to one of
    // its parts.
    EXPECT_EQ(stepper->width(), 25 + 5 + 42 + 5 + 25);
    EXPECT_EQ(slider->slider()->height(), 28);
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(dark ? QStringLiteral("controls-dark.png") : QStringLiteral("controls-light.png")));
}

// false runs the light appearance and true the dark one, which also picks the file name, so the
// two runs do not overwrite each other's image.
INSTANTIATE_TEST_SUITE_P(Appearances, ControlSheet, ::testing::Values(false, true));

class PopoverSheet : public ::testing::TestWithParam<bool> {};

TEST_P(PopoverSheet, SurfaceShadowAndArrow)
{
    const bool dark = GetParam();
    auto scheduler = std::make_shared<FakeScheduler>();
    QWidget owner;
    owner.setPalette(TestPalettes::forAppearance(dark));
    owner.resize(300, 120);
    auto *anchor = new QWidget(&owner);
    // The anchor's middle is at x = 130 + 20 = 150, the middle of the 300 wide owner.
    anchor->setGeometry(130, 10, 40, 30);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, faultDeadlineMs));
    // Declared after the owner, so it is destroyed first, while the anchor it was given still
    // exists.
    Popover popover(anchor, scheduler);
    // The flag is captured by value, so the factory does not depend on when the popover calls it.
    // Adding the label and the list to the box's layout makes the box their parent, so returning
    // the box hands over the whole tree.
    popover.setContentFactory([dark](double maximumHeight) {
        // The list gets what is left of the height limit after 37 pixels: a limit of 400 leaves it
        // 363.
        auto *list = new BoundedPopoverList(maximumHeight - 37);
        list->setPalette(TestPalettes::forAppearance(dark));
        for (const char *name : {"Work", "Personal", "Travel"})
            list->addRow(new QLabel(QString::fromLatin1(name)));
        auto *box = new QWidget;
        box->setPalette(TestPalettes::forAppearance(dark));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(6, 6, 6, 6);
        column->addWidget(new QLabel(QStringLiteral("Move to")));
        column->addWidget(list);
        box->setFixedWidth(228);
        return box;
    });
    popover.popoverWindow()->setPalette(TestPalettes::forAppearance(dark));
    popover.setPresentationID(1);
    popover.setPresented(true);
    // Carries out what presenting the popover has queued; the window is checked for visibility
    // only after this.
    scheduler->runPending();
    PopoverWindow *window = popover.popoverWindow();
    ASSERT_TRUE(window->isVisible());
    const QImage image = window->grab().toImage();
    // The shadow lies outside the surface: below the surface the pixels are darker than transparent.
    const QRect surface = window->findChild<PopupGlassSurface *>()->geometry().marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
    EXPECT_GT(image.pixelColor(surface.center().x(), surface.bottom() + 8).alpha(), 0);
    // The bottom left corner must be fully transparent, which shows that the window has no opaque
    // backing and that the shadow fades out before the corner.
    EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 0);
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(dark ? QStringLiteral("popover-dark.png") : QStringLiteral("popover-light.png")));
}

INSTANTIATE_TEST_SUITE_P(Appearances, PopoverSheet, ::testing::Values(false, true));

}  // namespace
