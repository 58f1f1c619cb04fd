/*
 * Runs the commands behind the space switcher, the footer and the icon picker against a test
 * window. Each test builds its own window, with Work and Home active in that order, Work current
 * and one more space archived. An action is called, then its effects are read from the window
 * state, the store and the recorded haptics, sounds and animations. Where set-up would leave
 * effects of its own, those records are cleared first so that only the tested action counts.
 * Deferred work and elapsed time move on through the window's scheduler.
 */
#include "Inkbay/MainWindow/Spaces/SpaceActions.h"
#include "SpacesTestSupport.h"

#include <gtest/gtest.h>

using namespace SpacesTest;
using MainWindowTest::Window;

namespace {
// The names keep the store's order, so comparing them checks the order of the spaces too.
QStringList activeNames(const NoteStore &store)
{
    QStringList names;
    for (const Space &space : store.activeSpaces())
        names.append(space.name);
    return names;
}
}  // namespace

TEST(SpaceActions, ChoosingTheCurrentSpaceOnlyClosesTheSwitcher)
{
    Window w;
    SpaceActions actions(*w.controller);
    actions.openSwitcher();
    // A direction of -1 is planted so that finding 1 afterwards proves that select set it.
    w.controller->edit([](ContentState &s) { s.direction = -1; });
    w.animations.clear();
    actions.select(w.work.id);
    EXPECT_FALSE(w.state().showingSpacePicker);
    EXPECT_EQ(w.state().direction, 1);
    EXPECT_TRUE(w.haptics.played.isEmpty());
    EXPECT_TRUE(w.sound.played.isEmpty());
    EXPECT_FALSE(w.animated(WindowAnimation::standard));
    EXPECT_EQ(w.store->currentSpace().id, w.work.id);
}

TEST(SpaceActions, SwitchingSlidesFromTheSideOfTheSpace)
{
    Window w;
    SpaceActions actions(*w.controller);
    // Start from Home, the later space, so that going to Work is a step back (-1) and returning is
    // a step forward (1).
    w.controller->selectSpace(w.home.id);
    w.haptics.played.clear();
    w.sound.played.clear();
    actions.select(w.work.id);
    EXPECT_EQ(w.state().direction, -1);
    EXPECT_EQ(w.store->currentSpace().id, w.work.id);
    EXPECT_EQ(w.haptics.played, QStringList{"generic"});
    EXPECT_EQ(w.sound.played, QList<QUuid>{w.work.id});
    actions.switchTo(w.home.id);
    EXPECT_EQ(w.state().direction, 1);
}

TEST(SpaceActions, ChoosingTheCurrentSpaceFromTheArchiveListLeavesIt)
{
    Window w;
    SpaceActions actions(*w.controller);
    actions.showArchived();
    ASSERT_TRUE(w.store->isShowingSpaceOverview());
    const SpaceSwitcherInputs inputs = actions.switcherInputs();
    // While the archive list shows, no space counts as selected, though the store still has a
    // current one. That is why choosing the current space here gives a haptic and a sound, unlike
    // choosing it in a switcher opened over the space itself.
    EXPECT_EQ(inputs.selectedSpaceID, std::nullopt);
    EXPECT_EQ(inputs.archivedCount, 1);
    EXPECT_EQ(inputs.spaces.size(), 2);
    const QUuid current = w.store->currentSpace().id;
    actions.select(current);
    EXPECT_FALSE(w.store->isShowingSpaceOverview());
    EXPECT_EQ(w.store->spaceNavigation(), SpaceNavigation::active);
    EXPECT_EQ(w.haptics.played, QStringList{"generic"});
    EXPECT_EQ(w.sound.played, QList<QUuid>{current});
}

TEST(SpaceActions, ReorderTicksOnlyWhenTheOrderChangedAndAtMostEveryNinetyMilliseconds)
{
    // Three extra spaces make five in all, enough for Work to move one place three times running.
    Window w([](Library &library) {
        for (const char *name : {"Three", "Four", "Five"}) {
            Space extra;
            extra.id = QUuid::createUuid();
            extra.name = QString::fromLatin1(name);
            library.spaces.append(extra);
        }
    });
    HapticsRecorder haptics(w.scheduler);
    SpaceActions actions(*w.controller);
    actions.openSwitcher();
    w.animations.clear();

    actions.reorder(w.work.id, 0);  // in place
    EXPECT_EQ(haptics.count(HapticPattern::generic), 0);
    EXPECT_EQ(activeNames(*w.store), (QStringList{"Work", "Home", "Three", "Four", "Five"}));

    actions.reorder(w.work.id, 1);
    w.scheduler.advance(50);
    actions.reorder(w.work.id, 2);
    // The moves come at 0, 50 and 150 ms. The second is within ninety milliseconds of the first
    // tick and stays silent; the third ticks again.
    EXPECT_EQ(haptics.count(HapticPattern::generic), 1);
    w.scheduler.advance(100);
    actions.reorder(w.work.id, 3);
    EXPECT_EQ(haptics.count(HapticPattern::generic), 2);
    // The index is the place in the finished order: Work sent to 3 ends up behind Home, Three and
    // Four.
    EXPECT_EQ(activeNames(*w.store), (QStringList{"Home", "Three", "Four", "Work", "Five"}));
    // The switcher stays open and the move is animated with the window's spring.
    EXPECT_TRUE(w.state().showingSpacePicker);
    EXPECT_TRUE(w.animated(WindowAnimation::standard));

    w.controller->setReduceMotion(true);
    // Earlier moves were animated, so the record is emptied before checking that this one is not.
    w.animations.clear();
    actions.reorder(w.work.id, 0);
    EXPECT_FALSE(w.animated(WindowAnimation::standard));
}

TEST(SpaceActions, CreateOpensTheNewSpaceDialogOnTheNextTurn)
{
    Window w;
    SpaceActions actions(*w.controller);
    // Values from an earlier dialog are planted to show that create resets them instead of opening
    // with a stale name, rename mode or edge.
    w.controller->edit([](ContentState &s) {
        s.spaceName = QStringLiteral("left over");
        s.renaming = true;
        s.edge = 1;
    });
    actions.openSwitcher();
    actions.create();
    EXPECT_FALSE(w.state().showingSpacePicker);
    // The switcher closes at once, but the dialog waits for the scheduler's next run, so the two
    // are never shown together.
    EXPECT_FALSE(w.state().spaceDialog);
    w.scheduler.runPending();
    EXPECT_TRUE(w.state().spaceDialog);
    EXPECT_TRUE(w.state().spaceName.isEmpty());
    EXPECT_FALSE(w.state().renaming);
    EXPECT_EQ(w.state().edge, std::nullopt);
    // The store picks a work or personal emoji no space uses yet.
    ASSERT_TRUE(w.state().newSpaceIcon);
    EXPECT_TRUE(SpaceIcon::newSpaceEmojiChoices().contains(*w.state().newSpaceIcon));
}

TEST(SpaceActions, RowActionsCloseTheSwitcher)
{
    Window w;
    SpaceActions actions(*w.controller);
    actions.openSwitcher();
    // Renaming shares its dialog with creation; the renaming flag, the space id and the current
    // name filled in tell the two apart.
    actions.rename(w.home);
    EXPECT_FALSE(w.state().showingSpacePicker);
    EXPECT_TRUE(w.state().spaceDialog);
    EXPECT_TRUE(w.state().renaming);
    EXPECT_EQ(w.state().renamingSpaceID, w.home.id);
    EXPECT_EQ(w.state().spaceName, "Home");

    actions.openSwitcher();
    actions.remove(w.home);
    EXPECT_FALSE(w.state().showingSpacePicker);
    EXPECT_EQ(w.state().deletingSpace, w.home.id);
    EXPECT_EQ(w.store->activeSpaces().size(), 2);  // only asked

    actions.openSwitcher();
    actions.archive(w.home);
    EXPECT_FALSE(w.state().showingSpacePicker);
    // The two are the space archived from the start and Home.
    EXPECT_EQ(w.store->archivedSpaces().size(), 2);

    actions.archiveActive(w.old.id);  // not active: nothing
    EXPECT_EQ(w.store->archivedSpaces().size(), 2);
}

TEST(SpaceActions, TheIconPickerKeepsTheSpaceItWasOpenedFor)
{
    Window w;
    SpaceActions actions(*w.controller);
    // Work is current at this point, and the picker remembers it as its target.
    actions.openIconPicker();
    EXPECT_TRUE(w.state().showingIconPicker);
    // The window moves to another space while the picker is open.
    w.controller->selectSpace(w.home.id);
    const SpaceIcon star{SpaceIcon::Kind::symbol, QStringLiteral("star.fill")};
    actions.chooseIcon(star);
    EXPECT_FALSE(w.state().showingIconPicker);
    const auto spaces = w.store->library().spaces;
    // Work is first in the library and Home second, so the star must land on the first although
    // Home is now current.
    EXPECT_EQ(spaces[0].icon, star);
    EXPECT_NE(spaces[1].icon, star);

    // No icon clears it.
    actions.openIconPicker();
    actions.chooseIcon(std::nullopt);
    EXPECT_EQ(w.store->library().spaces[1].icon, std::nullopt);
}

TEST(SpaceActions, FooterInputsInSpaceAndNoteMode)
{
    Window w;
    SpaceActions actions(*w.controller);
    // The icon goes to the archived space, which is absent from the items below but must still
    // appear among the icons.
    w.store->setSpaceIcon(SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("x")}, w.old.id);
    PaginationInputs spaces = actions.paginationInputs();
    EXPECT_FALSE(spaces.noteMode);
    EXPECT_EQ(spaces.items, (QList<QUuid>{w.work.id, w.home.id}));
    EXPECT_EQ(spaces.selected, w.work.id);
    EXPECT_EQ(spaces.names.value(w.home.id), "Home");
    EXPECT_TRUE(spaces.icons.contains(w.old.id));  // archived spaces' icons count too

    // An open note switches the same call to note mode: the items become the notes of Work, and
    // the label names that space.
    w.open(w.noteID(w.work, 1));
    PaginationInputs notes = actions.paginationInputs();
    EXPECT_TRUE(notes.noteMode);
    EXPECT_EQ(notes.selected, w.noteID(w.work, 1));
    EXPECT_EQ(notes.items.size(), 3);
    EXPECT_TRUE(notes.icons.isEmpty());
    EXPECT_EQ(notes.accessibilityLabel, "Notes in Work");
    EXPECT_EQ(notes.activeDescription, "Current note");

    w.controller->edit([](ContentState &s) { s.edge = 1; });
    actions.dismissSuggestion();
    EXPECT_EQ(w.state().edge, std::nullopt);
}
