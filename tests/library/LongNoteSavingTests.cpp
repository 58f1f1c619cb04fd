// Saving a note of several megabytes: its stored form is written away from the interface thread, and
// whatever happens while it is being written, the newest text is what ends up in the library.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/RichText/Rtfd.h"

#include "tests/common/InterfaceAnswers.h"
#include "tests/common/WaitFor.h"
#include "TableRows.h"

#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace Inkbay;
using RichText::AttributedString;
using RichText::Attributes;
using RichText::Font;

namespace {

struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};

    QString folder() const { return dir.filePath(QStringLiteral("Quillnest")); }
    QString databasePath() const { return QDir(folder()).filePath(QStringLiteral("library.sqlite")); }

    std::unique_ptr<NoteStore> open(NoteStoreEnvironment env = {})
    {
        return std::make_unique<NoteStore>(folder(), defaults, false, 0x1000000, 0x1800000, std::move(env));
    }

    // The library as another reader of the file finds it, every note's content read.
    Library stored() const
    {
        LibraryDatabase database(databasePath(), 0x1000000, 0x1800000);
        Library library = database.load();
        database.materializeContent(library);
        return library;
    }
};

Attributes plain()
{
    Attributes a;
    a.font = Font::system(15);
    return a;
}

// The stored form of a long note with a word in bold on every line: about 4 MB once written.
AttributedString longRichNote()
{
    Attributes bold = plain();
    bold.font = Font::system(15, Font::Bold);
    AttributedString text;
    for (int i = 0; text.length() < 3'800'000; ++i) {
        text.append(QStringLiteral("Line %1 of a long note, with ").arg(i), plain());
        text.append(QStringLiteral("a few bold words"), bold);
        text.append(QStringLiteral(" and plain ones after them, enough to wrap.\n"), plain());
    }
    return text;
}

// The plain text of a note's stored rich text, as the editor would read it.
std::optional<QString> richTextString(const Note &note)
{
    if (!note.richText)
        return std::nullopt;
    return RichText::readRtfd(*note.richText).string();
}

const Note *findNote(const QList<Note> &notes, const QUuid &id)
{
    const auto found = std::find_if(notes.cbegin(), notes.cend(), [&](const Note &n) { return n.id == id; });
    return found == notes.cend() ? nullptr : &*found;
}

const Note *findTrashed(const Library &library, const QUuid &id)
{
    for (const TrashedNote &trashed : library.trashedNotes)
        if (trashed.note.id == id)
            return &trashed.note;
    return nullptr;
}

// Every note's stored form is written on a worker, and saved there; the writing after `holdNext` is set
// waits that many milliseconds on its worker first.
NoteStoreEnvironment everyNoteOnAWorker(const std::shared_ptr<std::atomic<int>> &holdNext)
{
    NoteStoreEnvironment env;
    env.backgroundWritingCharacters = 4;
    env.saveDebounceMilliseconds = 100;
    env.writeRichText = [holdNext](const AttributedString &content) {
        if (const int ms = holdNext->exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return RichText::writeRtfd(content);
    };
    return env;
}

// Nothing runs on the workers (a note's stored form being written, a save).
bool workersIdle()
{
    return QThreadPool::globalInstance()->activeThreadCount() == 0;
}


}  // namespace

// A note of about 4 MB saved several times in a row, each time a few words longer, as after pauses in
// typing: the interface thread answers every 50 ms throughout, and the file then holds the last text.
TEST(LongNoteSaving, SavingALongNoteNeverHoldsUpTheInterface)
{
    Fixture f;
    auto store = f.open();
    store->createNote();
    ASSERT_TRUE(store->note().has_value());
    const QUuid id = store->note()->id;
    AttributedString text = longRichNote();
    QSignalSpy saves(store.get(), &NoteStore::saved);
    store->updateNote(id, text, {});
    ASSERT_TRUE(waitFor([&] { return saves.count() >= 1; })) << "the first save never came";

    // The texts the editor hands over, made beforehand: making each copies all of the note (the one
    // before it is shared), which is the test's work, not the store's, and is not what is bounded.
    QList<AttributedString> texts;
    for (int round = 1; round <= 5; ++round) {
        text.append(QStringLiteral(" typed %1").arg(round), plain());
        texts.append(text);
    }
    Answers answers;
    QElapsedTimer took;
    took.start();
    for (const AttributedString &handed : std::as_const(texts)) {
        const int round = int(&handed - texts.constData()) + 1;
        const qsizetype savedBefore = saves.count();
        store->updateNote(id, handed, {});
        answers.mark();
        // The list, search and the next save see the new text at once.
        EXPECT_EQ(store->note()->text, handed.string());
        ASSERT_TRUE(waitFor([&] { return saves.count() > savedBefore && !store->hasPendingSave(); }))
            << "save " << round << " never came";
        answers.mark();
    }
    std::printf("five saves of a %lld character note took %lld ms\n", static_cast<long long>(text.length()),
                static_cast<long long>(took.elapsed()));
    const Answers::Gaps gaps = answers.gaps("saving a long note");
    EXPECT_LE(gaps.longestWork, 100);
    // Writing the library file on the interface thread would write all of the note's megabytes there,
    // however fast the disk.
    EXPECT_LE(gaps.mostWritten, 256 * 1024) << "the interface thread wrote the note to the file";
    EXPECT_FALSE(store->saveError().has_value());

    const Library stored = f.stored();
    const Note *note = findNote(stored.spaces[0].notes, id);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text == text.string()) << "the file does not hold the last text";
    EXPECT_TRUE(richTextString(*note) == text.string()) << "the file's rich text is not the last text";
}

// Whatever happens while a note's stored form is still being written, the newest text is what ends up
// stored, and a writing that finishes late never wins over a later edit nor brings back a note that
// went. The first writing of each case is held up on its worker for 0.8 s.
TEST(LongNoteSaving, TheNewestTextWinsOverAWritingThatFinishesLate)
{
    enum class Place { space, trash, gone };
    const QString older = QStringLiteral("older words, still being written");
    const QString newest = QStringLiteral("the newest words");
    const struct {
        const char *name;
        // Happens right after the edit whose writing is held up; true when the case edited the note again.
        std::function<void(NoteStore &, const QUuid &, Fixture &)> meanwhile;
        Place place;
        QString expected;  // the text stored in the end
        bool storedAtOnce;  // the file holds it as soon as `meanwhile` returns
    } cases[] = {
        {"a later edit whose writing finishes first",
         [&](NoteStore &store, const QUuid &id, Fixture &) { store.updateNote(id, AttributedString(newest, plain()), {}); }, Place::space,
         newest, false},
        {"an immediate save, as at quit", [&](NoteStore &store, const QUuid &, Fixture &) { store.saveNow(); }, Place::space, older, true},
        {"leaving the note", [&](NoteStore &store, const QUuid &, Fixture &) { store.back(); }, Place::space, older, true},
        {"deleting the note", [&](NoteStore &store, const QUuid &id, Fixture &) { store.deleteNote(id); }, Place::trash, older, true},
        {"emptying the note and leaving it",
         [&](NoteStore &store, const QUuid &id, Fixture &) {
             store.updateNote(id, AttributedString(), {});
             store.back();
         },
         Place::gone, QString(), true},
        {"a sync pass reading the library",
         [&](NoteStore &store, const QUuid &id, Fixture &) {
             const Library snapshot = store.cloudLibrarySnapshot();
             const Note *taken = findNote(snapshot.spaces[0].notes, id);
             ASSERT_NE(taken, nullptr);
             EXPECT_TRUE(richTextString(*taken) == older) << "the snapshot for sync lacks the newest text";
         },
         Place::space, older, true},
        {"an export of the library",
         [&](NoteStore &store, const QUuid &id, Fixture &f) {
             const QString path = f.dir.filePath(QStringLiteral("export.json"));
             store.exportLibrary(path);
             const Library exported = LibraryTransfer::preview(path, QUuid::createUuid()).library;
             const Note *taken = findNote(exported.spaces[0].notes, id);
             ASSERT_NE(taken, nullptr);
             EXPECT_TRUE(richTextString(*taken) == older) << "the export lacks the newest text";
         },
         Place::space, older, true},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto holdNext = std::make_shared<std::atomic<int>>(0);
        auto store = f.open(everyNoteOnAWorker(holdNext));
        QSignalSpy saves(store.get(), &NoteStore::saved);
        store->createNote();
        const QUuid id = store->note()->id;
        store->updateNote(id, AttributedString(QStringLiteral("first words of the note"), plain()), {});
        ASSERT_TRUE(waitFor([&] { return !store->hasPendingSave(); }));
        ASSERT_TRUE(saves.count() >= 1);

        holdNext->store(800);
        store->updateNote(id, AttributedString(older, plain()), {});
        EXPECT_EQ(store->library().spaces[0].notes[0].text, older) << "the text in memory is not the newest at once";
        c.meanwhile(*store, id, f);
        if (c.storedAtOnce) {
            const Library stored = f.stored();
            const Note *note = c.place == Place::trash ? findTrashed(stored, id) : findNote(stored.spaces[0].notes, id);
            if (c.place == Place::gone) {
                EXPECT_EQ(note, nullptr);
            } else {
                ASSERT_NE(note, nullptr);
                EXPECT_TRUE(richTextString(*note) == c.expected) << "not stored at once";
            }
        }
        // The held-up writing ends on its worker, what it sends back is delivered, and any save it causes
        // is made.
        ASSERT_TRUE(waitFor(workersIdle, faultDeadlineMs)) << "the writing never ended";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitFor([&] { return !store->hasPendingSave(); }, faultDeadlineMs));
        store->saveNow();
        EXPECT_FALSE(store->saveError().has_value());

        for (const Library &library : {store->library(), f.stored()}) {
            const Note *inSpace = findNote(library.spaces[0].notes, id);
            const Note *inTrash = findTrashed(library, id);
            EXPECT_EQ(inSpace != nullptr, c.place == Place::space);
            EXPECT_EQ(inTrash != nullptr, c.place == Place::trash);
            if (const Note *note = inSpace ? inSpace : inTrash) {
                EXPECT_EQ(note->text, c.expected);
                EXPECT_TRUE(richTextString(*note) == c.expected) << "the rich text is not the newest";
            }
        }
        store.reset();
        // What the next start finds.
        const Library reopened = f.stored();
        const Note *note = c.place == Place::trash ? findTrashed(reopened, id) : findNote(reopened.spaces[0].notes, id);
        EXPECT_EQ(note != nullptr, c.place != Place::gone);
        if (note) {
            EXPECT_TRUE(richTextString(*note) == c.expected);
        }
    });
}

// Another program holds the library's lock while a long note's stored form is still being written:
// the saves fail with the notice and are tried again, and the newest text lands once the lock goes.
TEST(LongNoteSaving, ALockHeldWhileTheNoteIsWrittenStillStoresTheNewestText)
{
    Fixture f;
    auto holdNext = std::make_shared<std::atomic<int>>(0);
    NoteStoreEnvironment env = everyNoteOnAWorker(holdNext);
    env.saveRetryMilliseconds = 200;
    auto store = f.open(env);
    store->createNote();
    const QUuid id = store->note()->id;
    store->updateNote(id, AttributedString(QStringLiteral("first words"), plain()), {});
    ASSERT_TRUE(waitFor([&] { return !store->hasPendingSave(); }));

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(f.databasePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK);
    holdNext->store(600);
    const QString newest = QStringLiteral("the newest words, written while the file is locked");
    store->updateNote(id, AttributedString(newest, plain()), {});
    EXPECT_TRUE(waitFor([&] { return store->saveError().has_value(); })) << "no save was tried while the lock was held";
    EXPECT_TRUE(store->saveError().value_or(QString()).startsWith(NoteStore::saveFailedText));
    // The held-up writing ends while the lock is still there, and the save after it fails too.
    ASSERT_TRUE(waitFor(workersIdle, faultDeadlineMs)) << "the writing never ended";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->saveError().has_value());
    EXPECT_TRUE(store->hasPendingSave()) << "no try again was waiting";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(waitFor([&] { return !store->saveError() && !store->hasPendingSave(); })) << "the change never reached the file";
    const Library stored = f.stored();
    const Note *note = findNote(stored.spaces[0].notes, id);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(richTextString(*note) == newest);
}
