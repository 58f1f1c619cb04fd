// The note appearance popover: its labels and section table, the edits it makes on a real store, and
// the resizing popover that shows it.
#include "PopoverTestSupport.h"

#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/MainWindow/Popovers/NestedNoteAppearancePopover.h"
#include "Inkbay/MainWindow/Popovers/NoteAppearanceRules.h"
#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"
#include "Inkbay/MainWindow/Popovers/ResizingNotePopover.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

using namespace MainWindowTest;
using namespace Inkbay::MainWindow::NoteAppearanceRules;
using Kind = SectionEntry::Kind;
using Section = NoteAppearanceSection;

// Four label functions share one table through function pointers. Their rounding differs: points
// go to the nearest, so 23.6 reads 24, while percent cuts off, so 0.999 reads 99% and 100% is kept
// for a full 1. Letter spacing reads "Normal" in a narrow band on both sides of zero.
TEST(NoteAppearanceLabels, ValuesReadAsTheSlidersShowThem)
{
    const struct {
        QString (*label)(double);
        double value;
        QString expected;
    } cases[] = {
        {&letterSpacingLabel, 0, QStringLiteral("Normal")},
        {&letterSpacingLabel, 0.005, QStringLiteral("Normal")},
        {&letterSpacingLabel, -0.009, QStringLiteral("Normal")},
        {&letterSpacingLabel, 0.26, QStringLiteral("0.3 pt")},
        {&letterSpacingLabel, -0.5, QStringLiteral("-0.5 pt")},
        // Kept as it is: just outside "Normal" the value still rounds to nothing.
        {&letterSpacingLabel, 0.03, QStringLiteral("0.0 pt")},
        {&letterSpacingLabel, 2.0, QStringLiteral("2.0 pt")},
        {&lineSpacingLabel, 1.3, QString::fromUtf8("1.30×")},
        {&lineSpacingLabel, 0.9, QString::fromUtf8("0.90×")},
        {&pointsLabel, 4, QStringLiteral("4 pt")},
        {&pointsLabel, 23.6, QStringLiteral("24 pt")},
        {&percentLabel, 0.4476953125, QStringLiteral("44%")},
        {&percentLabel, 0.999, QStringLiteral("99%")},
        {&percentLabel, 1, QStringLiteral("100%")},
        {&percentLabel, 0, QStringLiteral("0%")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.label(c.value), c.expected) << c.value;
}

TEST(NoteAppearanceLabels, SixSlidersWithTheirRanges)
{
    // Flattens each row to one string, such as "List spacing 0..20", so a single comparison covers
    // titles, limits and order.
    QStringList titles;
    for (const SliderRow &row : sliderRows())
        titles << QStringLiteral("%1 %2..%3").arg(row.title).arg(row.lower).arg(row.upper);
    EXPECT_EQ(titles, QStringList({"Letter spacing -0.5..2", "Line spacing 0.9..1.8", "Paragraph spacing 0..24",
                                   "List spacing 0..20", "Note block opacity 0..1", "Content opacity 0..1"}));
    // Each row names its setting by member pointer. A wrong pointer would write another setting
    // under a correct title and range, which the string comparison above cannot see.
    EXPECT_EQ(sliderRows()[4].field, &NoteAppearance::backgroundOpacity);
    EXPECT_EQ(sliderRows()[1].field, &NoteAppearance::lineHeight);
}

// The two flags say whether smaller and larger are still possible. At 10 only larger is, at 24
// only smaller, and 11 shows that one step off the limit frees both.
TEST(NoteAppearanceLabels, TextSizeStepperStopsAtTenAndTwentyFour)
{
    EXPECT_EQ(textSizeStepper(10), (TextSizeStepper{QStringLiteral("10 pt"), false, true}));
    EXPECT_EQ(textSizeStepper(11), (TextSizeStepper{QStringLiteral("11 pt"), true, true}));
    EXPECT_EQ(textSizeStepper(14), (TextSizeStepper{QStringLiteral("14 pt"), true, true}));
    EXPECT_EQ(textSizeStepper(24), (TextSizeStepper{QStringLiteral("24 pt"), true, false}));
}

// sectionLayout() depends on the section the popover was opened at and the one expanded now.
// Opened at a section, it shows that section's controls alone, without rows. Opened at none, it
// starts with both rows and adds the controls of the one expanded.
TEST(NoteAppearanceSections, WhatEachOpeningShows)
{
    // The two flags of an entry are expanded and dimmed, in that order; a separator has neither.
    const SectionEntry separator{Kind::separator, false, false, 38};
    const struct {
        std::optional<Section> initial;
        std::optional<Section> expanded;
        QList<SectionEntry> entries;
    } cases[] = {
        {Section::appearance, Section::appearance, {{Kind::appearanceControls}}},
        {Section::behavior, Section::behavior, {{Kind::behaviorControls}}},
        {std::nullopt, std::nullopt, {{Kind::appearanceRow}, separator, {Kind::behaviorRow}}},
        // Appearance expanded: the Behavior row is gone.
        {std::nullopt, Section::appearance, {{Kind::appearanceRow, true}, separator, {Kind::appearanceControls}}},
        // Behavior expanded: Appearance stays, dimmed.
        {std::nullopt, Section::behavior,
         {{Kind::appearanceRow, false, true}, separator, {Kind::behaviorRow, true}, separator, {Kind::behaviorControls}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sectionLayout(c.initial, c.expanded), c.entries);

    // Arguments are the open section and the pressed one. Pressing the open section closes it and
    // pressing the other replaces it, so two are never open together.
    EXPECT_EQ(toggled(std::nullopt, Section::appearance), Section::appearance);
    EXPECT_EQ(toggled(Section::appearance, Section::appearance), std::nullopt);
    EXPECT_EQ(toggled(Section::appearance, Section::behavior), Section::behavior);
    // With true there is no animation at all: the result is empty, not a very short spring.
    EXPECT_EQ(expansionAnimation(false), (SpringParameters{0.28, 0.85}));
    EXPECT_EQ(expansionAnimation(true), std::nullopt);
}

// The popover's content over a store with a note open.
struct Content {
    // Declared before the view, which works on this window's store. Members are destroyed in
    // reverse order, so the view goes first.
    Window w;
    // What the view reads and writes through its binding; false means it has asked to be closed.
    bool presented = true;
    std::unique_ptr<NestedNoteAppearancePopover> view;

    // An empty `section` gives the two disclosure rows. The binding's lambdas keep `this`, so a
    // Content has to stay where it was built.
    explicit Content(std::optional<Section> section)
    {
        w.open(w.noteID(w.work, 0));
        view = std::make_unique<NestedNoteAppearancePopover>(
            *w.store, PresentationBinding{[this] { return presented; }, [this](bool p) { presented = p; }}, section, true);
    }
    // Searches by object name on each call and returns null if there is no such child of type T.
    // Rows come and go with the expanded section, so look them up again after a toggle.
    template <typename T = QWidget> T *find(const QString &name) const { return view->findChild<T *>(name); }
    bool visible(const QString &name) const
    {
        // Asks isHidden() because the view itself is not shown here, and isVisible() is false for
        // any child of a window that is not on screen. A missing widget counts as not visible.
        auto *widget = find(name);
        return widget && !widget->isHidden();
    }
};

// Goes from no section to appearance, to behavior, back to none, and ends with Escape. At each
// stop the children must match the layout rules: with appearance open the behavior row is gone,
// with behavior open the appearance row stays but is dimmed.
TEST(NestedNoteAppearancePopover, DisclosureRowsExpandOneAtATime)
{
    Content c(std::nullopt);
    EXPECT_EQ(c.view->width(), 252);
    EXPECT_TRUE(c.find(QStringLiteral("appearanceRow")));
    EXPECT_TRUE(c.find(QStringLiteral("behaviorRow")));
    EXPECT_FALSE(c.find(QStringLiteral("appearanceControls")));

    c.find<PopupDisclosureRow>(QStringLiteral("appearanceRow"))->click();
    // A click is followed by a turn of the event loop before the children are checked. The direct
    // toggle() below is checked without one.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.view->expandedSection(), Section::appearance);
    EXPECT_TRUE(c.find(QStringLiteral("appearanceControls")));
    EXPECT_FALSE(c.find(QStringLiteral("behaviorRow")));
    EXPECT_TRUE(c.find<PopupDisclosureRow>(QStringLiteral("appearanceRow"))->isExpanded());

    // With appearance open there is no behavior row to click, so the switch is made by call.
    c.view->toggle(Section::behavior);
    EXPECT_FALSE(c.find(QStringLiteral("appearanceControls")));
    EXPECT_TRUE(c.find<PopupDisclosureRow>(QStringLiteral("appearanceRow"))->isDimmed());
    EXPECT_TRUE(c.find(QStringLiteral("behaviorControls")));

    c.find<PopupDisclosureRow>(QStringLiteral("behaviorRow"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.view->expandedSection(), std::nullopt);
    EXPECT_FALSE(c.find(QStringLiteral("behaviorControls")));

    QTest::keyClick(c.view.get(), Qt::Key_Escape);
    EXPECT_FALSE(c.presented);
}

// Tests both directions: a control writes its setting, and a change made in the store shows in the
// control. The stepper pointer is kept throughout, so it must update in place.
TEST(NestedNoteAppearancePopover, ControlsShowAndWriteTheStore)
{
    Content c(Section::appearance);
    auto *stepper = c.find<PopupStepper>(QStringLiteral("textSizeStepper"));
    ASSERT_TRUE(stepper);
    const qint64 size = c.w.store->noteAppearance().fontSize;
    // The increase button needs room for one step, or the click below would change nothing.
    ASSERT_LT(size, 24);
    EXPECT_EQ(stepper->valueLabel()->text(), QString::number(size) + QStringLiteral(" pt"));
    stepper->increaseButton()->click();
    EXPECT_EQ(c.w.store->noteAppearance().fontSize, size + 1);
    EXPECT_EQ(stepper->valueLabel()->text(), QString::number(size + 1) + QStringLiteral(" pt"));

    // At the limits the buttons stop.
    for (int i = 0; i < 20; ++i)
        c.w.store->adjustFont(+1);
    // Twenty steps exceed the 14 between 10 and 24, so the limit is reached from any start and the
    // surplus has no effect. The steps go to the store, and the stepper has to follow.
    EXPECT_EQ(stepper->valueLabel()->text(), QStringLiteral("24 pt"));
    EXPECT_FALSE(stepper->increaseButton()->isEnabled());
    EXPECT_TRUE(stepper->decreaseButton()->isEnabled());
    for (int i = 0; i < 20; ++i)
        c.w.store->adjustFont(-1);
    EXPECT_EQ(stepper->valueLabel()->text(), QStringLiteral("10 pt"));
    EXPECT_FALSE(stepper->decreaseButton()->isEnabled());

    auto *menu = c.find<GlassChoiceMenu>(QStringLiteral("fontMenu"));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *action : menu->choicesMenu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"System", "Monospace", "Serif", "Claude-inspired", "URW Bookman", "Century Schoolbook",
                                   "Nimbus Roman", "P052", "Nimbus Sans", "URW Gothic", "DM Sans"}));
    // Index 10 is the last of the eleven titles, DM Sans.
    menu->choicesMenu()->actions()[10]->trigger();
    EXPECT_EQ(c.w.store->noteAppearance().fontStyle, NoteFontStyle::dmSans);

    auto *lineSpacing = c.find<AppValueSlider>(QStringLiteral("Line spacing"));
    ASSERT_TRUE(lineSpacing);
    lineSpacing->slider()->commit(1.3);
    EXPECT_DOUBLE_EQ(c.w.store->noteAppearance().lineHeight, 1.3);
    EXPECT_EQ(lineSpacing->valueLabelWidget()->text(), QString::fromUtf8("1.30×"));
    // Only the one field changed.
    EXPECT_EQ(c.w.store->noteAppearance().fontStyle, NoteFontStyle::dmSans);
    // Still the 10 where the downward loop stopped.
    EXPECT_EQ(c.w.store->noteAppearance().fontSize, 10);

    // The setter takes a whole appearance, so the lambda copies the present one and changes a
    // single field; the others keep their values.
    c.w.store->setNoteAppearance([&] {
        NoteAppearance a = c.w.store->noteAppearance();
        a.backgroundOpacity = 0.4476953125;
        return a;
    }());
    // 44.77 percent is cut off, not rounded up to 45.
    EXPECT_EQ(c.find<AppValueSlider>(QStringLiteral("Note block opacity"))->valueLabelWidget()->text(), QStringLiteral("44%"));
}

// Reset is enabled only while the settings differ from the defaults. Undo appears after a reset
// and goes away once it is used or another setting changes.
TEST(NestedNoteAppearancePopover, ResetAndUndo)
{
    Content c(Section::appearance);
    // Starts from the defaults explicitly, so reset is disabled at first whatever the fixture had
    // set.
    c.w.store->setNoteAppearance(FirstInstallDefaults::noteAppearance());
    auto *reset = c.find<QAbstractButton>(QStringLiteral("resetButton"));
    ASSERT_TRUE(reset);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(c.visible(QStringLiteral("undoButton")));

    // Departs from the defaults and gives undo a value to bring back.
    c.find<AppValueSlider>(QStringLiteral("Paragraph spacing"))->slider()->commit(12);
    EXPECT_TRUE(reset->isEnabled());
    reset->click();
    EXPECT_EQ(c.w.store->noteAppearance(), FirstInstallDefaults::noteAppearance());
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(c.visible(QStringLiteral("undoButton")));
    EXPECT_EQ(c.find(QStringLiteral("undoButton"))->toolTip(), QStringLiteral("Restore the appearance settings from before the reset"));

    c.find<QAbstractButton>(QStringLiteral("undoButton"))->click();
    EXPECT_DOUBLE_EQ(c.w.store->noteAppearance().paragraphSpacing, 12);
    EXPECT_FALSE(c.visible(QStringLiteral("undoButton")));

    // After another reset, any further change ends the undo.
    reset->click();
    EXPECT_TRUE(c.visible(QStringLiteral("undoButton")));
    // A different field from the one the reset changed. The undo still ends, since restoring the
    // earlier settings would overwrite this newer choice.
    c.find<AppValueSlider>(QStringLiteral("List spacing"))->slider()->commit(5);
    EXPECT_FALSE(c.visible(QStringLiteral("undoButton")));
}

// Tests the switch in both directions: it starts checked, a click turns the stored setting off,
// and a write to the store checks it again.
TEST(NestedNoteAppearancePopover, BehaviorSwitchWritesTheSetting)
{
    Content c(Section::behavior);
    EXPECT_FALSE(c.find(QStringLiteral("appearanceControls")));
    auto *controls = c.find(QStringLiteral("behaviorControls"));
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->toolTip(), QStringLiteral("Keeps unfinished checklist items together above completed ones"));
    auto *toggle = c.find<QAbstractButton>(QStringLiteral("moveCompletedSwitch"));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Move completed items to bottom"));
    toggle->click();
    EXPECT_FALSE(c.w.store->moveCompletedChecklistItemsToBottom());
    c.w.store->setMoveCompletedChecklistItemsToBottom(true);
    EXPECT_TRUE(toggle->isChecked());
}

// After a failed load the popover's controls must not write. A direct setNoteAppearance() still
// takes effect, which the test uses to store values that the controls would visibly change.
TEST(NestedNoteAppearancePopover, NothingChangesAfterAFailedLoad)
{
    StoreTest::StoreFixture f;
    // The store meets the unreadable file while it is being built, so the file has to be written
    // first.
    f.writeUnreadableDatabase();
    NoteStore store(f.folder(), *f.defaults, false, 0, 0, f.environment());
    ASSERT_TRUE(store.loadFailed());
    // Size 20 lies inside 10 to 24, so no limit stops the decrease button, and a letter spacing of
    // 1 differs from the 0.5 committed later. A refused write therefore cannot be mistaken for one
    // without effect.
    NoteAppearance changed = store.noteAppearance();
    changed.fontSize = 20;
    changed.letterSpacing = 1;
    store.setNoteAppearance(changed);  // the stored settings still read back
    const NoteAppearance before = store.noteAppearance();

    bool presented = true;
    // Declared after the store and `presented`, which it refers to, and so destroyed before them.
    NestedNoteAppearancePopover view(store, {[&] { return presented; }, [&](bool p) { presented = p; }},
                                     Section::appearance, true);
    view.findChild<AppValueSlider *>(QStringLiteral("Letter spacing"))->slider()->commit(0.5);
    view.findChild<GlassChoiceMenu *>(QStringLiteral("fontMenu"))->choicesMenu()->actions()[3]->trigger();
    view.findChild<PopupStepper *>(QStringLiteral("textSizeStepper"))->decreaseButton()->click();
    view.findChild<QAbstractButton *>(QStringLiteral("resetButton"))->click();
    EXPECT_EQ(store.noteAppearance(), before);
    // The refused reset must not offer an undo either.
    EXPECT_FALSE(store.canUndoNoteAppearanceReset());
    EXPECT_TRUE(view.findChild<QAbstractButton *>(QStringLiteral("undoButton"))->isHidden());
    // The slider goes back to the stored value.
    EXPECT_DOUBLE_EQ(view.findChild<AppValueSlider *>(QStringLiteral("Letter spacing"))->slider()->value(), 1.0);
}

// A popover surface that records what it is asked, answering as a window would: on the next turn.
struct RecordingSurface final : PopoverSurface {
    // Has to outlive the surface, since closePopover() queues its report here.
    Scheduler &scheduler;
    bool shown = false;
    int opens = 0;
    // Each size set, in order, while `size` holds the latest. The count shows whether a report was
    // ignored.
    QList<QSizeF> sizes;
    QSizeF size;
    QWidget *installed = nullptr;
    // Runs inside openPopover() while isShown() is still false, which lets a test start a second
    // show in the middle of the first.
    std::function<void()> duringOpen;

    explicit RecordingSurface(Scheduler &s) : scheduler(s) {}
    ~RecordingSurface() override { delete installed; }
    bool isShown() const override { return shown; }
    void setAnimates(bool) override {}
    bool animates() const override { return true; }
    // Takes ownership and deletes what was there before; null leaves the surface empty.
    void setContent(QWidget *content) override
    {
        delete installed;
        installed = content;
    }
    QWidget *content() const override { return installed; }
    QSizeF contentSize() const override { return size; }
    void setContentSize(const QSizeF &s) override
    {
        size = s;
        sizes.append(s);
    }
    // `shown` is set last, so code called from duringOpen cannot learn from isShown() that an
    // opening is under way.
    void openPopover(QWidget *, Qt::Edge) override
    {
        ++opens;
        if (duringOpen)
            duringOpen();
        shown = true;
    }
    // Reports in two parts: willClose at once, while the surface still counts as shown, and
    // didClose on the next turn. In between, isShown() is already false although the close has not
    // been reported. A surface that is not shown reports nothing.
    void closePopover() override
    {
        if (!shown)
            return;
        if (willClose)
            willClose();
        shown = false;
        // The lambda keeps `this`, so the surface must still exist when that turn runs.
        scheduler.nextTurn([this] {
            if (didClose)
                didClose();
        });
    }
    QWidget *surfaceWindow() const override { return nullptr; }
};

// The resizing popover over a real window's state, with a recording surface and virtual time.
struct Bridge {
    // Declared first and so destroyed last: the content works on its store and the binding on its
    // controller.
    Window w;
    // The popover's own clock, separate from w.scheduler.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Parent of the popover, which is deleted with it.
    QWidget anchor;
    // Not owned: the popover holds the surface, and this pointer is for reading its record.
    RecordingSurface *surface = nullptr;
    ResizingNotePopover *popover = nullptr;
    int built = 0;
    PresentationBinding binding;

    // Connects the parts in a circle. An edit of the flag emits `changed`, which calls update()
    // with the binding, and the popover decides on the next turn whether to open or close. A
    // popover that closes writes the flag back through the same binding.
    Bridge()
    {
        anchor.resize(30, 30);
        anchor.show();
        auto owned = std::make_unique<RecordingSurface>(*scheduler);
        // Taken before the move below empties `owned`.
        surface = owned.get();
        // The factory reads the section when it runs, so each opening gets the section set at that
        // time.
        popover = new ResizingNotePopover(&anchor, std::move(owned), scheduler, [this](const PresentationBinding &p) -> QWidget * {
            ++built;
            auto *content = new NestedNoteAppearancePopover(*w.store, p, w.state().noteAppearanceSection, true);
            return content;
        }, &anchor);
        binding = {[this] { return w.state().showingNoteFormat; },
                   [this](bool p) { w.controller->edit([p](ContentState &s) { s.showingNoteFormat = p; }); }};
        // The popover is the context object, so the connection ends with it. update() is called on
        // each change, even one that leaves the flag alone.
        QObject::connect(w.controller.get(), &ContentController::changed, popover, [this] { popover->update(binding); });
    }
    void setFlag(bool on, std::optional<Section> section = std::nullopt)
    {
        // Sets section and flag in one edit, so no update sees the flag together with an old
        // section.
        w.controller->edit([&](ContentState &s) {
            s.noteAppearanceSection = section;
            s.showingNoteFormat = on;
        });
    }
};

// Two requests before the turn give one opening with one content. Later sizes arrive through
// reportContentSize() and are applied on the next turn.
TEST(ResizingNotePopover, ShowsOnceAtTheFirstSizeThenFollowsTheContent)
{
    Bridge b;
    b.setFlag(true, Section::behavior);
    b.setFlag(true, Section::behavior);
    EXPECT_EQ(b.surface->opens, 0);  // decided on the next turn
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->opens, 1);
    EXPECT_EQ(b.built, 1);
    ASSERT_FALSE(b.surface->sizes.isEmpty());
    // Looks at the first size recorded, so a wrong start that was corrected afterwards would still
    // fail.
    EXPECT_EQ(b.surface->sizes.first(), QSizeF(252, 93));

    // Size reports: nothing at 0 × 0 or within half a point; a real change on the next turn.
    const int before = b.surface->sizes.size();
    b.popover->reportContentSize(QSizeF(0, 0));
    b.popover->reportContentSize(QSizeF(252, 0));
    // A height of 93.5 against 93 is exactly half a point off and still ignored.
    b.popover->reportContentSize(QSizeF(252.4, 93.5));
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->sizes.size(), before);
    EXPECT_EQ(b.surface->contentSize(), QSizeF(252, 93));
    // A full point is a real change, yet the surface keeps 93 until the turn runs.
    b.popover->reportContentSize(QSizeF(252, 94));
    EXPECT_EQ(b.surface->contentSize(), QSizeF(252, 93));
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->contentSize(), QSizeF(252, 94));

    // The content's own measured size arrives when it lays out.
    b.surface->content()->show();
    QCoreApplication::processEvents();
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->contentSize().width(), 252);
    EXPECT_GE(b.surface->contentSize().height(), 54 + 14);
}

// Flag and surface must end up agreeing whichever side closes first. Three openings are closed in
// turn by the surface, by the surface with a decision waiting, and by Escape, which clears the
// flag first.
TEST(ResizingNotePopover, ClosingClearsTheFlagAndDropsTheContent)
{
    Bridge b;
    b.setFlag(true);
    b.scheduler->runPending();
    ASSERT_TRUE(b.surface->isShown());
    // Turns null when the widget is deleted, so the check below sees a deletion and not just an
    // emptied surface.
    QPointer<QWidget> first = b.surface->content();

    // Closed from outside (a click elsewhere): the flag follows and the content goes.
    b.surface->closePopover();
    b.scheduler->runPending();
    EXPECT_FALSE(b.w.state().showingNoteFormat);
    EXPECT_FALSE(first);
    EXPECT_EQ(b.surface->content(), nullptr);

    // A decision already waiting when the popover goes does not open it again before the close is
    // reported.
    b.setFlag(true);
    b.scheduler->runPending();
    ASSERT_TRUE(b.surface->isShown());
    // This edit makes the popover queue a decision. The flag is still true when the surface
    // closes, so a decision based only on the flag and isShown() would open it again.
    b.w.controller->edit([](ContentState &s) { s.searching = true; });
    b.surface->closePopover();
    b.scheduler->runPending();
    EXPECT_FALSE(b.surface->isShown());
    EXPECT_FALSE(b.w.state().showingNoteFormat);
    EXPECT_EQ(b.surface->opens, 2);

    // Opening again builds fresh content at the section of the time.
    b.setFlag(true, Section::appearance);
    b.scheduler->runPending();
    // One content for each of the three openings; none is reused.
    EXPECT_EQ(b.built, 3);
    auto *content = qobject_cast<NestedNoteAppearancePopover *>(b.surface->content());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->initialSection(), Section::appearance);

    // Escape inside the content closes through the flag.
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_FALSE(b.w.state().showingNoteFormat);
    b.scheduler->runPending();
    EXPECT_FALSE(b.surface->isShown());
    EXPECT_EQ(b.surface->content(), nullptr);
}

TEST(ResizingNotePopover, NothingShowsWithoutAnAnchorOnScreenOrWhileShowing)
{
    Bridge b;
    b.anchor.hide();
    b.setFlag(true);
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->opens, 0);
    EXPECT_TRUE(b.w.state().showingNoteFormat);  // stays asked for; the next update tries again
    b.anchor.show();
    // An empty edit still emits `changed`, and that calls update() again now that the anchor is on
    // screen.
    b.w.controller->edit([](ContentState &) {});
    // A show that starts another one while it runs still shows once.
    b.surface->duringOpen = [&] { b.popover->show(&b.anchor); };
    // The nested show() arrives while isShown() is still false, so the popover has to know for
    // itself that it is already opening.
    b.scheduler->runPending();
    EXPECT_EQ(b.surface->opens, 1);
    // Neither the attempt without an anchor on screen nor the nested show ran the factory.
    EXPECT_EQ(b.built, 1);
}

// Goes through attachNoteAppearancePopover() and a PopoverWindow, where the tests above use
// Bridge's own wiring and the recording surface.
TEST(ResizingNotePopover, RealWindowUnderTheAnchor)
{
    AnchoredWindow a;
    ResizingNotePopover *popover = attachNoteAppearancePopover(*a.w.controller, a.anchor, a.scheduler);
    a.w.controller->edit([](ContentState &s) { s.showingNoteFormat = true; });
    a.scheduler->runPending();
    auto &window = static_cast<PopoverWindow &>(popover->surface());
    ASSERT_TRUE(window.isShown());
    EXPECT_TRUE(window.isVisible());
    // Closes the widget directly, without going through the flag; the flag and the content have to
    // follow once the turn has run.
    window.close();
    a.scheduler->runPending();
    EXPECT_FALSE(a.w.state().showingNoteFormat);
    EXPECT_EQ(window.content(), nullptr);
}

}  // namespace
