/*
 * Drives the header's buttons, hover looks, popovers, context menu, dialogs, alerts and feedback
 * toast through their controllers on a virtual clock. Tests that need a window build a real store
 * and content controller, bring the shared state into position, perform an action and read back
 * the state, the library and the calls the fakes recorded. The header and dialog controllers work
 * on the same state, so a menu row chosen in one appears as the active dialog in the other. Work
 * put off to the next turn waits until a test runs the scheduler, which lets it look at the moment
 * in between.
 */
#include "Inkbay/MainWindow/Header/DialogController.h"
#include "Inkbay/MainWindow/Header/FeedbackToast.h"
#include "Inkbay/MainWindow/Header/HeaderController.h"
#include "Inkbay/MainWindow/Header/HoverStyles.h"
#include "MainWindowTestSupport.h"

using namespace MainWindowTest;

namespace {

// The header over a real window core; the reveal's count changes are kept with their virtual times.
struct Header : Window {
    std::unique_ptr<HeaderController> header;
    std::unique_ptr<DialogController> dialogs;
    // Pairs of virtual time in milliseconds and the button count that began then, so a test can
    // compare a whole reveal with one list.
    QList<QPair<long long, int>> counts;
    QMetaObject::Connection recording;

    // The function may change the library that the window is built on; left empty, the usual Work,
    // Home and Old spaces stand as they are.
    explicit Header(const std::function<void(Library &)> &adjust = {}) : Window(adjust)
    {
        header = std::make_unique<HeaderController>(*controller);
        dialogs = std::make_unique<DialogController>(*controller);
        recording = QObject::connect(controller.get(), &ContentController::changed, [this] {
            const int count = state().visibleHeaderActionCount;
            // The changed signal comes for other state as well, so an entry is added just when the
            // count differs from the last one. The starting 0 is not recorded: a first entry has
            // to be something other than 0.
            if (counts.isEmpty() ? count != 0 : counts.last().second != count)
                counts.append({scheduler.nowMs(), count});
        });
    }
    // The recording lambda writes to counts, which is destroyed before the controller in the base
    // class, so it is disconnected before anything else. The two controllers then go while the
    // content controller they refer to still exists.
    ~Header()
    {
        QObject::disconnect(recording);
        dialogs.reset();
        header.reset();
    }
    std::array<bool, 3> visible() const
    {
        return {controller->headerActionVisible(0), controller->headerActionVisible(1), controller->headerActionVisible(2)};
    }
    int count() const { return state().visibleHeaderActionCount; }
    // Gives the ids in the space's own order, so comparing lists also checks the order. An unknown
    // space gives an empty list.
    QList<QUuid> notesOf(const QUuid &spaceID) const
    {
        QList<QUuid> ids;
        for (const Space &space : store->library().spaces)
            if (space.id == spaceID)
                for (const Note &note : space.notes)
                    ids.append(note.id);
        return ids;
    }
    // The pointer leads into the store's library, or is null when no space has that name. Look the
    // space up again after a change to the library instead of keeping the pointer.
    const Space *space(const QString &name) const
    {
        for (const Space &s : store->library().spaces)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};

using Steps = QList<QPair<long long, int>>;

// --- The reveal -----------------------------------------------------------------------------------------

TEST(HeaderReveal, WhichButtonsShowWithThePointerAway)
{
    // The pointer is over the header in none of the rows, so whatever shows is kept out by the
    // state that setUp arranges. The three flags stand for the buttons from left to right.
    struct Case {
        const char *name;
        std::function<void(Header &)> setUp;
        std::array<bool, 3> visible;
    };
    const QList<Case> cases = {
        {"fresh window", [](Header &) {}, {false, false, false}},
        {"hover reveal off", [](Header &h) { h.store->setShowHeaderControlsOnHover(false); }, {true, true, true}},
        {"pinned", [](Header &h) { h.store->setIsPinned(true); }, {true, false, false}},
        {"tour running", [](Header &h) { h.store->setTourStep(FirstRunTourStep::pin); }, {true, true, true}},
        {"list actions open", [](Header &h) { h.header->setListActionsShown(true); }, {true, true, true}},
        {"appearance open", [](Header &h) { h.controller->edit([](ContentState &s) { s.showingNoteFormat = true; }); }, {true, true, true}},
    };
    for (const Case &c : cases) {
        Header h;
        c.setUp(h);
        // Far longer than the hiding pause and its steps, so what still shows is there to stay.
        h.scheduler.advance(20000);
        EXPECT_EQ(h.visible(), c.visible) << c.name;
    }
    // Hover reveal off drives the count to all three too, so switching it back on starts from there.
    Header off;
    // Visibility here could come from the setting alone; the count is checked separately because
    // hover reveal continues from it when it is switched on again.
    off.store->setShowHeaderControlsOnHover(false);
    off.scheduler.advance(1000);
    EXPECT_EQ(off.count(), 3);
}

// Buttons come 65 ms apart, the first at once: 0, 65 and 130. The pointer leaves at 1000, the
// pause lasts 5500, and so the first button goes at 6500, with the others at 6565 and 6630.
TEST(HeaderReveal, ButtonsComeInLeftToRightAndLeaveRightToLeftAfterThePause)
{
    Header h;
    h.controller->setHeaderHovered(true);
    h.scheduler.advance(1000);
    EXPECT_EQ(h.counts, (Steps{{0, 1}, {65, 2}, {130, 3}}));
    EXPECT_TRUE(h.animated(WindowAnimation::headerReveal));

    h.controller->setHeaderHovered(false);
    // Brings the clock to 6499, one millisecond before the pause ends.
    h.scheduler.advance(5499);
    EXPECT_EQ(h.count(), 3);
    h.scheduler.advance(1000);
    EXPECT_EQ(h.counts, (Steps{{0, 1}, {65, 2}, {130, 3}, {6500, 2}, {6565, 1}, {6630, 0}}));
}

// The pointer is away for 5400 ms of the 5500 ms pause. Its return must cancel the waiting hide,
// so even 20 seconds later the list holds nothing but the three entries of the reveal.
TEST(HeaderReveal, ComingBackWithinThePauseHidesNothing)
{
    Header h;
    h.controller->setHeaderHovered(true);
    h.scheduler.advance(500);
    h.controller->setHeaderHovered(false);
    h.scheduler.advance(5400);
    h.controller->setHeaderHovered(true);
    h.scheduler.advance(20000);
    EXPECT_EQ(h.counts, (Steps{{0, 1}, {65, 2}, {130, 3}}));
}

// Reduce Motion takes away the 65 ms steps, so the count goes from 0 to 3 and back to 0 in single
// jumps. The pause of 5500 ms stays, because it gives time to reach a button and is not a
// movement.
TEST(HeaderReveal, ReduceMotionJumpsButStillWaitsBeforeHiding)
{
    Header h;
    h.controller->setReduceMotion(true);
    h.controller->setHeaderHovered(true);
    h.scheduler.runPending();
    EXPECT_EQ(h.counts, (Steps{{0, 3}}));
    h.controller->setHeaderHovered(false);
    h.scheduler.advance(5499);
    EXPECT_EQ(h.count(), 3);
    h.scheduler.advance(1);
    EXPECT_EQ(h.counts, (Steps{{0, 3}, {5500, 0}}));
    // The jumps must not be announced as the reveal animation either.
    EXPECT_FALSE(h.animated(WindowAnimation::headerReveal));
}

TEST(HeaderReveal, ANoteOpenedFromTheListKeepsAllOutForSixSeconds)
{
    Header h;
    // A reveal begins when a note opens from no note at all; going from one note to another or
    // closing a note does not begin one.
    EXPECT_TRUE(HeaderControlsNavigation::shouldBeginReveal(std::nullopt, h.noteID(h.work, 0)));
    EXPECT_FALSE(HeaderControlsNavigation::shouldBeginReveal(h.noteID(h.work, 0), h.noteID(h.work, 1)));
    EXPECT_FALSE(HeaderControlsNavigation::shouldBeginReveal(h.noteID(h.work, 0), std::nullopt));

    h.open(h.noteID(h.work, 0));
    h.scheduler.advance(3000);
    // A second note while the first reveal runs does not restart the six seconds.
    h.store->setSelectedNote(h.noteID(h.work, 1));
    // Brings the clock to 5999, counted from the first note. Had the second note restarted the
    // wait, the reveal would last until 9000.
    h.scheduler.advance(2999);
    EXPECT_TRUE(h.state().isRevealingNoteActions);
    h.scheduler.advance(1);
    EXPECT_FALSE(h.state().isRevealingNoteActions);
    h.scheduler.advance(20000);
    // The reveal ends at 6000, and the usual pause of 5500 follows, so the first button leaves at
    // 11500.
    EXPECT_EQ(h.counts, (Steps{{0, 1}, {65, 2}, {130, 3}, {11500, 2}, {11565, 1}, {11630, 0}}));
}

TEST(HeaderReveal, ClosingTheNoteEndsTheRevealAtOnce)
{
    Header h;
    h.open(h.noteID(h.work, 0));
    h.scheduler.advance(2000);
    // Closing the note at 2000 ends the reveal without waiting for its six seconds. The pause
    // starts from there, so the first button goes at 7500 and not at 11500.
    h.store->back();
    EXPECT_FALSE(h.state().isRevealingNoteActions);
    h.scheduler.advance(5499);
    EXPECT_EQ(h.count(), 3);
    h.scheduler.advance(1000);
    EXPECT_EQ(h.count(), 0);
    // Entries 0 to 2 are the three buttons coming in, so entry 3 is the first one leaving.
    EXPECT_EQ(h.counts.at(3), (QPair<long long, int>{7500, 2}));
}

// The popover makes the buttons visible by itself and leaves the count at 0. When it closes they
// are hidden at once, with no pause to sit out.
TEST(HeaderReveal, AnOpenPopoverShowsAllWithoutTouchingTheCount)
{
    Header h;
    h.header->trigger(HeaderButtonContent::Action::listActions);
    EXPECT_EQ(h.visible(), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(h.count(), 0);
    h.header->setListActionsShown(false);
    EXPECT_EQ(h.visible(), (std::array<bool, 3>{false, false, false}));
}

TEST(HeaderButtons, FollowTheOpenNoteAndThePin)
{
    Header h;
    // The contents are copied at the time of the call, so they are fetched again after the pin and
    // the note change.
    auto buttons = h.header->buttons();
    EXPECT_EQ(buttons[0].help, QStringLiteral("Keep window on top (Ctrl+Y)"));
    EXPECT_EQ(buttons[0].accessibleValue, QStringLiteral("Unpinned"));
    EXPECT_EQ(buttons[1].help, QStringLiteral("Search (Ctrl+F)"));
    EXPECT_EQ(buttons[2].accessibleName, QStringLiteral("More actions"));
    // The pin is toggled through the header, so this also checks that the button's action reaches
    // the store.
    h.header->trigger(HeaderButtonContent::Action::togglePin);
    h.open(h.noteID(h.work, 0));
    buttons = h.header->buttons();
    EXPECT_TRUE(h.store->isPinned());
    EXPECT_EQ(buttons[0].help, QStringLiteral("Unpin window (Ctrl+Y)"));
    EXPECT_EQ(buttons[0].symbol, QStringLiteral("pin.fill"));
    // With a note open the middle button offers Zen mode in the place of search.
    EXPECT_EQ(buttons[1].symbol, QStringLiteral("moon"));
    EXPECT_EQ(buttons[2].accessibleName, QStringLiteral("More note actions"));
    h.header->trigger(HeaderButtonContent::Action::zenMode);
    EXPECT_EQ(h.shell.calls, QStringList{QStringLiteral("zen")});
}

// --- Hover styles --------------------------------------------------------------------------------------

TEST(HoverStyles, TableOfLooks)
{
    // One row per style and state. The expected numbers are written out in full, so a change to
    // one style cannot pass unnoticed because another moved with it.
    struct Case {
        HoverStyle style;
        HoverParameters parameters;
        bool hovered;
        bool reduceMotion;
        double scale, tint, border, shadow;
        int curveMs;
    };
    const HoverParameters plain;
    // The second value marks a selected row and the third a destructive one; the first is a scale,
    // used by the note card.
    const HoverParameters destructive{1.008, false, true};
    const HoverParameters selected{1.008, true, false};
    const QList<Case> cases = {
        {HoverStyle::noteCard, plain, false, false, 1, 0, 0, 0, 160},
        {HoverStyle::noteCard, plain, true, false, 1.008, 0, 0.16, 0.1, 160},
        {HoverStyle::noteCard, plain, true, true, 1, 0, 0.16, 0.1, 160},
        {HoverStyle::headerControl, plain, true, false, 1.12, 0, 0, 0, 160},
        {HoverStyle::headerControl, plain, true, true, 1, 0, 0, 0, 160},
        {HoverStyle::spaceIcon, plain, true, false, 1.24, 0, 0, 0, 160},
        {HoverStyle::spacePickerRow, plain, false, false, 1, 0, 0, 0, 140},
        {HoverStyle::spacePickerRow, plain, true, false, 1, 0.055, 0.13, 0, 140},
        {HoverStyle::spacePickerRow, selected, false, false, 1, 0.11, 0.13, 0, 140},
        {HoverStyle::spacePickerRow, selected, true, false, 1, 0.16, 0.13, 0, 140},
        {HoverStyle::popupActionRow, plain, false, false, 1, 0.018, 0.075, 0, 140},
        {HoverStyle::popupActionRow, plain, true, false, 1, 0.065, 0.16, 0, 140},
        {HoverStyle::popupActionRow, destructive, false, false, 1, 0.035, 0.075, 0, 140},
        {HoverStyle::popupActionRow, destructive, true, false, 1, 0.12, 0.16, 0, 140},
    };
    for (const Case &c : cases) {
        const HoverLook look = HoverStyles::look(c.style, c.hovered, c.parameters, c.reduceMotion);
        SCOPED_TRACE(testing::Message() << int(c.style) << " hovered " << c.hovered << " reduce " << c.reduceMotion);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_DOUBLE_EQ(look.tintOpacity, c.tint);
        EXPECT_DOUBLE_EQ(look.borderOpacity, c.border);
        EXPECT_DOUBLE_EQ(look.shadowOpacity, c.shadow);
        EXPECT_EQ(look.curveMs, c.curveMs);
    }
    // The colour is checked apart from its strength: red for a destructive row and the accent for
    // a selected one.
    EXPECT_EQ(HoverStyles::look(HoverStyle::popupActionRow, false, destructive).tint, HoverColour::red);
    EXPECT_EQ(HoverStyles::look(HoverStyle::spacePickerRow, true, selected).tint, HoverColour::accent);
    EXPECT_FALSE(HoverStyles::look(HoverStyle::spacePickerRow, false, plain).glass);
    EXPECT_FALSE(HoverStyles::look(HoverStyle::popupActionRow, false, plain).interactiveGlass);
    EXPECT_TRUE(HoverStyles::look(HoverStyle::popupActionRow, true, plain).interactiveGlass);
    // A pressed row fades to 0.65 and shrinks to 0.985; with Reduce Motion the fade stays and the
    // shrinking goes.
    EXPECT_EQ(NoteRowStyle::look(true, false), (PressLook{0.65, 0.985}));
    EXPECT_EQ(NoteRowStyle::look(true, true), (PressLook{0.65, 1}));
    EXPECT_EQ(NoteRowStyle::look(false, false), (PressLook{1, 1}));
    // Half way between rest and hover the tint is the mean of 0.018 and 0.065, that is 0.0415. It
    // is compared with a tolerance because the blend is computed in floating point.
    const HoverLook half = HoverStyles::blend(HoverStyles::look(HoverStyle::popupActionRow, false, plain),
                                              HoverStyles::look(HoverStyle::popupActionRow, true, plain), 0.5);
    EXPECT_NEAR(half.tintOpacity, (0.018 + 0.065) / 2, 1e-9);
}

// --- Popovers ----------------------------------------------------------------------------------------------

TEST(ActionPopovers, FirstListRowFollowsWhatTheWindowShows)
{
    // What the window shows decides the first row: a new note where notes can be listed, a new
    // space where there is no active one, and Settings alone in the archive list.
    struct Case {
        const char *name;
        std::function<void(Library &)> adjust;
        std::function<void(Header &)> setUp;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"notes of a space", {}, [](Header &) {}, {QStringLiteral("New note"), QStringLiteral("Settings")}},
        {"notes of an archived space", {}, [](Header &h) { h.store->selectSpace(h.old.id); },
         {QStringLiteral("New note"), QStringLiteral("Settings")}},
        {"archive list", {}, [](Header &h) { h.store->showArchivedSpaces(); }, {QStringLiteral("Settings")}},
        {"no active space", {}, [](Header &h) {
             // Both active spaces are archived, and then the active side is shown, which is now
             // empty.
             h.store->archiveSpace(h.work.id);
             h.store->archiveSpace(h.home.id);
             h.store->showActiveSpaces();
         },
         {QStringLiteral("New space…"), QStringLiteral("Settings")}},
    };
    for (const Case &c : cases) {
        Header h(c.adjust);
        c.setUp(h);
        QStringList titles;
        for (const ActionRowContent &row : h.header->listActionRows())
            titles << row.title;
        EXPECT_EQ(titles, c.titles) << c.name;
        const ActionRowContent first = h.header->listActionRows().first();
        // The hint about swiping down and the shortcut belong to the new note row, so they are not
        // looked for in the rows that start otherwise.
        if (first.command == ActionRowCommand::newNote) {
            EXPECT_EQ(first.subtitle, QStringLiteral("You can also swipe down to create a new note.")) << c.name;
            EXPECT_EQ(first.tooltip(), QStringLiteral("New note (Ctrl+N)")) << c.name;
        }
    }
}

TEST(ActionPopovers, NewNoteHelpFollowsARecordedShortcutInNoteActionsOnly)
{
    Header h;
    // This key code with the command and option bits reads as Ctrl+Alt+K.
    const KeyboardShortcutBinding recorded{40, KeyboardShortcutBinding::commandMask | KeyboardShortcutBinding::optionMask};
    h.store->setNewNoteShortcut(recorded);
    // The first check ties the tooltip to the binding's own display text; the next holds that text
    // to its exact wording, so both cannot go wrong together.
    EXPECT_EQ(h.header->noteActionRows().first().tooltip(), QStringLiteral("New note (%1)").arg(recorded.display()));
    EXPECT_EQ(h.header->noteActionRows().first().tooltip(), QStringLiteral("New note (Ctrl+Alt+K)"));
    // The list's popover keeps naming Ctrl+N although another shortcut is recorded.
    EXPECT_EQ(h.header->listActionRows().first().tooltip(), QStringLiteral("New note (Ctrl+N)"));
    QStringList titles;
    for (const ActionRowContent &row : h.header->noteActionRows())
        titles << row.title;
    EXPECT_EQ(titles, (QStringList{"New note", "Appearance", "Behavior", "Export note…", "Delete note"}));
    // Deleting comes last, marked as destructive and set apart from the harmless rows by a
    // separator.
    EXPECT_TRUE(h.header->noteActionRows().last().destructive);
    EXPECT_TRUE(h.header->noteActionRows().last().separatorBefore);
}

// A row first closes its popover and opens the next thing a turn later, so that the two are never
// open together. Every row is therefore checked twice after it is performed: before the scheduled
// work runs and after it.
TEST(ActionPopovers, RowsThatOpenSomethingClearTheirFlagFirstAndActOnTheNextTurn)
{
    struct Case {
        ActionRowCommand command;
        // A pointer to the flag of the popover the row belongs to, so one loop can serve both
        // popovers.
        bool ContentState::*flag;
        std::function<bool(Header &)> followedUp;
    };
    const QList<Case> cases = {
        {ActionRowCommand::newNote, &ContentState::showingNoteActions, [](Header &h) { return h.store->note().has_value() && h.store->note()->text.isEmpty(); }},
        {ActionRowCommand::appearance, &ContentState::showingNoteActions,
         [](Header &h) { return h.state().showingNoteFormat && h.state().noteAppearanceSection == NoteAppearanceSection::appearance; }},
        {ActionRowCommand::behavior, &ContentState::showingNoteActions,
         [](Header &h) { return h.state().showingNoteFormat && h.state().noteAppearanceSection == NoteAppearanceSection::behavior; }},
        {ActionRowCommand::exportNote, &ContentState::showingNoteActions, [](Header &h) { return h.state().showingNoteExport; }},
        {ActionRowCommand::newNote, &ContentState::showingListActions, [](Header &h) { return h.store->note().has_value(); }},
        {ActionRowCommand::settings, &ContentState::showingListActions, [](Header &h) { return h.shell.calls == QStringList{"settings"}; }},
        {ActionRowCommand::newSpace, &ContentState::showingListActions, [](Header &h) { return h.state().spaceDialog; }},
    };
    for (const Case &c : cases) {
        Header h;
        if (c.flag == &ContentState::showingNoteActions) {
            h.open(h.noteID(h.work, 0));
            h.header->setNoteActionsShown(true);
        } else {
            h.header->setListActionsShown(true);
        }
        // Clears away work that opening the note or popover may have scheduled, so that what runs
        // later comes from the row.
        h.scheduler.runPending();
        // Built by hand with nothing but its command set, since the command alone decides what
        // perform does.
        ActionRowContent row;
        row.command = c.command;
        h.header->perform(row);
        EXPECT_FALSE(h.state().*c.flag) << int(c.command);
        // The popover is closed by now, but its follow-up must not have happened yet.
        EXPECT_FALSE(c.followedUp(h)) << int(c.command);
        h.scheduler.runPending();
        EXPECT_TRUE(c.followedUp(h)) << int(c.command);
    }
}

// Deletion merely raises a question, so it does not wait for the next turn as the rows that open
// something do. Without an open note the popover closes and there is nothing to ask about.
TEST(ActionPopovers, DeleteNoteAsksAtOnceAndOnlyWithAnOpenNote)
{
    Header h;
    ActionRowContent row;
    row.command = ActionRowCommand::deleteNote;
    h.header->setNoteActionsShown(true);
    h.header->perform(row);
    EXPECT_FALSE(h.state().showingNoteActions);
    EXPECT_FALSE(h.state().deleting);
    h.open(h.noteID(h.work, 1));
    h.header->setNoteActionsShown(true);
    h.header->perform(row);
    // The scheduler has not been run since perform, so the question was put at once.
    EXPECT_EQ(h.state().deleting, h.noteID(h.work, 1));
}

// --- Context menu --------------------------------------------------------------------------------------------

TEST(ContextMenu, DestinationsLeaveOutTheSourceAndArchivedSpaces)
{
    // The library becomes Work, Garden, Home, Old and Attic. Opened on a note of Home, the menu
    // leaves out Home itself and the archived Old and Attic, so Work and Garden remain in library
    // order.
    Header h([](Library &library) {
        Space garden, attic;
        garden.id = QUuid::createUuid();
        garden.name = QStringLiteral("Garden");
        garden.icon = SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("🌱")};
        attic.id = QUuid::createUuid();
        attic.name = QStringLiteral("Attic");
        attic.isArchived = true;
        library.spaces.insert(1, garden);
        library.spaces.append(attic);
    });
    h.header->openContextMenu(h.noteID(h.home, 0), h.home.id);
    EXPECT_EQ(StoreTest::names(h.header->contextDestinations()), (QStringList{"Work", "Garden"}));
    const QList<ActionRowContent> rows = ActionMenus::destinationRows(h.header->contextDestinations());
    EXPECT_EQ(rows[1].spaceIcon, (SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("🌱")}));
    // A space without an icon of its own gets the general symbol.
    EXPECT_EQ(rows[0].symbol, QStringLiteral("square.stack"));

    // With no other active space "Move to" is there but disabled.
    Header lonely([](Library &library) { library.spaces[1].isArchived = true; });
    lonely.header->openContextMenu(lonely.noteID(lonely.work, 0), lonely.work.id);
    EXPECT_TRUE(lonely.header->contextDestinations().isEmpty());
    EXPECT_FALSE(lonely.header->contextRows()[1].enabled);
    EXPECT_EQ(lonely.header->contextRows()[1].title, QStringLiteral("Move to"));
}

TEST(ContextMenu, TitlesAndTargetsFollowTheClickedNoteAndTheSelection)
{
    Header h;
    const QUuid a = h.noteID(h.work, 0), b = h.noteID(h.work, 1), c = h.noteID(h.work, 2);
    h.controller->edit([&](ContentState &s) {
        s.selectedNotes = {a, b, c};
        // Left on from an earlier menu, as it were, to check that opening the menu resets it.
        s.choosingMoveDestination = true;
    });
    // The clicked note is part of the selection, so the menu acts on all three; the title carries
    // the count.
    h.header->openContextMenu(b, h.work.id);
    EXPECT_FALSE(h.state().choosingMoveDestination);  // always opens on the actions
    EXPECT_EQ(h.state().contextualNoteIDs, (QSet<QUuid>{a, b, c}));
    EXPECT_EQ(h.header->contextRows().first().title, QStringLiteral("Create group from 3 notes"));
    // The last row deletes. It asks about the clicked note alone, although the menu covers three,
    // and closes the menu.
    h.header->perform(h.header->contextRows().last());
    EXPECT_EQ(h.state().deleting, b);
    EXPECT_FALSE(h.state().contextualNoteID);

    // A note outside the selection: the menu is for that note alone.
    h.controller->edit([&](ContentState &s) { s.selectedNotes = {a, b}; });
    h.header->openContextMenu(c, h.work.id);
    EXPECT_EQ(h.header->contextRows().first().title, QStringLiteral("Create group"));

    // "Move to" switches the page without animation and keeps the menu open.
    h.animations.clear();
    // Row 1 is "Move to". It differs from the others in that the clicked note stays set, since the
    // page of destinations still needs it.
    h.header->perform(h.header->contextRows()[1]);
    EXPECT_TRUE(h.state().choosingMoveDestination);
    EXPECT_EQ(h.state().contextualNoteID, c);
    EXPECT_EQ(h.animations, QList<WindowAnimation>{WindowAnimation::none});
}

TEST(ContextMenu, CreateGroupFromThreeNotesOpensTheNameDialogNextTurn)
{
    Header h;
    const QSet<QUuid> three{h.noteID(h.work, 0), h.noteID(h.work, 1), h.noteID(h.work, 2)};
    h.controller->edit([&](ContentState &s) { s.selectedNotes = three; });
    h.header->openContextMenu(h.noteID(h.work, 2), h.work.id);
    ASSERT_EQ(h.header->contextRows().first().title, QStringLiteral("Create group from 3 notes"));
    // The menu closes at once and the name dialog follows a turn later, like the rows of the
    // popovers.
    h.header->perform(h.header->contextRows().first());
    EXPECT_FALSE(h.state().contextualNoteID);
    EXPECT_FALSE(h.state().groupDialog);
    h.scheduler.runPending();
    ASSERT_TRUE(h.state().groupDialog);
    EXPECT_EQ(*h.state().groupDialog, GroupDialog::create(h.work.id));
    // The notes are carried over into the dialog's own set, which the commit will use for the
    // group.
    EXPECT_EQ(h.state().groupNoteIDs, three);
    EXPECT_EQ(h.dialogs->activeDialog(), DialogKind::createGroup);
}

TEST(ContextMenu, AMoveOfThreeOfFiveSelectedLeavesTheOtherTwo)
{
    // Two notes are added to the three of Work, so that some of the selection can stay behind.
    Header h([](Library &library) {
        for (const char *text : {"zeta", "eta"}) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{1});
            note.text = QString::fromLatin1(text);
            library.spaces[0].notes.append(note);
        }
    });
    const QList<QUuid> five = h.notesOf(h.work.id);
    ASSERT_EQ(five.size(), 5);
    const QSet<QUuid> moving{five[0], five[1], five[2]};
    // Set directly on the state, because opening the menu on a selected note would take in all
    // five.
    h.controller->edit([&](ContentState &s) {
        s.selectedNotes = QSet<QUuid>(five.begin(), five.end());
        s.contextualNoteIDs = moving;
        s.contextualNoteSourceSpaceID = h.work.id;
        s.contextualNoteID = five[0];
    });
    h.animations.clear();
    EXPECT_TRUE(h.header->moveContextNotes(h.home.id));
    // The moved notes leave the selection and the two that stayed remain selected; clearing it
    // entirely would lose the user's choice.
    EXPECT_EQ(h.state().selectedNotes, (QSet<QUuid>{five[3], five[4]}));
    EXPECT_FALSE(h.state().contextualNoteID);
    EXPECT_EQ(h.haptics.played, QStringList{"generic"});
    EXPECT_TRUE(h.animated(WindowAnimation::standard));
    for (const QUuid &id : moving)
        EXPECT_TRUE(h.notesOf(h.home.id).contains(id));
    // Compared as a list, so the remaining notes must also have kept their order.
    EXPECT_EQ(h.notesOf(h.work.id), (QList<QUuid>{five[3], five[4]}));
}

TEST(ContextMenu, ARefusedMoveChangesNothing)
{
    Header h;
    const QUuid a = h.noteID(h.work, 0);
    // The notes are no longer in the space the menu was opened for.
    h.controller->edit([&](ContentState &s) {
        s.selectedNotes = {a};
        s.contextualNoteIDs = {a};
        // The note lives in Work while the menu claims Home as its source, so the store finds
        // nothing to move.
        s.contextualNoteSourceSpaceID = h.home.id;
        s.contextualNoteID = a;
    });
    // A copy taken before the attempt; comparing the JSON of both covers the entire library and
    // not just the two spaces involved.
    const Library before = h.store->library();
    EXPECT_FALSE(h.header->moveContextNotes(h.old.id));
    EXPECT_EQ(h.state().selectedNotes, QSet<QUuid>{a});
    // The menu's note stays set after a refusal, and no haptic is played for something that did
    // not happen.
    EXPECT_EQ(h.state().contextualNoteID, a);
    EXPECT_TRUE(h.haptics.played.isEmpty());
    EXPECT_EQ(h.store->library().toJson(), before.toJson());
    // Without a source space nothing is even tried.
    h.controller->edit([&](ContentState &s) { s.contextualNoteSourceSpaceID.reset(); });
    // Home would be a proper destination, so it is the missing source that makes the call return
    // false.
    EXPECT_FALSE(h.header->moveContextNotes(h.home.id));
    EXPECT_EQ(h.notesOf(h.work.id).size(), 3);
}

// --- Dialogs ------------------------------------------------------------------------------------------------

TEST(Dialogs, ABlankNameKeepsTheDialogOpen)
{
    // An empty name, spaces alone, and a mix with tabs and line breaks all count as blank.
    for (const QString &blank : QStringList{QString(), QStringLiteral("   "), QStringLiteral(" \n\t\n")}) {
        Header h;
        h.controller->beginSpace(false);
        h.dialogs->setSpaceName(blank);
        const int spaces = int(h.store->library().spaces.size());
        h.dialogs->commitActive();
        EXPECT_TRUE(h.state().spaceDialog);
        // The typed text is left as it was, not trimmed or cleared, because the dialog is still
        // being edited.
        EXPECT_EQ(h.state().spaceName, blank);
        EXPECT_EQ(h.store->library().spaces.size(), spaces);
        EXPECT_FALSE(NameDialogRules::canCommit(blank));
    }
    // Blanks around a real name do not stand in the way of committing.
    EXPECT_TRUE(NameDialogRules::canCommit(QStringLiteral("  Trips \n")));
}

TEST(Dialogs, NewSpaceGoesWhereTheEdgeSaysWithExactlyTheChosenIcon)
{
    // The edge tells which end the new space goes to: -1 puts it before the first active space, 1
    // after the last, and no edge is treated like 1.
    struct Case {
        std::optional<int> edge;
        std::optional<SpaceIcon> icon;
        int expectedIndex;  // among active spaces; -1 = last
    };
    const SpaceIcon sun{SpaceIcon::Kind::emoji, QStringLiteral("☀️")};
    const QList<Case> cases = {{-1, sun, 0}, {1, sun, -1}, {std::nullopt, std::nullopt, -1}};
    for (const Case &c : cases) {
        Header h;
        // A search text is set as well, so that its clearing by the commit can be seen.
        h.controller->edit([&](ContentState &s) { s.edge = c.edge; s.query = QStringLiteral("find"); });
        h.controller->beginSpace(true);
        h.dialogs->setSpaceName(QStringLiteral("  Garden "));
        h.dialogs->setNewSpaceIcon(c.icon);
        h.animations.clear();
        h.dialogs->commitSpaceDialog();
        // Held in a variable because the reference on the next line points into this list.
        const QList<Space> active = h.store->activeSpaces();
        const Space &created = c.expectedIndex < 0 ? active.last() : active.at(c.expectedIndex);
        // The name is trimmed on commit: "  Garden " becomes "Garden".
        EXPECT_EQ(created.name, QStringLiteral("Garden"));
        EXPECT_EQ(h.controller->currentSpaceID(), created.id);
        // In the row without an icon the space must have none either, so no default slips in.
        EXPECT_EQ(created.icon, c.icon);
        EXPECT_EQ(h.haptics.played, QStringList{"generic"});
        EXPECT_FALSE(h.state().spaceDialog);
        EXPECT_FALSE(h.state().edge);
        EXPECT_TRUE(h.state().query.isEmpty());
        EXPECT_TRUE(h.animated(WindowAnimation::standard));
    }
}

// Put together by hand, since the store has to open over a database that cannot be read. Creating
// the space then has no success to report, so the dialog closes quietly.
TEST(Dialogs, NewSpaceOverAFailedLoadClosesWithoutHapticOrSound)
{
    StoreTest::StoreFixture f;
    // Has to be written before the store is constructed, because the load is what must fail.
    f.writeUnreadableDatabase();
    NoteStore store(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    FakeScheduler scheduler;
    FakeHaptics haptics;
    FakeSound sound;
    // With the sound setting off, silence would prove nothing.
    store.setSoundEnabled(true);
    ContentController window(store, scheduler, ContentController::Ports{nullptr, nullptr, &sound, &haptics});
    DialogController dialogs(window);
    window.beginSpace(false);
    dialogs.setSpaceName(QStringLiteral("Garden"));
    dialogs.commitSpaceDialog();
    EXPECT_FALSE(window.state().spaceDialog);
    EXPECT_TRUE(haptics.played.isEmpty());
    EXPECT_TRUE(sound.played.isEmpty());
}

TEST(Dialogs, RenameWithoutASpaceRenamesTheCurrentOneInPlace)
{
    // The icon is there to show that a rename changes the name alone.
    Header h([](Library &library) { library.spaces[0].icon = SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("star.fill")}; });
    // No space id is given with the rename, so the commit falls back to the current space, Work.
    h.controller->edit([](ContentState &s) {
        s.spaceDialog = true;
        s.renaming = true;
        s.spaceName = QStringLiteral("Desk");
    });
    EXPECT_EQ(h.dialogs->activeDialog(), DialogKind::renameSpace);
    // A rename leaves the content behind it sharp, whereas the new space dialog blurs it.
    EXPECT_FALSE(h.dialogs->blursContent());
    h.dialogs->commitActive();
    // The order is unchanged: Desk stands where Work stood.
    EXPECT_EQ(StoreTest::names(h.store->library().spaces), (QStringList{"Desk", "Home", "Old"}));
    EXPECT_EQ(h.store->library().spaces[0].icon, (SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("star.fill")}));
    EXPECT_TRUE(h.haptics.played.isEmpty());
    // A rename names its space.
    h.controller->edit([&](ContentState &s) {
        s.spaceDialog = true;
        // With an id given, that space is renamed although another one is current, and the id is
        // cleared afterwards.
        s.renamingSpaceID = h.home.id;
        s.spaceName = QStringLiteral("House");
    });
    h.dialogs->commitActive();
    EXPECT_EQ(StoreTest::names(h.store->library().spaces), (QStringList{"Desk", "House", "Old"}));
    EXPECT_FALSE(h.state().renamingSpaceID);
}

TEST(Dialogs, GroupCommitsEmptyTheSelection)
{
    Header h;
    const QSet<QUuid> two{h.noteID(h.work, 0), h.noteID(h.work, 1)};
    h.controller->edit([&](ContentState &s) { s.selectedNotes = two; });
    h.controller->beginGroupCreation();
    // A line break alone is blank, so this commit is refused and the dialog must still be there
    // for the next one.
    h.dialogs->setGroupName(QStringLiteral("\n"));
    h.dialogs->commitActive();
    ASSERT_TRUE(h.state().groupDialog);
    h.dialogs->setGroupName(QStringLiteral(" Plans "));
    h.dialogs->commitActive();
    EXPECT_FALSE(h.state().groupDialog);
    EXPECT_TRUE(h.state().selectedNotes.isEmpty());
    EXPECT_TRUE(h.state().groupNoteIDs.isEmpty());
    const Space *work = h.space(QStringLiteral("Work"));
    ASSERT_EQ(work->groups.size(), 1);
    EXPECT_EQ(work->groups[0].name, QStringLiteral("Plans"));
    // Compared as sets, because the order of the notes inside the group is not what is being
    // checked.
    EXPECT_EQ(QSet<QUuid>(work->groups[0].noteIDs.begin(), work->groups[0].noteIDs.end()), two);

    h.controller->edit([&](ContentState &s) {
        // A fresh selection with no part in the rename, to show that committing a rename empties
        // the selection too.
        s.selectedNotes = {h.noteID(h.work, 2)};
        s.groupDialog = GroupDialog::rename(work->groups[0].id, h.work.id);
        s.groupName = QStringLiteral("Later");
    });
    EXPECT_EQ(DialogController::texts(h.dialogs->activeDialog()).title, QStringLiteral("Rename group"));
    h.dialogs->commitActive();
    // Looked up anew, since the rename has changed the library.
    EXPECT_EQ(h.space(QStringLiteral("Work"))->groups[0].name, QStringLiteral("Later"));
    EXPECT_TRUE(h.state().selectedNotes.isEmpty());
}

TEST(Dialogs, TheSpaceDialogGoesFirstAndTheDimmingTapAnimatesOnlyIt)
{
    Header h;
    // Both dialogs are asked for at once. The group dialog was set first, yet the space dialog is
    // the active one and the first to be closed by a tap.
    h.controller->edit([&](ContentState &s) {
        s.groupDialog = GroupDialog::create(h.work.id);
        s.groupNoteIDs = {h.noteID(h.work, 0)};
    });
    h.controller->beginSpace(false);
    EXPECT_EQ(h.dialogs->activeDialog(), DialogKind::newSpace);
    EXPECT_TRUE(h.dialogs->blursContent());
    h.animations.clear();
    h.dialogs->dimTapped();
    // The first tap closes the space dialog, animated, and leaves the group dialog waiting behind
    // it.
    EXPECT_FALSE(h.state().spaceDialog);
    EXPECT_TRUE(h.state().groupDialog);
    EXPECT_EQ(h.animations, QList<WindowAnimation>{WindowAnimation::standard});
    h.animations.clear();
    // The second tap reaches the group dialog, which goes without animation and gives up the notes
    // it was holding.
    h.dialogs->dimTapped();
    EXPECT_FALSE(h.state().groupDialog);
    EXPECT_TRUE(h.state().groupNoteIDs.isEmpty());
    EXPECT_EQ(h.animations, QList<WindowAnimation>{WindowAnimation::none});
}

// --- Alerts -------------------------------------------------------------------------------------------------

TEST(Alerts, ConfirmingActsThenClearsAndDismissingOnlyClears)
{
    // The acted function tells from the library whether the deletion took place. It is constant
    // false for the failed export, which has nothing to carry out.
    struct Case {
        AlertKind kind;
        std::function<void(Header &)> ask;
        std::function<bool(Header &)> acted;
    };
    const QList<Case> cases = {
        {AlertKind::deleteNote, [](Header &h) { h.controller->edit([&](ContentState &s) { s.deleting = h.noteID(h.work, 1); }); },
         [](Header &h) { return h.notesOf(h.work.id).size() == 2; }},
        {AlertKind::deleteSpace, [](Header &h) { h.controller->edit([&](ContentState &s) { s.deletingSpace = h.home.id; }); },
         [](Header &h) { return !h.space(QStringLiteral("Home")); }},
        {AlertKind::exportFailed, [](Header &h) { h.controller->edit([](ContentState &s) { s.noteExportError = QStringLiteral("Disk full: %1"); }); },
         [](Header &) { return false; }},
    };
    for (const Case &c : cases) {
        for (const bool confirm : {true, false}) {
            Header h;
            c.ask(h);
            // One cause gives exactly one alert; with two, the answer below would leave the other
            // one pending.
            ASSERT_EQ(h.dialogs->pendingAlerts().size(), 1);
            EXPECT_EQ(h.dialogs->pendingAlerts().first().kind, c.kind);
            if (confirm)
                h.dialogs->confirm(c.kind);
            else
                h.dialogs->dismiss(c.kind);
            EXPECT_TRUE(h.dialogs->pendingAlerts().isEmpty());
            // Confirming and dismissing both clear the alert, so the library is what tells them
            // apart: it changes for a confirmed deletion and in no other case.
            EXPECT_EQ(c.acted(h), confirm && c.kind != AlertKind::exportFailed) << int(c.kind) << confirm;
        }
    }
    Header h;
    h.controller->edit([](ContentState &s) { s.noteExportError = QStringLiteral("Disk full: %1"); });
    // The message is passed through as it is: a %1 inside it is text and not a place to fill in.
    EXPECT_EQ(h.dialogs->pendingAlerts().first().message, QStringLiteral("Disk full: %1"));
    EXPECT_EQ(h.dialogs->pendingAlerts().first().cancelTitle, QStringLiteral("OK"));
    // An empty destructive title means that OK is the only button.
    EXPECT_TRUE(h.dialogs->pendingAlerts().first().destructiveTitle.isEmpty());
}

TEST(Alerts, AGroupDeletionActsInItsOwnSpaceAfterTheSpaceChanged)
{
    Header h;
    h.controller->edit([&](ContentState &s) { s.selectedNotes = {h.noteID(h.work, 0), h.noteID(h.work, 1)}; });
    h.controller->beginGroupCreation();
    h.dialogs->setGroupName(QStringLiteral("Plans"));
    h.dialogs->commitGroupDialog();
    // A copy, so the group's id and notes are at hand whatever happens to the library or the
    // current space.
    const NoteGroup group = h.space(QStringLiteral("Work"))->groups.first();

    // The group menu asks while Work is current; the space changes while the alert is up.
    h.controller->edit([&](ContentState &s) { s.deletingGroup = group; });
    h.controller->selectSpace(h.home.id);
    // Home is current by now. The group still has to be deleted in Work, and its two notes with
    // it, leaving Work's third note and Home's only one alone.
    h.dialogs->confirm(AlertKind::deleteGroup);
    EXPECT_EQ(h.notesOf(h.work.id), QList<QUuid>{h.noteID(h.work, 2)});
    EXPECT_TRUE(h.space(QStringLiteral("Work"))->groups.isEmpty());
    EXPECT_EQ(h.notesOf(h.home.id).size(), 1);
    EXPECT_FALSE(h.state().deletingGroup);

    // The explicit form names the space itself.
    Header g;
    g.controller->edit([&](ContentState &s) { s.selectedNotes = {g.noteID(g.home, 0)}; });
    // The space is named here because Work is current while the note to be grouped is in Home.
    g.controller->beginGroupCreation(std::nullopt, g.home.id);
    g.dialogs->setGroupName(QStringLiteral("Chores"));
    g.dialogs->commitGroupDialog();
    g.dialogs->askToDeleteGroup(g.space(QStringLiteral("Home"))->groups.first(), g.home.id);
    // Dismissed and not confirmed, so the note in the group must survive.
    g.dialogs->dismiss(AlertKind::deleteGroup);
    EXPECT_EQ(g.notesOf(g.home.id).size(), 1);
}

// --- Toast ----------------------------------------------------------------------------------------------------

TEST(Toast, DismissesItselfSixSecondsAfterEachFeedback)
{
    Header h;
    FeedbackToast toast(*h.store, h.scheduler);
    EXPECT_FALSE(toast.isShown());
    h.store->deleteNote(h.noteID(h.work, 0));
    EXPECT_TRUE(toast.isShown());
    h.scheduler.advance(3000);
    // A second feedback restarts the wait: six seconds from now, not from the first.
    h.store->deleteNote(h.noteID(h.work, 1));
    // The id tells this feedback from the first; the toast alone would look the same for both.
    const QUuid second = h.store->libraryActionFeedback()->id;
    // The clock is at 8999, far past the 6000 at which the first wait would have ended. The toast
    // goes one millisecond later, at 9000.
    h.scheduler.advance(5999);
    EXPECT_TRUE(toast.isShown());
    EXPECT_EQ(h.store->libraryActionFeedback()->id, second);
    h.scheduler.advance(1);
    EXPECT_FALSE(toast.isShown());
    EXPECT_FALSE(h.store->libraryActionFeedback());

    // A dismissal for an older feedback never removes a newer one; a second window's toast waits on
    // its own and dismisses the same feedback harmlessly.
    h.store->deleteNote(h.noteID(h.work, 2));
    const QUuid third = h.store->libraryActionFeedback()->id;
    // The id belongs to a feedback that is already gone, so the call must leave the third one
    // untouched.
    h.store->dismissLibraryFeedback(second);
    EXPECT_TRUE(toast.isShown());
    h.scheduler.advance(2000);
    // Created 2000 ms after the feedback. It finds the feedback that is already there and starts a
    // wait of its own.
    FeedbackToast settingsToast(*h.store, h.scheduler);
    EXPECT_EQ(settingsToast.waitingFor(), third);
    h.scheduler.advance(3999);
    EXPECT_TRUE(toast.isShown());
    // Six seconds after the feedback the first toast dismisses it in the store, which hides both.
    // The second toast must also drop its own wait, or a call would remain pending in the
    // scheduler.
    h.scheduler.advance(1);
    EXPECT_FALSE(toast.isShown());
    EXPECT_FALSE(settingsToast.isShown());
    EXPECT_FALSE(settingsToast.waitingFor());
    EXPECT_EQ(h.scheduler.pendingCount(), 0);
}

TEST(Toast, UndoRemovesItAtOnceAndItHidesWhenUndoIsGone)
{
    Header h;
    FeedbackToast toast(*h.store, h.scheduler);
    // Counts the toast's signals. More than one is required, since both showing and hiding have to
    // be announced.
    int changes = 0;
    QObject::connect(&toast, &FeedbackToast::changed, [&] { ++changes; });
    h.store->deleteNote(h.noteID(h.work, 0));
    EXPECT_TRUE(toast.showsKeyHint());
    EXPECT_EQ(toast.keyHint(), QStringLiteral("Ctrl+Z"));
    toast.undo();
    EXPECT_FALSE(toast.isShown());
    // All three notes are back in Work, so undo restored the note and did not merely hide the
    // toast.
    EXPECT_EQ(h.notesOf(h.work.id).size(), 3);
    EXPECT_GT(changes, 1);

    h.open(h.noteID(h.work, 1));
    h.store->deleteNote(h.noteID(h.work, 2));
    EXPECT_TRUE(toast.isShown());
    // With a note open the toast still offers undo but leaves out the key hint.
    EXPECT_FALSE(toast.showsKeyHint());
    // Another undoable action takes the toast's undo away.
    h.store->moveNotes({h.noteID(h.work, 0)}, h.work.id, h.home.id);
    EXPECT_FALSE(toast.isShown());
    // Home then holds its own note and the moved one. A count of 1 would mean that the toast had
    // undone the move, which is not its action.
    toast.undo();  // nothing to undo from the toast any more
    EXPECT_EQ(h.notesOf(h.home.id).size(), 2);
}

}  // namespace
