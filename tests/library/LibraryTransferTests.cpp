/*
 * Exercises reading a library from a JSON file, merging it into the store's library or replacing
 * that library with it, and writing it out. A case builds libraries with StoreFixture, writes one
 * as an import file, has the store preview it and passes the preview to importLibrary, which
 * leaves a backup in the library folder. Refusals are judged by the error's text and by comparing
 * a digest of the library folder before and after. Several cases delete a note first, so that a
 * lost undo history or trash would show. Written files are read back through jq as well as through
 * the program's own decoder, and the last case measures memory in a forked child.
 */
#include "DatabaseTestSupport.h"
#include "StoreTestSupport.h"

#include "Inkbay/Library/ImageAssetStore.h"
#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/Platform/Bytes.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Passed where a store is made with content held back only from 16 MiB for images and 24 MiB for
// rich text, far above anything these cases hold. openDeferred passes 1 for both instead, since
// its cases need content that stays on disk.
const qint64 imageThreshold = 0x1000000;
const qint64 richTextThreshold = 0x1800000;

using TestFiles::readFile;
using TestFiles::writeFile;

// Every entry under the folder with a digest of its bytes: equal states mean nothing was written.
QMap<QString, QByteArray> folderState(const QString &folder)
{
    // A QMap orders its keys, so two states compare equal whatever order the folder was walked in.
    // Keys are relative paths and values come from content alone: a file rewritten with the same
    // bytes counts as unchanged.
    QMap<QString, QByteArray> state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A folder has no bytes to digest, yet it gets an entry, so that an empty folder left
        // behind is noticed too. The three bytes of "dir" can't be mistaken for a SHA-256 digest,
        // which has 32.
        state.insert(QDir(folder).relativeFilePath(path),
                     info.isFile() ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256) : QByteArray("dir"));
    }
    return state;
}

QStringList backups(const QString &folder)
{
    // Sorting is by name, and a name holds only the day and then a UUID: two backups of one day
    // come in no useful order. The callers here use just the number of entries.
    return QDir(folder).entryList({LibraryTransfer::backupFilePrefix + QStringLiteral("*")}, QDir::Files, QDir::Name);
}

// The description of what the call throws; empty when it throws nothing.
QString thrownText(const std::function<void()> &call)
{
    // The handler for Error stands first so that its full description is what gets compared. An
    // exception with an empty text would look the same as none, and one that is neither an Error
    // nor a std::exception passes through to the test.
    try {
        call();
    } catch (const Error &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// jq's output for a filter over a file.
QByteArray jq(const QStringList &arguments)
{
    // The arguments go to jq as a list without a shell between, so the quotes, brackets and pipes
    // of a filter need no escaping. The checks are EXPECT and not ASSERT because an ASSERT can't
    // be used in a function that returns a value; after a failure the caller gets whatever output
    // there was.
    QProcess process;
    process.start(QStringLiteral("jq"), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().trimmed();
}

// jq keeps the key order of its input unless told to sort: the two agree only for a sorted file.
void expectSortedKeys(const QString &path)
{
    // Both sides go through jq, so its layout cancels out and only the key order can differ. The
    // check for empty output is needed because two runs that both failed would give equal, empty
    // texts and pass.
    const QByteArray asWritten = jq({QStringLiteral("."), path});
    ASSERT_FALSE(asWritten.isEmpty());
    EXPECT_EQ(asWritten, jq({QStringLiteral("-S"), QStringLiteral("."), path})) << path.toStdString();
    // This looks at the raw file, since jq lays its output out anew. JSON writes a line break
    // inside a string as an escape, so a real newline byte can only come from the layout.
    EXPECT_FALSE(readFile(path).contains('\n')) << "written without indentation";
}

NoteGroup group(const QUuid &id, const QString &name, QList<QUuid> noteIDs)
{
    return NoteGroup{id, name, std::move(noteIDs), false};
}

// Writes the library as an import file beside the library folder.
QString importFile(StoreFixture &f, const Library &library, const QString &name = QStringLiteral("theirs.json"))
{
    // Json::write is used on the library as it is, without the export's clean-up. With the default
    // name a second call overwrites the first file; a preview taken earlier carries its own copy
    // of the library.
    const QString path = f.dir.filePath(name);
    writeFile(path, Json::write(library.toJson()));
    return path;
}

// A store whose stored library cannot be read.
std::unique_ptr<NoteStore> openUnreadable(StoreFixture &f)
{
    // The folder has to be made here because no store has opened it yet. The text put in the
    // database's place is no SQLite file, so the load fails, and the constructor reports that
    // through loadFailed() and not by throwing.
    QDir().mkpath(f.folder());
    writeFile(QDir(f.folder()).filePath(QStringLiteral("library.sqlite")), "not a database");
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, imageThreshold, richTextThreshold, f.environment());
    EXPECT_TRUE(store->loadFailed());
    return store;
}

// The library saved, then opened again with every rich text and image left on disk until asked for.
std::unique_ptr<NoteStore> openDeferred(StoreFixture &f, const Library &library)
{
    // The first store only writes the library to disk and is destroyed at once by reset(), before
    // the second opens the same folder. Thresholds of 1 make even the short rich texts and images
    // of these cases count as large enough to defer.
    f.open(library).reset();
    return std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 1, 1, f.environment());
}

// Groups both notes, then empties the first in the editor: it leaves its space and lives on as the
// draft, while its group keeps its place.
std::unique_ptr<NoteStore> openWithEmptiedGroupedNote(StoreFixture &f, const Note &emptied, const Note &other)
{
    // The order matters: the group is made while both notes are in the space, and only then is the
    // first one opened, selected and emptied. The result is a group with two ids in a space with
    // one note, a state that the checks of an import file would refuse if it were written out as
    // it stands.
    const Library library = f.library({f.space("Work", {emptied, other})});
    auto store = f.open(library);
    store->createGroup(QStringLiteral("G"), {emptied.id, other.id}, library.spaces[0].id);
    EXPECT_TRUE(store->prepareNoteForEditing(emptied.id));
    store->setSelectedNote(emptied.id);
    store->updateNote(emptied.id, RichText::AttributedString(QString()), {});
    EXPECT_TRUE(store->draftNote().has_value());
    EXPECT_EQ(store->library().spaces[0].groups[0].noteIDs.size(), 2);
    return store;
}

}  // namespace

// --- Checks of an import file ------------------------------------------------------------------

TEST(LibraryTransferChecks, RefusalsGiveTheirSentenceInOrder)
{
    // Each row changes a good library in one or two ways and names the sentence expected. Rows
    // that break two rules pin down which is checked first: with version 0 and no spaces the
    // version is reported, and with a second space that has both the id and the notes of the
    // first, the duplicate space is.
    StoreFixture f;
    struct Case {
        const char *name;
        std::function<void(Library &)> change;
        QString reason;  // empty: accepted
    };
    const QList<Case> cases{
        {"version 0", [](Library &l) { l.version = 0; }, LibraryTransfer::unsupportedVersionReason},
        {"version 4", [](Library &l) { l.version = 4; }, LibraryTransfer::unsupportedVersionReason},
        {"version 1", [](Library &l) { l.version = 1; }, {}},
        {"version 2", [](Library &l) { l.version = 2; }, {}},
        {"no spaces, trash not empty", [](Library &l) { l.spaces.clear(); }, LibraryTransfer::noSpacesReason},
        {"version before spaces", [](Library &l) { l.version = 0; l.spaces.clear(); }, LibraryTransfer::unsupportedVersionReason},
        {"duplicate spaces", [](Library &l) { l.spaces[1].id = l.spaces[0].id; }, LibraryTransfer::duplicateSpacesReason},
        {"trashed space shares a space id", [](Library &l) { l.trashedSpaces[0].id = l.spaces[0].id; }, {}},
        {"note in two spaces", [](Library &l) { l.spaces[1].notes.append(l.spaces[0].notes[0]); },
         LibraryTransfer::duplicateNotesReason},
        {"trashed note shares a note id", [](Library &l) { l.trashedNotes[0].note.id = l.spaces[1].notes[0].id; },
         LibraryTransfer::duplicateNotesReason},
        {"duplicate spaces before duplicate notes",
         [](Library &l) { l.spaces[1].id = l.spaces[0].id; l.spaces[1].notes = l.spaces[0].notes; },
         LibraryTransfer::duplicateSpacesReason},
        {"group names a note of another space", [](Library &l) { l.spaces[0].groups[0].noteIDs << l.spaces[1].notes[0].id; },
         LibraryTransfer::missingGroupNoteReason},
        {"group names a trashed note", [](Library &l) { l.spaces[0].groups[0].noteIDs << l.trashedNotes[0].note.id; },
         LibraryTransfer::missingGroupNoteReason},
        {"group lists a note twice", [](Library &l) { l.spaces[0].groups[0].noteIDs << l.spaces[0].notes[0].id; }, {}},
        {"negative note position", [](Library &l) { l.trashedNotes[0].sourceNoteIndex = -1; },
         LibraryTransfer::negativePositionReason},
        {"negative space position", [](Library &l) { l.trashedSpaces[0].sourceIndex = -5; },
         LibraryTransfer::negativePositionReason},
    };

    // The base library passes every check and has one of each thing the rows reach for: a second
    // space with a note, a group, a trashed note and a trashed space. Without them an index such
    // as trashedNotes[0] in a row would be out of range.
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    Library base = f.library({f.space("One", {a, b}), f.space("Two", {c})});
    base.spaces[0].groups = {group(f.id(), QStringLiteral("G"), {a.id})};
    base.trashedNotes = {TrashedNote{f.note("gone"), base.spaces[0].id, QStringLiteral("One"), 0, Timestamp{5}}};
    base.trashedSpaces = {TrashedSpace{f.id(), QStringLiteral("Old"), std::nullopt, 0, Timestamp{6}, std::nullopt}};
    auto store = f.open(f.library({f.space("Mine")}));
    const QString path = f.dir.filePath(QStringLiteral("import.json"));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row works on its own copy, so that one row's damage can't decide the outcome of the
        // next.
        Library library = base;
        c.change(library);
        writeFile(path, Json::write(library.toJson()));
        const QString error = thrownText([&] { store->previewImport(path); });
        if (c.reason.isEmpty())
            EXPECT_EQ(error, QString());
        else
            EXPECT_EQ(error, QStringLiteral("This is not a usable Quillnest library. ") + c.reason);
    }
    // thrownText reduces an error to its text, so code, domain and bare reason need a handler of
    // their own. The base itself may be emptied here because the loop above is done with it. An
    // exception of another type would leave the handler and fail the test.
    try {
        base.spaces.clear();
        writeFile(path, Json::write(base.toJson()));
        store->previewImport(path);
        ADD_FAILURE() << "an empty library was accepted";
    } catch (const LibraryImportError &error) {
        EXPECT_EQ(error.code(), LibraryImportError::InvalidLibrary);
        EXPECT_EQ(error.domain(), LibraryImportError::errorDomain);
        EXPECT_EQ(error.reason(), QStringLiteral("It contains no spaces."));
    }
}

TEST(LibraryTransferChecks, PreviewUpgradesVersionRepairsSelectionAndCountsSpaceNotes)
{
    StoreFixture f;
    const Note mine = f.note("mine");
    auto store = f.open(f.library({f.space("Mine", {mine})}));
    // The deletion gives the store an undo step and one trashed note. Without them the last checks
    // could not tell a preview that leaves the store alone from one that resets it.
    store->deleteNote(mine.id);
    ASSERT_TRUE(store->canUndoLibraryAction());
    Library library = f.library({f.space("One", {f.note("a"), f.note("b")}), f.space("Two", {f.note("c")})});
    library.version = 1;
    library.trashedNotes = {TrashedNote{f.note("trashed"), library.spaces[0].id, QStringLiteral("One"), 0, Timestamp{5}}};
    const QString path = f.dir.filePath(QStringLiteral("older library.json"));

    // The library is captured by reference and the same file is rewritten on each call, so the
    // calls differ only in the selection. The version stays 1 in the file throughout; the 3
    // expected below comes from the preview.
    const auto previewWith = [&](std::optional<QUuid> selected) {
        library.selectedSpace = selected;
        writeFile(path, Json::write(library.toJson()));
        return store->previewImport(path);
    };
    const LibraryImportPreview absent = previewWith(std::nullopt);
    EXPECT_EQ(absent.library.version, 3);
    EXPECT_EQ(absent.library.selectedSpace, library.spaces[0].id);
    EXPECT_EQ(absent.filename, QStringLiteral("older library.json"));
    // Two notes in the first space and one in the second make 3. The trashed note would make it 4,
    // and it is still carried in the preview's library.
    EXPECT_EQ(absent.noteCount(), 3) << "trashed notes are not counted";
    EXPECT_EQ(absent.library.trashedNotes.size(), 1);

    EXPECT_EQ(previewWith(f.id()).library.selectedSpace, library.spaces[0].id) << "names no space";
    const LibraryImportPreview second = previewWith(library.spaces[1].id);
    EXPECT_EQ(second.library.selectedSpace, library.spaces[1].id);
    EXPECT_NE(second.id, absent.id) << "every preview is new";
    EXPECT_TRUE(store->canUndoLibraryAction()) << "a preview leaves the history alone";
    EXPECT_EQ(store->library().spaces.size(), 1) << "a preview changes nothing";
    EXPECT_EQ(store->library().trashedNotes.size(), 1);
}

// A file from outside may be anything; each is refused with a readable sentence, no crash, and
// nothing in the library folder or the store changes.
TEST(LibraryTransferChecks, HostileFilesAreRefusedAndChangeNothing)
{
    StoreFixture f;
    // The library is filled so that the text to be damaged is there: a rich text for the Base64
    // row, a trashed note and a trashed space for the two position rows.
    Note a = f.note("a");
    Library library = f.library({f.space("One", {a})});
    library.trashedNotes = {TrashedNote{f.note("t"), library.spaces[0].id, QStringLiteral("One"), 0, Timestamp{5}}};
    library.trashedSpaces = {TrashedSpace{f.id(), QStringLiteral("Old"), std::nullopt, 0, Timestamp{6}, std::nullopt}};
    library.spaces[0].notes[0].richText = QByteArray("{\\rtf1 a}");
    const QByteArray valid = Json::write(library.toJson());
    // Replacing a text that does not occur changes nothing, and the row would then test the valid
    // file. The check on contains makes such a row fail by name. The replacement applies to each
    // place where the text occurs, on a copy of the valid bytes.
    const auto replaced = [&](const char *from, const char *to) {
        EXPECT_TRUE(valid.contains(from)) << from;
        return QByteArray(valid).replace(from, to);
    };

    struct Case {
        const char *name;
        QByteArray bytes;
        QString expected;  // a part of the error's description
    };
    const QString notJson = QStringLiteral("The data is not valid JSON");
    // The two nesting rows differ. The first has 5000 open brackets and no end, so the depth must
    // be noticed before the missing end is. The second closes its 100000 brackets and goes on with
    // the valid library, less its opening brace: it is well-formed JSON, and the depth counts even
    // under a key nobody reads. In the row with null spaces the real array moves to the key "x",
    // so that only the value of "spaces" is wrong.
    const QList<Case> cases{
        {"empty file", QByteArray(), notJson},
        {"plain text", QByteArray("Dear diary"), notJson},
        {"truncated", valid.left(valid.size() / 2), notJson},
        {"a NUL byte", QByteArray(valid).insert(1, '\0'), notJson},
        {"invalid UTF-8", replaced("\"One\"", "\"O\xff\xfe\""), notJson},
        {"an array", QByteArray("[") + valid + "]", QStringLiteral("expected an object")},
        {"deep nesting where spaces go", QByteArray("{\"version\":3,\"spaces\":") + QByteArray(5000, '['), QStringLiteral("too deeply nested")},
        {"deep nesting under an unknown key",
         QByteArray("{\"x\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "," + valid.mid(1), QStringLiteral("too deeply nested")},
        {"version as text", replaced("\"version\":3", "\"version\":\"3\""), QStringLiteral("“version”")},
        {"version out of range", replaced("\"version\":3", "\"version\":1e300"), QStringLiteral("A number is out of range")},
        {"negative version", replaced("\"version\":3", "\"version\":-3"), LibraryTransfer::unsupportedVersionReason},
        {"spaces null", replaced("\"spaces\":[", "\"spaces\":null,\"x\":["), QStringLiteral("“spaces”")},
        {"bad identifier", QByteArray(valid).replace(uuidText(a.id).toUtf8(), "../../etc/passwd"), QStringLiteral("not a valid UUID")},
        {"bad Base64", replaced(base64Text("{\\rtf1 a}").toUtf8().constData(), "%%%"), QStringLiteral("not valid Base64")},
        {"negative note position", replaced("\"sourceNoteIndex\":0", "\"sourceNoteIndex\":-1"), LibraryTransfer::negativePositionReason},
        {"negative space position", replaced("\"sourceIndex\":0", "\"sourceIndex\":-9223372036854775808"),
         LibraryTransfer::negativePositionReason},
        {"unknown icon kind", replaced("\"name\":\"One\"", "\"name\":\"One\",\"icon\":{\"kind\":\"script\",\"value\":\"x\"}"),
         QStringLiteral("names no known case")},
    };

    Library mine = f.library({f.space("Mine", {f.note("keep")})});
    auto store = f.open(mine);
    store->deleteNote(mine.spaces[0].notes[0].id);
    ASSERT_TRUE(store->canUndoLibraryAction());
    // Taken after the deletion, so that whatever the deletion wrote belongs to the starting point
    // and only the previews are measured.
    const QMap<QString, QByteArray> before = folderState(f.folder());
    const QString path = f.dir.filePath(QStringLiteral("hostile.json"));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        const QString error = thrownText([&] { store->previewImport(path); });
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString() << " / " << c.expected.toStdString();
        // One of the files is over 200000 bytes long, so a message that quoted its input would go
        // far beyond this limit.
        EXPECT_LT(error.size(), 400) << "a sentence, not the file";
    }

    // Paths that are no library file at all.
    const QString folderPath = f.dir.filePath(QStringLiteral("a folder"));
    // Neither path is a regular file. /dev/zero matters because reading it never comes to an end:
    // it has to be turned down by its kind, before any attempt to read it whole.
    QDir().mkpath(folderPath);
    EXPECT_EQ(thrownText([&] { store->previewImport(folderPath); }), QStringLiteral("“%1” is not a file.").arg(folderPath));
    EXPECT_EQ(thrownText([&] { store->previewImport(QStringLiteral("/dev/zero")); }), QStringLiteral("“/dev/zero” is not a file."));
    EXPECT_TRUE(thrownText([&] { store->previewImport(f.dir.filePath(QStringLiteral("missing.json"))); }).startsWith(QStringLiteral("Could not open")));

    // Too large: refused from its size, before a byte is read (the file is sparse).
    const QString huge = f.dir.filePath(QStringLiteral("huge.json"));
    {
        // The block closes the file before the preview opens it. One byte over the limit is
        // enough, and resize() sets that length without half a gigabyte being written.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(LibraryTransfer::maximumImportFileBytes + 1));
    }
    EXPECT_EQ(thrownText([&] { store->previewImport(huge); }),
              QStringLiteral("This is not a usable Quillnest library. It is larger than 512 MiB, the most that can be imported."));
    writeFile(path, valid);
    // The limit is an argument here, so the edge can be tried on a small file: a file of n bytes
    // is refused with a limit of n - 1 and accepted with a limit of n.
    EXPECT_EQ(thrownText([&] { LibraryTransfer::preview(path, f.id(), valid.size() - 1); }),
              LibraryImportError::invalidLibraryText + LibraryTransfer::tooLargeReason);
    EXPECT_EQ(LibraryTransfer::preview(path, f.id(), valid.size()).library.spaces.size(), 1) << "a file of exactly the limit";

    EXPECT_EQ(folderState(f.folder()), before);
    EXPECT_TRUE(store->canUndoLibraryAction());
    EXPECT_EQ(names(store->library().spaces), QStringList{QStringLiteral("Mine")});
}

// --- Merge rules ---------------------------------------------------------------------------------

TEST(LibraryTransferMerge, MergingALibraryIntoItselfAddsNothing)
{
    StoreFixture f;
    // The library has something in each place a merge could double: two spaces, one of them
    // archived, a group, a trashed note and a trashed space.
    Note a = f.note("a"), b = f.note("b"), c = f.note("c");
    Library current = f.library({f.space("One", {a, b}), f.space("Two", {c}, true)});
    current.spaces[0].groups = {group(f.id(), QStringLiteral("G"), {b.id})};
    current.trashedNotes = {TrashedNote{f.note("t"), current.spaces[0].id, QStringLiteral("One"), 1, Timestamp{5}}};
    current.trashedSpaces = {TrashedSpace{f.id(), QStringLiteral("Old"), std::nullopt, 0, Timestamp{6}, std::nullopt}};

    const LibraryTransfer::MergeOutcome outcome = LibraryTransfer::merge(current, current, [&] { return f.id(); });
    EXPECT_EQ(outcome.addedSpaces, 0);
    EXPECT_EQ(outcome.addedNotes, 0);
    // Comparing the encoded forms covers order, groups, trash and selection at once. A group added
    // under a fresh id would show here although both counts are 0.
    EXPECT_EQ(LibraryTransfer::encode(outcome.library), LibraryTransfer::encode(current));
}

TEST(LibraryTransferMerge, KnownSpaceGetsNewNotesAtTheEndWithFreshGroups)
{
    // The imported library starts as a copy of the current one, so its space has the same id and
    // is taken for the same space. Everything changed on it afterwards, such as name, icon and
    // archived state, is expected to lose against the current values.
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Library current = f.library({f.space("One", {a, b})});
    current.spaces[0].icon = SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("📚")};
    const QUuid existingGroup = f.id();
    current.spaces[0].groups = {group(existingGroup, QStringLiteral("Mine"), {a.id})};

    // The copy keeps the id of a and differs only in its text. Notes are matched by id, so this
    // one counts as known and its new text is not taken.
    Note changedA = a;
    changedA.text = QStringLiteral("changed elsewhere");
    Note x = f.note("x"), y = f.note("y"), z = f.note("z");
    Library imported = current;
    imported.spaces[0].name = QStringLiteral("Renamed");
    imported.spaces[0].icon.reset();
    imported.spaces[0].isArchived = true;
    // The known note stands between new ones on purpose: leaving it out must not disturb the
    // file's order, so y, x and z follow a and b.
    imported.spaces[0].notes = {y, changedA, x, z};
    const QUuid g1 = f.id(), g2 = f.id(), g3 = f.id();
    // Known notes are taken out of the imported groups. The first goes from {a, x} to {x}, the
    // second from {a} to nothing and is dropped, and the third keeps its order z, y. The first has
    // the same name as the group already there and still becomes a group of its own.
    imported.spaces[0].groups = {group(g1, QStringLiteral("Mine"), {changedA.id, x.id}),
                                 group(g2, QStringLiteral("Only old"), {changedA.id}),
                                 group(g3, QStringLiteral("New"), {z.id, y.id})};

    // The merge gets its new ids from this callback, and the list records them in order. Two
    // entries at the end mean one id for each group kept and none spent on the dropped one.
    QList<QUuid> fresh;
    const LibraryTransfer::MergeOutcome outcome = LibraryTransfer::merge(current, imported, [&] {
        fresh << f.id();
        return fresh.last();
    });
    const Space &space = outcome.library.spaces[0];
    EXPECT_EQ(outcome.addedSpaces, 0);
    EXPECT_EQ(outcome.addedNotes, 3);
    EXPECT_EQ(texts(space.notes), (QStringList{"a", "b", "y", "x", "z"})) << "existing notes keep their content";
    EXPECT_EQ(space.name, QStringLiteral("One"));
    EXPECT_EQ(space.icon, current.spaces[0].icon);
    EXPECT_FALSE(space.isArchived);
    ASSERT_EQ(space.groups.size(), 3) << "the group holding only a known note is dropped";
    EXPECT_EQ(space.groups[0].id, existingGroup);
    EXPECT_EQ(space.groups[0].noteIDs, QList<QUuid>{a.id});
    EXPECT_EQ(space.groups[1].noteIDs, QList<QUuid>{x.id});
    EXPECT_EQ(space.groups[2].noteIDs, (QList<QUuid>{z.id, y.id}));
    EXPECT_EQ(fresh.size(), 2);
    EXPECT_EQ(space.groups[1].id, fresh[0]);
    EXPECT_EQ(space.groups[2].id, fresh[1]);
}

TEST(LibraryTransferMerge, NewSpacesTrashAndNames)
{
    StoreFixture f;
    Note a = f.note("a");
    // "Work (Imported)" is taken already, which shows that the suffix is added once and not
    // counted up: both imported spaces called "Work" get that same name, and the result has three
    // of them. Spaces are told apart by id, so equal names are allowed.
    Library current = f.library({f.space("Work", {a}), f.space("Work (Imported)", {}, true)});
    const QUuid trashedSpaceID = f.id();
    const TrashedNote oldTrash{f.note("old"), current.spaces[0].id, QStringLiteral("Work"), 0, Timestamp{1}};
    current.trashedNotes = {oldTrash};
    current.trashedSpaces = {TrashedSpace{trashedSpaceID, QStringLiteral("Gone"), std::nullopt, 0, Timestamp{2}, std::nullopt}};
    const QUuid keptSelection = *current.selectedSpace;

    Note b = f.note("b"), c = f.note("c");
    // This space is new, but its note a is already in the current library. Only b comes along, so
    // the first group shrinks from {a, b} to {b} and the second, which held only a, is dropped.
    Space work = f.space("Work", {a, b});
    work.groups = {group(f.id(), QStringLiteral("both"), {a.id, b.id}), group(f.id(), QStringLiteral("known"), {a.id})};
    Space revived = f.space("Gone", {c});
    // The id of a space that lies in the current trash. Its name, "Gone", gets no suffix either,
    // as the space with that name is only a trashed one.
    revived.id = trashedSpaceID;
    Space archived = f.space("Archive", {}, true);
    Space second = f.space("Work");
    Library imported = f.library({work, revived, archived, second});
    imported.version = 3;
    imported.selectedSpace = archived.id;
    const TrashedNote newTrash{f.note("new trash"), work.id, QStringLiteral("Work"), 0, Timestamp{3}};
    // Of these three only the middle one is new: the first is a live note of the current library
    // and the last is in its trash already. One old entry and one new one make the 2 expected
    // below.
    imported.trashedNotes = {TrashedNote{a, work.id, QStringLiteral("Work"), 0, Timestamp{3}}, newTrash,
                             TrashedNote{oldTrash.note, work.id, QStringLiteral("Work"), 0, Timestamp{3}}};
    const QUuid newTrashedSpace = f.id();
    // The first id is in the current trash, and the last belongs to a space this same merge adds
    // as a live one. Only the middle entry is added. The entry kept for the first id is the
    // current one, deleted at 2 and not at 4.
    imported.trashedSpaces = {TrashedSpace{trashedSpaceID, QStringLiteral("Gone"), std::nullopt, 0, Timestamp{4}, std::nullopt},
                              TrashedSpace{newTrashedSpace, QStringLiteral("Newly gone"), std::nullopt, 1, Timestamp{4}, true},
                              TrashedSpace{work.id, QStringLiteral("Work"), std::nullopt, 1, Timestamp{4}, std::nullopt}};

    const LibraryTransfer::MergeOutcome outcome = LibraryTransfer::merge(current, imported, [&] { return f.id(); });
    const Library &merged = outcome.library;
    EXPECT_EQ(names(merged.spaces), (QStringList{"Work", "Work (Imported)", "Work (Imported)", "Gone", "Archive", "Work (Imported)"}));
    EXPECT_EQ(outcome.addedSpaces, 4);
    // The two are b and c, the new notes in spaces. The trashed note that is added as well does
    // not count.
    EXPECT_EQ(outcome.addedNotes, 2);
    EXPECT_EQ(merged.selectedSpace, keptSelection) << "the imported selection is not used";

    const Space &newWork = merged.spaces[2];
    EXPECT_EQ(newWork.id, work.id);
    EXPECT_EQ(texts(newWork.notes), QStringList{"b"}) << "a note known already is left out";
    ASSERT_EQ(newWork.groups.size(), 1) << "a group left empty is dropped";
    EXPECT_EQ(newWork.groups[0].id, work.groups[0].id) << "groups of a new space keep their ids";
    EXPECT_EQ(newWork.groups[0].noteIDs, QList<QUuid>{b.id});
    EXPECT_EQ(merged.spaces[3].id, trashedSpaceID) << "a trashed space's id does not stop a new space";
    EXPECT_TRUE(merged.spaces[4].isArchived);

    ASSERT_EQ(merged.trashedNotes.size(), 2);
    EXPECT_EQ(merged.trashedNotes[1].note.text, QStringLiteral("new trash"));
    ASSERT_EQ(merged.trashedSpaces.size(), 2) << "known space ids, trashed or added now, are skipped";
    EXPECT_EQ(merged.trashedSpaces[0].deletedAt, Timestamp{2});
    EXPECT_EQ(merged.trashedSpaces[1].id, newTrashedSpace);
    EXPECT_EQ(merged.version, 3);
}

TEST(LibraryTransferFiles, BackupNamesAndDanglingGroupReferences)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{6f1a2b3c-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    // One second before midnight in UTC, so that adding a second moves the date in the name from
    // the 7th to the 8th. The prefix "library-before-import-" has 22 characters, which is where
    // the 10 of the date begin.
    const Timestamp lateEvening = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(LibraryTransfer::backupFileName(lateEvening, id),
              QStringLiteral("library-before-import-2025-03-07-6F1A2B3C-4D5E-4F60-8A7B-9C0D1E2F3A4B.json"));
    EXPECT_EQ(LibraryTransfer::backupFileName(lateEvening.addingSeconds(1), id).mid(22, 10), QStringLiteral("2025-03-08"));

    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Library library = f.library({f.space("One", {a}), f.space("Two", {b})});
    const QUuid gone = f.id();
    // An id can dangle in two ways: gone names no note at all, and b is a note of the other space.
    // Both leave the first group, which goes from three ids to one. The second group loses its
    // only id and stays as an empty group, which the checks accept.
    library.spaces[0].groups = {group(f.id(), QStringLiteral("G"), {gone, a.id, b.id}), group(f.id(), QStringLiteral("H"), {gone})};
    // Qt's containers share their data until one of them is written to, so this copy and the
    // library have the same lists up to the call. The 3 ids found in it afterwards show that the
    // call changed a list of its own.
    const Library original = library;
    LibraryTransfer::dropDanglingGroupReferences(library);
    EXPECT_EQ(library.spaces[0].groups[0].noteIDs, QList<QUuid>{a.id});
    EXPECT_TRUE(library.spaces[0].groups[1].noteIDs.isEmpty());
    EXPECT_EQ(original.spaces[0].groups[0].noteIDs.size(), 3) << "the copy it came from is untouched";
    EXPECT_FALSE(LibraryTransfer::refusalReason(library).has_value());

    EXPECT_EQ(LibraryImportModes::all(), (QList<LibraryImportMode>{LibraryImportMode::merge, LibraryImportMode::replace}));
    EXPECT_EQ(LibraryImportModes::fromRawValue(QStringLiteral("replace")), LibraryImportMode::replace);
    EXPECT_FALSE(LibraryImportModes::fromRawValue(QStringLiteral("Merge")).has_value());
}

// --- Export --------------------------------------------------------------------------------------

TEST(LibraryExport, WritesTheWholeLibraryWithDeferredContentAndSortedKeys)
{
    StoreFixture f;
    // The date has a fraction so that a loss by rounding would show, and the content is spread
    // over rich text, an image and a trashed note, since each has to be fetched from disk for the
    // export.
    Note a = f.note("with picture", 12.5);
    a.richText = QByteArray("{\\rtf1 picture}");
    a.imageOriginals.insert(QStringLiteral("img-1"), DatabaseTest::imageBytes('p', 300));
    Note b = f.note("second");
    b.richText = QByteArray("{\\rtf1 second}");
    Library library = f.library({f.space("One", {a, b})});
    library.spaces[0].groups = {group(f.id(), QStringLiteral("G"), {b.id})};
    Note trashed = f.note("trashed");
    trashed.richText = QByteArray("{\\rtf1 trashed}");
    library.trashedNotes = {TrashedNote{trashed, library.spaces[0].id, QStringLiteral("One"), 2, Timestamp{44}}};
    auto deferred = openDeferred(f, library);
    NoteStore &store = *deferred;
    ASSERT_FALSE(store.saveError().has_value());
    // These two preconditions give the test its meaning: were the content in memory already, the
    // export would have nothing to read back and the checks on it would prove little.
    ASSERT_TRUE(store.library().spaces[0].notes[0].hasDeferredContent());
    ASSERT_TRUE(store.library().trashedNotes[0].note.hasDeferredContent());

    const QString path = f.dir.filePath(QStringLiteral("export.json"));
    // The target exists beforehand, so the export has to replace a file and not just create one.
    writeFile(path, "an older export");
    store.exportLibrary(path);
    expectSortedKeys(path);

    // The option -r prints a string without its quotes, which the comparison of an id and the
    // decoding of Base64 need. Numbers are printed as they are, and -c keeps an array on one line
    // so that it can be compared as text.
    EXPECT_EQ(jq({"-r", ".spaces[0].notes[0].id", path}), uuidText(a.id).toUtf8()) << "upper-case identifiers";
    EXPECT_EQ(jq({".spaces[0].notes[0].updatedAt", path}), "12.5") << "dates as seconds since 2001";
    EXPECT_EQ(QByteArray::fromBase64(jq({"-r", ".spaces[0].notes[0].richText", path})), *a.richText);
    EXPECT_EQ(QByteArray::fromBase64(jq({"-r", ".spaces[0].notes[0].imageOriginals[\"img-1\"]", path})),
              a.imageOriginals.value(QStringLiteral("img-1")));
    EXPECT_EQ(QByteArray::fromBase64(jq({"-r", ".trashedNotes[0].note.richText", path})), *trashed.richText);
    EXPECT_EQ(jq({"-c", "[.trashedNotes[0].sourceNoteIndex, .trashedNotes[0].deletedAt, .version]", path}), "[2,44,3]");
    EXPECT_TRUE(store.library().spaces[0].notes[0].hasDeferredContent()) << "the store's own copy stays deferred";

    const Library exported = LibraryTransfer::decode(readFile(path));
    // Decoding and encoding again must give the same bytes, so nothing in the file is lost or put
    // in another order on the way through the program.
    EXPECT_EQ(LibraryTransfer::encode(exported), readFile(path)) << "the file is the library's JSON form";
    const QMap<QUuid, Note> notes = DatabaseTest::notesByID(exported);
    DatabaseTest::expectSameNote(notes.value(a.id), a);
    DatabaseTest::expectSameNote(notes.value(trashed.id), trashed);
    EXPECT_EQ(store.previewImport(path).noteCount(), 2);
}

TEST(LibraryExport, SavesFirstAndNeverWritesAGroupIDThatNamesNoNote)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    auto store = openWithEmptiedGroupedNote(f, a, b);
    // Emptying the note left a change that is not saved yet; without it the check after the export
    // could not show that the export saves.
    ASSERT_TRUE(store->hasPendingSave());

    const QString path = f.dir.filePath(QStringLiteral("export.json"));
    store->exportLibrary(path);
    EXPECT_FALSE(store->hasPendingSave()) << "the export saved first";
    // The store's group lists a and b, but a is only the open draft and in no space. The file
    // lists b alone, because a preview refuses a group id that names no note of its space.
    EXPECT_EQ(jq({"-c", ".spaces[0].groups[0].noteIDs", path}), QByteArray("[\"") + uuidText(b.id).toUtf8() + "\"]");
    EXPECT_EQ(store->library().spaces[0].groups[0].noteIDs.size(), 2) << "the open draft can still come back";
    EXPECT_NO_THROW(store->previewImport(path)) << "an export can always be imported again";
}

TEST(LibraryExport, RefusalsLeaveTheTargetAsItWas)
{
    // After a failed load the store's text is the reason, and nothing is written.
    StoreFixture broken;
    auto unreadable = openUnreadable(broken);
    NoteStore &failed = *unreadable;
    const QString target = broken.dir.filePath(QStringLiteral("export.json"));
    writeFile(target, "older");
    try {
        failed.exportLibrary(target);
        ADD_FAILURE() << "exported after a failed load";
    } catch (const LibraryExportError &error) {
        // The export passes on the very text the store already shows for its failed load, so the
        // user reads one reason in both places.
        EXPECT_EQ(error.description(), *failed.saveError());
        EXPECT_TRUE(error.description().startsWith(NoteStore::loadFailedText));
    }
    EXPECT_EQ(readFile(target), QByteArray("older"));

    StoreFixture f;
    auto store = f.open(f.library({f.space("One", {f.note("a")})}));
    const QString database = QDir(f.folder()).filePath(QStringLiteral("library.sqlite"));
    EXPECT_EQ(thrownText([&] { store->exportLibrary(database); }),
              QStringLiteral("The library cannot be exported over its own database file."));
    // The library is read from disk again here, which shows that the refused export left the
    // database readable and its content in place.
    EXPECT_EQ(names(f.stored().spaces), QStringList{"One"});
    // The path runs through defaults.json as though that were a folder, so the target can't be
    // created and the failure has to come back as a readable sentence.
    const QString inFile = f.dir.filePath(QStringLiteral("defaults.json/export.json"));
    EXPECT_TRUE(thrownText([&] { store->exportLibrary(inFile); }).startsWith(QStringLiteral("Could not create")));
}

// --- Import --------------------------------------------------------------------------------------

TEST(LibraryImport, ReplaceKeepsABackupAndResetsTheStore)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Library mine = f.library({f.space("Mine", {a, b}), f.space("Second")});
    mine.trashedNotes = {TrashedNote{f.note("my trash"), mine.spaces[0].id, QStringLiteral("Mine"), 0, Timestamp{5}}};
    auto store = f.open(mine);
    store->deleteNote(b.id);
    ASSERT_TRUE(store->canUndoLibraryAction());
    store->setSelectedNote(a.id);
    // An export made just before the import gives the exact bytes the backup must have. Any change
    // to the store between this point and the import would make that comparison fail.
    const QByteArray before = [&] {
        const QString path = f.dir.filePath(QStringLiteral("before.json"));
        store->exportLibrary(path);
        return readFile(path);
    }();

    Note x = f.note("x"), y = f.note("y"), z = f.note("z");
    Library theirs = f.library({f.space("Theirs", {x, y}), f.space("Archived", {z}, true)});
    // The selection names the archived space, so that taking it over also has to switch the
    // navigation to archived spaces. With an active space selected that step would go unnoticed.
    theirs.selectedSpace = theirs.spaces[1].id;
    const QString path = importFile(f, theirs);
    const LibraryImportPreview preview = store->previewImport(path);

    // Made only now, so that the deletion above is not counted and the 1 expected at the end is
    // the import's own signal.
    QSignalSpy history(store.get(), &NoteStore::libraryHistoryChanged);
    const LibraryImportResult result = store->importLibrary(preview, LibraryImportMode::replace);
    EXPECT_EQ(result.addedSpaces, 2);
    EXPECT_EQ(result.addedNotes, 3);

    // The backup: in the library folder, named by the UTC date and a new UUID, the library as it was.
    EXPECT_EQ(QFileInfo(result.backupPath).absolutePath(), QFileInfo(f.folder()).absoluteFilePath());
    const QString day = f.now.toDateTime().toUTC().date().toString(Qt::ISODate);
    EXPECT_TRUE(QFileInfo(result.backupPath).fileName().startsWith(QStringLiteral("library-before-import-") + day + QLatin1Char('-')));
    // The prefix has 22 characters, the date 10 and the hyphen after it 1, so the UUID begins at
    // 33. completeBaseName() has already cut off ".json".
    const QString uuidPart = QFileInfo(result.backupPath).completeBaseName().mid(33);
    EXPECT_TRUE(parseUuid(uuidPart).has_value()) << uuidPart.toStdString();
    EXPECT_EQ(uuidPart, uuidPart.toUpper());
    EXPECT_EQ(readFile(result.backupPath), before);
    expectSortedKeys(result.backupPath);
    EXPECT_EQ(jq({"-c", "[.spaces[].name]", result.backupPath}), "[\"Mine\",\"Second\"]");

    // The library is the file's, trash and selection included, in memory and on disk.
    EXPECT_EQ(names(store->library().spaces), (QStringList{"Theirs", "Archived"}));
    EXPECT_TRUE(store->library().trashedNotes.isEmpty());
    EXPECT_EQ(store->library().selectedSpace, theirs.spaces[1].id);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archivedSpace);
    EXPECT_EQ(names(f.stored().spaces), (QStringList{"Theirs", "Archived"}));
    EXPECT_TRUE(f.stored().trashedNotes.isEmpty());
    EXPECT_FALSE(store->selectedNote().has_value());
    EXPECT_FALSE(store->saveError().has_value());
    EXPECT_TRUE(store->dirtyNoteIDs().isEmpty());
    EXPECT_FALSE(store->hasPendingSave());

    // The recorded snapshots hold the library the import replaced; undoing one would bring it back.
    EXPECT_FALSE(store->canUndoLibraryAction());
    EXPECT_FALSE(store->canRedoLibraryAction());
    EXPECT_EQ(history.count(), 1);
}

TEST(LibraryImport, MergingAnExportIntoItsLibraryAddsNothingAndNewFilesAddTheirs)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Library mine = f.library({f.space("Work", {a, b}), f.space("Home")});
    mine.spaces[0].groups = {group(f.id(), QStringLiteral("G"), {b.id})};
    // The group is there because a merge gives groups in a known space new ids: were the known
    // group taken for a new one, the count of groups and the second export would both differ.
    auto store = f.open(mine);
    const QString exportPath = f.dir.filePath(QStringLiteral("mine.json"));
    store->exportLibrary(exportPath);
    const QByteArray exported = readFile(exportPath);

    const LibraryImportResult same = store->importLibrary(store->previewImport(exportPath), LibraryImportMode::merge);
    EXPECT_EQ(same.addedSpaces, 0);
    EXPECT_EQ(same.addedNotes, 0);
    EXPECT_EQ(store->library().spaces[0].groups.size(), 1);
    const QString again = f.dir.filePath(QStringLiteral("again.json"));
    store->exportLibrary(again);
    EXPECT_EQ(readFile(again), exported);
    // The backup is written before the merge, and the library was the exported one at that time,
    // so both files have the same bytes.
    EXPECT_EQ(readFile(same.backupPath), exported);

    // A second import within the same second: another backup, the first one kept.
    Note c = f.note("c");
    // This "Work" has another id than the store's space of that name. It is therefore added as a
    // space of its own under a changed name and not merged into the first; "Trips" is a free name
    // and stays.
    Library theirs = f.library({f.space("Work", {c}), f.space("Trips")});
    const QString path = importFile(f, theirs);
    const LibraryImportResult added = store->importLibrary(store->previewImport(path), LibraryImportMode::merge);
    EXPECT_NE(added.backupPath, same.backupPath);
    EXPECT_EQ(backups(f.folder()).size(), 2);
    EXPECT_EQ(readFile(same.backupPath), exported);
    EXPECT_EQ(added.addedSpaces, 2);
    EXPECT_EQ(added.addedNotes, 1);
    EXPECT_EQ(names(store->library().spaces), (QStringList{"Work", "Home", "Work (Imported)", "Trips"}));
    EXPECT_EQ(names(f.stored().spaces), names(store->library().spaces));
    EXPECT_EQ(texts(f.stored().spaces[2].notes), QStringList{"c"});
    EXPECT_EQ(store->library().selectedSpace, mine.selectedSpace);
}

TEST(LibraryImport, AnOpenDraftIsDroppedAndLeavesNoGroupReference)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    auto store = openWithEmptiedGroupedNote(f, a, b);
    const QString path = importFile(f, f.library({f.space("Other", {f.note("x")})}));
    // The spy is made after the draft, so what it counts comes from the preview and the import. At
    // least one signal is required and no exact number, since what matters is that listeners hear
    // of the dropped draft.
    QSignalSpy drafts(store.get(), &NoteStore::draftNoteChanged);
    const LibraryImportResult result = store->importLibrary(store->previewImport(path), LibraryImportMode::merge);

    EXPECT_FALSE(store->draftNote().has_value());
    EXPECT_GE(drafts.count(), 1);
    EXPECT_FALSE(store->selectedNote().has_value());
    EXPECT_FALSE(store->hasPendingSave());
    // The group held a and b, and the id of the dropped draft is gone from the store, from the
    // database and, as the next check shows, from the backup. A backup that still listed it would
    // be refused if it were imported again.
    EXPECT_EQ(store->library().spaces[0].groups[0].noteIDs, QList<QUuid>{b.id});
    EXPECT_EQ(f.stored().spaces[0].groups[0].noteIDs, QList<QUuid>{b.id});
    EXPECT_EQ(jq({"-c", ".spaces[0].groups[0].noteIDs | length", result.backupPath}), "1");
    // Only the old space is in the backup: it was written before the merge added "Other".
    EXPECT_EQ(jq({"-c", "[.spaces[].name]", result.backupPath}), "[\"Work\"]");
}

TEST(LibraryImport, RefusedImportsWriteNothing)
{
    // The stored library could not be read: no backup, nothing else either.
    StoreFixture broken;
    auto unreadable = openUnreadable(broken);
    NoteStore &failed = *unreadable;
    Library theirs = broken.library({broken.space("Theirs")});
    // A preview needs nothing but the import file, so it works although the store's own load
    // failed. The refusal comes only from importLibrary, which would overwrite the unreadable
    // file.
    const LibraryImportPreview preview = failed.previewImport(importFile(broken, theirs));
    const QMap<QString, QByteArray> before = folderState(broken.folder());
    for (LibraryImportMode mode : LibraryImportModes::all()) {
        try {
            failed.importLibrary(preview, mode);
            ADD_FAILURE() << "imported over an unreadable library";
        } catch (const LibraryImportError &error) {
            EXPECT_EQ(error.code(), LibraryImportError::UnreadableCurrentLibrary);
            EXPECT_EQ(error.description(), QStringLiteral("The current library could not be read. It has been left untouched."));
        }
    }
    EXPECT_EQ(folderState(broken.folder()), before);
    EXPECT_TRUE(backups(broken.folder()).isEmpty());

    // A preview changed after its checks is checked again before anything is written.
    StoreFixture g;
    auto intact = g.open(g.library({g.space("Mine")}));
    LibraryImportPreview changed = intact->previewImport(importFile(g, g.library({g.space("Theirs", {g.note("x")})})));
    // The copy has the same id as the first space and the same note x, so it breaks two rules; the
    // duplicate space is the one reported, as it is for a file. The import must run the checks
    // itself, because the library in a preview can be changed by whoever holds it.
    changed.library.spaces.append(changed.library.spaces[0]);
    const QMap<QString, QByteArray> clean = folderState(g.folder());
    EXPECT_EQ(thrownText([&] { intact->importLibrary(changed, LibraryImportMode::replace); }),
              LibraryImportError::invalidLibraryText + LibraryTransfer::duplicateSpacesReason);
    EXPECT_EQ(folderState(g.folder()), clean);

    // The current library's deferred content cannot be read back for the backup: the error is
    // thrown, no backup is written and the library stays as it was, in memory and on disk.
    StoreFixture f;
    Note pictured = f.note("pictured");
    const QByteArray image = DatabaseTest::imageBytes('m', 400);
    pictured.imageOriginals.insert(QStringLiteral("img"), image);
    Library mine = f.library({f.space("Mine", {pictured, f.note("plain")})});
    auto deferred = openDeferred(f, mine);
    NoteStore &store = *deferred;
    ASSERT_FALSE(store.library().spaces[0].notes[0].deferredImageIDs.isEmpty());
    // Leaves one trashed note and an undo step, both of which must still be there after the failed
    // imports.
    store.deleteNote(mine.spaces[0].notes[1].id);
    // An image's file is named after its bytes, so the test can work out its path. It is removed
    // only after the store has opened, so that the failure comes while content is read back for
    // the backup and not while loading.
    const QString asset = QDir(f.folder()).filePath(QStringLiteral("Assets/") + ImageAssetStore::nameOf(image));
    ASSERT_TRUE(QFile::remove(asset));
    const LibraryImportPreview other = store.previewImport(importFile(f, theirs));
    // The import saves pending changes first, which rewrites the database with the same library.
    const auto withoutDatabase = [&] {
        // Only the database is left out of the comparison. Assets and backups stay in it, so a
        // backup written before the failure would be found.
        QMap<QString, QByteArray> state = folderState(f.folder());
        state.remove(QStringLiteral("library.sqlite"));
        return state;
    };
    const QMap<QString, QByteArray> unchanged = withoutDatabase();
    for (LibraryImportMode mode : LibraryImportModes::all()) {
        const QString error = thrownText([&] { store.importLibrary(other, mode); });
        EXPECT_TRUE(error.contains(ImageAssetStore::nameOf(image))) << error.toStdString();
    }
    EXPECT_EQ(withoutDatabase(), unchanged);
    const QString target = f.dir.filePath(QStringLiteral("export.json"));
    EXPECT_TRUE(thrownText([&] { store.exportLibrary(target); }).contains(ImageAssetStore::nameOf(image)));
    // The content is missing before anything can be written, and the failed export must not leave
    // an empty or half-written file under the target's name.
    EXPECT_FALSE(QFileInfo::exists(target));
    // The stored note still refers to this image, so its file is put back before the stored
    // library is read for the last checks.
    writeFile(asset, image);
    EXPECT_EQ(names(f.stored().spaces), QStringList{"Mine"});
    EXPECT_EQ(f.stored().trashedNotes.size(), 1);
    EXPECT_EQ(names(store.library().spaces), QStringList{"Mine"});
    EXPECT_TRUE(store.canUndoLibraryAction());
}

// An asset that reads back differently from how it was stored makes the reload fail after the save:
// the store says so instead of carrying on silently, and keeps the library it saved.
TEST(LibraryImport, AReloadThatFailsIsReportedAsTheSaveError)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("Mine", {f.note("a")})}));
    Note pictured = f.note("pictured");
    const QByteArray image = DatabaseTest::imageBytes('q', 500);
    pictured.imageOriginals.insert(QStringLiteral("img"), image);
    Library theirs = f.library({f.space("Theirs", {pictured})});
    const QString path = importFile(f, theirs);
    const LibraryImportPreview preview = store->previewImport(path);

    // The folder is made ahead of the import so that a file can already be waiting under the name
    // the imported image will get.
    const QString assets = QDir(f.folder()).filePath(QStringLiteral("Assets"));
    QDir().mkpath(assets);
    // A regular file whose reported size is not what reading it gives.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/status"), QDir(assets).filePath(ImageAssetStore::nameOf(image))));

    // The import returns a result and does not throw: by this time the new library is saved, and
    // only reading it back failed. That failure is reported through saveError() instead.
    const LibraryImportResult result = store->importLibrary(preview, LibraryImportMode::replace);
    EXPECT_EQ(result.addedNotes, 1);
    ASSERT_TRUE(store->saveError().has_value());
    EXPECT_TRUE(store->saveError()->startsWith(NoteStore::importReloadFailedText)) << store->saveError()->toStdString();
    EXPECT_TRUE(store->saveError()->contains(ImageAssetStore::nameOf(image)));
    EXPECT_EQ(names(store->library().spaces), QStringList{"Theirs"});
    // The file on disk does not hold these bytes, so the image must come from the library that was
    // imported and is still in memory.
    EXPECT_EQ(store->library().spaces[0].notes[0].imageOriginals.value(QStringLiteral("img")), image);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
}

// An import reads the whole library back from the database, decoding it on several threads: what the
// library it replaced and the reading leave free goes back to the system, so that the program does not
// keep a large library's memory after it was replaced by a small one. Measured in a child process,
// whose resident size is its own.
TEST(LibraryImport, ReplacingALargeLibraryGivesItsMemoryBack)
{
    // 20000 notes of 1000 characters, at two bytes each in a QString, give about 40 MB, enough to
    // stand out from the normal swings of a process.
    StoreFixture f;
    QList<Note> many;
    for (int n = 0; n < 20000; ++n)
        many.append(f.note(QStringLiteral("Note %1 ").arg(n) + QString(1000, QChar(u'a' + n % 26)), n));
    const QString large = f.dir.filePath(QStringLiteral("large.json"));
    const QString small = f.dir.filePath(QStringLiteral("small.json"));
    writeFile(large, Json::write(f.library({f.space(QStringLiteral("Many"), many)}).toJson()));
    writeFile(small, Json::write(f.library({f.space(QStringLiteral("Few"), {f.note(QStringLiteral("one"))})}).toJson()));
    // Emptied before the fork, as the child starts with a copy of the parent's memory and the
    // notes would otherwise be part of what it holds.
    many.clear();

    // The child's memory is its own after the fork, including anything gtest records there, so its
    // two numbers have to travel back through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The -1 stays if an import throws before the last measurement. The parent then fails on
        // its check that the number is not negative, which is how an exception in the child
        // becomes visible.
        long grown = -1;
        long holding = -1;
        try {
            auto store = f.open(f.library({f.space(QStringLiteral("Mine"), {f.note(QStringLiteral("mine"))})}));
            // Once first, so that what any import keeps for good (caches, threads) is there before.
            store->importLibrary(store->previewImport(small), LibraryImportMode::replace);
            const long before = ProcessMemory::statusKilobytes("VmRSS");
            store->importLibrary(store->previewImport(large), LibraryImportMode::replace);
            // Measured while the large library is open. It decides nothing and is only printed
            // with a failure, to show how much of the growth was given back.
            holding = ProcessMemory::statusKilobytes("VmRSS") - before;
            store->importLibrary(store->previewImport(small), LibraryImportMode::replace);
            grown = ProcessMemory::statusKilobytes("VmRSS") - before;
        } catch (...) {
        }
        const long both[2] = {grown, holding};
        [[maybe_unused]] const auto written = write(fds[1], both, sizeof both);
        // Ends the child without running exit handlers or the destructor of f. The fixture belongs
        // to the parent, which is still using it, and the child must not go on to run the
        // remaining tests either.
        _exit(0);
    }
    // The parent has to close its own writing end: as long as one is open, read() would wait for
    // ever if the child died without writing. With it closed, read() returns 0 in that case and
    // the check on the size fails.
    close(fds[1]);
    long both[2] = {-1, -1};
    const auto got = read(fds[0], both, sizeof both);
    const long grown = both[0];
    const long holding = both[1];
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The checks come after the descriptor is closed and the child has been waited for, because a
    // failing ASSERT leaves the function at once and would skip both.
    ASSERT_EQ(got, ssize_t(sizeof both));
    ASSERT_GE(grown, 0) << "the imports failed in the child";
    // The large library's text alone is 40 MB; what may stay is what the database keeps of the pages it
    // read (its cache), not the library.
    EXPECT_LT(grown, 20 * 1024) << grown << " kB still held, " << holding << " kB while the large library was open";
}
