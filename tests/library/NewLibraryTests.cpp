// A first start writes its new library file on a worker while the window is built from the library in
// memory. These tests hold that worker where it begins, so that what the user does "before the file is
// there" happens in a known order, and check that the store waits for the file wherever it must.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/StarterNotes.h"
#include "TableRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

const qint64 defaultImageThreshold = 0x1000000;
const qint64 defaultRichTextThreshold = 0x1800000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // The worker that makes the file waits here until the test lets it go.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    bool released = false;

    QString folder() const { return dir.filePath(QStringLiteral("Quillnest")); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }

    std::unique_ptr<NoteStore> open(bool onWorker = true)
    {
        NoteStoreEnvironment env;
        env.clock = [] { return Timestamp{800000000}; };
        env.scheduler = scheduler;
        env.makeNewLibraryOnWorker = onWorker;
        env.beforeMakingNewLibrary = [gate = gate] { gate->acquire(); };
        return std::make_unique<NoteStore>(folder(), *defaults, true, defaultImageThreshold, defaultRichTextThreshold, env);
    }

    void release()
    {
        if (!std::exchange(released, true))
            gate->release();
    }

    Library stored() const
    {
        LibraryDatabase db(path(QStringLiteral("library.sqlite")), defaultImageThreshold, defaultRichTextThreshold);
        return db.load();
    }

    QStringList leftovers() const { return QDir(folder()).entryList({QStringLiteral("library-migrating-*")}); }
};

QStringList texts(const Library &library)
{
    QStringList out;
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            out << note.text;
    return out;
}

// Lets the store take in what its workers finished and run the saves that follow, until none is left.
void settle(NoteStore &store, FakeScheduler &scheduler)
{
    for (;;) {
        scheduler.runPending();
        if (!store.hasPendingSave())
            return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace

// A note typed at once after a first start reaches the file with the next save, whenever the file's
// writing ends against it.
TEST(NewLibrary, ANoteTypedBeforeTheFileIsMadeIsSaved)
{
    enum class Typed { whileWriting, afterWritingBeforeTakenIn };
    enum class Saved { byClosing, afterThePause };
    const struct {
        const char *name;
        Typed typed;
        Saved saved;
    } cases[] = {
        {"while writing, closed", Typed::whileWriting, Saved::byClosing},
        {"while writing, after the pause", Typed::whileWriting, Saved::afterThePause},
        {"after writing, closed", Typed::afterWritingBeforeTakenIn, Saved::byClosing},
        {"after writing, after the pause", Typed::afterWritingBeforeTakenIn, Saved::afterThePause},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto store = f.open();
        ASSERT_EQ(store->library().spaces.size(), 1);
        EXPECT_EQ(store->library().spaces[0].notes[0].id, StarterNotes::introID());
        if (c.typed == Typed::afterWritingBeforeTakenIn) {
            f.release();
            ASSERT_NE(store->database(), nullptr);  // the file is made; its outcome not yet taken in
        }
        store->createNote();
        ASSERT_TRUE(store->note().has_value());
        const QUuid typed = store->note()->id;
        store->updateNote(typed, RichText::AttributedString(QStringLiteral("typed at once")), {});
        if (c.saved == Saved::afterThePause) {
            f.scheduler->advance(350);
            f.release();
            settle(*store, *f.scheduler);
        } else {
            f.release();
            store->back();
        }
        EXPECT_FALSE(store->loadFailed());
        EXPECT_FALSE(store->saveError().has_value()) << store->saveError().value_or(QString()).toStdString();
        EXPECT_TRUE(texts(store->library()).contains(QStringLiteral("typed at once")));
        EXPECT_TRUE(texts(f.stored()).contains(QStringLiteral("typed at once")));
        EXPECT_EQ(f.stored().spaces[0].notes.size(), 3);
        EXPECT_TRUE(f.leftovers().isEmpty());
    });
}

// Quitting right after a first start leaves the whole library in place, however far its writing got.
TEST(NewLibrary, QuittingRightAfterAFirstStartLeavesACompleteLibrary)
{
    const struct {
        const char *name;
        bool saveFirst;  // as the program's quit does
    } cases[] = {{"store let go", false}, {"saved, then let go", true}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Fixture f;
        {
            auto store = f.open();
            f.release();
            if (c.saveFirst)
                store->saveNow();
        }
        ASSERT_TRUE(QFileInfo::exists(f.path(QStringLiteral("library.sqlite"))));
        EXPECT_TRUE(f.leftovers().isEmpty());
        const Library stored = f.stored();
        ASSERT_EQ(stored.spaces.size(), 1);
        ASSERT_EQ(stored.spaces[0].notes.size(), 2);
        EXPECT_EQ(stored.spaces[0].notes[0].id, StarterNotes::introID());
        EXPECT_TRUE(LibraryDatabase(f.path(QStringLiteral("library.sqlite")), defaultImageThreshold, defaultRichTextThreshold)
                        .legacyImagesNormalized());
    });
}

// A new library that cannot be written says so as it always did, once its writing is over, and nothing
// the user does afterwards writes a library in its place.
TEST(NewLibrary, AFileThatCannotBeMadeReportsAsBefore)
{
    std::optional<QString> reported[2];
    forEachRow({false, true}, [&](const bool onWorker) {
        SCOPED_TRACE(onWorker ? "on a worker" : "before the store is made");
        Fixture f;
        // The library folder's name is taken by a file: the new library has nowhere to go.
        {
            QFile blocker(f.folder());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        auto store = f.open(onWorker);
        // Made on a worker, the file fails only after the user could start typing.
        store->createNote();
        ASSERT_EQ(store->note().has_value(), onWorker);
        if (onWorker)
            store->updateNote(store->note()->id, RichText::AttributedString(QStringLiteral("typed at once")), {});
        f.release();
        store->back();
        settle(*store, *f.scheduler);
        EXPECT_TRUE(store->loadFailed());
        ASSERT_TRUE(store->saveError().has_value());
        EXPECT_TRUE(store->saveError()->startsWith(NoteStore::migrationFailedText)) << store->saveError()->toStdString();
        // The same words, about this run's folder.
        reported[onWorker] = QString(*store->saveError()).replace(f.folder(), QStringLiteral("<folder>"));
        // The folder is usable again: still nothing is written over what the user was told.
        ASSERT_TRUE(QFile::remove(f.folder()));
        ASSERT_TRUE(QDir().mkpath(f.folder()));
        store->saveNow();
        f.scheduler->advance(60000);
        EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("library.sqlite"))));
        EXPECT_EQ(store->saveError().value_or(QString()).replace(f.folder(), QStringLiteral("<folder>")), reported[onWorker]);
    });
    EXPECT_EQ(reported[0], reported[1]);
}
