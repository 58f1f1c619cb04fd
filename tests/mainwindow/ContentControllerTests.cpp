/*
 * Checks how the window's controller turns its state and the store's state into what is shown, and
 * how its actions change both. A test builds a Window, puts it in a situation through edit(), the
 * store or a controller action, then reads state(), the controller's answers or what the fixture
 * recorded: editor and shell calls, sounds, haptics and animations. Delayed work runs only when a
 * test drives w.scheduler, so the moments before and after it can be checked apart. Table tests
 * build a new Window per case, so nothing carries over from one row to the next.
 */
#include "Inkbay/Library/StarterNotes.h"
#include "MainWindowTestSupport.h"

using namespace MainWindowTest;

TEST(ContentState, FreshWindowAndGroupDialogIdentities)
{
    Window w;
    EXPECT_FALSE(w.state().searching);
    EXPECT_TRUE(w.state().selectedNotes.isEmpty());
    EXPECT_FALSE(w.state().spaceDialog || w.state().groupDialog || w.state().deleting || w.state().showingNoteActions);
    // With no reveal, pin, tour or open popover, none of the four indices is visible. The table in
    // the next test covers only the first three.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(w.controller->headerActionVisible(i)) << i;

    const QUuid space = QUuid::fromString(QStringLiteral("{0a0b0c0d-1111-4222-8333-444455556666}"));
    const QUuid group = QUuid::fromString(QStringLiteral("{aaaaaaaa-1111-4222-8333-444455556666}"));
    // The id text is the kind of dialog, a hyphen and the UUID in capitals without braces. Asking
    // twice for the same space must give the same id.
    EXPECT_EQ(GroupDialog::create(space).id(), QStringLiteral("create-0A0B0C0D-1111-4222-8333-444455556666"));
    EXPECT_EQ(GroupDialog::create(space).id(), GroupDialog::create(space).id());
    EXPECT_EQ(GroupDialog::rename(group, space).id(), QStringLiteral("rename-AAAAAAAA-1111-4222-8333-444455556666"));
    // A rename is identified by its group alone: a random space id in the second call leaves the
    // text unchanged.
    EXPECT_EQ(GroupDialog::rename(group, space).id(), GroupDialog::rename(group, QUuid::createUuid()).id());
}

TEST(ContentState, HeaderActionVisibility)
{
    struct Case {
        const char *what;
        std::function<void(Window &)> setUp;
        std::array<bool, 3> visible;  // buttons 0, 1, 2
    };
    // A reveal count of 2 shows the buttons with index below 2, so 0 and 1. Pinning alone keeps
    // only button 0, and a higher reveal count still adds to that. An open popover, a running tour
    // or switched-off hover reveal shows all three.
    const Case cases[] = {
        {"reveal raised to 2", [](Window &w) { w.controller->edit([](ContentState &s) { s.visibleHeaderActionCount = 2; }); }, {true, true, false}},
        {"list actions open", [](Window &w) { w.controller->edit([](ContentState &s) { s.showingListActions = true; }); }, {true, true, true}},
        {"note export open", [](Window &w) { w.controller->edit([](ContentState &s) { s.showingNoteExport = true; }); }, {true, true, true}},
        {"tour running", [](Window &w) { w.store->setTourStep(FirstRunTourStep::slash); }, {true, true, true}},
        {"pinned", [](Window &w) { w.store->setIsPinned(true); }, {true, false, false}},
        {"pinned, reveal 2", [](Window &w) {
             w.store->setIsPinned(true);
             w.controller->edit([](ContentState &s) { s.visibleHeaderActionCount = 2; });
         }, {true, true, false}},
        {"hover reveal off", [](Window &w) { w.store->setShowHeaderControlsOnHover(false); }, {true, true, true}},
    };
    for (const Case &c : cases) {
        Window w;
        c.setUp(w);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(w.controller->headerActionVisible(i), c.visible[i]) << c.what << " button " << i;
    }
}

TEST(ContentState, SpaceIconsAndVisibleNotes)
{
    Window plain;
    EXPECT_TRUE(plain.controller->spaceIcons().isEmpty());

    const SpaceIcon rocket{SpaceIcon::Kind::emoji, QStringLiteral("🚀")};
    Window w([&](Library &library) { library.spaces[2].icon = rocket; });
    // The map holds only spaces that have an icon. The one set on spaces[2] comes back under
    // w.old.id, and the other spaces have no entry.
    EXPECT_EQ(w.controller->spaceIcons(), (QHash<QUuid, SpaceIcon>{{w.old.id, rocket}}));

    EXPECT_TRUE(w.controller->hasVisibleNotes());
    w.controller->showSearch();
    // The first query matches no note and the second, in capitals, matches at least one, so the
    // answer has to follow the query and not merely the fact that search is open.
    w.controller->edit([](ContentState &s) { s.query = QStringLiteral("nothing like this"); });
    EXPECT_FALSE(w.controller->hasVisibleNotes());
    w.controller->edit([](ContentState &s) { s.query = QStringLiteral("ALPHA"); });
    EXPECT_TRUE(w.controller->hasVisibleNotes());

    // Outside search the answer depends on the current space, which is spaces[0] in a new window:
    // emptying that one is enough to make it false.
    Window empty([](Library &library) { library.spaces[0].notes.clear(); });
    EXPECT_FALSE(empty.controller->hasVisibleNotes());
}

TEST(ContentState, PageTransitionFollowsDirectionUnlessMotionIsReduced)
{
    Window w;
    // The second value means forward. It holds for a new window and turns false for direction -1
    // and also for 0, so only a positive direction counts as forward.
    EXPECT_EQ(w.controller->pageTransition(), (PageTransition{true, true}));
    w.controller->edit([](ContentState &s) { s.direction = -1; });
    EXPECT_EQ(w.controller->pageTransition(), (PageTransition{true, false}));
    w.controller->edit([](ContentState &s) { s.direction = 0; });
    EXPECT_EQ(w.controller->pageTransition(), (PageTransition{true, false}));
    w.controller->setReduceMotion(true);
    // Only `moves` is checked, because with reduced motion the direction no longer matters.
    EXPECT_FALSE(w.controller->pageTransition().moves);
}

TEST(RootLayout, PageChoice)
{
    Window w;
    EXPECT_EQ(w.controller->page(), (Page{Page::Kind::noteList, w.work.id}));

    // Search over the archive list shows results, not the overview.
    w.controller->showSpaceOverview(true);
    EXPECT_EQ(w.controller->page().kind, Page::Kind::spaceOverview);
    w.controller->showSearch();
    EXPECT_EQ(w.controller->page().kind, Page::Kind::noteList);

    // An open note keeps its editor in search.
    Window n;
    n.open(n.noteID(n.work, 1));
    EXPECT_EQ(n.controller->page(), (Page{Page::Kind::editor, n.noteID(n.work, 1)}));
    // Sets the flag directly instead of calling showSearch(), so the check covers the choice of
    // page alone, without anything else that starting a search may do.
    n.controller->edit([](ContentState &s) { s.searching = true; });
    EXPECT_EQ(n.controller->page(), (Page{Page::Kind::editor, n.noteID(n.work, 1)}));
}

TEST(RootLayout, WelcomeCardConditions)
{
    // Puts the note with the fixed intro id in front of the first space's notes. That shifts the
    // others by one, so notes[1] in the "note open" case is an ordinary note and not the intro.
    const auto withIntro = [](Library &library) {
        Note intro = Note::make(StarterNotes::introID(), Timestamp{5});
        intro.text = QStringLiteral("Start here");
        library.spaces[0].notes.prepend(intro);
    };
    struct Case {
        const char *what;
        bool intro;
        std::function<void(Window &)> setUp;
        bool shown;
    };
    // The first row meets all conditions and each later row breaks one, so a failure names the
    // condition that was lost.
    const Case cases[] = {
        {"intro in the current space", true, [](Window &) {}, true},
        {"no intro note", false, [](Window &) {}, false},
        {"tour finished", true, [](Window &w) { w.store->setHasFinishedTour(true); }, false},
        {"tour running", true, [](Window &w) { w.store->setTourStep(FirstRunTourStep::newNote); }, false},
        {"note open", true, [](Window &w) { w.open(w.store->currentSpace().notes[1].id); }, false},
        {"searching", true, [](Window &w) { w.controller->showSearch(); }, false},
        {"other space", true, [](Window &w) { w.controller->selectSpace(w.home.id); }, false},
        {"archive list", true, [](Window &w) { w.controller->showSpaceOverview(true); }, false},
    };
    for (const Case &c : cases) {
        // Rows without the intro pass an empty function, which leaves the fixture's library as it
        // is.
        Window w(c.intro ? std::function<void(Library &)>(withIntro) : std::function<void(Library &)>());
        c.setUp(w);
        EXPECT_EQ(w.controller->showsWelcomeCard(), c.shown) << c.what;
    }
}

TEST(RootLayout, ToastInsetFollowsTheFooterAndTheHeaderStripShrinksForANote)
{
    Window w;
    EXPECT_TRUE(w.controller->showsFooter());
    // The inset is 48 while the footer is shown and 12 without it. The header strip is 10 high on
    // the list and 8 once a note is open.
    EXPECT_EQ(w.controller->toastBottomInset(), 48);
    EXPECT_EQ(w.controller->headerBottomStripHeight(), 10);
    w.open(w.noteID(w.work, 0));
    EXPECT_EQ(w.controller->headerBottomStripHeight(), 8);
    w.controller->showSpaceOverview(true);
    EXPECT_FALSE(w.controller->showsFooter());
    EXPECT_EQ(w.controller->toastBottomInset(), 12);
    // An archived space shows its banner, and the toast keeps the small inset of 12 there, as it
    // does on the overview.
    w.controller->selectSpace(w.old.id);
    EXPECT_TRUE(w.controller->showsArchivedSpaceBanner());
    EXPECT_EQ(w.controller->toastBottomInset(), 12);
}

// The end of a drag clears the drag state at once, saves only if the order changed, and lifts the
// click suppression one turn later, and only if it names the dragged note.
TEST(RootLayout, FinishNoteReorder)
{
    struct Case {
        const char *what;
        bool dragging, moved;
        bool suppressDragged;
        int saves;
        // Counts only for rows with a drag. Without one the suppression stays, which the last
        // assertion covers with `!c.dragging`, so the false in the "no drag" row has no effect.
        bool suppressedAfterTurn;
    };
    const Case cases[] = {
        {"no drag", false, false, false, 0, false},
        {"drag that moved nothing", true, false, true, 0, false},
        {"drag that reordered", true, true, true, 1, false},
        {"suppression names another note", true, true, false, 1, true},
    };
    for (const Case &c : cases) {
        Window w;
        const QUuid dragged = w.noteID(w.work, 0), other = w.noteID(w.work, 2);
        w.controller->edit([&](ContentState &s) {
            // A drop target is set in all rows, even without a dragged note, because finishing
            // must clear it either way.
            s.noteDropGroupID = QUuid::createUuid();
            if (c.dragging)
                s.draggedNote = dragged;
            s.didReorderDraggedNote = c.moved;
            // In the last row this names `other`, as if a different note had been suppressed
            // meanwhile. The delayed cleanup must leave that newer value alone.
            s.suppressNoteActivation = c.suppressDragged ? dragged : other;
        });
        int saves = 0;
        // Connected after the state is set up, so the count holds only saves made from here on.
        QObject::connect(w.store.get(), &NoteStore::saved, [&] { ++saves; });
        w.controller->finishNoteReorder();
        EXPECT_FALSE(w.state().noteDropGroupID) << c.what;
        EXPECT_FALSE(w.state().draggedNote) << c.what;
        EXPECT_FALSE(w.state().didReorderDraggedNote && c.dragging) << c.what;
        EXPECT_EQ(saves, c.saves) << c.what;
        // The suppression outlives this turn, so the click that ends the drag is still swallowed.
        EXPECT_TRUE(w.state().suppressNoteActivation.has_value()) << c.what;
        w.scheduler.runPending();
        // Traced for "drag that moved nothing": the suppression names the dragged note, so it is
        // gone after the turn although nothing was saved. For "no drag" it names `other` and is
        // still there.
        EXPECT_EQ(w.state().suppressNoteActivation.has_value(), c.suppressedAfterTurn || !c.dragging) << c.what;
    }
}

TEST(RootLayout, SituationChangesEndADrag)
{
    // The ways a drag can be cut short without finishNoteReorder() being called by the test.
    // Whichever happens, no dragged note may stay behind in the state.
    const std::pair<const char *, std::function<void(Window &)>> cases[] = {
        {"space changes", [](Window &w) { w.controller->selectSpace(w.home.id); }},
        {"a note opens", [](Window &w) { w.open(w.noteID(w.work, 1)); }},
        {"search starts", [](Window &w) { w.controller->showSearch(); }},
        {"gesture ends", [](Window &w) {
             // Turned on first, so that turning it off is a real change from dragging to not
             // dragging.
             w.controller->setReorderingNote(true);
             w.controller->setReorderingNote(false);
         }},
        {"window goes away", [](Window &w) { w.controller->disappear(); }},
    };
    for (const auto &[what, change] : cases) {
        Window w;
        w.controller->edit([&](ContentState &s) {
            s.draggedNote = w.noteID(w.work, 0);
            s.didReorderDraggedNote = true;
        });
        change(w);
        EXPECT_FALSE(w.state().draggedNote) << what;
    }
}

TEST(RootLayout, GroupCreationKeepsOnlyNotesOfTheSpace)
{
    Window w;
    const QUuid a = w.noteID(w.work, 0), b = w.noteID(w.work, 2), elsewhere = w.noteID(w.home, 0);
    // Two notes of the current space and one of another. The foreign one must drop out of both the
    // selection and the group's notes, which leaves the "2 selected" of the bar text.
    w.controller->edit([&](ContentState &s) { s.selectedNotes = {a, b, elsewhere}; });
    w.controller->beginGroupCreation();
    EXPECT_EQ(w.state().selectedNotes, (QSet<QUuid>{a, b}));
    EXPECT_EQ(w.state().groupNoteIDs, (QSet<QUuid>{a, b}));
    EXPECT_EQ(w.state().groupDialog, GroupDialog::create(w.work.id));
    EXPECT_EQ(w.controller->selectionBarText(), QStringLiteral("2 selected"));

    Window none;
    // Once the foreign note is filtered out nothing remains, and an empty set must not open the
    // dialog.
    none.controller->edit([&](ContentState &s) { s.selectedNotes = {none.noteID(none.home, 0)}; });
    none.controller->beginGroupCreation();
    EXPECT_FALSE(none.state().groupDialog);
    // Here the note is real, but the random id belongs to nothing in the library, so again no
    // dialog opens.
    none.controller->beginGroupCreation(QSet<QUuid>{none.noteID(none.work, 1)}, QUuid::createUuid());
    EXPECT_FALSE(none.state().groupDialog);
}

TEST(RootLayout, ArchivingTheCurrentSpaceRetiresItsEditorFirst)
{
    Window w;
    w.open(w.noteID(w.work, 0));
    w.controller->edit([](ContentState &s) {
        s.searching = true;
        s.edge = 1;
        s.pullDistance = 30;
    });
    QStringList order;
    // At the first library change the editor calls made so far are copied in, and only then is
    // "library" added. So order[0] is "retire" only if the editor was retired before the library
    // changed; otherwise it would be "library". If no change is signalled, value(0) is empty and
    // the check fails too.
    QObject::connect(w.store.get(), &NoteStore::libraryChanged, [&] {
        if (order.isEmpty())
            order.append(w.editor.calls);
        order.append(QStringLiteral("library"));
    });
    w.controller->changeSpaceArchiveStatus(w.work);
    EXPECT_EQ(order.value(0), QStringLiteral("retire"));
    EXPECT_TRUE(w.store->library().spaces[0].isArchived);
    EXPECT_FALSE(w.state().searching || w.state().edge || w.state().pullDistance != 0);
    EXPECT_TRUE(w.animated(WindowAnimation::standard));
}

TEST(EditorHost, CopyMode)
{
    struct Case {
        const char *what;
        bool pinnedAtStart;
        std::function<void(Window &, const QUuid &)> end;
        bool pinnedAfter;
    };
    // Copy Mode pins the window and, when it ends, puts back the pin state from before. Leaving
    // the note or closing the window must restore it just as stopCopyMode() does. The last row
    // differs: unpinning by hand ends the mode, and the earlier pinned state must not return.
    const Case cases[] = {
        {"unpinned start, editor ends it", false, [](Window &w, const QUuid &) { w.controller->stopCopyMode(); }, false},
        {"pinned start, editor ends it", true, [](Window &w, const QUuid &) { w.controller->stopCopyMode(); }, true},
        {"unpinned start, note changes", false, [](Window &w, const QUuid &) { w.controller->changeNote(1); }, false},
        {"unpinned start, note closes", false, [](Window &w, const QUuid &) { w.controller->returnToNotes(); }, false},
        {"pinned start, quit", true, [](Window &w, const QUuid &) { w.controller->disappear(); }, true},
        {"unpinned start, quit", false, [](Window &w, const QUuid &) { w.controller->disappear(); }, false},
        {"unpin during it", true, [](Window &w, const QUuid &) { w.store->setIsPinned(false); }, false},
    };
    for (const Case &c : cases) {
        Window w;
        w.store->setIsPinned(c.pinnedAtStart);
        const QUuid note = w.noteID(w.work, 0);
        w.open(note);
        w.controller->startCopyMode(note);
        EXPECT_TRUE(w.controller->copyModeActive(note)) << c.what;
        EXPECT_TRUE(w.store->isPinned()) << c.what;
        c.end(w, note);
        EXPECT_FALSE(w.state().copyModeNoteID) << c.what;
        EXPECT_EQ(w.store->isPinned(), c.pinnedAfter) << c.what;
    }

    // A second start changes nothing, not even the remembered pin state.
    Window w;
    const QUuid a = w.noteID(w.work, 0), b = w.noteID(w.work, 1);
    w.open(a);
    w.controller->startCopyMode(a);
    w.controller->startCopyMode(b);
    EXPECT_EQ(w.state().copyModeNoteID, a);
    // By the second start the window is already pinned by Copy Mode itself. Recording the pin
    // state again would store true, and the window would stay pinned after the mode ends.
    EXPECT_FALSE(w.state().wasPinnedBeforeCopyMode);
    EXPECT_TRUE(w.animated(WindowAnimation::feedback));
    // Unpinned during Copy Mode: no later restore.
    w.store->setIsPinned(false);
    // The first call has already ended Copy Mode, so the second finds nothing left to restore.
    w.store->setIsPinned(false);
    EXPECT_FALSE(w.store->isPinned());
}

TEST(EditorHost, HidingThePanelKeepsCopyModeAndTasks)
{
    // Hiding is not disappearing: nothing in the core reacts to it, so Copy Mode and the reveal stay.
    Window w;
    const QUuid a = w.noteID(w.work, 0);
    w.controller->startCopyMode(a);
    w.open(a);
    EXPECT_TRUE(w.state().isRevealingNoteActions);
    // Stops one step short of the limit and then takes that step, which fixes the end of the
    // reveal at exactly 6000. Copy Mode has no such limit and outlasts it.
    w.scheduler.advance(5999);
    EXPECT_TRUE(w.state().isRevealingNoteActions);
    w.scheduler.advance(1);
    EXPECT_FALSE(w.state().isRevealingNoteActions);
    EXPECT_EQ(w.state().copyModeNoteID, a);
}

TEST(EditorHost, SoundGating)
{
    struct Case {
        bool enabled;
        double volume;
        bool plays;
    };
    // A sound needs both the switch and a volume above zero. Volume 0 must not start playback at
    // all, so the player is expected to receive no call.
    for (const Case &c : {Case{true, 0.2, true}, Case{true, 0, false}, Case{false, 0.2, false}, Case{false, 0, false}}) {
        Window w;
        w.store->setSoundEnabled(c.enabled);
        w.store->setSoundVolume(c.volume);
        w.controller->playSpaceSound(w.home.id);
        EXPECT_EQ(w.sound.played.size(), c.plays ? 1 : 0) << c.enabled << " " << c.volume;
    }
}

TEST(EditorHost, IdentityZenAndSlideGeometry)
{
    Window w;
    EXPECT_TRUE(w.controller->editorIdentity().isEmpty());
    // With no note open the request is dropped before it reaches the shell.
    w.controller->requestZenMode();
    EXPECT_TRUE(w.shell.calls.isEmpty());

    const QUuid a = w.noteID(w.work, 0);
    w.open(a);
    const QString identity = w.controller->editorIdentity();
    EXPECT_TRUE(identity.startsWith(uuidText(a) + QLatin1Char('-')));
    w.controller->zenModeDidExit();
    // The note is the same but the identity must differ after leaving zen mode, so the part behind
    // the note's id has to change.
    EXPECT_NE(w.controller->editorIdentity(), identity);
    w.controller->requestZenMode();
    EXPECT_EQ(w.shell.calls, QStringList{QStringLiteral("zen")});

    // Mid-slide forward: the editor comes from the right, the picture leaves to the left.
    w.controller->changeNote(1);
    w.scheduler.runPending();
    w.controller->edit([](ContentState &s) { s.noteSwipeProgress = 0.25; });
    const NoteSlideGeometry g = w.controller->noteSlideGeometry(300);
    // At width 300 and progress 0.25 the editor still has 300 * (1 - 0.25) = 225 to go and the
    // picture has moved 300 * 0.25 = 75 to the left. The opacities follow the same progress: 0.25
    // in, 0.75 out.
    EXPECT_DOUBLE_EQ(g.editorOffset, 225);
    EXPECT_DOUBLE_EQ(g.pictureOffset, -75);
    EXPECT_DOUBLE_EQ(g.editorOpacity, 0.25);
    EXPECT_DOUBLE_EQ(g.pictureOpacity, 0.75);
    w.controller->setReduceMotion(true);
    // Reduced motion removes the offset but keeps the fade, so the two still cross over.
    EXPECT_DOUBLE_EQ(w.controller->noteSlideGeometry(300).editorOffset, 0);
    EXPECT_DOUBLE_EQ(w.controller->noteSlideGeometry(300).pictureOpacity, 0.75);
}

TEST(Spaces, SelectSpace)
{
    Window w;
    // The current space outside the overview: nothing at all.
    w.controller->selectSpace(w.work.id);
    EXPECT_TRUE(w.haptics.played.isEmpty());
    EXPECT_TRUE(w.animations.isEmpty());

    w.controller->edit([](ContentState &s) {
        s.searching = true;
        s.query = QStringLiteral("x");
        s.edge = -1;
    });
    w.open(w.noteID(w.work, 0));
    w.controller->selectSpace(w.home.id);
    // Comparing whole lists, here and below, also rules out a second retire, haptic or sound for
    // one switch.
    EXPECT_EQ(w.editor.calls, QStringList{QStringLiteral("retire")});
    EXPECT_EQ(w.store->currentSpace().id, w.home.id);
    EXPECT_FALSE(w.state().searching || w.state().edge || !w.state().query.isEmpty());
    EXPECT_EQ(w.haptics.played, QStringList{QStringLiteral("generic")});
    EXPECT_EQ(w.sound.played, QList<QUuid>{w.home.id});
    EXPECT_TRUE(w.animated(WindowAnimation::standard));

    // The current space chosen from the archive list leaves the overview.
    w.controller->showSpaceOverview(true);
    w.controller->selectSpace(w.home.id);
    EXPECT_EQ(w.store->spaceNavigation(), SpaceNavigation::active);
    // One sound came from the switch above and one from this choice: leaving the overview counts
    // as a selection even though the space stays the same.
    EXPECT_EQ(w.sound.played.size(), 2);
}

TEST(Spaces, BeginSpaceOpensTheDialogWithItsOwnAnimation)
{
    for (const bool keepEdge : {false, true}) {
        Window w;
        // Leaves traces of a rename in the state, which the new dialog must not inherit: the flag
        // has to go and the name field has to start empty.
        w.controller->edit([](ContentState &s) {
            s.edge = 1;
            s.renaming = true;
            s.spaceName = QStringLiteral("old");
        });
        // Emptied so that last() can only see an animation recorded after this point.
        w.animations.clear();
        w.controller->setReduceMotion(true);
        w.controller->beginSpace(keepEdge);
        EXPECT_TRUE(w.state().spaceDialog);
        EXPECT_FALSE(w.state().renaming);
        EXPECT_TRUE(w.state().spaceName.isEmpty());
        EXPECT_EQ(w.state().edge.has_value(), keepEdge);
        // Reduced motion is on, yet the dialog still uses its own opening animation.
        EXPECT_EQ(w.animations.last(), WindowAnimation::spaceDialogOpen);
    }
}
