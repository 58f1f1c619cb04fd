// A save interrupted by the death of its process leaves either the old or the new library, never a
// mix, and every asset file the surviving library names is present.
//
// A child process saves with a file-system layer that kills the process (SIGKILL) at its n-th file
// operation; the parent then reopens the database. Running n over every operation of a save covers
// each point of the commit, including the journal's deletion that is the commit itself.

#include "DatabaseTestSupport.h"

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/RichText/Rtfd.h"

#include <sqlite3.h>

#include <QRandomGenerator>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace DatabaseTest;

namespace {

// ---- A VFS that forwards to the default one and dies at a chosen operation.

int operationsLeft = -1;  // < 0: never die
int operationsSeen = 0;

void countOperation()
{
    ++operationsSeen;
    if (operationsLeft >= 0 && --operationsLeft < 0)
        ::raise(SIGKILL);
}

sqlite3_vfs *realVfs = nullptr;

struct KillFile {
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *file) { return reinterpret_cast<KillFile *>(file)->real; }

int killClose(sqlite3_file *f)
{
    const int rc = realOf(f)->pMethods ? realOf(f)->pMethods->xClose(realOf(f)) : SQLITE_OK;
    return rc;
}
int killRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int killWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    countOperation();
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int killTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    countOperation();
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int killSync(sqlite3_file *f, int flags)
{
    countOperation();
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int killFileSize(sqlite3_file *f, sqlite3_int64 *size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int killLock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int killUnlock(sqlite3_file *f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int killCheckReservedLock(sqlite3_file *f, int *out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int killFileControl(sqlite3_file *f, int op, void *arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int killSectorSize(sqlite3_file *f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int killDeviceCharacteristics(sqlite3_file *f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

const sqlite3_io_methods killMethods = {
    1, killClose, killRead, killWrite, killTruncate, killSync, killFileSize, killLock, killUnlock,
    killCheckReservedLock, killFileControl, killSectorSize, killDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int killOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *wrapper = reinterpret_cast<KillFile *>(file);
    wrapper->real = reinterpret_cast<sqlite3_file *>(wrapper + 1);
    const int rc = realVfs->xOpen(realVfs, name, wrapper->real, flags, outFlags);
    wrapper->base.pMethods = wrapper->real->pMethods ? &killMethods : nullptr;
    return rc;
}
int killDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    countOperation();
    return realVfs->xDelete(realVfs, name, syncDir);
}
int killAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return realVfs->xAccess(realVfs, name, flags, out); }
int killFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}
int killRandomness(sqlite3_vfs *, int size, char *out) { return realVfs->xRandomness(realVfs, size, out); }
int killSleep(sqlite3_vfs *, int microseconds) { return realVfs->xSleep(realVfs, microseconds); }
int killCurrentTime(sqlite3_vfs *, double *out) { return realVfs->xCurrentTime(realVfs, out); }
int killGetLastError(sqlite3_vfs *, int size, char *out) { return realVfs->xGetLastError(realVfs, size, out); }

sqlite3_vfs killVfs;

// Makes the dying VFS the default for every connection opened afterwards in this process.
void installKillVfs()
{
    realVfs = sqlite3_vfs_find(nullptr);
    std::memset(&killVfs, 0, sizeof killVfs);
    killVfs.iVersion = 1;
    killVfs.szOsFile = int(sizeof(KillFile)) + realVfs->szOsFile;
    killVfs.mxPathname = realVfs->mxPathname;
    killVfs.zName = "quillnest-kill";
    killVfs.xOpen = killOpen;
    killVfs.xDelete = killDelete;
    killVfs.xAccess = killAccess;
    killVfs.xFullPathname = killFullPathname;
    killVfs.xRandomness = killRandomness;
    killVfs.xSleep = killSleep;
    killVfs.xCurrentTime = killCurrentTime;
    killVfs.xGetLastError = killGetLastError;
    sqlite3_vfs_register(&killVfs, 1);
}

// ---- The two libraries the child moves between.

Library oldLibrary()
{
    return libraryOf({makeNote(1, QStringLiteral("old one"), QByteArray(3000, 'a'), {{QStringLiteral("P"), imageBytes('p', 5000)}}),
                      makeNote(2, QStringLiteral("old two"), QByteArray(3000, 'b'), {{QStringLiteral("Q"), imageBytes('q', 5000)}}),
                      makeNote(3, QStringLiteral("old three")),
                      makeNote(5, QStringLiteral("old five"), QByteArray(12000, 'f'), {{QStringLiteral("F"), imageBytes('f', 4000)}})});
}

Library newLibrary()
{
    Library library = oldLibrary();
    Note &first = library.spaces[0].notes[0];
    first.text = QStringLiteral("new one");
    first.richText = QByteArray(9000, 'A');
    first.imageOriginals = {{QStringLiteral("R"), imageBytes('r', 7000)}};  // replaces P: P's file goes
    first.updatedAt = Timestamp{5000};
    library.spaces[0].notes.removeAt(1);  // note 2 deleted: its row and Q's file go
    Note added = makeNote(4, QStringLiteral("new four"), QByteArray(20000, 'd'), {{QStringLiteral("S"), imageBytes('s', 6000)}});
    library.spaces[0].notes.append(added);
    library.spaces[0].name = QStringLiteral("Renamed");
    // Only the plain text of the fifth note changes: its rich text and image stay as stored.
    Note &fifth = library.spaces[0].notes[2];
    fifth.text = QStringLiteral("new five");
    fifth.updatedAt = Timestamp{6000};
    return library;
}

// Which of the two libraries a loaded one is, judged on every note field and the manifest.
enum class Which { oldOne, newOne, neither };
Which identify(const Library &loaded)
{
    for (const auto &[candidate, which] : {std::pair{oldLibrary(), Which::oldOne}, std::pair{newLibrary(), Which::newOne}}) {
        if (loaded.spaces.size() != 1 || loaded.spaces[0].name != candidate.spaces[0].name)
            continue;
        const QList<Note> &a = loaded.spaces[0].notes;
        const QList<Note> &b = candidate.spaces[0].notes;
        bool same = a.size() == b.size();
        for (qsizetype i = 0; same && i < a.size(); ++i)
            same = a[i].id == b[i].id && a[i].text == b[i].text && a[i].richText == b[i].richText
                && a[i].imageOriginals == b[i].imageOriginals && a[i].updatedAt == b[i].updatedAt;
        if (same)
            return which;
    }
    return Which::neither;
}

class DatabaseCrash : public DatabaseTest::DatabaseTest {
protected:
    // Forks a child that opens the database, loads, and saves the new library, dying at its n-th
    // counted file operation (never when n < 0). Returns how many operations the child counted when it
    // finished without dying, or -1 when it was killed.
    int saveInChild(int dieAt)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            installKillVfs();
            int status = 3;
            try {
                LibraryDatabase db(dbPath());
                db.load();
                operationsSeen = 0;
                operationsLeft = dieAt;
                db.save(newLibrary());
                status = 0;
            } catch (...) {
                status = 2;
            }
            // Reports the count through the exit status (small numbers only).
            ::_exit(status == 0 ? std::min(operationsSeen, 200) + 10 : status);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return -1;
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_GE(WEXITSTATUS(status), 10) << "the save in the child failed";
        return WEXITSTATUS(status) - 10;
    }

    void resetToOld()
    {
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        LibraryDatabase db(dbPath());
        db.save(oldLibrary());
    }
};

}  // namespace

TEST_F(DatabaseCrash, KilledAtEveryFileOperationOfASaveLeavesOldOrNewWithAllAssets)
{
    resetToOld();
    const int operations = saveInChild(-1);
    ASSERT_GT(operations, 3);
    ASSERT_LT(operations, 190);
    {
        LibraryDatabase db(dbPath());
        ASSERT_EQ(identify(db.load()), Which::newOne);
    }

    int oldCount = 0, newCount = 0;
    for (int dieAt = 0; dieAt <= operations; ++dieAt) {
        SCOPED_TRACE(dieAt);
        resetToOld();
        const int result = saveInChild(dieAt);
        if (dieAt < operations) {
            ASSERT_EQ(result, -1) << "the child must die at operation " << dieAt;
        }

        // Reopening (which rolls back a hot journal) gives one of the two libraries, whole.
        LibraryDatabase db(dbPath());
        Library loaded;
        ASSERT_NO_THROW(loaded = db.load()) << "every asset the stored library names must exist";
        const Which which = identify(loaded);
        ASSERT_NE(which, Which::neither);
        (which == Which::oldOne ? oldCount : newCount)++;

        // The survivor saves on normally, and its next save converges to the new library.
        db.save(newLibrary());
        LibraryDatabase again(dbPath());
        EXPECT_EQ(identify(again.load()), Which::newOne);
    }
    // Both outcomes occur: the kill points span the commit.
    EXPECT_GT(oldCount, 0);
    EXPECT_GT(newCount, 0);
}

// The next library a saving program writes, as the note store hands it over: the notes whose rich
// text and images are the same in both libraries (the third and the fifth) are taken from what the
// program holds, deferred where the previous save let their content go.
Library nextLibrary(int round, const Library &held)
{
    Library next = round % 2 ? oldLibrary() : newLibrary();
    const QMap<QUuid, Note> heldNotes = notesByID(held);
    for (Note &note : next.spaces[0].notes) {
        if (note.id != uuid(3) && note.id != uuid(5))
            continue;
        const auto found = heldNotes.constFind(note.id);
        if (found == heldNotes.cend())
            continue;
        Note kept = *found;
        kept.text = note.text;
        kept.updatedAt = note.updatedAt;
        note = kept;
    }
    return next;
}

// Kills at arbitrary moments of a stream of saves, which also lands inside asset writes and the
// clean-up of unreferenced files after a commit. In the deferred mode the program loads the library
// with its rich text and images left on the disk and lets the content of every saved note go again
// after each save, as the note store does: saves then write notes whose stored content stays.
class DatabaseRandomCrash : public DatabaseCrash, public ::testing::WithParamInterface<bool> {};

TEST_P(DatabaseRandomCrash, KilledAtRandomMomentsOfRepeatedSavesLeavesAWholeLibrary)
{
    const bool deferred = GetParam();
    resetToOld();
    if (deferred) {
        LibraryDatabase db(dbPath());
        db.markLegacyImagesNormalized();
    }
    // More rounds on request (QUILLNEST_CRASH_ROUNDS), for a longer hunt than CI's.
    const int rounds = qEnvironmentVariableIsSet("QUILLNEST_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("QUILLNEST_CRASH_ROUNDS") : 12;
    QRandomGenerator random(7);
    int oldCount = 0, newCount = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                LibraryDatabase db(dbPath(), deferred ? 0 : LibraryDatabase::defaultLazyImageThresholdBytes,
                                   deferred ? 0 : LibraryDatabase::defaultLazyRichTextThresholdBytes);
                Library held = db.load();
                for (int i = 0;; ++i) {
                    Library next = deferred ? nextLibrary(i, held) : (i % 2 ? oldLibrary() : newLibrary());
                    db.save(next);
                    if (deferred)
                        for (Note &note : next.spaces[0].notes)
                            db.releaseContent(note);
                    held = std::move(next);
                }
            } catch (...) {
            }
            ::_exit(2);
        }
        ::usleep(useconds_t(2000 + random.bounded(40000)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own";

        LibraryDatabase db(dbPath());
        Library loaded;
        ASSERT_NO_THROW(loaded = db.load());
        const Which which = identify(loaded);
        ASSERT_NE(which, Which::neither);
        (which == Which::oldOne ? oldCount : newCount)++;
    }
    EXPECT_EQ(oldCount + newCount, rounds);
}

INSTANTIATE_TEST_SUITE_P(LoadedAndDeferred, DatabaseRandomCrash, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Deferred" : "Loaded"; });

namespace {

// ---- The note store's way through deferred content.

RichText::AttributedString body(const QString &text)
{
    RichText::Attributes attributes;
    attributes.font = RichText::Font::system(15);
    RichText::AttributedString content;
    content.append(text, attributes);
    return content;
}

Note storeNote(int n, const QString &text)
{
    Note note = makeNote(n, text, RichText::writeRtfd(body(text)));
    return note;
}

// A note is whole when its plain text is the text its rich text holds: written by one save, not its
// text by one and its rich text by another.
QStringList brokenNotes(const Library &library)
{
    QStringList broken;
    for (const Note &note : notesByID(library)) {
        if (!note.richText || RichText::readRtfd(*note.richText).string() != note.text)
            broken.append(note.text);
    }
    return broken;
}

class StoreCrash : public DatabaseCrash {
protected:
    // A library large enough for nothing but the note being edited to stay in memory (the store below
    // opens it with thresholds of zero), its images normalised.
    void makeLibrary()
    {
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        LibraryDatabase db(dbPath());
        db.save(libraryOf({storeNote(1, QStringLiteral("first words")), storeNote(2, QStringLiteral("second note")),
                           storeNote(3, QStringLiteral("third note"))}));
        db.markLegacyImagesNormalized();
    }

    // What a program does over and over, `saves` times or for ever (< 0): the user opens note 1, then
    // note 2 (note 1, saved, goes back to the disk), and note 1's editor hands over what was typed into
    // it last after that; the store saves.
    [[noreturn]] void editInChild(int saves)
    {
        int status = 0;
        try {
            UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
            NoteStore store(folder(), defaults, false, 0, 0, NoteStoreEnvironment{});
            if (store.saveError() || !store.database() || !store.database()->lazyRichTextEnabled())
                ::_exit(3);
            for (int i = 0; saves < 0 || i < saves; ++i) {
                store.prepareNoteForEditing(uuid(1));
                store.prepareNoteForEditing(uuid(2));
                store.updateNote(uuid(1), body(QStringLiteral("edit %1 of the first note").arg(i)), {});
                store.saveNow();
                if (store.saveError())
                    ::_exit(4);
            }
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }

    // The file as another program reads it back: every note whole.
    void expectWhole()
    {
        LibraryDatabase db(dbPath());
        Library loaded;
        ASSERT_NO_THROW(loaded = db.load());
        EXPECT_EQ(brokenNotes(loaded), QStringList()) << "a note's text and rich text come from different saves";
    }
};

}  // namespace

// Killed right after the save that follows an edit handed over for a note whose content had gone back
// to the disk: the file holds the note as the save wrote it, whole.
TEST_F(StoreCrash, KilledAfterSavingAnEditOfADeferredNoteLeavesItWhole)
{
    makeLibrary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
            NoteStore store(folder(), defaults, false, 0, 0, NoteStoreEnvironment{});
            store.prepareNoteForEditing(uuid(1));
            store.prepareNoteForEditing(uuid(2));
            store.updateNote(uuid(1), body(QStringLiteral("the last words typed")), {});
            store.saveNow();
            status = store.saveError() ? 4 : 0;
        } catch (...) {
            status = 2;
        }
        if (status == 0)
            ::raise(SIGKILL);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before its kill: " << WEXITSTATUS(status);
    expectWhole();
    LibraryDatabase db(dbPath());
    const QMap<QUuid, Note> notes = notesByID(db.load());
    EXPECT_EQ(notes.value(uuid(1)).text, QStringLiteral("the last words typed")) << "the save before the kill is kept";
}

// Kills at arbitrary moments of a program that keeps editing notes whose content goes back to the
// disk whenever another note is opened: every kill leaves every note whole.
TEST_F(StoreCrash, KilledAtRandomMomentsOfEditsOfDeferredNotesLeavesEveryNoteWhole)
{
    makeLibrary();
    const int rounds = qEnvironmentVariableIsSet("QUILLNEST_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("QUILLNEST_CRASH_ROUNDS") : 12;
    QRandomGenerator random(11);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const pid_t pid = ::fork();
        if (pid == 0)
            editInChild(-1);
        ::usleep(useconds_t(5000 + random.bounded(60000)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the editing child stopped on its own: " << WEXITSTATUS(status);
        expectWhole();
        if (HasFailure())
            break;
    }
}
