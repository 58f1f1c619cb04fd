/*
 * Checks the general, appearance and writing settings pages in both directions: using a control
 * has to reach the store, and a change in the store has to show in the control. Pages opens a
 * store with one space and a window on the named page, and its find() looks up visible widgets by
 * object name. After a change made through the store, a test runs the event loop before it reads a
 * widget. Further tests cover the value formats, a store whose database can't be read, and the
 * painting of each page.
 */
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// The window is declared last so that it is destroyed before the store it points to, and the store
// before its fixture. open() has to run before find(), which goes through the window.
struct Pages {
    StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;

    void open(const QString &page)
    {
        store = f.open(f.library({f.space("Work")}));
        window = std::make_unique<SettingsWindow>(store.get(), page, AccountPage::profile, makeSettingsPagesFactory(nullptr, f.dir.filePath("Diagnostics")));
        window->resize(900, 900);
        window->show();
        QApplication::processEvents();
    }
    // Returns the first visible match, or null if there is none, and doesn't tell whether there
    // are more. Only the page's content is searched, not the rest of the window.
    template <typename T> T *find(const QString &name) const
    {
        for (T *w : window->view()->pageContent()->findChildren<T *>(name))
            if (w->isVisibleTo(window.get()))
                return w;
        return nullptr;
    }
};

}  // namespace

TEST(PreferenceFormatsTest, ValueLabels)
{
    // percentOf gives the value as a share of the maximum, cut down to a whole percent. 0.07199… /
    // 0.35 is about 0.2057 and gives 20%; 0.3499 / 0.35 is about 0.9997 and still gives 99%, so
    // 100% is kept for the full value.
    const struct {
        QString text;
        QString expected;
    } rows[] = {
        {SettingsFormat::percentOf(0.07199325444184738, 0.35), "20%"},
        {SettingsFormat::percentOf(0, 0.35), "0%"},
        {SettingsFormat::percentOf(0.35, 0.35), "100%"},
        {SettingsFormat::percentOf(0.3499, 0.35), "99%"},
        {SettingsFormat::percentOf(0.3, 0.6), "50%"},
        {SettingsFormat::percentOf(0.29, 1), "28%"},  // 28.999999999999996: truncated, never rounded
        {SettingsFormat::percentOf(0.9858984375, 1), "98%"},
        {SettingsFormat::percentOf(0.71082763671875, 1), "71%"},
        {SettingsFormat::lineHeight(1.8), QString::fromUtf8("1.80×")},
        {SettingsFormat::points(-0.5, 1), "-0.5 pt"},
        {SettingsFormat::points(14, 0), "14 pt"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.text, row.expected);
}

TEST(GeneralPageTest, SoundsOffDimTheVolumeAndStyleRowsButKeepTheirValues)
{
    Pages p;
    p.open("general");
    auto *volume = p.find<SettingsSliderRow>("volumeRow");
    ASSERT_NE(volume, nullptr);
    // The volume's upper end is 0.35, so the label shows a share of that and not the stored
    // number.
    EXPECT_EQ(volume->valueLabel()->text(), SettingsFormat::percentOf(p.store->soundVolume(), 0.35));
    const double volumeBefore = p.store->soundVolume();
    const SpaceSoundStyle styleBefore = p.store->soundStyle();
    // Turned on first whatever the default is, so that the click below is certain to turn the
    // sounds off.
    p.store->setSoundEnabled(true);
    QApplication::processEvents();
    QTest::mouseClick(p.find<QAbstractButton>("soundSwitch"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(p.store->soundEnabled());
    EXPECT_FALSE(volume->isEnabled());
    EXPECT_FALSE(p.find<SpaceSoundOptionRow>("soundRow-piano")->isEnabled());
    // Compared exactly, not within a tolerance: switching off must leave the number alone, so even
    // a tiny change would be wrong.
    EXPECT_EQ(p.store->soundVolume(), volumeBefore);
    EXPECT_EQ(p.store->soundStyle(), styleBefore);
    EXPECT_TRUE(p.find<SpaceSoundOptionRow>("soundRow-" + Enums::rawValue(styleBefore))->isSelected());

    QTest::mouseClick(p.find<QAbstractButton>("soundSwitch"), Qt::LeftButton);
    QApplication::processEvents();
    auto *piano = p.find<SpaceSoundOptionRow>("soundRow-piano");
    ASSERT_TRUE(piano->isEnabled());
    QTest::mouseClick(piano->previewButton(), Qt::LeftButton);  // hearing a style does not select it
    EXPECT_EQ(p.store->soundStyle(), styleBefore);
    // 27342 × 2 floats of 4 bytes make 218736 bytes. The exact size shows that the preview did
    // prepare a cue, although the selection stayed as it was.
    EXPECT_EQ(SpaceSoundPlayer::shared().lastCue().size(), 27342 * 2 * qsizetype(sizeof(float)));
    // Each row has two buttons with separate effects; this one changes the stored style.
    QTest::mouseClick(piano->selectButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(p.store->soundStyle(), SpaceSoundStyle::piano);
    EXPECT_TRUE(p.find<SpaceSoundOptionRow>("soundRow-piano")->isSelected());
}

TEST(GeneralPageTest, QuickStartAsksTheShellAndNamesItself)
{
    Pages p;
    p.open("general");
    auto *button = p.find<QPushButton>("quickStartButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), p.store->hasFinishedTour() ? "Show again" : "Get started");
    // The page doesn't start the tour but asks for it through the window's model, so a spy on that
    // signal is all the test needs.
    QSignalSpy asked(p.window->model(), &SettingsWindowModel::tourRequested);
    button->click();
    EXPECT_EQ(asked.count(), 1);
    p.store->setHasFinishedTour(true);
    QApplication::processEvents();
    EXPECT_EQ(button->text(), "Show again");
    QTest::mouseClick(p.find<QAbstractButton>("pinnedSwitch"), Qt::LeftButton);
    // Compares the switch with the store, not with a fixed value, so the check holds whichever
    // state it started in.
    EXPECT_EQ(p.store->isPinned(), p.find<QAbstractButton>("pinnedSwitch")->isChecked());
}

TEST(AppearancePageTest, MenusStepperAndRestoreDefaults)
{
    Pages p;
    p.open("appearance");
    // The first choice is System. It moves the setting away from its default, so that the restore
    // further down has something to undo.
    p.find<SettingsChoiceMenu>("appearanceMenu")->choicesMenu()->actions()[0]->trigger();
    EXPECT_EQ(p.store->appearance(), AppAppearance::system);
    auto *zoom = p.find<PopupStepper>("zoomStepper");
    ASSERT_NE(zoom, nullptr);
    // 80 is the lower end, so the minus button has to be off. One step up is 10, which gives 90.
    p.store->setNoteListZoom(80);
    QApplication::processEvents();
    EXPECT_EQ(zoom->valueLabel()->text(), "80%");
    EXPECT_FALSE(zoom->decreaseButton()->isEnabled());
    zoom->increaseButton()->click();
    EXPECT_EQ(p.store->noteListZoom(), 90);
    p.find<QPushButton>("restoreAppearanceDefaults")->click();
    QApplication::processEvents();
    EXPECT_EQ(p.store->appearance(), AppAppearance::dark);  // dark is the default, not "System"
    EXPECT_EQ(p.store->noteListZoom(), 100);
    // The menu must follow the store after the restore: index 2 is Dark, while index 0 was System
    // above.
    EXPECT_EQ(p.find<SettingsChoiceMenu>("appearanceMenu")->selected(), 2);
    EXPECT_EQ(p.find<SettingsSliderRow>("tintRow")->valueLabel()->text(), "0%");
}

TEST(WritingPageTest, TypographyEditsAndTheZenThemeMenu)
{
    Pages p;
    p.open("writing");
    auto *size = p.find<PopupStepper>("textSizeStepper");
    ASSERT_NE(size, nullptr);
    const qint64 before = p.store->noteAppearance().fontSize;
    size->increaseButton()->click();
    // One step adds a point and stops at 24, so the expected value is right even if the size was
    // at the top already.
    EXPECT_EQ(p.store->noteAppearance().fontSize, std::min<qint64>(before + 1, 24));
    // Changed on a copy and written back whole, so the other typography values stay as they are.
    NoteAppearance big = p.store->noteAppearance();
    big.fontSize = 24;
    p.store->setNoteAppearance(big);
    QApplication::processEvents();
    EXPECT_EQ(size->valueLabel()->text(), "24 pt");
    EXPECT_FALSE(size->increaseButton()->isEnabled());

    p.find<SettingsChoiceMenu>("textStyleMenu")->choicesMenu()->actions()[2]->trigger();
    EXPECT_EQ(p.store->noteAppearance().fontStyle, NoteFontStyle::serif);

    auto *line = p.find<SettingsSliderRow>("slider-Line height");
    ASSERT_NE(line, nullptr);
    // Commits the value directly, with no drag to simulate, so the exact 1.8 arrives and not the
    // nearest pixel's value.
    line->slider()->commit(1.8);
    EXPECT_DOUBLE_EQ(p.store->noteAppearance().lineHeight, 1.8);
    QApplication::processEvents();
    EXPECT_EQ(line->valueLabel()->text(), QString::fromUtf8("1.80×"));

    // The Zen menu has just two choices and System is not one of them. With that value in the
    // store neither may be ticked, as a tick would show a theme that isn't set.
    p.store->setZenTheme(AppAppearance::system);
    QApplication::processEvents();
    auto *zen = p.find<SettingsChoiceMenu>("zenThemeMenu");
    ASSERT_EQ(zen->choicesMenu()->actions().size(), 2);
    for (QAction *a : zen->choicesMenu()->actions())
        EXPECT_FALSE(a->isChecked());
    zen->choicesMenu()->actions()[1]->trigger();
    EXPECT_EQ(p.store->zenTheme(), AppAppearance::dark);
}

TEST(AppearancePageTest, RestoreDefaultsLeavesOtherSettingsAlone)
{
    Pages p;
    p.open("appearance");
    // None of the values set here belongs to the appearance page. They cover pinning, sounds,
    // typography, trash and shortcuts, so a restore that reached too far would show up in the
    // checks after the click.
    p.store->setIsPinned(true);
    p.store->setSoundEnabled(true);
    p.store->setSoundStyle(SpaceSoundStyle::piano);
    NoteAppearance typography = p.store->noteAppearance();
    typography.fontSize = 19;
    p.store->setNoteAppearance(typography);
    p.store->setTrashRetention(TrashRetention::ninetyDays);
    const KeyboardShortcutBinding search{3, KeyboardShortcutBinding::commandMask | KeyboardShortcutBinding::shiftMask};
    p.store->setSearchShortcut(search);
    p.find<QPushButton>("restoreAppearanceDefaults")->click();
    EXPECT_TRUE(p.store->isPinned());
    EXPECT_TRUE(p.store->soundEnabled());
    EXPECT_EQ(p.store->soundStyle(), SpaceSoundStyle::piano);
    EXPECT_EQ(p.store->noteAppearance().fontSize, 19);
    EXPECT_EQ(p.store->trashRetention(), TrashRetention::ninetyDays);
    EXPECT_EQ(p.store->searchShortcut(), search);
    EXPECT_EQ(p.store->glassStyle(), GlassStyle::frosted);
}

TEST(WritingPageTest, OutOfRangeSizeAndFailedLoadGating)
{
    StoreFixture f;
    // Has to come before the store is made, since the load that is meant to fail happens while the
    // store is constructed.
    f.writeUnreadableDatabase();
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    ASSERT_TRUE(store->loadFailed());
    SettingsWindow window(store.get(), QStringLiteral("writing"), AccountPage::profile,
                          makeSettingsPagesFactory(nullptr, f.dir.filePath("Diagnostics")));
    window.show();
    QApplication::processEvents();
    // The whole set is kept, so that a write from either the size button or the line height slider
    // would be noticed.
    const NoteAppearance before = store->noteAppearance();
    window.findChild<PopupStepper *>("textSizeStepper")->increaseButton()->click();
    window.findChild<SettingsSliderRow *>("slider-Line height")->slider()->commit(1.7);
    EXPECT_EQ(store->noteAppearance(), before);  // typography is not written after a failed load
    // The first Zen choice is Light. The Zen settings are still stored after the failed load, so
    // not every control on this page is blocked.
    window.findChild<SettingsChoiceMenu *>("zenThemeMenu")->choicesMenu()->actions()[0]->trigger();
    EXPECT_EQ(store->zenTheme(), AppAppearance::light);  // the Zen theme still is
    window.findChild<SettingsSliderRow *>("slider-Zen background glass")->slider()->commit(0.5);
    EXPECT_DOUBLE_EQ(store->zenGlassOpacity(), 0.5);

    // A stored size out of range is not corrected: only the minus button works, and it steps by one.
    PopupStepper stepper;
    // 30 is above the largest size of 24. The stepper is set up on its own here, with no window or
    // store behind it.
    configureSizeStepper(&stepper, 30);
    EXPECT_TRUE(stepper.decreaseButton()->isEnabled());
    EXPECT_FALSE(stepper.increaseButton()->isEnabled());
    EXPECT_EQ(stepper.valueLabel()->text(), "30 pt");
}

TEST(PreferencePagesTest, PagesRender)
{
    for (const char *page : {"general", "appearance", "writing"}) {
        Pages p;
        p.open(page);
        // grab() makes the window paint itself, so the painting of each page is exercised even
        // when no picture is saved.
        const QImage image = p.window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            image.save(QString::fromLocal8Bit(out) + "/settings-" + page + ".png");
    }
}
