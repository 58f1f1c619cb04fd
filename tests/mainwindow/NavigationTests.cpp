/*
 * Drives a real ContentController and NoteStore through the fake ports of Window and checks what
 * navigation does to them. A test acts through the controller or the store, then reads the store
 * for selection and space, ContentState for what the page shows, and the fakes for calls made
 * outward. Time is virtual: deferred work waits for runPending() or advance(), and the exact
 * millisecond limits rely on that. After a step retires the hosted editor, editorFollowsStore()
 * has to supply the fresh one before the next step.
 */
#include "Inkbay/RichText/Rtfd.h"
#include "MainWindowTestSupport.h"
#include "TableRows.h"

#include <sqlite3.h>

using namespace MainWindowTest;

// Each row opens something in its own Window and sends a single Escape. Where two things are open,
// the predicate also demands that the second is still there, which pins down the order of closing.
// The last two rows have nothing to close, so their predicate is constant and only `hides`
// decides.
TEST(Escape, ClosesExactlyOneThingInOrder)
{
    struct Case {
        const char *what;
        std::function<void(Window &)> setUp;
        std::function<bool(Window &)> closed;
        bool hides;
    };
    const Case cases[] = {
        {"space dialog before everything", [](Window &w) {
             // Search opens first and the dialog after it; Escape must take the dialog and leave
             // `searching` set.
             w.controller->showSearch();
             w.controller->beginSpace(false);
         }, [](Window &w) { return !w.state().spaceDialog && w.state().searching; }, false},
        {"group dialog", [](Window &w) {
             w.controller->showSearch();
             w.controller->beginGroupCreation(QSet<QUuid>{w.noteID(w.work, 0)});
         }, [](Window &w) { return !w.state().groupDialog && w.state().groupNoteIDs.isEmpty() && w.state().searching; }, false},
        {"search before the tour", [](Window &w) {
             // The tour has to start before the search: a tour that begins closes an open search,
             // so in the other order Escape would end the tour instead.
             w.store->setTourStep(FirstRunTourStep::newNote);
             w.controller->showSearch();
         }, [](Window &w) { return !w.state().searching && w.store->tourStep().has_value(); }, false},
        {"tour ends and is finished", [](Window &w) { w.store->setTourStep(FirstRunTourStep::pin); },
         [](Window &w) { return !w.store->tourStep() && w.store->hasFinishedTour(); }, false},
        {"edge hint", [](Window &w) {
             // A note is open beneath the hint, so the row can tell clearing the edge from closing
             // the note.
             w.open(w.noteID(w.work, 0));
             w.controller->edit([](ContentState &s) { s.edge = 1; });
         }, [](Window &w) { return !w.state().edge && w.store->selectedNote(); }, false},
        {"open note", [](Window &w) { w.open(w.noteID(w.work, 0)); }, [](Window &w) { return !w.store->selectedNote(); }, false},
        {"archived space back to the archive list", [](Window &w) { w.controller->selectSpace(w.old.id); },
         [](Window &w) { return w.store->spaceNavigation() == SpaceNavigation::archiveList; }, false},
        {"archive list back to the active spaces", [](Window &w) { w.controller->showSpaceOverview(true); },
         [](Window &w) { return w.store->spaceNavigation() == SpaceNavigation::active; }, false},
        {"idle and unpinned: the panel hides", [](Window &) {}, [](Window &) { return true; }, true},
        {"idle and pinned: nothing", [](Window &w) { w.store->setIsPinned(true); }, [](Window &) { return true; }, false},
    };
    for (const Case &c : cases) {
        Window w;
        c.setUp(w);
        // Setup uses the same shell, so its calls are dropped and a `hide` can only come from the
        // Escape below.
        w.shell.calls.clear();
        w.controller->handleEscape();
        EXPECT_TRUE(c.closed(w)) << c.what;
        EXPECT_EQ(w.shell.calls.contains(QStringLiteral("hide")), c.hides) << c.what;
    }
}

// Only an integer object sets the direction. The text "-1" and the double -1.0 both land on Home,
// one forward from Work; read as -1 they would stay on Work with an edge of -1. Active spaces do
// not wrap: a step beyond either end keeps the space and records the side in `edge`.
TEST(Stepping, BetweenSpaces)
{
    struct Case {
        const char *what;
        std::function<void(Window &)> setUp;
        QVariant object;
        QString expectedSpace;  // name of the current space afterwards
        // -1 for a step before the first active space, 1 for one after the last, empty if the step
        // succeeded or was ignored.
        std::optional<int> edge;
    };
    const Case cases[] = {
        {"no object steps forward", [](Window &) {}, QVariant(), QStringLiteral("Home"), std::nullopt},
        {"a text object steps forward", [](Window &) {}, QVariant(QStringLiteral("-1")), QStringLiteral("Home"), std::nullopt},
        {"a double steps forward", [](Window &) {}, QVariant(-1.0), QStringLiteral("Home"), std::nullopt},
        {"back before the first", [](Window &) {}, QVariant(-1), QStringLiteral("Work"), -1},
        {"past the last, no wrap", [](Window &w) { w.controller->selectSpace(w.home.id); }, QVariant(1), QStringLiteral("Home"), 1},
        {"archived space at its end", [](Window &w) { w.controller->selectSpace(w.old.id); }, QVariant(1), QStringLiteral("Old"), std::nullopt},
        {"archive list", [](Window &w) { w.controller->showSpaceOverview(true); }, QVariant(1), QStringLiteral("Work"), std::nullopt},
        {"search", [](Window &w) { w.controller->showSearch(); }, QVariant(1), QStringLiteral("Work"), std::nullopt},
        {"space dialog", [](Window &w) { w.controller->beginSpace(false); }, QVariant(1), QStringLiteral("Work"), std::nullopt},
    };
    for (const Case &c : cases) {
        Window w;
        c.setUp(w);
        w.controller->handleStepRequest(c.object);
        EXPECT_EQ(w.store->currentSpace().name, c.expectedSpace) << c.what;
        EXPECT_EQ(w.state().edge, c.edge) << c.what;
    }

    // No active space: the overview shows and stepping does nothing.
    Window none([](Library &library) {
        for (Space &space : library.spaces)
            space.isArchived = true;
    });
    none.store->showActiveSpaces();
    ASSERT_TRUE(none.store->isShowingSpaceOverview());
    // Calls changeSpace() directly, so the step itself has to cope with having no active space,
    // without help from the request handler.
    none.controller->changeSpace(1);
    EXPECT_FALSE(none.state().edge);
}

// Notes wrap where spaces do not. Work holds notes 0 to 2, so a step of 1 from 2 lands on 0, and a
// step of -1 from 0 lands back on 2.
TEST(Stepping, BetweenNotesWraps)
{
    Window w;
    const QUuid first = w.noteID(w.work, 0), last = w.noteID(w.work, 2);
    w.open(last);
    w.controller->handleHorizontalNavigation(1);
    EXPECT_EQ(w.store->selectedNote(), first);
    // The order matters: the pending change is delivered while the editor is still active, and
    // only then is the editor retired.
    EXPECT_EQ(w.editor.calls, (QStringList{QStringLiteral("flush"), QStringLiteral("retire")}));
    EXPECT_EQ(w.haptics.played, QStringList{QStringLiteral("generic")});
    EXPECT_EQ(w.sound.played, QList<QUuid>{w.work.id});
    // The step left the fake editor retiring, and hasActiveEditor() answers false in that state.
    // This puts an active editor for the selected note back.
    w.editorFollowsStore();
    w.controller->handleHorizontalNavigation(-1);
    EXPECT_EQ(w.store->selectedNote(), last);
    EXPECT_EQ(w.state().direction, -1);

    // Search mode steps through the current space's notes too.
    w.controller->edit([](ContentState &s) { s.searching = true; });
    w.editorFollowsStore();
    w.controller->handleHorizontalNavigation(1);
    EXPECT_EQ(w.store->selectedNote(), first);

    // Not while the space dialog is open; not in a space of one note.
    w.controller->beginSpace(false);
    w.controller->handleHorizontalNavigation(1);
    EXPECT_EQ(w.store->selectedNote(), first);
    Window single;
    single.controller->selectSpace(single.home.id);
    single.open(single.noteID(single.home, 0));
    single.haptics.played.clear();
    // With one note the wrap would lead back to the same note. That counts as no step, so no
    // haptic is played.
    single.controller->changeNote(1);
    EXPECT_EQ(single.store->selectedNote(), single.noteID(single.home, 0));
    EXPECT_TRUE(single.haptics.played.isEmpty());
}

// Makes the next note unreadable and checks how far changeNote() gets. The pending edit is flushed
// and the direction turned, while all that belongs to a completed step is left out: new selection,
// retired editor, picture, haptic and sound.
TEST(Stepping, AFailedOpenOnlyDeliversTheEditAndTurns)
{
    Window w(
        [](Library &library) {
            // The notes need rich text here: in lazy mode the store leaves it in the database, and
            // that later read is what the test breaks.
            for (Note &note : library.spaces[0].notes)
                note.richText = RichText::writeRtfd(RichText::AttributedString(note.text));
        },
        true);
    const QUuid first = w.noteID(w.work, 0);
    // Precondition: with the content already in memory, dropping the table would not stop the note
    // from opening.
    ASSERT_TRUE(w.store->library().spaces[0].notes[1].hasDeferredContent());
    w.open(first);
    // Starts from the opposite direction, so the 1 expected later can only come from the step.
    w.controller->edit([](ContentState &s) { s.direction = -1; });
    // The next note's content can no longer be read.
    sqlite3 *db = nullptr;
    // A second connection to the fixture's database file changes it behind the store's back. It is
    // closed again before the step.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(w.f.folder()).filePath(QStringLiteral("library.sqlite"))).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE notes", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    w.controller->changeNote(1);
    EXPECT_EQ(w.store->selectedNote(), first);
    // Flush without retire: the editor stays in use because its note stays selected.
    EXPECT_EQ(w.editor.calls, QStringList{QStringLiteral("flush")});
    EXPECT_EQ(w.state().direction, 1);
    EXPECT_TRUE(w.state().noteSwipeSnapshot.isNull());
    EXPECT_TRUE(w.haptics.played.isEmpty());
    EXPECT_TRUE(w.sound.played.isEmpty());
    EXPECT_TRUE(w.store->saveError().has_value());
}

// A slide picture lives 260 ms. The first step starts at 0 and the second at 100, so they end at
// 260 and 360. The end of the first must not clear the picture of the second, which is checked at
// 260, 359 and 360.
TEST(Stepping, TwoQuickStepsKeepTheSecondPicture)
{
    Window w;
    w.open(w.noteID(w.work, 0));
    w.controller->changeNote(1);
    // The fake editor paints each picture in a new hue, so pictures of two steps in a row differ
    // and can be told apart by value.
    const QImage first = w.state().noteSwipeSnapshot;
    ASSERT_FALSE(first.isNull());
    // The picture goes up at progress 0 and moves to 1 on the next turn, which gives the slide a
    // start and an end state.
    EXPECT_EQ(w.state().noteSwipeProgress, 0);
    w.scheduler.runPending();
    EXPECT_EQ(w.state().noteSwipeProgress, 1);
    EXPECT_EQ(w.animations.last(), WindowAnimation::noteSlide);

    w.scheduler.advance(100);
    w.editorFollowsStore();
    w.controller->changeNote(1);
    const QImage second = w.state().noteSwipeSnapshot;
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first, second);
    w.scheduler.runPending();
    w.scheduler.advance(160);  // the first slide ends now; its token is no longer current
    EXPECT_EQ(w.state().noteSwipeSnapshot, second);
    w.scheduler.advance(99);
    EXPECT_EQ(w.state().noteSwipeSnapshot, second);
    w.scheduler.advance(1);
    EXPECT_TRUE(w.state().noteSwipeSnapshot.isNull());
}

// returnToNotes() retires the editor without a flush call, clears the selection and leaves a
// picture up for 280 ms. As with the note slide, progress is 0 at first and 1 after the next turn.
TEST(Returning, TheReturnPictureFadesAndGoes)
{
    Window w;
    w.open(w.noteID(w.work, 1));
    w.controller->returnToNotes();
    EXPECT_EQ(w.editor.calls, QStringList{QStringLiteral("retire")});
    EXPECT_FALSE(w.store->selectedNote());
    EXPECT_FALSE(w.state().returnSnapshot.isNull());
    EXPECT_EQ(w.state().returnProgress, 0);
    EXPECT_EQ(w.state().animatedNoteCardIDs.size(), 3);
    w.scheduler.runPending();
    EXPECT_EQ(w.state().returnProgress, 1);
    EXPECT_EQ(w.animations.last(), WindowAnimation::returnSlide);
    EXPECT_DOUBLE_EQ(w.controller->returnPictureOffset(), 28);
    w.scheduler.advance(279);
    EXPECT_FALSE(w.state().returnSnapshot.isNull());
    w.scheduler.advance(1);
    EXPECT_TRUE(w.state().returnSnapshot.isNull());

    // A new note while the picture is up drops it for good.
    w.open(w.noteID(w.work, 1));
    w.controller->returnToNotes();
    // No turn runs between the two calls, so work queued by the return is still waiting when the
    // new note arrives.
    w.controller->newNote(false);
    EXPECT_TRUE(w.state().returnSnapshot.isNull());
    // Far past the 280 ms, so anything left over from the return has had its chance to bring the
    // picture back.
    w.scheduler.advance(1000);
    EXPECT_TRUE(w.state().returnSnapshot.isNull());
    EXPECT_EQ(w.state().returnProgress, 1);
}

// The window may act only on an editor its port reports as active for the note. Here `showing`
// stays empty, so hasActiveEditor() is false, and neither the step nor the return may flush,
// retire or leave a return picture.
TEST(Stepping, AnotherWindowsEditorIsNeverTouched)
{
    // The Zen window shows the same note; this window hosts no editor of its own.
    Window w;
    // Does to the store what Window::open() does, but leaves out the fake editor, which that
    // helper would mark as showing the note.
    ASSERT_TRUE(w.store->prepareNoteForEditing(w.noteID(w.work, 0)));
    w.store->setSelectedNote(w.noteID(w.work, 0));
    w.controller->changeNote(1);
    w.controller->returnToNotes();
    EXPECT_TRUE(w.editor.calls.isEmpty());
    EXPECT_TRUE(w.state().returnSnapshot.isNull());
}

// Three starting points, three outcomes: an active space gets an empty draft, the archive list
// gets nothing, and a library without active spaces gets the space dialog.
TEST(NewNote, CreatesADraftOrAsksForASpace)
{
    Window w;
    // Gives each field the new note must reset another value first, so the checks below cannot
    // pass by default.
    w.controller->edit([](ContentState &s) {
        s.searching = true;
        s.query = QStringLiteral("q");
        s.edge = 1;
        s.direction = -1;
    });
    w.controller->newNote(false);
    ASSERT_TRUE(w.store->note().has_value());
    EXPECT_TRUE(w.store->note()->text.isEmpty());
    EXPECT_FALSE(w.state().searching || w.state().edge || !w.state().query.isEmpty());
    EXPECT_EQ(w.state().direction, 1);
    EXPECT_TRUE(w.haptics.played.isEmpty());
    EXPECT_EQ(w.animations.last(), WindowAnimation::none);

    Window archive;
    archive.controller->showSpaceOverview(true);
    archive.controller->newNote(false);
    EXPECT_FALSE(archive.store->note());
    EXPECT_FALSE(archive.state().spaceDialog);

    Window none([](Library &library) {
        for (Space &space : library.spaces)
            space.isArchived = true;
    });
    none.store->showActiveSpaces();
    none.controller->newNote(false);
    EXPECT_FALSE(none.store->note());
    EXPECT_TRUE(none.state().spaceDialog);
}

// The second argument ends the gesture. Below 150 the distance is only tracked, and ending there
// springs it back to 0. At 150 the note is created at once, without waiting for the end, and the
// call returns true.
TEST(PullToCreate, ThresholdAndTicks)
{
    Window w;
    EXPECT_FALSE(w.controller->handlePullToCreate(149, false));
    EXPECT_EQ(w.state().pullDistance, 149);
    EXPECT_FALSE(w.controller->handlePullToCreate(149, true));
    EXPECT_EQ(w.state().pullDistance, 0);
    EXPECT_EQ(w.animations.last(), WindowAnimation::pullSpringBack);
    EXPECT_FALSE(w.store->note());

    w.haptics.played.clear();
    // Ticks are limited in time, so the clock moves well past 80 ms to let the next pull tick
    // again.
    w.scheduler.advance(1000);
    EXPECT_TRUE(w.controller->handlePullToCreate(150, false));
    EXPECT_TRUE(w.store->note().has_value());
    EXPECT_EQ(w.state().pullDistance, 0);
    EXPECT_EQ(w.haptics.played, (QStringList{QStringLiteral("generic"), QStringLiteral("created")}));
    // The same gesture goes on: a note is open now, so nothing more is created.
    EXPECT_FALSE(w.controller->handlePullToCreate(200, false));

    // Reports every 10 ms for half a second: at most one tick per 80 ms.
    Window t;
    // Distances run from 2 to 100, below the threshold, so no note is created. Reports come at 0,
    // 10 and so on up to 490 ms; with 80 ms between ticks, the most that fit are those at 0, 80
    // and so on up to 480, which makes seven.
    for (int i = 1; i <= 50; ++i) {
        t.controller->handlePullToCreate(i * 2, false);
        t.scheduler.advance(10);
    }
    EXPECT_GE(t.haptics.played.size(), 5);
    EXPECT_LE(t.haptics.played.size(), 7);
}

// The delay is 260 ms plus 42 for each card after the first, with a ceiling of 600: two cards give
// 302, nine give 596, and ten would give 638 but get 600. No cards count as one.
TEST(EntranceAnimation, DelayGrowsWithTheCardsAndIsCapped)
{
    const std::pair<int, int> delays[] = {{0, 260}, {1, 260}, {2, 302}, {9, 596}, {10, 600}, {40, 600}};
    for (const auto &[count, ms] : delays)
        EXPECT_EQ(ContentController::noteListAnimationDelayMs(count), ms) << count;

    Window w;
    w.controller->showSearch();
    const int generation = w.state().noteListAnimationGeneration;
    EXPECT_EQ(w.state().animatedNoteCardIDs.size(), 4);  // every note of the active spaces
    w.controller->closeSearch();
    EXPECT_EQ(w.state().noteListAnimationGeneration, generation + 1);
    // The set is replaced, not added to: the four search cards give way to the three of Work.
    EXPECT_EQ(w.state().animatedNoteCardIDs.size(), 3);
    // Three cards take 260 + 2 × 42 = 344 ms. The 386 ms of the four search cards no longer count.
    w.scheduler.advance(343);
    EXPECT_FALSE(w.state().animatedNoteCardIDs.isEmpty());
    w.scheduler.advance(1);
    EXPECT_TRUE(w.state().animatedNoteCardIDs.isEmpty());
}

// Changes the store and expects the controller to react by itself: opening a note closes the
// format popover, a starting tour closes the search, a changed header setting asks for an update.
// Changes that must cause no reaction are tested beside them.
TEST(Reactions, SelectionAndTourAndPin)
{
    Window w;
    w.controller->edit([](ContentState &s) {
        s.showingNoteFormat = true;
        s.noteAppearanceSection = NoteAppearanceSection::behavior;
    });
    w.open(w.noteID(w.work, 0));
    EXPECT_FALSE(w.state().showingNoteFormat || w.state().noteAppearanceSection);
    EXPECT_TRUE(w.state().isRevealingNoteActions);
    EXPECT_GE(w.headerUpdates, 1);
    // One note to another leaves the reveal running.
    w.scheduler.advance(3000);
    w.editorFollowsStore();
    w.controller->changeNote(1);
    // The reveal lasts 6000 ms from the first opening. The step at 3000 must not restart it: it is
    // still on at 5999 and off at 6000, where a restart would have kept it on until 9000.
    w.scheduler.advance(2999);
    EXPECT_TRUE(w.state().isRevealingNoteActions);
    w.scheduler.advance(1);
    EXPECT_FALSE(w.state().isRevealingNoteActions);

    // A tour that begins closes the search and the selection.
    w.controller->showSearch();
    w.controller->edit([&](ContentState &s) { s.selectedNotes = {w.noteID(w.work, 1)}; });
    w.store->setTourStep(FirstRunTourStep::newNote);
    EXPECT_FALSE(w.state().searching);
    EXPECT_TRUE(w.state().selectedNotes.isEmpty());
    // A step change within the tour does not.
    w.controller->edit([](ContentState &s) { s.searching = true; });
    w.store->setTourStep(FirstRunTourStep::slash);
    EXPECT_TRUE(w.state().searching);

    // Hover reveal: only a real change recomputes the header.
    const int before = w.headerUpdates;
    // The setting is already on, so this write changes nothing.
    w.store->setShowHeaderControlsOnHover(true);
    EXPECT_EQ(w.headerUpdates, before);
    w.store->setShowHeaderControlsOnHover(false);
    EXPECT_EQ(w.headerUpdates, before + 1);
}

// Checks the animation sent with `changed` for each operation. Reduced motion turns the space step
// from standard to none, while the space dialog keeps its own animation even then.
TEST(Animations, EachOperationUsesItsOwn)
{
    struct Case {
        const char *what;
        bool reduceMotion;
        std::function<void(Window &)> run;
        WindowAnimation expected;
    };
    const Case cases[] = {
        {"space step", false, [](Window &w) { w.controller->changeSpace(1); }, WindowAnimation::standard},
        {"space step, reduced", true, [](Window &w) { w.controller->changeSpace(1); }, WindowAnimation::none},
        {"overview", false, [](Window &w) { w.controller->showSpaceOverview(true); }, WindowAnimation::standard},
        {"escape ends the edge hint", false, [](Window &w) {
             w.controller->edit([](ContentState &s) { s.edge = 1; });
             // The edit that plants the hint emits a change of its own, so the record is emptied
             // again just before Escape.
             w.animations.clear();
             w.controller->handleEscape();
         }, WindowAnimation::standard},
        {"new note", false, [](Window &w) { w.controller->newNote(false); }, WindowAnimation::none},
        {"space dialog, reduced", true, [](Window &w) { w.controller->beginSpace(false); }, WindowAnimation::spaceDialogOpen},
        {"copy mode", false, [](Window &w) { w.controller->startCopyMode(w.noteID(w.work, 0)); }, WindowAnimation::feedback},
    };
    forEachRow(cases, [&](const Case &c) {
        Window w;
        w.controller->setReduceMotion(c.reduceMotion);
        w.animations.clear();
        c.run(w);
        // A failed ASSERT returns from this lambda only, not from the test.
        ASSERT_FALSE(w.animations.isEmpty()) << c.what;
        EXPECT_TRUE(w.animations.contains(c.expected)) << c.what;
        // One operation may emit more than once, and a `none` in the record would not reveal an
        // animated change beside it. So these rows rule out standard as well.
        if (c.expected == WindowAnimation::none) {
            EXPECT_FALSE(w.animations.contains(WindowAnimation::standard)) << c.what;
        }
    });

    // Changes of one operation reach the view once per scope, not once per field.
    Window w;
    w.animations.clear();
    w.controller->selectSpace(w.home.id);
    EXPECT_EQ(w.animations.count(WindowAnimation::standard), 1);
}

// handleAppNotification() returns whether it handles the name. Names must match in full and in
// case: Inkbay.zenModeDidExit is accepted, while Inkbay.zenMode and inkbay.new are refused and
// create nothing.
TEST(Reactions, ApplicationNotificationsByName)
{
    struct Case {
        const char *name;
        QVariant object;
        std::function<bool(Window &)> happened;
    };
    const Case cases[] = {
        {"Inkbay.new", QVariant(QStringLiteral("ignored")), [](Window &w) { return w.store->note().has_value(); }},
        {"Inkbay.search", QVariant(), [](Window &w) { return w.state().searching; }},
        {"Inkbay.step", QVariant(1), [](Window &w) { return w.store->currentSpace().id == w.home.id; }},
        {"Inkbay.escape", QVariant(), [](Window &w) { return w.shell.calls == QStringList{QStringLiteral("hide")}; }},
        // The reload token is checked for every row below.
        {"Inkbay.zenModeDidExit", QVariant(), [](Window &) { return true; }},
    };
    for (const Case &c : cases) {
        Window w;
        // Read before the call and compared after it in each row, so the other four rows also
        // prove that they leave the token alone.
        const QString token = w.state().editorReloadToken;
        EXPECT_TRUE(w.controller->handleAppNotification(QString::fromLatin1(c.name), c.object)) << c.name;
        EXPECT_TRUE(c.happened(w)) << c.name;
        EXPECT_EQ(w.state().editorReloadToken != token, QLatin1String(c.name) == QLatin1String("Inkbay.zenModeDidExit")) << c.name;
    }
    Window w;
    EXPECT_FALSE(w.controller->handleAppNotification(QStringLiteral("Inkbay.zenMode")));
    EXPECT_FALSE(w.controller->handleAppNotification(QStringLiteral("inkbay.new")));
    EXPECT_FALSE(w.store->note());
}
