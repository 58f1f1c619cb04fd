/*
 * Runs NoteStore's operations on spaces, groups, note order, trash, undo history and the first-run
 * tour against small libraries built in code. A StoreFixture supplies the ids, the clock and the
 * folder. A test opens a store on its library, calls operations in sequence, then compares
 * store->library() in memory and, where saving matters, f.stored(), the copy on disk. Notes and
 * spaces are looked up by the ids in the test's own copies, which stay as built while the store's
 * lists shrink and reorder. Moving f.now between calls changes the time the store sees, which
 * decides deletion stamps and trash expiry.
 */
#include "Inkbay/Library/SettingKeys.h"
#include "StoreTestSupport.h"
#include "TableRows.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

// --- Spaces and archive ------------------------------------------------------------------------

TEST(StoreSpaces, ArchivingTheCurrentSpacePicksTheReplacement)
{
    StoreFixture f;
    Library lib = f.library({f.space("A"), f.space("B", {}, true), f.space("C")});
    auto store = f.open(lib);
    const QUuid a = lib.spaces[0].id, c = lib.spaces[2].id;

    // B lies directly after A but is archived, so the search for a replacement has to step over it
    // and reach C.
    store->archiveSpace(a);
    EXPECT_EQ(store->library().selectedSpace, c);  // first active space after A
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
    // ASSERT rather than EXPECT, because the next two lines dereference the optional and must not
    // run when it is empty.
    ASSERT_TRUE(store->libraryActionFeedback().has_value());
    EXPECT_EQ(store->libraryActionFeedback()->message, QStringLiteral("“A” archived"));
    EXPECT_EQ(store->libraryActionFeedback()->symbol, QStringLiteral("archivebox"));

    // A and B are archived by now, so C has no successor and no predecessor to hand over to. The
    // selection stays on C and the view falls back to the archive list.
    store->archiveSpace(c);  // no active space left
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archiveList);
    EXPECT_EQ(store->library().selectedSpace, c);
    EXPECT_TRUE(store->isShowingSpaceOverview());
    EXPECT_TRUE(f.stored().spaces[2].isArchived);

    StoreFixture g;
    Library three = g.library({g.space("A"), g.space("B"), g.space("C")});
    // The last space is made current so that nothing follows it, which forces the search
    // backwards. B is expected rather than A, so the fallback takes the closest earlier space, not
    // the first one.
    three.selectedSpace = three.spaces[2].id;
    auto other = g.open(three);
    other->archiveSpace(three.spaces[2].id);
    EXPECT_EQ(other->library().selectedSpace, three.spaces[1].id);  // nearest before it
}

TEST(StoreSpaces, ArchivingAnotherSpaceKeepsSelectionButRecordsAndToasts)
{
    StoreFixture f;
    Note n = f.note("open");
    Library lib = f.library({f.space("A", {n}), f.space("B")});
    auto store = f.open(lib);
    // An open note makes an unwanted change of selection visible: archiving B must leave both the
    // note in A and the active view alone.
    store->setSelectedNote(n.id);
    store->archiveSpace(lib.spaces[1].id);
    EXPECT_EQ(store->selectedNote(), n.id);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
    EXPECT_TRUE(store->canUndoLibraryAction());
    EXPECT_TRUE(store->canUndoLibraryFeedback());
    // The repeated call must not add a history entry of its own. The toast can be undone only
    // while its entry is the newest, so a silent second entry would turn the next check false.
    store->archiveSpace(lib.spaces[1].id);  // already archived: nothing
    EXPECT_TRUE(store->canUndoLibraryFeedback());
}

TEST(StoreSpaces, UnarchiveAndShowActiveSpaces)
{
    StoreFixture f;
    Library lib = f.library({f.space("A"), f.space("X", {}, true), f.space("B")});
    // B is current, so neither the first active space nor the one unarchived below can be mistaken
    // for the place the user left.
    lib.selectedSpace = lib.spaces[2].id;
    auto store = f.open(lib);
    const QUuid x = lib.spaces[1].id;
    store->selectSpace(x);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archivedSpace);
    // Unarchiving the space on show keeps it selected and only changes the navigation from
    // archivedSpace to active.
    store->unarchiveSpace(x);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
    EXPECT_EQ(store->library().selectedSpace, x);
    EXPECT_FALSE(store->libraryActionFeedback().has_value());  // no toast for unarchiving

    // Leaves B as the last active space visited. The order is A, X, B with all three active now,
    // so returning to the first space or to the freshly unarchived X would both fail the check
    // below.
    store->selectSpace(lib.spaces[2].id);
    store->showArchivedSpaces();
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archiveList);
    store->showActiveSpaces();
    EXPECT_EQ(store->library().selectedSpace, lib.spaces[2].id);  // back where the user left
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
}

TEST(StoreSpaces, CreateRenameAndMoveSpaces)
{
    StoreFixture f;
    Library lib = f.library({f.space("A"), f.space("x", {}, true), f.space("B"), f.space("C")});
    auto store = f.open(lib);

    // The name is trimmed before it is judged, so spaces and a line break count as empty and the
    // number of spaces stays at 4.
    store->createSpace(QStringLiteral("  \n "), false);
    EXPECT_EQ(store->library().spaces.size(), 4);
    // The second argument picks the end of the list: false appends the new space, true puts it
    // first. The new space also becomes the current one.
    store->createSpace(QStringLiteral(" \tWork\n"), false);
    EXPECT_EQ(store->library().spaces.last().name, QStringLiteral("Work"));
    EXPECT_EQ(store->currentSpace().name, QStringLiteral("Work"));
    ASSERT_TRUE(store->currentSpace().icon.has_value());
    EXPECT_TRUE(SpaceIcon::newSpaceEmojiChoices().contains(*store->currentSpace().icon));
    store->createSpace(QStringLiteral("First"), true);
    EXPECT_EQ(store->library().spaces.first().name, QStringLiteral("First"));

    // Renaming takes no id and acts on the current space. The name is trimmed as in createSpace,
    // and a blank one leaves the old name standing.
    store->renameSpace(QStringLiteral("  Renamed "));
    EXPECT_EQ(store->currentSpace().name, QStringLiteral("Renamed"));
    store->renameSpace(QStringLiteral("   "));
    EXPECT_EQ(store->currentSpace().name, QStringLiteral("Renamed"));

    StoreFixture g;
    Library order = g.library({g.space("A"), g.space("x", {}, true), g.space("B"), g.space("C")});
    auto s = g.open(order);
    // The target index counts active spaces only, and archived ones keep their slots. From A x B C
    // the active order A B C becomes C A B, which is dealt back into slots 0, 2 and 3 around x,
    // giving C x A B.
    EXPECT_TRUE(s->moveActiveSpace(order.spaces[3].id, 0));
    EXPECT_EQ(names(s->library().spaces), (QStringList{"C", "x", "A", "B"}));
    // -5 is clamped to 0, where C already stands, so nothing changes and the result is false.
    EXPECT_FALSE(s->moveActiveSpace(order.spaces[3].id, -5));  // already first
    // 99 is clamped to the last active position: C A B becomes A B C, and with x still in slot 1
    // the list reads A x B C.
    EXPECT_TRUE(s->moveActiveSpace(order.spaces[3].id, 99));
    EXPECT_EQ(names(s->library().spaces), (QStringList{"A", "x", "B", "C"}));
    EXPECT_FALSE(s->moveActiveSpace(order.spaces[1].id, 0));  // archived spaces never move
    EXPECT_EQ(names(g.stored().spaces), (QStringList{"A", "x", "B", "C"}));
}

TEST(StoreSpaces, SuggestedIconPrefersUnusedEmoji)
{
    StoreFixture f;
    QList<Space> spaces;
    const auto &choices = SpaceIcon::newSpaceEmojiChoices();
    // Stops one short of the end, so the last choice is the only emoji no space uses and the
    // expected suggestion is unambiguous.
    for (qsizetype i = 0; i < choices.size() - 1; ++i) {
        Space s = f.space(QStringLiteral("S%1").arg(i), {}, i == 0);  // an archived space counts too
        s.icon = choices[i];
        spaces.append(s);
    }
    auto store = f.open(f.library(spaces));
    // Asked ten times so that a pick that varies from call to call cannot pass by luck.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(store->suggestedSpaceIcon(), choices.last());
}

TEST(StoreSpaces, MoveNotesBetweenSpaces)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b"), c = f.note("c"), d = f.note("d");
    Space source = f.space("S", {a, b, c});
    // G holds exactly the notes that will move, and Keep holds the one that stays, so the move
    // empties G but not Keep.
    source.groups = {NoteGroup{f.id(), "G", {a.id, c.id}, false}, NoteGroup{f.id(), "Empty", {}, false},
                     NoteGroup{f.id(), "Keep", {b.id}, false}};
    Space target = f.space("T", {d});
    auto store = f.open(f.library({source, target}));
    store->setSelectedNote(c.id);

    // Two refusals: source and target are the same space, then a note that does not belong to the
    // source space.
    EXPECT_FALSE(store->moveNotes({a.id}, source.id, source.id));
    EXPECT_FALSE(store->moveNotes({d.id}, source.id, target.id));
    // The ids are passed as c, a on purpose. They arrive as a, c, the order of the source space,
    // and go in front of the target's own d.
    EXPECT_TRUE(store->moveNotes({c.id, a.id}, source.id, target.id));
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"b"}));
    EXPECT_EQ(texts(store->library().spaces[1].notes), (QStringList{"a", "c", "d"}));
    ASSERT_EQ(store->library().spaces[0].groups.size(), 1);
    EXPECT_EQ(store->library().spaces[0].groups[0].name, QStringLiteral("Keep"));
    // The open note c has left the space on show. The note is closed, and the selection does not
    // follow it into T.
    EXPECT_FALSE(store->selectedNote().has_value());
    EXPECT_EQ(store->library().selectedSpace, source.id);
}

// --- Groups and note order -----------------------------------------------------------------------

TEST(StoreGroups, CreateGroupTakesSpaceOrderAndCleansUp)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    // The space lists c before a, while both the Old group and the call below name a first, so the
    // result shows which order wins.
    Space s = f.space("S", {c, a, b});
    s.groups = {NoteGroup{f.id(), "Old", {a.id, c.id}, false}, NoteGroup{f.id(), "Empty", {}, false}};
    auto store = f.open(f.library({s}));

    // The unknown id is dropped, the name is trimmed and the members are sorted into space order.
    // A note belongs to one group at most, so taking a and c empties Old, which is removed along
    // with Empty.
    store->createGroup(QStringLiteral(" New "), {a.id, c.id, f.id()}, s.id);
    const auto &groups = store->library().spaces[0].groups;
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].name, QStringLiteral("New"));
    EXPECT_EQ(groups[0].noteIDs, (QList<QUuid>{c.id, a.id}));
    EXPECT_EQ(texts(store->ungroupedNotes()), (QStringList{"b"}));

    // With its only id unknown, the group would have no members, so none is created.
    store->createGroup(QStringLiteral("Nothing"), {f.id()}, s.id);
    EXPECT_EQ(store->library().spaces[0].groups.size(), 1);

    // Moving the last note out leaves the group in place; listing follows the space's order.
    EXPECT_TRUE(store->moveNote(b.id, groups[0].id, s.id, true));
    // b is already in that group, so the repeated move reports false. Ungrouping below follows the
    // same rule: true for a change, false when there is nothing to do.
    EXPECT_FALSE(store->moveNote(b.id, groups[0].id, s.id, true));
    EXPECT_EQ(texts(store->notes(store->library().spaces[0].groups[0])), (QStringList{"c", "a", "b"}));
    EXPECT_TRUE(store->ungroupNote(b.id, s.id, true));
    EXPECT_FALSE(store->ungroupNote(b.id, s.id, true));
    EXPECT_EQ(f.stored().spaces[0].groups[0].noteIDs, (QList<QUuid>{c.id, a.id}));
}

TEST(StoreGroups, RenameToggleReorderAndDelete)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Space s = f.space("S", {a, b});
    const QUuid g1 = f.id(), g2 = f.id();
    s.groups = {NoteGroup{g1, "One", {a.id}, false}, NoteGroup{g2, "Two", {b.id}, false}};
    auto store = f.open(f.library({s}));
    // Counts saves, to tell operations that write from those that are refused.
    QSignalSpy saves(store.get(), &NoteStore::saved);

    // Toggling twice returns to the expanded state, yet each toggle saves, which makes 2.
    store->toggleGroup(g1, s.id);
    store->toggleGroup(g1, s.id);
    EXPECT_FALSE(store->library().spaces[0].groups[0].isCollapsed);
    EXPECT_EQ(saves.count(), 2);
    store->renameGroup(g1, QStringLiteral("  "), s.id);
    EXPECT_EQ(store->library().spaces[0].groups[0].name, QStringLiteral("One"));
    EXPECT_FALSE(store->reorderGroup(g1, g1, s.id));
    // Puts g2 ahead of g1 and saves. The blank rename and the move onto itself above did not, so
    // the count is 3 here and the deletion below brings it to 4.
    EXPECT_TRUE(store->reorderGroup(g2, g1, s.id));
    EXPECT_EQ(store->library().spaces[0].groups[0].id, g2);
    store->deleteGroup(f.id(), s.id);  // unknown group still saves
    EXPECT_EQ(saves.count(), 4);
    // Removes only the group, not its notes: b stays in the space and becomes ungrouped, while a
    // is still held by g1. Compare deleteEntireGroup, which sends the notes to the trash.
    store->deleteGroup(g2, s.id);
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"a", "b"}));
    EXPECT_EQ(texts(store->ungroupedNotes()), (QStringList{"b"}));
}

TEST(StoreGroups, ReorderNoteTable)
{
    struct Case { const char *note; const char *target; bool after; bool changed; const char *order; };
    // Rows move a note before or after a target in ABCD. Taking out A and putting it after C gives
    // BCAD. B before C, B after A and A relative to itself all describe the place the note already
    // has, so they report no change.
    const Case cases[] = {
        {"A", "C", true, true, "BCAD"}, {"D", "B", false, true, "ADBC"}, {"B", "C", false, false, "ABCD"},
        {"B", "A", true, false, "ABCD"}, {"A", "A", true, false, "ABCD"}, {"C", "A", false, true, "CABD"},
        {"A", "D", true, true, "BCDA"},
    };
    for (const Case &c : cases) {
        // A fresh fixture for each row keeps an order or a pending save from one row out of the
        // next.
        StoreFixture f;
        QList<Note> notes;
        for (const char *t : {"A", "B", "C", "D"})
            notes.append(f.note(QString::fromLatin1(t)));
        Space s = f.space("S", notes);
        auto store = f.open(f.library({s}));
        // Turns a letter into a list index, 'D' - 'A' = 3. This holds only while the notes are
        // appended in alphabetical order without gaps.
        const auto idOf = [&](const char *t) { return notes[QByteArray(t).at(0) - 'A'].id; };
        // The last argument, false, asks for a debounced save instead of an immediate one, as when
        // many small moves follow each other.
        EXPECT_EQ(store->reorderNote(idOf(c.note), idOf(c.target), c.after, s.id, false), c.changed) << c.note << c.target;
        EXPECT_EQ(texts(store->library().spaces[0].notes).join(QString()), QString::fromLatin1(c.order)) << c.note << c.target;
        // A save is scheduled only when the order really changed.
        EXPECT_EQ(store->hasPendingSave(), c.changed);
        // A debounced reorder is not on disk until the debounce or the next explicit save.
        EXPECT_EQ(texts(f.stored().spaces[0].notes).join(QString()), QStringLiteral("ABCD"));
    }
}

// --- Trash -----------------------------------------------------------------------------------------

TEST(StoreTrash, DeleteAndRestoreANote)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    Space s = f.space("S", {a, b, c});
    s.groups = {NoteGroup{f.id(), "G", {b.id}, false}};
    auto store = f.open(f.library({s}));
    store->setSelectedNote(b.id);
    // Records where the note stood (index 1 of a, b, c) and the time, closes the note, and drops
    // group G because b was its only member.
    store->deleteNote(b.id);
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"a", "c"}));
    EXPECT_TRUE(store->library().spaces[0].groups.isEmpty());
    ASSERT_EQ(store->library().trashedNotes.size(), 1);
    EXPECT_EQ(store->library().trashedNotes[0].sourceNoteIndex, 1);
    EXPECT_EQ(store->library().trashedNotes[0].deletedAt, f.now);
    EXPECT_FALSE(store->selectedNote().has_value());
    EXPECT_EQ(store->libraryActionFeedback()->message, QStringLiteral("Note moved to Trash"));
    EXPECT_EQ(f.stored().trashedNotes.size(), 1);

    // The recorded index 1 puts b back between a and c rather than at the end.
    store->restoreNote(b.id);
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(store->library().trashedNotes.isEmpty());
}

TEST(StoreTrash, DeleteEntireGroupKeepsSpaceOrderInTheTrash)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    Space s = f.space("S", {a, b, c});
    const QUuid g = f.id();
    // The group names c first, but the trash lists a first, following the space.
    s.groups = {NoteGroup{g, "G", {c.id, a.id}, false}};
    auto store = f.open(f.library({s}));
    store->deleteEntireGroup(g, s.id);
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"b"}));
    ASSERT_EQ(store->library().trashedNotes.size(), 2);
    EXPECT_EQ(store->library().trashedNotes[0].note.text, QStringLiteral("a"));
    // Index 2 is where c stood before the deletion began. Had the indexes been taken while
    // removing, c would have moved up to 1 once a was gone.
    EXPECT_EQ(store->library().trashedNotes[1].sourceNoteIndex, 2);
    EXPECT_EQ(store->libraryActionFeedback()->message, QStringLiteral("2 notes moved to Trash"));
}

TEST(StoreTrash, DeletingSpacesAndRestoringThem)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    Space s = f.space("S", {a, b, c}, true);
    Space t = f.space("T");
    Library lib = f.library({t, s});
    lib.selectedSpace = s.id;
    auto store = f.open(lib);

    store->deleteNote(b.id);  // trashed on its own first
    // Moves the clock so that b, trashed alone, and the notes that go with the space carry
    // different deletion times.
    f.now = Timestamp{800000100};
    store->deleteSpace(s.id);
    EXPECT_EQ(store->library().selectedSpace, t.id);
    ASSERT_EQ(store->library().trashedSpaces.size(), 1);
    EXPECT_EQ(store->library().trashedSpaces[0].isArchived, true);
    // The trash now runs c, a, b. With b gone, a had index 0 and c index 1, the same index b
    // recorded earlier.
    EXPECT_EQ(store->library().trashedNotes[0].note.text, QStringLiteral("c"));

    // Takes back all notes that came from the space, b included. Sorting c(1), a(0), b(1) by index
    // gives a, c, b, since a stable sort leaves c ahead of b.
    store->restoreSpace(s.id);
    // Sorted by former index, stably over the trash order: the note trashed on its own comes last.
    EXPECT_EQ(texts(store->library().spaces[1].notes), (QStringList{"a", "c", "b"}));
    EXPECT_TRUE(store->library().spaces[1].isArchived);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archivedSpace);
    EXPECT_TRUE(store->library().trashedNotes.isEmpty());

    // Deleting the last space leaves a fresh default space.
    store->deleteSpace(t.id);
    store->deleteSpace(s.id);
    ASSERT_EQ(store->library().spaces.size(), 1);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("Your space"));

    // A single note whose space is gone re-creates the space from the trashed one.
    store->restoreNote(b.id);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("S"));
    // The space returns under its old id and becomes the current one. Its trash entry is used up,
    // otherwise the same space could be restored twice.
    EXPECT_EQ(store->currentSpace().id, s.id);
    EXPECT_FALSE(std::any_of(store->library().trashedSpaces.cbegin(), store->library().trashedSpaces.cend(),
                             [&](const TrashedSpace &ts) { return ts.id == s.id; }));
}

TEST(StoreTrash, OutsideIndexesAreClampedWhenRestoring)
{
    StoreFixture f;
    Note a = f.note("a"), x = f.note("x"), y = f.note("y");
    Space s = f.space("S", {a});
    Library lib = f.library({s});
    // Indexes come from stored data and need not fit the list. -7 is clamped to 0 and 1000000 to
    // the end, so x lands before a and y after it. Deletion at f.now gives both notes an age of
    // zero when the store opens.
    lib.trashedNotes = {TrashedNote{x, s.id, "S", -7, f.now}, TrashedNote{y, s.id, "S", 1000000, f.now}};
    const QUuid gone = f.id();
    lib.trashedSpaces = {TrashedSpace{gone, "Gone", std::nullopt, -3, f.now, std::nullopt}};
    auto store = f.open(lib);
    store->restoreNote(x.id);
    store->restoreNote(y.id);
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"x", "a", "y"}));
    store->restoreSpace(gone);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("Gone"));
}

TEST(StoreTrash, PurgeCutoffIsExclusiveAtTheExactInstant)
{
    StoreFixture f;
    // Set before the store opens, because opening already purges expired trash by this setting.
    f.defaults->setString(SettingKeys::trashRetention, QStringLiteral("thirtyDays"));
    Note a = f.note("a"), b = f.note("b");
    Space s = f.space("S");
    Library lib = f.library({s});
    // Thirty calendar days in local time, which is not always 30 × 86400 seconds: a change to or
    // from daylight saving time in between shifts the result by the size of the change.
    const Timestamp cutoff = Timestamp::fromDateTime(f.now.toDateTime().toLocalTime().addDays(-30));
    // a was deleted exactly at the cutoff and is kept. b is one millisecond older and is purged.
    lib.trashedNotes = {TrashedNote{a, s.id, "S", 0, cutoff}, TrashedNote{b, s.id, "S", 0, cutoff.addingSeconds(-0.001)}};
    auto store = f.open(lib);
    ASSERT_EQ(store->library().trashedNotes.size(), 1);
    EXPECT_EQ(store->library().trashedNotes[0].note.text, QStringLiteral("a"));
    // With retention set to never, even a purge a year later keeps the note. Only emptyTrash
    // removes it, and that reaches the disk.
    store->setTrashRetention(TrashRetention::never);
    f.now = f.now.addingSeconds(86400 * 365);
    store->purgeExpiredTrash();
    EXPECT_EQ(store->library().trashedNotes.size(), 1);
    store->emptyTrash();
    EXPECT_TRUE(f.stored().trashedNotes.isEmpty());
}

// --- Undo history ----------------------------------------------------------------------------------

TEST(StoreHistory, UndoRedoAndTheThirtyEntryLimit)
{
    StoreFixture f;
    QList<Note> notes;
    for (int i = 0; i < 31; ++i)
        notes.append(f.note(QStringLiteral("n%1").arg(i)));
    Space s = f.space("S", notes);
    auto store = f.open(f.library({s}));
    store->setSelectedNote(notes[0].id);
    for (const Note &n : notes)
        store->deleteNote(n.id);
    EXPECT_TRUE(store->library().spaces[0].notes.isEmpty());
    // Ten calls more than the history can hold, so the surplus ones must do nothing. 31 deletions
    // were recorded and the oldest, that of n0, was pushed out.
    for (int i = 0; i < 40; ++i)
        store->undoLibraryAction();
    // The first deletion can no longer be undone: every note but n0 is back.
    const QStringList restored = texts(store->library().spaces[0].notes);
    EXPECT_EQ(restored.size(), 30);
    EXPECT_FALSE(restored.contains(QStringLiteral("n0")));
    EXPECT_EQ(restored.first(), QStringLiteral("n1"));
    EXPECT_FALSE(store->canUndoLibraryAction());
    EXPECT_TRUE(store->canRedoLibraryAction());
    EXPECT_EQ(f.stored().spaces[0].notes.size(), 30);

    // Repeats the deletion undone last, that of n1, and leaves 29 notes.
    store->redoLibraryAction();
    EXPECT_EQ(store->library().spaces[0].notes.size(), 29);
    // Brings n1 back and leaves redo entries waiting, so the check below shows that the archive
    // action cleared them.
    store->undoLibraryAction();
    store->archiveSpace(s.id);  // a new action empties the redo history
    EXPECT_FALSE(store->canRedoLibraryAction());
}

TEST(StoreHistory, UndoingADeletionOfTheOpenNoteSelectsItAgain)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Space s = f.space("S", {a, b});
    Space t = f.space("T");
    auto store = f.open(f.library({s, t}));
    store->setSelectedNote(a.id);
    store->deleteNote(a.id);
    const QUuid toast = store->libraryActionFeedback()->id;
    store->deleteSpace(t.id);  // a later action hides the toast and becomes what Undo undoes
    EXPECT_FALSE(store->libraryActionFeedback().has_value());
    // The toast with this id is already gone. A late dismissal has to be harmless and must not
    // touch the history.
    store->dismissLibraryFeedback(toast);
    // Entries come back newest first: this one returns space T, and the next returns the note and
    // reopens it.
    store->undoLibraryAction();
    EXPECT_EQ(store->library().spaces.size(), 2);
    store->undoLibraryAction();
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"a", "b"}));
    EXPECT_EQ(store->selectedNote(), a.id);
    EXPECT_FALSE(store->canUndoLibraryFeedback());
}

TEST(StoreHistory, TheToastIsUndoableOnlyWhileItsEntryIsNewest)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    auto store = f.open(f.library({f.space("S", {a, b})}));
    store->deleteNote(a.id);
    ASSERT_TRUE(store->canUndoLibraryFeedback());
    const QUuid first = store->libraryActionFeedback()->id;
    store->setSelectedNote(b.id);  // opening another note hides the toast
    EXPECT_FALSE(store->libraryActionFeedback().has_value());
    store->deleteNote(b.id);
    store->dismissLibraryFeedback(first);  // an older toast's timer leaves the newer one
    EXPECT_TRUE(store->libraryActionFeedback().has_value());
    // Undoes the deletion of b, the one the visible toast belongs to. The deletion of a is still
    // in the history, but the toast must not offer to undo that instead.
    store->undoLibraryAction();
    EXPECT_FALSE(store->canUndoLibraryFeedback());
}

TEST(StoreHistory, ChangesOutsideTheHistoryForgetIt)
{
    // Undo replaces the whole library; after any other change an old snapshot would wipe that change.
    struct Case { const char *what; std::function<void(NoteStore &, const Space &, StoreFixture &)> change; };
    // Each change receives the space as it was before the deletion, so notes[0] is the trashed
    // note while notes[1] and notes[2] are still in the space. The reorder row passes true to save
    // at once, since the disk is compared right afterwards.
    const Case cases[] = {
        {"rename space", [](NoteStore &s, const Space &, StoreFixture &) { s.renameSpace(QStringLiteral("New name")); }},
        {"create group", [](NoteStore &s, const Space &sp, StoreFixture &) { s.createGroup(QStringLiteral("G"), {sp.notes[1].id}, sp.id); }},
        {"reorder", [](NoteStore &s, const Space &sp, StoreFixture &) { s.reorderNote(sp.notes[1].id, sp.notes[2].id, true, sp.id, true); }},
        {"empty trash", [](NoteStore &s, const Space &, StoreFixture &) { s.emptyTrash(); }},
        {"delete for good", [](NoteStore &s, const Space &sp, StoreFixture &) { s.permanentlyDeleteTrashedNote(sp.notes[0].id); }},
        {"purge",
         [](NoteStore &s, const Space &, StoreFixture &f) {
             // Eight days is more than the week set next, so changing the retention purges the
             // trashed note by itself, without a call to purgeExpiredTrash.
             f.now = Timestamp{f.now.seconds + 8 * 86400};
             s.setTrashRetention(TrashRetention::oneWeek);
         }},
    };
    forEachRow(cases, [&](const Case &c) {
        StoreFixture f;
        Space s = f.space("S", {f.note("a"), f.note("b"), f.note("c")});
        auto store = f.open(f.library({s}));
        // Gives every row an undo entry to lose, and gives the trash rows a note to remove.
        store->deleteNote(s.notes[0].id);
        ASSERT_TRUE(store->canUndoLibraryAction());
        c.change(*store, s, f);
        EXPECT_FALSE(store->canUndoLibraryAction()) << c.what;
        EXPECT_FALSE(store->canRedoLibraryAction()) << c.what;
        // The change itself is what the disk holds.
        EXPECT_EQ(QString::fromUtf8(Json::write(f.stored().toJson())), QString::fromUtf8(Json::write(store->library().toJson())))
            << c.what;
    });
}

TEST(StoreTour, StartsOnTheActiveSpacesWithANewNote)
{
    StoreFixture f;
    Library lib = f.library({f.space("A", {f.note("a")}), f.space("X", {}, true)});
    auto store = f.open(lib);
    // Begins in the archive list, so the tour itself has to switch back to the active spaces.
    store->showArchivedSpaces();
    store->startTour();
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
    ASSERT_TRUE(store->draftNote().has_value());
    EXPECT_EQ(store->selectedNote(), store->draftNote()->id);
    EXPECT_EQ(store->tourStep(), FirstRunTourStep::newNote);
    EXPECT_FALSE(store->hasFinishedTour());

    // With a note already open, the tour keeps it.
    const QUuid open = lib.spaces[0].notes[0].id;
    // Leaves the draft the first tour opened, so the second start begins from an existing note.
    store->back();
    ASSERT_TRUE(store->prepareNoteForEditing(open));
    store->setSelectedNote(open);
    store->startTour();
    EXPECT_EQ(store->selectedNote(), open);
    EXPECT_FALSE(store->draftNote().has_value());
}
