/*
 * Checks how a NoteStore gets its library from disk and puts it back. A loading test prepares
 * files in a temporary folder, opens a store on them and compares both the store's memory and the
 * files afterwards. A saving test changes a library while a second SQLite connection or a forked
 * process may hold a lock on it. Fixture ties this together: it hands every store it opens the
 * same settings, clock and FakeScheduler, so delayed saves and retries come only when a test
 * advances the scheduler, and stored() reads the database through a connection of its own.
 */
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/StarterNotes.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Library/SettingKeys.h"

#include "../common/HostileFiles.h"
#include "../common/InterfaceAnswers.h"
#include "TableRows.h"


#include <QCoreApplication>
#include <sqlite3.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace Inkbay;

namespace {

// 16 MiB and 24 MiB. The store and the LibraryDatabase objects made directly in these tests get
// the same pair, so both sides open a file with the same settings.
const qint64 imageThreshold = 0x1000000;
const qint64 richTextThreshold = 0x1800000;

// A store must not outlive the fixture that opened it: its clock captures the fixture's this
// pointer, and it uses the fixture's defaults by reference. Tests therefore declare the fixture
// first.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    // Time stands still at this value unless a test changes it. The clock given to a store reads
    // the member on each call, so a change would reach a store that is already open.
    Timestamp now{800000000};
    // The store's save delays run in virtual time.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();

    Fixture() { defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json"))); }

    QString folder() const { return dir.filePath(QStringLiteral("Quillnest")); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }

    // Does not create a new library by itself: a second call on the same fixture opens the same
    // folder and so acts as the next launch. Both delays are in milliseconds of the fake
    // scheduler, so no test really waits for them.
    std::unique_ptr<NoteStore> open(bool seed = true, int debounce = 350, int retry = 2000, bool newLibraryOnWorker = false)
    {
        NoteStoreEnvironment env;
        env.makeNewLibraryOnWorker = newLibraryOnWorker;
        env.clock = [this] { return now; };
        env.scheduler = scheduler;
        env.saveDebounceMilliseconds = debounce;
        env.saveRetryMilliseconds = retry;
        return std::make_unique<NoteStore>(folder(), *defaults, seed, imageThreshold, richTextThreshold, env);
    }

    // Creates the folder first, because a test may plant a file before any store has been opened.
    // An ASSERT that fails in here ends only this helper, not the test that called it.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(folder());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A missing file, one that cannot be opened and an empty one all give empty bytes, so compare
    // the result with content that is not empty.
    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Reads what has been committed to the file, not what the store has in memory; the connection
    // is closed again on return.
    Library stored() const
    {
        LibraryDatabase db(path(QStringLiteral("library.sqlite")), imageThreshold, richTextThreshold);
        return db.load();
    }
};

// Builds the old JSON form with any version number, valid or not. Only the first space gets the
// notes: with spaces = 2 the names are "Legacy 0" and "Legacy 1", the ids end in 1 and 2, and the
// second space is empty. The id has room for one digit, so spaces must not exceed 9. The notes are
// filled in last, so a percent sign in them is not taken for a placeholder.
QByteArray legacyLibrary(qint64 version, const QString &notesJson, int spaces = 1)
{
    QStringList list;
    for (int i = 0; i < spaces; ++i)
        list << QStringLiteral(R"({"id":"%1","name":"Legacy %2","notes":[%3]})")
                    .arg(QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(i + 1))
                    .arg(i)
                    .arg(i == 0 ? notesJson : QString());
    return QStringLiteral(R"({"version":%1,"spaces":[%2]})").arg(version).arg(list.join(QLatin1Char(','))).toUtf8();
}

}  // namespace

namespace Inkbay {
// Lets a test start the delayed save directly, without making an edit that would also change the
// library.
class NoteStoreTestAccess {
public:
    static void scheduleSave(NoteStore &store) { store.scheduleSave(); }
};
}  // namespace Inkbay

TEST(NoteStoreLoading, FirstLaunchWritesStarterLibraryThroughTemporaryFile)
{
    Fixture f;
    auto store = f.open(true);
    EXPECT_FALSE(store->loadFailed());
    EXPECT_FALSE(store->saveError().has_value());
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("library.sqlite"))));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("library.json"))));
    // The new database is written under a library-migrating- name and then moved to its final one,
    // so no file with that prefix may remain after a start that went well.
    EXPECT_TRUE(QDir(f.folder()).entryList({QStringLiteral("library-migrating-*")}).isEmpty());
    ASSERT_EQ(store->library().spaces.size(), 1);
    EXPECT_EQ(store->library().spaces[0].notes[0].id, StarterNotes::introID());
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::active);
    const Library stored = f.stored();
    EXPECT_EQ(stored.spaces[0].notes.size(), 2);
    // A library made from nothing has no old pictures to convert, and the mark saying so must
    // already be in the new file.
    EXPECT_TRUE(LibraryDatabase(f.path(QStringLiteral("library.sqlite")), imageThreshold, richTextThreshold).legacyImagesNormalized());
}

// A first start ended (a crash, the power) while it made the library: the new file had not been moved
// into place, and may hold any part of what was written to it. The next start makes the library again,
// whole, and never takes the unfinished file for it.
TEST(NoteStoreLoading, AFirstStartAfterOneCutShortStartsCleanly)
{
    const struct {
        const char *name;
        double keptFraction;  // of the unfinished file, what reached the disk
        bool onWorker;        // the next start writes its library beside the window's building
    } cases[] = {{"nothing of it", 0.0, false}, {"half of it", 0.5, false}, {"all of it", 1.0, false},
                 {"nothing of it, made on a worker", 0.0, true}, {"half of it, made on a worker", 0.5, true},
                 {"all of it, made on a worker", 1.0, true}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The name has the prefix the store uses for a library in the making; this is what a start
        // cut short leaves in the folder.
        const QString unfinished = f.path(QStringLiteral("library-migrating-00000000-0000-4000-8000-0000000000AA.sqlite"));
        {
            Library earlier = Library::makeDefault(QUuid::createUuid());
            earlier.spaces[0].name = QStringLiteral("Never moved into place");
            LibraryDatabase writing(unfinished, imageThreshold, richTextThreshold, LibraryDatabase::Writes::onceFinished);
            writing.save(earlier);
        }
        QFile file(unfinished);
        // With fraction 0.0 the file still exists but is empty. With 1.0 it is a complete,
        // readable library, which is the hardest case: only its name tells that it was never moved
        // into place.
        ASSERT_TRUE(file.resize(qint64(double(file.size()) * c.keptFraction)));
        auto store = f.open(true, 350, 2000, c.onWorker);
        ASSERT_NE(store->database(), nullptr);  // waits for the file, wherever it is made
        EXPECT_FALSE(store->loadFailed());
        EXPECT_FALSE(store->saveError().has_value());
        ASSERT_EQ(store->library().spaces.size(), 1);
        EXPECT_EQ(store->library().spaces[0].notes[0].id, StarterNotes::introID());
        const Library stored = f.stored();
        ASSERT_EQ(stored.spaces.size(), 1);
        // The earlier library's space was given a name of its own, so finding that name here would
        // mean the unfinished file had been adopted.
        EXPECT_NE(stored.spaces[0].name, QStringLiteral("Never moved into place"));
        EXPECT_EQ(stored.spaces[0].notes.size(), 2);
        // What the next start reads is this library, and writes go on as before.
        store->createNote();
        ASSERT_TRUE(store->note().has_value());
        store->updateNote(store->note()->id, RichText::AttributedString(QStringLiteral("typed after the start")), {});
        store->saveNow();
        EXPECT_FALSE(store->saveError().has_value());
        // The two starter notes and the one just created make three.
        EXPECT_EQ(f.stored().spaces[0].notes.size(), 3);
    });
}

// Without seeding a new library still has one space, since the store needs one to select; it is
// just empty of notes.
TEST(NoteStoreLoading, FirstLaunchWithoutSeedingWritesDefaultLibrary)
{
    Fixture f;
    auto store = f.open(false);
    ASSERT_EQ(store->library().spaces.size(), 1);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("Your space"));
    EXPECT_TRUE(store->library().spaces[0].notes.isEmpty());
    EXPECT_EQ(store->library().selectedSpace, store->library().spaces[0].id);
    EXPECT_EQ(f.stored().spaces[0].name, QStringLiteral("Your space"));
}

TEST(NoteStoreLoading, LegacyVersionOneIsBackedUpMigratedAndLeftUnchanged)
{
    Fixture f;
    // One note with text, one with nothing but white space, and one without text but with a
    // picture: only the second counts as blank.
    QByteArray legacy = legacyLibrary(1, QStringLiteral(
        R"({"id":"00000000-0000-4000-8000-0000000000A1","text":"keep me","updatedAt":5},
           {"id":"00000000-0000-4000-8000-0000000000A2","text":" \n\t ","updatedAt":6},
           {"id":"00000000-0000-4000-8000-0000000000A3","text":"","imageOriginals":{"img":"AAE="},"updatedAt":7})"));
    // Puts a group in front of the notes of the only space. It lists the blank note first and the
    // kept one second, so the migration has to take an id out of the list without losing the
    // other.
    legacy.replace("\"notes\":[", "\"groups\":[{\"id\":\"00000000-0000-4000-8000-0000000000C1\",\"name\":\"G\",\"isCollapsed\":false,"
                                 "\"noteIDs\":[\"00000000-0000-4000-8000-0000000000A2\",\"00000000-0000-4000-8000-0000000000A1\"]}],\"notes\":[");
    f.writeFile(QStringLiteral("library.json"), legacy);
    auto store = f.open();
    EXPECT_FALSE(store->loadFailed());
    // Both files are compared byte for byte: the backup is a copy of what was read, not a library
    // written out again.
    EXPECT_EQ(f.readFile(QStringLiteral("library-v1-backup.json")), legacy);
    EXPECT_EQ(f.readFile(QStringLiteral("library.json")), legacy);
    const Library stored = f.stored();
    EXPECT_EQ(stored.version, 3);
    // The blank note goes; the picture-only note stays; the group forgets the dropped note.
    ASSERT_EQ(stored.spaces[0].notes.size(), 2);
    EXPECT_EQ(stored.spaces[0].notes[0].text, QStringLiteral("keep me"));
    // "AAE=" is base64 for the two bytes 0 and 1. The length is given because the literal starts
    // with a zero byte and would otherwise be taken as empty.
    EXPECT_EQ(stored.spaces[0].notes[1].imageOriginals.value(QStringLiteral("img")), QByteArray("\0\1", 2));
    ASSERT_EQ(stored.spaces[0].groups.size(), 1);
    EXPECT_EQ(stored.spaces[0].groups[0].noteIDs, QList<QUuid>{stored.spaces[0].notes[0].id});

    // A second launch reads the database and ignores the JSON file.
    f.writeFile(QStringLiteral("library.json"), legacyLibrary(3, QString(), 3));
    // The JSON file now has three spaces and the database one, so the count tells which of them
    // was read.
    auto again = f.open();
    EXPECT_EQ(again->library().spaces.size(), 1);
}

// A backup that is already there may be the only copy of an earlier state, so the migration goes
// on without replacing it.
TEST(NoteStoreLoading, ExistingBackupIsKept)
{
    Fixture f;
    f.writeFile(QStringLiteral("library-v1-backup.json"), "older backup");
    f.writeFile(QStringLiteral("library.json"), legacyLibrary(1, QString()));
    auto store = f.open();
    EXPECT_FALSE(store->loadFailed());
    EXPECT_EQ(f.readFile(QStringLiteral("library-v1-backup.json")), QByteArray("older backup"));
}

// In order: a version above 3, a version below 1, a library without spaces, text that is not JSON,
// and a note without its date. One bad note is enough to refuse the whole file; loading the rest
// would drop that note at the next save.
TEST(NoteStoreLoading, UnusableLegacyFilesFailTheLoadAndAreNeverTouched)
{
    const QByteArray cases[] = {
        legacyLibrary(4, QString()),
        legacyLibrary(0, QString()),
        QByteArray(R"({"version":3,"spaces":[]})"),
        QByteArray("{ not json"),
        legacyLibrary(3, QStringLiteral(R"({"id":"00000000-0000-4000-8000-0000000000A1","text":"no date"})")),
    };
    forEachRow(cases, [&](const QByteArray &legacy) {
        Fixture f;
        f.writeFile(QStringLiteral("library.json"), legacy);
        auto store = f.open();
        EXPECT_TRUE(store->loadFailed()) << legacy.constData();
        ASSERT_TRUE(store->saveError().has_value());
        EXPECT_TRUE(store->saveError()->startsWith(NoteStore::loadFailedText)) << store->saveError()->toStdString();
        // The store still has a library to show, but it is only a stand-by in memory.
        EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("Your space"));
        // Neither an explicit save nor a purge may write after a failed load: the empty library in
        // memory would otherwise take the place of the user's notes. The error must also stay, as
        // the cause has not gone away.
        store->saveNow();
        store->purgeExpiredTrash();
        EXPECT_TRUE(store->saveError()->startsWith(NoteStore::loadFailedText));
        // Destroyed before the folder is listed, so a write during destruction would be caught
        // too. The list must hold the one planted file: no database and no backup.
        store.reset();
        EXPECT_EQ(QDir(f.folder()).entryList(QDir::Files), QStringList{QStringLiteral("library.json")});
        EXPECT_EQ(f.readFile(QStringLiteral("library.json")), legacy);
    });
}

// Whatever stands under the legacy name or the database's, the store is made at once: the load fails
// with a text that names the file, nothing is written, and the thing stays as it was. SQLite would wait
// for ever on a FIFO and write into a device, so what is no regular file is refused before it opens it.
TEST(NoteStoreLoading, AHostileLibraryFileFailsTheLoadAtOnce)
{
    for (const QString &name : {QStringLiteral("library.json"), QStringLiteral("library.sqlite")}) {
        const bool database = name.endsWith(QLatin1String(".sqlite"));
        // The argument is one byte more than the cap on the JSON file, so a file just too large is
        // among the sizes the helper can make.
        forEachRow(HostileFiles::kinds(BoundedFile::libraryJsonCap + 1), [&](const HostileFiles::Kind &kind) {
            SCOPED_TRACE(name.toStdString() + ": " + kind.name);
            Fixture f;
            QDir().mkpath(f.folder());
            const QString planted = f.path(name);
            ASSERT_TRUE(kind.make(planted));
            // Taken before the store is opened, to be compared with the same description after the
            // store is gone.
            const QString before = HostileFiles::describe(planted);
            // SQLite's own failures for a regular file (garbage, a huge file) do not name it.
            const bool named = database ? !QFileInfo(planted).isFile() : !kind.readable;
            std::unique_ptr<NoteStore> store;
            // Opening a FIFO for reading can block without end, so the time limit turns a hang
            // into a failed test.
            HostileFiles::mustEndWithin(20, kind.name, [&] { store = f.open(); });
            EXPECT_TRUE(store->loadFailed());
            ASSERT_TRUE(store->saveError().has_value());
            EXPECT_TRUE(store->saveError()->startsWith(NoteStore::loadFailedText)) << store->saveError()->toStdString();
            if (named) {
                EXPECT_TRUE(store->saveError()->contains(QStringLiteral("“%1”").arg(planted))) << store->saveError()->toStdString();
            }
            store->saveNow();
            store.reset();
            EXPECT_EQ(HostileFiles::describe(planted), before);
            // QDir leaves out FIFOs, devices and broken links unless System is given; without it
            // the planted thing itself could be missing from the list.
            EXPECT_EQ(QDir(f.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList{name});
        });
    }
}

TEST(NoteStoreLoading, CorruptDatabaseIsLeftUntouched)
{
    Fixture f;
    // These bytes lack the header that a SQLite database begins with, so the file exists under the
    // right name but cannot be read as a library.
    const QByteArray garbage(4096, 'x');
    f.writeFile(QStringLiteral("library.sqlite"), garbage);
    auto store = f.open();
    EXPECT_TRUE(store->loadFailed());
    EXPECT_TRUE(store->saveError()->startsWith(NoteStore::loadFailedText));
    store->setGlassStyle(GlassStyle::clear);  // settings still work
    store->saveNow();
    store.reset();
    EXPECT_EQ(f.readFile(QStringLiteral("library.sqlite")), garbage);
    // Settings live in a file of their own, so they are stored even though saving the library is
    // blocked.
    EXPECT_EQ(UserDefaults(f.dir.filePath(QStringLiteral("defaults.json"))).stringValue(SettingKeys::glassStyle),
              QStringLiteral("clear"));
}

TEST(NoteStoreLoading, UnknownSelectedSpaceFallsBackToTheFirst)
{
    Fixture f;
    QByteArray legacy = legacyLibrary(3, QString(), 2);
    // Inserts a selected id that belongs to neither of the two spaces. Without the fallback,
    // looking up the selected space would find nothing.
    legacy.replace("{\"version\":3,", "{\"version\":3,\"selectedSpace\":\"99999999-0000-4000-8000-000000000001\",");
    f.writeFile(QStringLiteral("library.json"), legacy);
    auto store = f.open();
    ASSERT_FALSE(store->loadFailed()) << store->saveError().value_or(QString()).toStdString();
    EXPECT_EQ(store->library().selectedSpace, store->library().spaces[0].id);
    EXPECT_EQ(store->spaceIndex(), 0);
}

TEST(NoteStoreLoading, ExpiredTrashIsPurgedAtLaunch)
{
    Fixture f;
    // Set before open(), because the purge runs while the store is being opened.
    f.defaults->setString(SettingKeys::trashRetention, QStringLiteral("oneWeek"));
    const double day = 86400;
    // With a retention of seven days and the fixture's fixed clock, the note deleted eight days
    // ago must go and the one deleted six days ago must stay. The 'f' format keeps the seconds
    // whole: 799308800 in the default format would become 7.99309e+08, which is a different time.
    const QString trashed = QStringLiteral(
        R"("trashedNotes":[{"note":{"id":"00000000-0000-4000-8000-0000000000B1","text":"old","updatedAt":1},
             "sourceSpaceID":"00000000-0000-4000-8000-000000000001","sourceSpaceName":"x","sourceNoteIndex":0,"deletedAt":%1},
            {"note":{"id":"00000000-0000-4000-8000-0000000000B2","text":"new","updatedAt":1},
             "sourceSpaceID":"00000000-0000-4000-8000-000000000001","sourceSpaceName":"x","sourceNoteIndex":0,"deletedAt":%2}])")
                                .arg(f.now.seconds - 8 * day, 0, 'f')
                                .arg(f.now.seconds - 6 * day, 0, 'f');
    QByteArray legacy = legacyLibrary(3, QString());
    // The insertion point is just before the closing brace of the whole document, so the trash
    // becomes a member beside "spaces".
    legacy.insert(legacy.size() - 1, "," + trashed.toUtf8());
    f.writeFile(QStringLiteral("library.json"), legacy);
    auto store = f.open();
    ASSERT_FALSE(store->loadFailed()) << store->saveError().value_or(QString()).toStdString();
    ASSERT_EQ(store->library().trashedNotes.size(), 1);
    EXPECT_EQ(store->library().trashedNotes[0].note.text, QStringLiteral("new"));
    // No save was asked for, so the purge itself must have written the library.
    EXPECT_EQ(f.stored().trashedNotes.size(), 1);
}

// The note dated 99 is the newest but has no appearance, so it is passed over; of the other two, 9
// is later than 5 and its serif style wins. The choice is also written to the settings.
TEST(NoteStoreLoading, NoteAppearanceIsAdoptedFromTheNewestStyledNote)
{
    Fixture f;
    f.writeFile(QStringLiteral("library.json"), legacyLibrary(3, QStringLiteral(
        R"({"id":"00000000-0000-4000-8000-0000000000A1","text":"a","updatedAt":5,"appearance":{"fontSize":20}},
           {"id":"00000000-0000-4000-8000-0000000000A2","text":"b","updatedAt":9,"appearance":{"fontStyle":"serif"}},
           {"id":"00000000-0000-4000-8000-0000000000A3","text":"c","updatedAt":99})")));
    auto store = f.open();
    EXPECT_EQ(store->noteAppearance().fontStyle, NoteFontStyle::serif);
    const auto stored = f.defaults->dataValue(SettingKeys::noteAppearance);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(NoteAppearance::fromJson(Json::parseObject(*stored)).fontStyle, NoteFontStyle::serif);
}

TEST(NoteStoreSaving, SettingsAndAnEmptyPurgeDoNotSave)
{
    Fixture f;
    auto store = f.open(true, 100);
    // Starts counting after open(), so saves made while opening are left out.
    QSignalSpy saves(store.get(), &NoteStore::saved);
    store->setSelectedNote(StarterNotes::introID());
    store->adjustFont(1);  // settings never save the library
    EXPECT_EQ(saves.count(), 0);
    store->purgeExpiredTrash();  // nothing expired: no save
    EXPECT_EQ(saves.count(), 0);
    // saveNow() writes even though nothing has changed, which also shows that the spy was
    // counting.
    store->saveNow();
    EXPECT_EQ(saves.count(), 1);
}

TEST(NoteStoreSaving, FailedSaveKeepsChangesAndARetryClearsTheError)
{
    Fixture f;
    auto store = f.open(false);
    // Another connection holding the write lock makes the save fail at once.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(f.path(QStringLiteral("library.sqlite")).toUtf8().constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, without any change being made. SQLite allows one
    // writer at a time, so the store's own BEGIN IMMEDIATE is refused.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK);
    QSignalSpy saves(store.get(), &NoteStore::saved);
    store->saveNow();
    ASSERT_TRUE(store->saveError().has_value());
    // The text starts with the fixed sentence, followed by the statement that failed, which shows
    // that the save stopped before it had written anything.
    EXPECT_TRUE(store->saveError()->startsWith(NoteStore::saveFailedText + QStringLiteral("BEGIN IMMEDIATE TRANSACTION: ")))
        << store->saveError()->toStdString();
    EXPECT_EQ(saves.count(), 0);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    store->saveNow();
    EXPECT_FALSE(store->saveError().has_value());
    EXPECT_EQ(saves.count(), 1);
}

// Another program reading the library (a backup, a database browser, a script) holds a read lock for
// as long as its transaction lasts. A save does not wait for it on the interface thread: it fails at
// once with the notice, and the change reaches the file once the reader is gone, without another edit.
TEST(NoteStoreSaving, AnotherProgramReadingTheFileMakesASaveTryAgain)
{
    // Both rows end alike, with the reader leaving and one more try succeeding; they differ in how
    // many tries fail before that.
    const struct {
        const char *name;
        int triesWhileReading;  // the tries again that still find the reader there
    } cases[] = {
        {"a short read", 0},
        {"a read over several tries", 4},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto store = f.open(false, 350, 300);
        const qsizetype notesBefore = store->library().spaces[0].notes.size();
        sqlite3 *reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(f.path(QStringLiteral("library.sqlite")).toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // In SQLite a plain BEGIN takes no lock yet; the SELECT does, and it is kept until the
        // COMMIT below.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM notes;", nullptr, nullptr, nullptr), SQLITE_OK);
        QSignalSpy saves(store.get(), &NoteStore::saved);
        store->createNote();
        ASSERT_TRUE(store->note().has_value());
        store->updateNote(store->note()->id, RichText::AttributedString(QStringLiteral("written while another program reads")), {});
        store->saveNow();
        ASSERT_TRUE(store->saveError().has_value());
        EXPECT_TRUE(store->saveError()->startsWith(NoteStore::saveFailedText)) << store->saveError()->toStdString();
        EXPECT_EQ(f.stored().spaces[0].notes.size(), notesBefore) << "nothing half written";
        for (int attempt = 0; attempt < c.triesWhileReading; ++attempt) {
            // With a retry delay of 300 ms nothing may happen at 299, and the try comes at 300. It
            // fails, which must start a new wait of the same length, so four rounds cover 1200 ms
            // of virtual time.
            f.scheduler->advance(299);
            EXPECT_EQ(saves.count(), 0);
            f.scheduler->advance(1);
            EXPECT_EQ(saves.count(), 0) << "a save went through while the reader was there";
            EXPECT_TRUE(store->saveError().has_value());
        }
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        // The wait counts from the last failed try. The reader's leaving does not trigger a save,
        // so the change still has to sit out the full 300 ms.
        f.scheduler->advance(299);
        EXPECT_EQ(saves.count(), 0) << "tried again before its time";
        f.scheduler->advance(1);
        EXPECT_EQ(saves.count(), 1) << "the change never reached the file";
        EXPECT_FALSE(store->saveError().has_value());
        EXPECT_EQ(f.stored().spaces[0].notes.size(), notesBefore + 1);
        EXPECT_FALSE(store->hasPendingSave());
    });
}

// While another process holds the library's lock, every save attempt fails at once: the interface
// thread neither works nor waits for the lock (measured on the thread itself), and the change is in the
// file at the first try after the lock is gone.
TEST(NoteStoreSaving, ASaveNeverFreezesTheWindowWhileAnotherProcessHoldsTheLock)
{
    Fixture f;
    auto store = f.open(false, 350, 2000);
    // The note is created and saved before the lock is taken, so that the part under test is an
    // update to a note already in the file.
    store->createNote();
    ASSERT_TRUE(store->note().has_value());
    const QUuid id = store->note()->id;
    store->saveNow();
    ASSERT_FALSE(store->saveError().has_value());

    // The other process: takes a read lock, says so, and holds it until told to let go.
    int ready[2];
    int letGo[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(letGo), 0);
    // Built before the fork, so the child only uses finished bytes and does not touch the store or
    // the fixture.
    const QByteArray path = f.path(QStringLiteral("library.sqlite")).toUtf8();
    const pid_t holder = fork();
    if (holder == 0) {
        // Each side closes the ends it does not use. If the child kept letGo[1], its read() below
        // would never see the end of the pipe, and it would hold the lock for good should the
        // parent die.
        close(ready[0]);
        close(letGo[1]);
        sqlite3 *reader = nullptr;
        const bool locked = sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM notes;", nullptr, nullptr, nullptr) == SQLITE_OK;
        const char answer = locked ? 'y' : 'n';
        [[maybe_unused]] const auto written = write(ready[1], &answer, 1);
        char told = 0;
        [[maybe_unused]] const auto heard = read(letGo[0], &told, 1);
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        // _exit() skips destructors and exit handlers. A normal exit would run the test program's
        // exit handlers a second time, in the child.
        _exit(0);
    }
    close(ready[1]);
    close(letGo[0]);
    char answer = 0;
    // Waits until the child has its lock; saving earlier could succeed and prove nothing. If the
    // child ends without an answer, read() returns 0, as the parent has closed its own write end,
    // and the test stops here.
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    Answers answers;
    QSignalSpy saves(store.get(), &NoteStore::saved);
    const QString text = QStringLiteral("written while another process holds the lock");
    store->updateNote(id, RichText::AttributedString(text), {});
    store->saveNow();
    // A mark after each attempt splits the measurement, so a single slow attempt cannot hide among
    // quick ones.
    answers.mark();
    EXPECT_TRUE(store->saveError().has_value()) << "the lock was not held";
    // Five tries again, two seconds apart, while the lock is held.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The two seconds are virtual and cost no real time, so the gaps contain only what the
        // attempt itself took.
        f.scheduler->advance(2000);
        answers.mark();
        EXPECT_EQ(saves.count(), 0);
        EXPECT_TRUE(store->saveError().has_value());
    }
    const Answers::Gaps gaps = answers.gaps("saving while another process holds the lock");
    EXPECT_LE(gaps.longestWork, 100);
    EXPECT_LE(gaps.longestWaiting, 500) << "a save waited for the lock";

    [[maybe_unused]] const auto told = write(letGo[1], "x", 1);
    close(letGo[1]);
    int status = 0;
    // The child commits before it exits, so once waitpid() returns the lock is gone and the next
    // try must succeed.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    f.scheduler->advance(2000);
    EXPECT_EQ(saves.count(), 1) << "the change never reached the file";
    EXPECT_FALSE(store->saveError().has_value());
    const Library stored = f.stored();
    const auto note = std::find_if(stored.spaces[0].notes.cbegin(), stored.spaces[0].notes.cend(), [&](const Note &n) { return n.id == id; });
    ASSERT_NE(note, stored.spaces[0].notes.cend());
    EXPECT_EQ(note->text, text);
}

TEST(NoteStoreSaving, SaveNotifiesAnExistingCloudControllerOnly)
{
    // The store owns the observer, so the count is kept outside it, in the test, where it can be
    // read directly.
    struct Observer : LibrarySaveObserver {
        int *count;
        explicit Observer(int *c) : count(c) {}
        void localLibraryDidSave() override { ++*count; }
    };
    Fixture f;
    auto store = f.open(false);
    int notified = 0;
    int created = 0;
    store->setCloudControllerFactory([&](NoteStore &) {
        ++created;
        return std::make_unique<Observer>(&notified);
    });
    store->saveNow();
    // The factory is called only when somebody asks for the controller. A save must not create one
    // just to notify it.
    EXPECT_EQ(created, 0);
    EXPECT_EQ(notified, 0);
    ASSERT_NE(store->cloudSyncController(), nullptr);
    // Asking again gives the same controller, so the factory has run once however often it is
    // asked.
    EXPECT_EQ(store->cloudSyncController(), store->cloudSyncController());
    store->saveNow();
    EXPECT_EQ(created, 1);
    // Only the second save is counted, since the first came before there was an observer.
    EXPECT_EQ(notified, 1);
}

TEST(NoteStoreSaving, BurstOfScheduledSavesWritesOnceAfterTheLast)
{
    Fixture f;
    auto store = f.open(false, 350);
    QSignalSpy saves(store.get(), &NoteStore::saved);
    // The changes come at 0, 100 and 200 ms and the loop ends at 300. Each one restarts the wait,
    // so the save is due at 200 + 350 = 550: 249 ms more leads to 549 with nothing saved, and the
    // next one reaches it.
    for (int i = 0; i < 3; ++i) {
        NoteStoreTestAccess::scheduleSave(*store);
        f.scheduler->advance(100);
    }
    EXPECT_EQ(saves.count(), 0);
    // The save comes 350 ms after the last change, not before.
    f.scheduler->advance(249);
    EXPECT_EQ(saves.count(), 0);
    f.scheduler->advance(1);
    EXPECT_EQ(saves.count(), 1);
    f.scheduler->advance(5000);
    EXPECT_EQ(saves.count(), 1);
    // Nothing may be left waiting in the scheduler after the save, neither an earlier wait nor a
    // retry.
    EXPECT_EQ(f.scheduler->pendingCount(), 0);

    // An immediate save cancels the pending wait: one save at once, none later.
    NoteStoreTestAccess::scheduleSave(*store);
    f.scheduler->advance(100);
    store->saveNow();
    EXPECT_EQ(saves.count(), 2);
    EXPECT_FALSE(store->hasPendingSave());
    // Goes far past the 350 ms of the cancelled wait, so a wait that was still alive would show as
    // a third save.
    f.scheduler->advance(5000);
    EXPECT_EQ(saves.count(), 2);
}
