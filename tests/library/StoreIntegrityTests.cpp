// The library stays whole through the paths where a snapshot, an import or an old file could bring
// back something that is no longer stored: purges, undo with a draft open, spaces that share ids,
// and blank legacy notes.

#include "ImageTestSupport.h"
#include "StoreTestSupport.h"
#include "ThreadProcessorTime.h"

#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <limits>

#include <gtest/gtest.h>

using namespace StoreTest;

namespace {

constexpr qint64 eagerThreshold = 0x1000000;

struct Mode {
    const char *name;
    qint64 threshold;  // zero: every normalised library loads its content lazily
};
const Mode modes[] = {{"lazy", 0}, {"eager", eagerThreshold}};

std::unique_ptr<NoteStore> reopen(StoreFixture &f, const Mode &mode)
{
    return std::make_unique<NoteStore>(f.folder(), *f.defaults, false, mode.threshold, mode.threshold, f.environment());
}

Note richNote(StoreFixture &f, const QString &text)
{
    Note n = f.note(text);
    n.richText = RichText::writeRtfd(RichText::AttributedString(text));
    return n;
}

const Note *findNote(const Library &library, const QUuid &id)
{
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            if (note.id == id)
                return &note;
    for (const TrashedNote &trashed : library.trashedNotes)
        if (trashed.note.id == id)
            return &trashed.note;
    return nullptr;
}

// Every space id of the library, live and trashed, once each.
void expectUniqueSpaceIDs(const Library &library)
{
    QSet<QUuid> seen;
    for (const Space &space : library.spaces) {
        EXPECT_FALSE(seen.contains(space.id)) << space.name.toStdString();
        seen.insert(space.id);
    }
    for (const TrashedSpace &trashed : library.trashedSpaces) {
        EXPECT_FALSE(seen.contains(trashed.id)) << "trashed " << trashed.name.toStdString();
        seen.insert(trashed.id);
    }
}

void expectNoDanglingGroupIDs(const Library &library)
{
    for (const Space &space : library.spaces) {
        QSet<QUuid> own;
        for (const Note &note : space.notes)
            own.insert(note.id);
        for (const NoteGroup &group : space.groups)
            for (const QUuid &id : group.noteIDs)
                EXPECT_TRUE(own.contains(id)) << space.name.toStdString() << " / " << group.name.toStdString();
    }
}

QString writeImportFile(StoreFixture &f, const Library &library, const QString &name)
{
    const QString path = f.dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Json::write(library.toJson()));
    return path;
}

}  // namespace

// After a purge nothing can bring the purged notes back, so no later save meets a note whose stored
// rows are gone, and typing after it reaches the disk.
TEST(StoreIntegrity, APurgeForgetsTheHistoryAndLaterEditsAreSaved)
{
    const struct {
        const char *name;
        bool retentionFirst;  // the hourly purge under a retention set earlier, or the retention change itself
    } triggers[] = {{"hourly purge", true}, {"retention change", false}};
    for (const Mode &mode : modes) {
        forEachRow(triggers, [&](const auto &trigger) {
            SCOPED_TRACE(std::string(mode.name) + " / " + trigger.name);
            StoreFixture f;
            const Note a = richNote(f, QStringLiteral("a")), b = richNote(f, QStringLiteral("b")), c = richNote(f, QStringLiteral("c"));
            f.open(f.library({f.space(QStringLiteral("S"), {a, b, c})})).reset();
            auto store = reopen(f, mode);
            ASSERT_FALSE(store->saveError());
            ASSERT_EQ(store->database()->lazyRichTextEnabled(), mode.threshold == 0);
            if (trigger.retentionFirst)
                store->setTrashRetention(TrashRetention::thirtyDays);

            store->deleteNote(a.id);
            ASSERT_TRUE(store->canUndoLibraryAction());
            f.now = Timestamp{f.now.seconds + 40 * 86400};
            if (trigger.retentionFirst)
                store->purgeExpiredTrash();
            else
                store->setTrashRetention(TrashRetention::thirtyDays);
            EXPECT_TRUE(store->library().trashedNotes.isEmpty());
            EXPECT_FALSE(store->canUndoLibraryAction());
            EXPECT_FALSE(store->canRedoLibraryAction());
            store->undoLibraryAction();
            EXPECT_EQ(findNote(store->library(), a.id), nullptr);

            ASSERT_TRUE(store->prepareNoteForEditing(b.id));
            store->setSelectedNote(b.id);
            store->updateNote(b.id, RichText::AttributedString(QStringLiteral("b, edited")), {});
            store->back();
            EXPECT_FALSE(store->saveError().has_value()) << store->saveError().value_or(QString()).toStdString();

            store.reset();
            auto again = reopen(f, mode);
            EXPECT_FALSE(again->saveError().has_value());
            EXPECT_EQ(texts(again->library().spaces[0].notes), (QStringList{"b, edited", "c"}));
            EXPECT_EQ(findNote(again->library(), a.id), nullptr);
        });
    }
}

// A draft that was an emptied grouped note is dropped by undo; the snapshot's group still names it.
TEST(StoreIntegrity, UndoWithAnEmptiedGroupedNoteOpenLeavesNoDanglingGroupMember)
{
    forEachRow(modes, [&](const Mode &mode) {
        SCOPED_TRACE(mode.name);
        StoreFixture f;
        const Note a = richNote(f, QStringLiteral("a")), b = richNote(f, QStringLiteral("b")), c = richNote(f, QStringLiteral("c"));
        const Space s = f.space(QStringLiteral("S"), {a, b, c});
        f.open(f.library({s})).reset();
        auto store = reopen(f, mode);
        store->createGroup(QStringLiteral("G"), {a.id, b.id}, s.id);

        ASSERT_TRUE(store->prepareNoteForEditing(a.id));
        store->setSelectedNote(a.id);
        store->updateNote(a.id, RichText::AttributedString(QStringLiteral("  \n")), {});
        ASSERT_TRUE(store->draftNote().has_value()) << "the emptied note lives on as the draft";
        store->deleteNote(c.id);
        store->undoLibraryAction();

        EXPECT_FALSE(store->draftNote().has_value());
        expectNoDanglingGroupIDs(store->library());
        store->saveNow();
        const Library stored = f.stored();
        expectNoDanglingGroupIDs(stored);
        ASSERT_EQ(stored.spaces[0].groups.size(), 1);
        EXPECT_EQ(stored.spaces[0].groups[0].noteIDs, QList<QUuid>{b.id});
        EXPECT_EQ(texts(stored.spaces[0].notes), (QStringList{"b", "c"}));

        // Redo brings back the recorded state after the deletion, with the same rule.
        store->redoLibraryAction();
        expectNoDanglingGroupIDs(f.stored());
    });
}

// A merged space that takes the id of a trashed space, then that space restored: two spaces, two ids,
// and the library can be exported and read back.
TEST(StoreIntegrity, RestoringASpaceWhoseIdAMergeTookGivesItAnIdOfItsOwn)
{
    StoreFixture f;
    const Note mine = f.note("mine"), gone = f.note("gone"), theirs = f.note("theirs");
    const Space kept = f.space(QStringLiteral("Mine"), {mine});
    const Space deleted = f.space(QStringLiteral("Gone"), {gone});
    auto store = f.open(f.library({kept, deleted}));
    store->deleteSpace(deleted.id);

    Space incoming = f.space(QStringLiteral("Theirs"), {theirs});
    incoming.id = deleted.id;
    const QString path = writeImportFile(f, f.library({incoming}), QStringLiteral("theirs.json"));
    const LibraryImportResult result = store->importLibrary(store->previewImport(path), LibraryImportMode::merge);
    EXPECT_EQ(result.addedSpaces, 1);
    ASSERT_EQ(f.stored().spaces.size(), 2);
    EXPECT_EQ(f.stored().spaces[1].id, deleted.id) << "a trashed space's id does not stop a new space";

    ASSERT_EQ(store->library().trashedSpaces.size(), 1);
    store->restoreSpace(store->library().trashedSpaces[0].id);
    EXPECT_FALSE(store->saveError().has_value());

    const Library stored = f.stored();
    expectUniqueSpaceIDs(stored);
    EXPECT_EQ(names(stored.spaces), (QStringList{"Mine", "Gone", "Theirs"}));
    EXPECT_EQ(texts(stored.spaces[1].notes), QStringList{"gone"});
    EXPECT_EQ(texts(stored.spaces[2].notes), QStringList{"theirs"});
    EXPECT_EQ(store->library().selectedSpace, stored.spaces[1].id);

    const QString exported = f.dir.filePath(QStringLiteral("export.json"));
    store->exportLibrary(exported);
    EXPECT_EQ(store->previewImport(exported).library.spaces.size(), 3) << "the export passes the import checks";
}

// A crafted file whose trashed space shares a live space's id is accepted by giving the trashed space
// its own id; the notes deleted with it follow it.
TEST(StoreIntegrity, AnImportedTrashedSpaceSharingALiveIdIsRenumbered)
{
    forEachRow(LibraryImportModes::all(), [&](LibraryImportMode mode) {
        SCOPED_TRACE(LibraryImportModes::rawValue(mode).toStdString());
        StoreFixture f;
        auto store = f.open(f.library({f.space(QStringLiteral("Mine"), {f.note("mine")})}));

        const Note live = f.note("live"), deletedWithIt = f.note("deleted with it"), deletedAlone = f.note("deleted alone");
        Library crafted = f.library({f.space(QStringLiteral("Live"), {live})});
        const QUuid shared = crafted.spaces[0].id;
        crafted.trashedSpaces = {TrashedSpace{shared, QStringLiteral("Old"), std::nullopt, 0, Timestamp{50}, std::nullopt}};
        crafted.trashedNotes = {TrashedNote{deletedWithIt, shared, QStringLiteral("Old"), 0, Timestamp{50}},
                                TrashedNote{deletedAlone, shared, QStringLiteral("Live"), 1, Timestamp{40}}};
        const QString path = writeImportFile(f, crafted, QStringLiteral("crafted.json"));
        store->importLibrary(store->previewImport(path), mode);

        const Library stored = f.stored();
        expectUniqueSpaceIDs(stored);
        ASSERT_EQ(stored.trashedSpaces.size(), 1);
        const QUuid renumbered = stored.trashedSpaces[0].id;
        for (const TrashedNote &t : stored.trashedNotes) {
            if (t.note.id == deletedWithIt.id) {
                EXPECT_EQ(t.sourceSpaceID, renumbered);
            }
            if (t.note.id == deletedAlone.id) {
                EXPECT_EQ(t.sourceSpaceID, shared);
            }
        }

        store->restoreSpace(renumbered);
        store->restoreNote(deletedAlone.id);
        const Library restored = f.stored();
        expectUniqueSpaceIDs(restored);
        for (const Space &space : restored.spaces) {
            if (space.name == QStringLiteral("Old")) {
                EXPECT_EQ(texts(space.notes), QStringList{"deleted with it"});
            }
            if (space.id == shared) {
                EXPECT_EQ(texts(space.notes), (QStringList{"live", "deleted alone"}));
            }
        }
    });
}

// Migrating a legacy file drops notes without text unless their body holds a picture.
TEST(StoreIntegrity, ABlankLegacyNoteIsKeptOnlyWithAnAttachment)
{
    using namespace ImageTest;
    StoreFixture f;
    const struct {
        const char *name;
        QString text;
        std::optional<RichText::AttributedString> body;
        bool kept;
    } cases[] = {
        {"text", QStringLiteral("words"), RichText::AttributedString(QStringLiteral("words")), true},
        {"rich text of blanks only", QStringLiteral("  \n "), RichText::AttributedString(QStringLiteral("  \n \t")), false},
        {"no rich text", QStringLiteral(" "), std::nullopt, false},
        {"an image", QStringLiteral("\n"),
         withImages(QStringLiteral("\n"), {attachment(QStringLiteral("photo.png"), encoded(photo(8, 8), "png"))}), true},
    };
    QList<Note> notes;
    for (const auto &c : cases) {
        Note n = f.note(c.text);
        if (c.body)
            n.richText = RichText::writeRtfd(*c.body);
        notes.append(n);
    }
    auto store = f.open(f.library({f.space(QStringLiteral("Legacy"), notes)}));
    ASSERT_FALSE(store->saveError().has_value());
    const Library stored = f.stored();
    for (qsizetype i = 0; i < notes.size(); ++i)
        EXPECT_EQ(findNote(stored, notes[i].id) != nullptr, cases[i].kept) << cases[i].name;
}

// Merging hashes the ids and names it compares, so a large file merges in time proportional to it.
TEST(StoreIntegrity, MergingAHundredThousandSpacesIsLinear)
{
    // The processor time of this thread, of the faster of two runs: other work on the machine only
    // ever slows one down, and a busy machine stretches the clock on the wall far more.
    const auto threadMilliseconds = [] { return double(threadProcessorNs()) / 1e6; };
    const auto measure = [&](int count, LibraryTransfer::MergeOutcome &outcome) {
        Library current;
        Library imported;
        current.spaces.reserve(count);
        imported.spaces.reserve(count);
        for (int i = 0; i < count; ++i) {
            Space mine;
            mine.id = QUuid::createUuid();
            mine.name = QStringLiteral("Space %1").arg(i);
            current.spaces.append(mine);
            Space theirs;
            // Every other imported space is one of mine; the rest are new, half of them with a taken name.
            theirs.id = i % 2 ? mine.id : QUuid::createUuid();
            theirs.name = i % 4 == 0 ? mine.name : QStringLiteral("Theirs %1").arg(i);
            imported.spaces.append(theirs);
        }
        double elapsed = std::numeric_limits<double>::max();
        for (int run = 0; run < 3; ++run) {
            const double start = threadMilliseconds();
            outcome = LibraryTransfer::merge(current, imported, [] { return QUuid::createUuid(); });
            elapsed = std::min(elapsed, threadMilliseconds() - start);
        }
        return elapsed;
    };
    constexpr int count = 100000;
    LibraryTransfer::MergeOutcome small;
    LibraryTransfer::MergeOutcome outcome;
    const double tenth = measure(count / 10, small);
    const double full = measure(count, outcome);
    EXPECT_EQ(outcome.addedSpaces, count / 2);
    EXPECT_EQ(outcome.library.spaces.size(), count + count / 2);
    EXPECT_EQ(outcome.library.spaces[count].name, QStringLiteral("Space 0 (Imported)"));
    // Ten times the spaces take about ten times as long (a quadratic merge would take a hundred times);
    // about 0.3 s on a quiet machine, and the bound leaves room for a loaded one.
    EXPECT_LT(full, 25 * tenth + 50) << full << " ms against " << tenth << " ms";
    EXPECT_LT(full, 10000) << "milliseconds";
}
