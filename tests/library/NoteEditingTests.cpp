/*
 * Runs NoteStore's editing calls against real library files in a fixture folder and checks what
 * they do to drafts, note order, groups, saving and lazily loaded content. A typical test builds a
 * library, opens a store on it, selects a note, passes updateNote a new text with its map of
 * original images, and then compares the library in memory with the one read back from disk. The
 * fixture's clock, f.now, is moved before an edit whose timestamp matters. Where content is loaded
 * lazily, prepareNoteForEditing has to succeed before a note's rich text and images can be relied
 * on. Several tests close one store and open another on the same folder to check what was really
 * written.
 */
#include "ImageTestSupport.h"
#include "StoreTestSupport.h"

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;
using namespace ImageTest;

namespace {

RichText::AttributedString text(const QString &s)
{
    return RichText::AttributedString(s);
}

// Keeps the order of the list, so comparing the result checks the position of the notes as well as
// which ones are there.
QList<QUuid> idsOf(const QList<Note> &notes)
{
    QList<QUuid> ids;
    for (const Note &n : notes)
        ids << n.id;
    return ids;
}

// Looks only in the spaces, so an open draft or a trashed note gives null. The pointer leads into
// the library passed in: it is good only while that library lives and its note lists stay
// unchanged.
const Note *findNote(const Library &library, const QUuid &id)
{
    for (const Space &space : library.spaces)
        for (const Note &n : space.notes)
            if (n.id == id)
                return &n;
    return nullptr;
}

// One space "Work" with the notes, and one group holding the given ones.
std::unique_ptr<NoteStore> openGrouped(StoreFixture &f, const QList<Note> &notes, const QList<QUuid> &grouped)
{
    Space space = f.space(QStringLiteral("Work"), notes);
    NoteGroup group;
    group.id = f.id();
    group.name = QStringLiteral("Group");
    // The group refers to its notes by id, while the notes themselves stay in the space's own
    // list. That is why a note can leave the space and still be named by the group.
    group.noteIDs = grouped;
    space.groups = {group};
    return f.open(f.library({space}));
}

// A store whose library has one space with notes titled by the given texts.
struct EditingFixture : StoreFixture {
    // As a member of the derived struct, the store is destroyed before the members of
    // StoreFixture.
    std::unique_ptr<NoteStore> store;
    // Ids in the order of the given texts. They are not updated when an edit moves a note, so
    // f.ids[1] stays the second text's note wherever it now stands.
    QList<QUuid> ids;

    explicit EditingFixture(const QStringList &texts)
    {
        QList<Note> notes;
        for (const QString &t : texts)
            notes << note(t);
        for (const Note &n : notes)
            ids << n.id;
        store = open(library({space(QStringLiteral("Work"), notes)}));
    }

    // Fetches the space afresh on each call, so a check made after an edit sees the library as it
    // then is.
    const Space &space0() const { return store->library().spaces.first(); }

    void openNote(const QUuid &id)
    {
        // On failure ASSERT_TRUE returns from this helper, not from the test: the note is then
        // left unselected and the test body goes on.
        ASSERT_TRUE(store->prepareNoteForEditing(id));
        store->setSelectedNote(id);
    }
};

}  // namespace

// A new note lives outside the library as a draft until it has real content. A checkbox, a slash,
// list numbers and blanks do not count as content, so this text must neither join the space nor
// schedule a save.
TEST(NoteEditing, MarkerOnlyDraftIsNeverSaved)
{
    EditingFixture f({QStringLiteral("one")});
    f.store->createNote();
    ASSERT_TRUE(f.store->draftNote());
    const QUuid draft = f.store->draftNote()->id;
    EXPECT_EQ(draft, f.store->selectedNote());
    EXPECT_EQ(draft, f.store->note()->id);
    // Preparing succeeds for the open draft although no space holds it.
    EXPECT_TRUE(f.store->prepareNoteForEditing(draft));

    f.store->updateNote(draft, text(QStringLiteral("\u2610 \n/\n2.\n1.3.\n   ")), {});
    EXPECT_EQ(1, f.space0().notes.size());
    // The draft still takes over the typed text exactly, markers and blanks included, even though
    // nothing is to be saved.
    EXPECT_EQ(QStringLiteral("\u2610 \n/\n2.\n1.3.\n   "), f.store->draftNote()->text);
    EXPECT_FALSE(f.store->hasPendingSave());
    EXPECT_TRUE(f.store->dirtyNoteIDs().isEmpty());

    f.store->back();
    EXPECT_FALSE(f.store->draftNote());
    EXPECT_FALSE(f.store->selectedNote());
    // Closing discards the draft: it is neither written to the file nor put in the trash.
    EXPECT_EQ(QList<QUuid>{f.ids[0]}, idsOf(f.stored().spaces.first().notes));
    EXPECT_TRUE(f.store->library().trashedNotes.isEmpty());
}

TEST(NoteEditing, ImageOnlyDraftJoinsItsSpaceAtTheTop)
{
    EditingFixture f({QStringLiteral("one"), QStringLiteral("two")});
    f.store->createNote();
    const QUuid draft = f.store->draftNote()->id;
    // The clock moves on after the draft was made, so the check on updatedAt shows that the edit's
    // time is recorded and not the time of creation.
    f.now = Timestamp{800000500};

    const QByteArray display = encoded(photo(40, 30), "png");
    const QMap<QString, QByteArray> originals{{QStringLiteral("IMG1"), QByteArray("original bytes")}};
    // The text beside the picture is just a checkbox marker, which alone would leave the note a
    // draft. It is the attachment that makes this content worth keeping. The part of its file name
    // after the prefix, IMG1, is also the key of the map of originals.
    const RichText::AttributedString content =
        withImages(QStringLiteral("\u2610 "), {attachment(QStringLiteral("quillnest-image-IMG1.png"), display)});
    f.store->updateNote(draft, content, originals);

    EXPECT_FALSE(f.store->draftNote());
    EXPECT_EQ(draft, f.store->selectedNote());  // the same note stays open, now from the library
    ASSERT_EQ(3, f.space0().notes.size());
    const Note &added = f.space0().notes[0];
    EXPECT_EQ(draft, added.id);
    EXPECT_EQ(content.string(), added.text);
    EXPECT_EQ(RichText::writeRtfd(content), added.richText);
    EXPECT_EQ(originals, added.imageOriginals);
    EXPECT_EQ(Timestamp{800000500}, added.updatedAt);
    EXPECT_TRUE(f.store->dirtyNoteIDs().contains(draft));
    EXPECT_TRUE(f.store->hasPendingSave());
    EXPECT_TRUE(f.store->cardPresentation(added).indicators.hasImage);

    // There is no saveNow here: the pending edit has to reach the file through back().
    f.store->back();
    const Note *stored = findNote(f.stored(), draft);
    ASSERT_TRUE(stored);
    EXPECT_EQ(originals, stored->imageOriginals);
}

// updateNote compares the incoming text and originals with what the note holds. A real change
// moves the note to the top and stamps it; sending the same content again must leave order, time,
// signals and save state alone.
TEST(NoteEditing, EditsMoveToTheTopAndAnIdenticalResendIsANoOp)
{
    EditingFixture f({QStringLiteral("first"), QStringLiteral("second")});
    f.openNote(f.ids[1]);
    f.now = Timestamp{800000100};
    const RichText::AttributedString edited = text(QStringLiteral("second, edited"));
    const QMap<QString, QByteArray> originals{{QStringLiteral("K"), QByteArray("k")}};
    f.store->updateNote(f.ids[1], edited, originals);
    EXPECT_EQ((QList<QUuid>{f.ids[1], f.ids[0]}), idsOf(f.space0().notes));
    EXPECT_EQ(Timestamp{800000100}, f.space0().notes[0].updatedAt);
    // Saving first clears the pending and dirty state, and the spy is attached only afterwards, so
    // whatever is seen below comes from the resend.
    f.store->saveNow();
    ASSERT_FALSE(f.store->saveError());
    QSignalSpy changes(f.store.get(), &NoteStore::libraryChanged);

    // A later clock makes a wrongly accepted resend visible: updatedAt would become 800000200
    // instead of staying 800000100.
    f.now = Timestamp{800000200};
    f.store->updateNote(f.ids[1], edited, originals);
    EXPECT_EQ(0, changes.count());
    EXPECT_FALSE(f.store->hasPendingSave());
    EXPECT_TRUE(f.store->dirtyNoteIDs().isEmpty());
    EXPECT_EQ(Timestamp{800000100}, f.space0().notes[0].updatedAt);

    // Different originals are a change; the note at the top stays there.
    f.store->updateNote(f.ids[1], edited, {});
    EXPECT_EQ((QList<QUuid>{f.ids[1], f.ids[0]}), idsOf(f.space0().notes));
    EXPECT_EQ(Timestamp{800000200}, f.space0().notes[0].updatedAt);
    EXPECT_TRUE(f.store->hasPendingSave());

    // An id that is neither in a space nor the draft changes nothing and reports nothing.
    f.store->saveNow();
    f.store->updateNote(QUuid::createUuid(), edited, {});
    EXPECT_FALSE(f.store->hasPendingSave());
    EXPECT_FALSE(f.store->saveError());
}

// Emptying a saved note takes it out of the space and turns it into the draft, with its old index
// remembered. Here c leaves index 2, the space holds a, b, d, and new text puts c back at index 2.
// An ordinary edit would have moved it to the top.
TEST(NoteEditing, EmptiedNoteLeavesAtOnceAndComesBackAtItsIndex)
{
    EditingFixture f({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    const QUuid third = f.ids[2];
    f.openNote(third);

    f.store->updateNote(third, text(QStringLiteral("\u2022 ")), {});
    EXPECT_EQ((QList<QUuid>{f.ids[0], f.ids[1], f.ids[3]}), idsOf(f.space0().notes));
    ASSERT_TRUE(f.store->draftNote());
    EXPECT_EQ(third, f.store->note()->id);
    // The editor's list differs from the space's: it shows the draft at the place it came from, so
    // stepping between notes keeps its order while the note is empty.
    EXPECT_EQ((QList<QUuid>{f.ids[0], f.ids[1], third, f.ids[3]}), f.store->editorNoteIDs());
    EXPECT_FALSE(f.store->dirtyNoteIDs().contains(third));
    f.store->saveNow();
    // The removal itself is saved, so the file holds three notes while the emptied one is still
    // open.
    EXPECT_EQ(3, f.stored().spaces.first().notes.size());

    f.store->updateNote(third, text(QStringLiteral("c again")), {});
    EXPECT_FALSE(f.store->draftNote());
    EXPECT_EQ((QList<QUuid>{f.ids[0], f.ids[1], third, f.ids[3]}), idsOf(f.space0().notes));
    f.store->saveNow();
    EXPECT_EQ(QStringLiteral("c again"), findNote(f.stored(), third)->text);
}

// The remembered index can lie past the end by the time the note returns. It is 2 here, but after
// b is deleted the space holds one note, so c has to be appended at index 1.
TEST(NoteEditing, EmptiedNoteReturnsAtTheEndOfAShorterSpace)
{
    EditingFixture f({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    f.openNote(f.ids[2]);
    f.store->updateNote(f.ids[2], text(QString()), {});
    f.store->deleteNote(f.ids[1]);
    ASSERT_TRUE(f.store->draftNote());  // deleting another note keeps the draft
    f.store->updateNote(f.ids[2], text(QStringLiteral("c")), {});
    EXPECT_EQ((QList<QUuid>{f.ids[0], f.ids[2]}), idsOf(f.space0().notes));
}

TEST(NoteEditing, EmptiedNoteClosedWhileEmptyIsGoneAndLeavesItsGroups)
{
    StoreFixture f;
    Note a = f.note(QStringLiteral("a"));
    Note b = f.note(QStringLiteral("b"));
    Note c = f.note(QStringLiteral("c"));
    auto store = openGrouped(f, {a, b, c}, {b.id, c.id});
    ASSERT_TRUE(store->prepareNoteForEditing(b.id));
    store->setSelectedNote(b.id);

    store->updateNote(b.id, text(QStringLiteral("  ")), {});
    // While the emptied note is open its group keeps it, so typing again restores the grouping.
    EXPECT_EQ((QList<QUuid>{b.id, c.id}), store->library().spaces[0].groups[0].noteIDs);

    // Closing is what makes the removal final: the group now loses b as well. The note does not
    // pass through the trash.
    store->back();
    EXPECT_FALSE(findNote(store->library(), b.id));
    EXPECT_EQ(QList<QUuid>{c.id}, store->library().spaces[0].groups[0].noteIDs);
    EXPECT_TRUE(store->library().trashedNotes.isEmpty());
    const Library stored = f.stored();
    EXPECT_EQ((QList<QUuid>{a.id, c.id}), idsOf(stored.spaces[0].notes));
    EXPECT_EQ(QList<QUuid>{c.id}, stored.spaces[0].groups[0].noteIDs);
}

// There is one draft at a time. Emptying b while a is still the draft drops a for good, so a
// leaves the group, whereas b, being the open draft now, keeps its place in it.
TEST(NoteEditing, EmptyingAnotherNoteDropsTheOldDraftForGood)
{
    StoreFixture f;
    Note a = f.note(QStringLiteral("a"));
    Note b = f.note(QStringLiteral("b"));
    auto store = openGrouped(f, {a, b}, {a.id, b.id});

    store->setSelectedNote(a.id);
    store->updateNote(a.id, text(QString()), {});
    // The window opens b without closing a; emptying b replaces the draft.
    store->setSelectedNote(b.id);
    store->updateNote(b.id, text(QString()), {});
    EXPECT_EQ(b.id, store->draftNote()->id);
    EXPECT_EQ(QList<QUuid>{b.id}, store->library().spaces[0].groups[0].noteIDs);
}

// Only the direction of the step counts, not its size. From index 0, -3 gives index 2, just as -1
// would, where a true step of three would come back to index 0. Both ends wrap.
TEST(NoteEditing, SteppingWrapsAroundTheCurrentSpace)
{
    EditingFixture f({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_FALSE(f.store->noteID(1));  // nothing open

    f.store->setSelectedNote(f.ids[2]);
    EXPECT_EQ(f.ids[0], f.store->noteID(1));
    // Zero counts as a step forward: from index 2 it gives index 0, not the open note.
    EXPECT_EQ(f.ids[0], f.store->noteID(0));
    EXPECT_EQ(f.ids[1], f.store->noteID(-1));
    f.store->setSelectedNote(f.ids[0]);
    EXPECT_EQ(f.ids[2], f.store->noteID(-3));
    EXPECT_EQ(f.ids[1], f.store->noteID(7));

    // A selected id that is in neither the space nor the draft has no neighbours, so there is no
    // result.
    f.store->setSelectedNote(QUuid::createUuid());
    EXPECT_FALSE(f.store->noteID(1));

    f.store->createNote();
    const QUuid draft = f.store->draftNote()->id;
    // A newly created draft stands first in the editor's list, ahead of the saved notes, so
    // stepping back from it wraps to the last one.
    EXPECT_EQ((QList<QUuid>{draft, f.ids[0], f.ids[1], f.ids[2]}), f.store->editorNoteIDs());
    EXPECT_EQ(f.ids[2], f.store->noteID(-1));

    EditingFixture single({QStringLiteral("only")});
    single.store->setSelectedNote(single.ids[0]);
    // With a single note both directions lead back to that note instead of giving no result.
    EXPECT_EQ(single.ids[0], single.store->noteID(1));
    EXPECT_EQ(single.ids[0], single.store->noteID(-1));
}

TEST(NoteEditing, CreateNoteRespectsTheOverviewAndReplacesADraft)
{
    EditingFixture f({QStringLiteral("a")});
    f.store->createNote();
    const QUuid first = f.store->draftNote()->id;
    f.store->createNote();
    EXPECT_NE(first, f.store->draftNote()->id);
    // Once replaced, the first draft is unknown to the store and is refused just like a random id.
    EXPECT_FALSE(f.store->prepareNoteForEditing(first));
    EXPECT_FALSE(f.store->prepareNoteForEditing(QUuid::createUuid()));
    EXPECT_EQ(0, f.store->contentBytes(*f.store->draftNote()));

    // While the archived spaces are shown, createNote starts no draft, and the one made before is
    // gone too.
    f.store->showArchivedSpaces();
    f.store->createNote();
    EXPECT_FALSE(f.store->draftNote());
    EXPECT_FALSE(f.store->selectedNote());
}

TEST(NoteEditing, CardPresentationIsCachedUntilTheNoteIsEdited)
{
    EditingFixture f({QStringLiteral("a")});
    RichText::AttributedString linked(QStringLiteral("see here"));
    // The range is start and length: four characters from index 4, the word "here".
    linked.setLink({4, 4}, QStringLiteral("https://example.org"));
    f.store->updateNote(f.ids[0], linked, {});
    const Note current = f.space0().notes[0];
    EXPECT_TRUE(f.store->cardPresentation(current).indicators.hasLink);

    // The copy has lost the rich text that carries the link. That the link is still reported shows
    // the answer comes from the cache and not from the note passed in.
    Note changedCopy = current;
    changedCopy.richText.reset();
    EXPECT_TRUE(f.store->cardPresentation(changedCopy).indicators.hasLink);

    // The edit must discard the cached presentation, or the old link would still be shown and the
    // new task missed.
    f.store->updateNote(f.ids[0], text(QStringLiteral("\u2610 task")), {});
    const NoteCardPresentation after = f.store->cardPresentation(f.space0().notes[0]);
    EXPECT_FALSE(after.indicators.hasLink);
    EXPECT_TRUE(after.indicators.hasTask);
}

TEST(NoteEditing, ContentBytesCountTextRichTextAndImages)
{
    EditingFixture f({QStringLiteral("a")});
    Note note = Note::make();
    note.text = QStringLiteral("h\u00e9llo");  // 6 UTF-8 bytes
    note.richText = QByteArray(10, 'r');
    note.imageOriginals = {{QStringLiteral("A"), QByteArray(100, 'a')}, {QStringLiteral("B"), QByteArray(20, 'b')}};
    // 6 bytes of text, 10 of rich text and 100 + 20 of images make 136.
    EXPECT_EQ(136, f.store->contentBytes(note));
    note.richText.reset();
    // With the rich text absent, its recorded size is counted in its place: 6 + 1000 + 120 = 1126.
    note.deferredRichTextByteCount = 1000;
    EXPECT_EQ(1126, f.store->contentBytes(note));
    // Once image ids are marked as deferred, the 120 bytes held in imageOriginals no longer count.
    // The size is asked of the database, which gives 0 here: 6 + 1000 + 0 = 1006.
    note.deferredImageIDs = {QStringLiteral("A")};
    EXPECT_EQ(1006, f.store->contentBytes(note));  // never saved: the database knows no image of it
}

// Opening a note loads its content and returns the others to their deferred form. Unsaved changes
// must be written before that, because the copy in memory is then the only one. The test makes
// that save fail and checks that the edit survives.
TEST(NoteEditing, LazyReleaseNeverDropsAnEditedUnsavedNote)
{
    StoreFixture f;
    const QByteArray imageA = encoded(photo(64, 64), "png");
    const QByteArray imageB = encoded(photo(48, 48), "png");
    // Builds a note whose picture appears both in the rich text and in the originals. The same
    // image id goes into the attachment's file name and the map key, which ties the two together.
    auto imageNote = [&](const QString &title, const QString &imageID, const QByteArray &bytes) {
        const RichText::AttributedString body =
            withImages(title + QLatin1Char('\n'), {attachment(QStringLiteral("quillnest-image-") + imageID + QStringLiteral(".png"), bytes)});
        Note n = f.note(body.string());
        n.richText = RichText::writeRtfd(body);
        n.imageOriginals = {{imageID, bytes}};
        return n;
    };
    const Note a = imageNote(QStringLiteral("A"), QStringLiteral("IA"), imageA);
    const Note b = imageNote(QStringLiteral("B"), QStringLiteral("IB"), imageB);
    // This store is opened only to leave the library on disk. It is destroyed at once, so that the
    // next one loads the notes from the folder.
    f.open(f.library({f.space(QStringLiteral("Work"), {a, b})})).reset();

    // Thresholds of zero make every normalised library lazy.
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0, 0, f.environment());
    ASSERT_FALSE(store->saveError());
    ASSERT_TRUE(store->database()->lazyImagesEnabled());
    ASSERT_TRUE(store->database()->lazyRichTextEnabled());
    EXPECT_TRUE(store->library().spaces[0].notes[0].hasDeferredContent());
    // The size of b is known although its content has not been loaded: it already exceeds the
    // image's bytes.
    EXPECT_GT(store->contentBytes(store->library().spaces[0].notes[1]), imageB.size());

    ASSERT_TRUE(store->prepareNoteForEditing(a.id));
    store->setSelectedNote(a.id);
    // A copy, because the note in the library changes with the later calls.
    const Note openedA = *findNote(store->library(), a.id);
    EXPECT_EQ(a.richText, openedA.richText);
    EXPECT_EQ(a.imageOriginals, openedA.imageOriginals);
    EXPECT_TRUE(findNote(store->library(), b.id)->hasDeferredContent());

    // An edit with a new image, while the asset folder cannot be written: the save fails.
    const QByteArray newImage = encoded(photo(32, 32), "png");
    const RichText::AttributedString edited =
        withImages(QStringLiteral("A edited\n"), {attachment(QStringLiteral("quillnest-image-IN.png"), newImage)});
    const QMap<QString, QByteArray> editedOriginals{{QStringLiteral("IN"), newImage}};
    store->updateNote(a.id, edited, editedOriginals);
    const QString assets = QDir(f.folder()).filePath(QStringLiteral("Assets"));
    // With the folder moved away and a plain file put in its place, the store can neither use nor
    // create the asset folder.
    ASSERT_TRUE(QDir().rename(assets, assets + QStringLiteral(".away")));
    {
        // The inner scope closes the file before the store runs into it and before it is removed
        // further down.
        QFile blocker(assets);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Opening b first tries to save the edited a. Since that fails, b is refused and a must keep
    // its new content in memory.
    EXPECT_FALSE(store->prepareNoteForEditing(b.id));
    ASSERT_TRUE(store->saveError());
    const Note *stillA = findNote(store->library(), a.id);
    ASSERT_TRUE(stillA);
    EXPECT_EQ(RichText::writeRtfd(edited), stillA->richText);
    EXPECT_EQ(editedOriginals, stillA->imageOriginals);

    // Once saving works again, opening b saves a first and only then lets it go.
    ASSERT_TRUE(QFile::remove(assets));
    ASSERT_TRUE(QDir().rename(assets + QStringLiteral(".away"), assets));
    ASSERT_TRUE(store->prepareNoteForEditing(b.id));
    EXPECT_FALSE(store->saveError());
    EXPECT_TRUE(findNote(store->library(), a.id)->hasDeferredContent());
    EXPECT_EQ(b.imageOriginals, findNote(store->library(), b.id)->imageOriginals);
    // Loading a again from the file shows that the edited content was written before it was let
    // go, not the content it had at first.
    ASSERT_TRUE(store->prepareNoteForEditing(a.id));
    EXPECT_EQ(RichText::writeRtfd(edited), findNote(store->library(), a.id)->richText);
    EXPECT_EQ(editedOriginals, findNote(store->library(), a.id)->imageOriginals);
    EXPECT_TRUE(findNote(store->library(), b.id)->hasDeferredContent());
}

// An edit that reaches a note after its content was let go (the editor hands over what was typed
// once another note was opened, which returns every other saved note to the deferred form) is the
// note's whole new content: it is saved whole, never its new text beside the rich text and images the
// file held before, and a long note's stored form, written on a worker, joins it too.
TEST(NoteEditing, AnEditOfANoteWhoseContentWasLetGoIsSavedWhole)
{
    // Both ways of writing the rich text are run: at once, and on a worker for a text above the
    // character threshold.
    forEachRow({false, true}, [&](const bool longNote) {
        SCOPED_TRACE(longNote ? "written on a worker" : "written at once");
        StoreFixture f;
        const QByteArray imageA = encoded(photo(64, 64), "png");
        const RichText::AttributedString bodyA =
            withImages(QStringLiteral("A\n"), {attachment(QStringLiteral("quillnest-image-IA.png"), imageA)});
        Note a = f.note(bodyA.string());
        a.richText = RichText::writeRtfd(bodyA);
        a.imageOriginals = {{QStringLiteral("IA"), imageA}};
        const Note b = f.note(QStringLiteral("B"));
        f.open(f.library({f.space(QStringLiteral("Work"), {a, b})})).reset();

        NoteStoreEnvironment env = f.environment();
        // The edited text is far longer than 4 characters, so this row takes the worker's path.
        if (longNote)
            env.backgroundWritingCharacters = 4;
        auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0, 0, env);
        ASSERT_TRUE(store->database()->lazyRichTextEnabled());
        ASSERT_TRUE(store->prepareNoteForEditing(a.id));
        // Preparing b is what lets a's content go, so the edit below meets a note without rich
        // text or images in memory.
        ASSERT_TRUE(store->prepareNoteForEditing(b.id));
        ASSERT_TRUE(findNote(store->library(), a.id)->hasDeferredContent()) << "a's content was let go";

        const QByteArray imageN = encoded(photo(32, 32), "png");
        const RichText::AttributedString edited =
            withImages(QStringLiteral("A edited, with a new picture\n"), {attachment(QStringLiteral("quillnest-image-IN.png"), imageN)});
        const QMap<QString, QByteArray> editedOriginals{{QStringLiteral("IN"), imageN}};
        f.now = f.now.addingSeconds(5);
        store->updateNote(a.id, edited, editedOriginals);
        // The file is read straight afterwards, so saveNow must not return before a stored form
        // still being written on the worker is in it.
        store->saveNow();
        EXPECT_FALSE(store->saveError()) << store->saveError().value_or(QString()).toStdString();

        const Library file = f.stored();
        const Note *stored = findNote(file, a.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text, edited.string());
        EXPECT_EQ(stored->richText, RichText::writeRtfd(edited)) << "the new rich text beside the new text";
        EXPECT_EQ(stored->imageOriginals, editedOriginals);
        store.reset();
    });
}

// A picture stored under an ordinary file name has no image id. Opening the library gives it one:
// the attachment is renamed to carry the id, and the picture's bytes are kept under the same id in
// imageOriginals.
TEST(NoteEditing, LegacyImagesAreNormalisedOnceWhenTheLibraryOpens)
{
    StoreFixture f;
    const QByteArray original = encoded(photo(2000, 1500), "jpeg", 90);
    const RichText::AttributedString body = withImages(QStringLiteral("Old photo\n"), {attachment(QStringLiteral("DSC0001.JPG"), original)});
    Note legacy = f.note(body.string());
    legacy.richText = RichText::writeRtfd(body);
    auto store = f.open(f.library({f.space(QStringLiteral("Old"), {legacy})}));
    ASSERT_FALSE(store->saveError());

    const Note *inMemory = findNote(store->library(), legacy.id);
    ASSERT_TRUE(inMemory);
    ASSERT_EQ(1, inMemory->imageOriginals.size());
    EXPECT_EQ(original, inMemory->imageOriginals.first());
    const QString imageID = inMemory->imageOriginals.firstKey();
    EXPECT_TRUE(parseUuid(imageID));
    // The id is a UUID in upper case, and the attachment's name has to repeat it exactly.
    EXPECT_EQ(imageID, imageID.toUpper());
    const RichText::AttributedString normalised = RichText::readRtfd(*inMemory->richText);
    // "Old photo" and its line break take indexes 0 to 9, so the attachment stands at index 10.
    ASSERT_TRUE(normalised.attributesAt(10).attachment);
    EXPECT_EQ(QStringLiteral("quillnest-image-") + imageID + QStringLiteral(".jpg"),
              normalised.attributesAt(10).attachment->displayFileName());

    // No edit and no saveNow came before this: opening alone has to write the normalised note to
    // the file.
    const Library stored = f.stored();
    EXPECT_EQ(inMemory->richText, findNote(stored, legacy.id)->richText);
    EXPECT_EQ(inMemory->imageOriginals, findNote(stored, legacy.id)->imageOriginals);
    // Copied out because inMemory points into the store that is destroyed next.
    const QByteArray normalisedRichText = *inMemory->richText;
    store.reset();

    // The next start finds the marker and rewrites nothing.
    auto again = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    EXPECT_EQ(normalisedRichText, findNote(again->library(), legacy.id)->richText);
    LibraryDatabase database(LibraryDatabase::filePathIn(f.folder()));
    EXPECT_TRUE(database.legacyImagesNormalized());
}

// After a failed load the store must change nothing, yet the calls an editor makes while it closes
// have to work.
TEST(NoteEditing, AfterAFailedLoadNothingIsEditedButTheEditorCanClose)
{
    StoreFixture f;
    QDir().mkpath(f.folder());
    QFile corrupt(QDir(f.folder()).filePath(QStringLiteral("library.sqlite")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not an SQLite database, so loading must fail. The file is closed
    // before the store opens it, so that the bytes are on disk.
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, true, 0x1000000, 0x1800000, f.environment());
    ASSERT_TRUE(store->loadFailed());
    const Library before = store->library();

    store->createNote();
    EXPECT_FALSE(store->draftNote());
    const QUuid someID = f.id();
    store->setSelectedNote(someID);
    EXPECT_FALSE(store->prepareNoteForEditing(someID));
    store->updateNote(someID, text(QStringLiteral("text")), {});
    EXPECT_EQ(before.spaces.first().notes.size(), store->library().spaces.first().notes.size());
    EXPECT_FALSE(store->hasPendingSave());
    // Closing still clears the selection, even though the load failed.
    store->back();
    EXPECT_FALSE(store->selectedNote());
}

// An edit whose stored form the readers would refuse (here, with the readers' bounds set low: on a
// text's length, and on the memory reading a note of its size may take) is not stored: the store says
// why, and the note keeps the text and stored form it had, in memory and in the file. Within the
// bounds, the next edit is stored.
TEST(NoteEditing, AnEditTheReadersWouldRefuseKeepsTheStoredNote)
{
    RichText::ReadLimits shortText;
    shortText.maximumTextLength = 100;
    RichText::ReadLimits littleMemory;
    littleMemory.minimumMemory = 0;
    // 2 << 20 is 2,097,152 bytes.
    littleMemory.maximumMemory = 2 << 20;
    // A character of its own colour after another: the densest formatting, far more to read than its bytes.
    RichText::AttributedString ownColours;
    // Each of the 20000 characters gets a colour of its own, so no two neighbours can share a run.
    // Red follows i % 1000 and green the integer quotient i / 1000: i = 12345 gives 0.345 and
    // 0.012.
    for (int i = 0; i < 20000; ++i) {
        RichText::Attributes a;
        a.font = RichText::Font::system(15);
        a.foregroundColor = RichText::Color::srgb(double(i % 1000) / 1000, double(i / 1000) / 1000, 0.5);
        ownColours.append(QStringLiteral("x"), a);
    }
    const struct Case {
        const char *name;
        RichText::ReadLimits limits;
        RichText::AttributedString edit;
        QString why;
    } cases[] = {
        {"a text longer than the readers take", shortText, text(QString(200, u'a')), QStringLiteral("too long to be stored")},
        {"formatting that would take more memory than the readers may", littleMemory, ownColours, QStringLiteral("too large to be stored")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        Note note = f.note(QStringLiteral("short words"));
        note.richText = RichText::writeRtfd(text(note.text));
        const QByteArray before = *note.richText;
        // The store is given a writer bound to this case's limits. They are copied into the
        // function, so it does not depend on the loop's variable.
        auto store = f.open(f.library({f.space(QStringLiteral("Work"), {note})}), [&](NoteStoreEnvironment &env) {
            env.writeRichText = [limits = c.limits](const RichText::AttributedString &content) { return RichText::writeRtfd(content, limits); };
        });
        ASSERT_TRUE(store->prepareNoteForEditing(note.id));
        store->setSelectedNote(note.id);

        store->updateNote(note.id, c.edit, {});
        // The refusal must be reported by updateNote itself, before any save is asked for.
        ASSERT_TRUE(store->saveError().has_value()) << "the refusal was not reported";
        EXPECT_TRUE(store->saveError()->contains(c.why)) << store->saveError()->toStdString();
        // Saving after the refusal must not bring the refused text to the file.
        store->saveNow();
        // The file as another reader finds it, every note's content read.
        LibraryDatabase database(QDir(f.folder()).filePath(QStringLiteral("library.sqlite")), 0x1000000, 0x1800000);
        Library file = database.load();
        database.materializeContent(file);
        for (const Library &library : {store->library(), file}) {
            const Note *kept = findNote(library, note.id);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->text, QStringLiteral("short words"));
            // Comparing inside EXPECT_TRUE keeps a failure from printing the whole stored form.
            EXPECT_TRUE(kept->richText == before) << "the stored form changed";
        }
        // A refusal must not lock the note: these 19 characters are within both limits and have to
        // be accepted.
        store->updateNote(note.id, text(QStringLiteral("short words, edited")), {});
        store->saveNow();
        const Note *edited = findNote(f.stored(), note.id);
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(edited->text, QStringLiteral("short words, edited"));
    }
}

// An edit that cut a character pair in two hands over a lone half. The note's text and its rich text
// are made from one string, in which every lone half (high or low, alone, doubled or reversed, at either
// end) is the replacement character with its neighbours untouched; a whole pair stays. What is saved
// reads back equal in both forms and equal to the note in memory, also when the stored form is
// written on a worker (a long note).
TEST(NoteEditing, ALoneHalfOfACharacterPairIsStoredTheSameInTextAndRichText)
{
    // Together the two halves form one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const QString fffd(QChar(QChar::ReplacementCharacter));
    // handed is what the editor passes to updateNote; stored is what the text, the rich text read
    // back and the note in memory must all hold.
    struct Case {
        const char *name;
        QString handed;
        QString stored;
    };
    // Each lone half becomes one replacement character, so the length stays the same. In high,
    // high, low the first half has no partner and is replaced, while the second pairs with the low
    // half and stays.
    const QList<Case> cases{
        {"a high half at the end", QStringLiteral("cut ") + high, QStringLiteral("cut ") + fffd},
        {"a high half inside", QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("a") + fffd + QStringLiteral("b")},
        {"a low half at the start", QString(low) + QStringLiteral("tail"), fffd + QStringLiteral("tail")},
        {"a low half inside", QStringLiteral("x") + low + QStringLiteral("y"), QStringLiteral("x") + fffd + QStringLiteral("y")},
        {"a reversed pair", QStringLiteral("r") + low + high, QStringLiteral("r") + fffd + fffd},
        {"two high halves then a whole pair", QString(high) + high + low, fffd + high + low},
        {"a whole pair beside a lone low half", QStringLiteral("ok ") + high + low + low, QStringLiteral("ok ") + high + low + fffd},
    };
    for (const bool onWorker : {false, true}) {
        for (const Case &c : cases) {
            const std::string name = std::string(c.name) + (onWorker ? ", written on a worker" : "");
            StoreFixture f;
            const Note first = f.note(QStringLiteral("first"));
            auto store = f.open(f.library({f.space(QStringLiteral("Work"), {first})}), [&](NoteStoreEnvironment &env) {
                // Every text in the cases has at least three UTF-16 units, so a threshold of 1
                // sends them all to the worker.
                if (onWorker)
                    env.backgroundWritingCharacters = 1;
            });
            ASSERT_TRUE(store->prepareNoteForEditing(first.id)) << name;
            store->setSelectedNote(first.id);
            store->updateNote(first.id, text(c.handed), {});
            store->saveNow();
            // The message is built only when the assertion fails, which is when saveError() holds
            // a value to read.
            ASSERT_FALSE(store->saveError()) << name << ": " << store->saveError()->toStdString();
            LibraryDatabase database(store->databaseFilePath());
            const Library loaded = database.load();
            const Note *stored = findNote(loaded, first.id);
            ASSERT_NE(stored, nullptr) << name;
            ASSERT_TRUE(stored->richText.has_value()) << name;
            EXPECT_EQ(stored->text, c.stored) << name;
            // Reading the stored form back checks what a later load would show, so a difference
            // between the two saved forms cannot go unnoticed.
            EXPECT_EQ(RichText::readRtfd(*stored->richText).string(), c.stored) << name;
            EXPECT_EQ(findNote(store->library(), first.id)->text, c.stored) << name << ": the note in memory";
        }
    }
}
