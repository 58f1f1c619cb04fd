#include "StoreTestSupport.h"
#include "WaitFor.h"

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudStoreBridge.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/Rtfd.h"
#include "Inkbay/Platform/Bytes.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

using namespace Inkbay;
using namespace StoreTest;

namespace {
const QUuid user = QUuid::fromString(QStringLiteral("ABCDEF00-1111-4222-8333-444455556666"));

template <typename F>
CloudSyncError::Case cloudErrorOf(F &&f)
{
    try {
        f();
    } catch (const CloudSyncError &e) {
        return e.errorCase();
    }
    ADD_FAILURE() << "no cloud sync error";
    return CloudSyncError::Case::stopped;
}

// The outcome of an apply, once the store has taken it in.
std::exception_ptr outcomeOf(const QFuture<std::exception_ptr> &applied)
{
    while (!applied.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return applied.result();
}

// Another program's write transaction on the library file, which makes the store's writes fail.
struct FileLock {
    explicit FileLock(const QString &file)
    {
        sqlite3_open(file.toUtf8().constData(), &connection);
        sqlite3_exec(connection, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    }
    ~FileLock() { release(); }
    void release()
    {
        if (!connection)
            return;
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(connection);
        connection = nullptr;
    }
    sqlite3 *connection = nullptr;
};

// The threads that commit to any library database opened while it lives, in order: the store's
// connection is made inside the store, where a test cannot reach it.
class CommitThreads {
public:
    CommitThreads()
    {
        s_current = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach));
    }
    ~CommitThreads()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&attach));
        s_current = nullptr;
    }
    CommitThreads(const CommitThreads &) = delete;
    CommitThreads &operator=(const CommitThreads &) = delete;
    void clear()
    {
        QMutexLocker locked(&m_mutex);
        m_threads.clear();
        m_committed.tryAcquire(m_committed.available());
    }
    QList<Qt::HANDLE> threads() const
    {
        QMutexLocker locked(&m_mutex);
        return m_threads;
    }
    // Waits for the next commit, on whatever thread it comes; false if none came.
    bool awaitCommit() { return m_committed.tryAcquire(1, faultDeadlineMs); }

private:
    static int attach(sqlite3 *connection, const char **, const sqlite3_api_routines *)
    {
        sqlite3_commit_hook(connection, &committed, nullptr);
        return SQLITE_OK;
    }
    static int committed(void *)
    {
        if (CommitThreads *current = s_current) {
            QMutexLocker locked(&current->m_mutex);
            current->m_threads.append(QThread::currentThreadId());
            current->m_committed.release();
        }
        return 0;  // the commit goes ahead
    }
    static inline std::atomic<CommitThreads *> s_current = nullptr;
    mutable QMutex m_mutex;
    QList<Qt::HANDLE> m_threads;
    QSemaphore m_committed;
};

Note richNote(StoreFixture &f, const QString &text, const QByteArray &image)
{
    Note n = f.note(text, 10);
    n.richText = RichText::writeRtfd(RichText::AttributedString(text));
    if (!image.isEmpty())
        n.imageOriginals.insert(QStringLiteral("img"), image);
    return n;
}
}  // namespace

TEST(CloudStoreBridge, SnapshotSavesFirstAndFillsDeferredContent)
{
    StoreFixture f;
    Note a = richNote(f, QStringLiteral("first"), QByteArray(2000, 'x'));
    Library lib = f.library({f.space("S", {a})});
    // Thresholds of one byte make the reloaded library defer every rich text and image.
    {
        auto seed = f.open(lib);
    }
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 1, 1, f.environment());
    ASSERT_TRUE(store->library().spaces[0].notes[0].hasDeferredContent());

    store->renameSpace(QStringLiteral("Renamed"));
    const Library snapshot = store->cloudLibrarySnapshot();
    EXPECT_EQ(snapshot.spaces[0].name, QStringLiteral("Renamed"));
    const Note &copy = snapshot.spaces[0].notes[0];
    EXPECT_FALSE(copy.hasDeferredContent());
    EXPECT_EQ(copy.richText, a.richText);
    EXPECT_EQ(copy.imageOriginals.value(QStringLiteral("img")), QByteArray(2000, 'x'));
    EXPECT_TRUE(store->library().spaces[0].notes[0].hasDeferredContent());  // the store's own note stays deferred
}

TEST(CloudStoreBridge, SnapshotRefusedWhileTheLibraryCannotBeSaved)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("S", {f.note("a")})}));
    sqlite3 *other = nullptr;
    sqlite3_open(QDir(f.folder()).filePath(QStringLiteral("library.sqlite")).toUtf8().constData(), &other);
    sqlite3_exec(other, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    EXPECT_EQ(cloudErrorOf([&] { store->cloudLibrarySnapshot(); }), CloudSyncError::Case::localSaveFailed);
    EXPECT_EQ(cloudErrorOf([&] { CloudStoreBridge::cloudSyncRecords(*store, user); }), CloudSyncError::Case::localSaveFailed);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_NO_THROW(store->cloudLibrarySnapshot());
}

TEST(CloudStoreBridge, ApplyWritesInFullAndResetsHistoryAndCaches)
{
    StoreFixture f;
    Note a = f.note("a"), b = f.note("b");
    Library lib = f.library({f.space("S", {a, b})});
    auto store = f.open(lib);
    store->deleteNote(a.id);
    ASSERT_TRUE(store->canUndoLibraryAction());

    Library merged = store->cloudLibrarySnapshot();
    merged.spaces[0].name = QStringLiteral("From the cloud");
    Note c = f.note("c", 99);
    merged.spaces[0].notes.prepend(c);
    EXPECT_FALSE(outcomeOf(store->applyCloudLibrary(merged)));
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("From the cloud"));
    EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"c", "b"}));
    EXPECT_FALSE(store->canUndoLibraryAction());
    EXPECT_FALSE(store->canRedoLibraryAction());
    EXPECT_EQ(texts(f.stored().spaces[0].notes), (QStringList{"c", "b"}));
}

// The library the store holds after an apply is the one a load of the database gives: content that
// only grew large with the merged library is deferred by the same rules, and nothing else differs.
TEST(CloudStoreBridge, AppliedLibraryIsDeferredAsALoadWouldDeferIt)
{
    StoreFixture f;
    {
        auto seed = f.open(f.library({f.space("S", {f.note("small")})}));
    }
    // Thresholds of one byte: nothing stored is large yet, so nothing is deferred.
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 1, 1, f.environment());
    ASSERT_FALSE(store->library().spaces[0].notes[0].hasDeferredContent());

    Library merged = store->cloudLibrarySnapshot();
    merged.spaces[0].notes.append(richNote(f, QStringLiteral("rich"), QByteArray(2000, 'x')));
    EXPECT_FALSE(outcomeOf(store->applyCloudLibrary(merged)));
    const Note &applied = store->library().spaces[0].notes[1];
    EXPECT_TRUE(applied.deferredRichTextByteCount.has_value());
    EXPECT_EQ(applied.deferredImageIDs, QSet<QString>{QStringLiteral("img")});
    EXPECT_FALSE(applied.richText.has_value());
    EXPECT_TRUE(applied.imageOriginals.isEmpty());

    const Library held = store->library();
    store.reset();
    const NoteStore reopened(f.folder(), *f.defaults, false, 1, 1, f.environment());
    EXPECT_EQ(held.toJson(), reopened.library().toJson());
    const Note &loaded = reopened.library().spaces[0].notes[1];
    EXPECT_EQ(held.spaces[0].notes[1].deferredRichTextByteCount, loaded.deferredRichTextByteCount);
    EXPECT_EQ(held.spaces[0].notes[1].deferredImageIDs, loaded.deferredImageIDs);
}

TEST(CloudStoreBridge, ApplyRefusedWhileANoteIsOpen)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("S", {f.note("a")})}));
    Library merged = store->cloudLibrarySnapshot();
    merged.spaces[0].name = QStringLiteral("Other");
    store->createNote();  // a draft is open
    EXPECT_EQ(cloudErrorOf([&] { store->applyCloudLibrary(merged); }), CloudSyncError::Case::changedDuringSync);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("S"));
    EXPECT_EQ(f.stored().spaces[0].name, QStringLiteral("S"));
}

TEST(CloudStoreBridge, RecordsNameObjectsFromWhatIsStored)
{
    StoreFixture f;
    const QByteArray image(500, 'i');
    Note a = richNote(f, QStringLiteral("one"), image);
    Note b = richNote(f, QStringLiteral("two"), image);
    auto store = f.open(f.library({f.space("S", {a, b})}));
    const CloudRecordMap records = CloudStoreBridge::cloudSyncRecords(*store, user);
    const QString keyA = QStringLiteral("note:") + uuidLowerText(a.id);
    const QString keyB = QStringLiteral("note:") + uuidLowerText(b.id);
    ASSERT_TRUE(records.contains(keyA));
    ASSERT_TRUE(records.contains(keyB));
    const auto payloadA = records.value(keyA).value<CloudNotePayload>();
    const auto payloadB = records.value(keyB).value<CloudNotePayload>();
    const QString expectedImage = QStringLiteral("abcdef00-1111-4222-8333-444455556666/") + sha256Hex(image);
    EXPECT_EQ(payloadA.imageObjects.value(QStringLiteral("img")), expectedImage);
    EXPECT_EQ(payloadB.imageObjects.value(QStringLiteral("img")), expectedImage);  // the same image, the same object
    EXPECT_EQ(payloadA.richTextObject, QStringLiteral("abcdef00-1111-4222-8333-444455556666/") + sha256Hex(*a.richText));

    // An edit that is not saved yet makes the records refuse.
    store->createGroup(QStringLiteral("G"), {a.id}, store->currentSpace().id);  // saved at once: fine
    EXPECT_NO_THROW(CloudStoreBridge::cloudSyncRecords(*store, user));
    store->updateNote(a.id, RichText::AttributedString(QStringLiteral("one, edited")), {});
    EXPECT_EQ(cloudErrorOf([&] { CloudStoreBridge::cloudSyncRecords(*store, user); }), CloudSyncError::Case::localSaveFailed);
}

// The merged library is the store's at once and is written on a worker; what the user does meanwhile
// is an edit of the merged library, written after it, whether the write succeeds or fails, and
// whether or not the written library is large enough for the store to hold its content on the disk
// (then a write that succeeds gives back the library without that content, which must not replace
// what the user changed meanwhile).
TEST(CloudStoreBridge, EditsWhileTheMergedLibraryIsWrittenAreKept)
{
    enum class Write { succeeds, fails };
    struct Row {
        const char *name;
        Write write;
        bool deferred;  // the library is large enough to turn the store's deferred modes on
    };
    const Row rows[] = {
        {"the write succeeds, content held in memory", Write::succeeds, false},
        {"the write succeeds, content deferred to the disk", Write::succeeds, true},
        {"the write fails, content held in memory", Write::fails, false},
        {"the write fails, content deferred to the disk", Write::fails, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StoreFixture f;
        const Library library = f.library({f.space("S", {richNote(f, QStringLiteral("a"), QByteArray(2000, 'x'))})});
        std::unique_ptr<NoteStore> store;
        CommitThreads commits;
        if (row.deferred) {
            {
                auto seed = f.open(library);
            }
            // Thresholds of one byte: every note's rich text and pictures count as large.
            store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 1, 1, f.environment());
        } else {
            store = f.open(library);
        }
        Library merged = store->cloudLibrarySnapshot();
        merged.spaces[0].notes.prepend(richNote(f, QStringLiteral("from the cloud"), QByteArray(3000, 'y')));
        std::optional<FileLock> lock;
        if (row.write == Write::fails)
            lock.emplace(store->databaseFilePath());
        commits.clear();
        const QFuture<std::exception_ptr> applied = store->applyCloudLibrary(merged);
        EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"from the cloud", "a"}));
        if (row.write == Write::succeeds) {
            // The merged library is written while the interface thread goes on: its commit comes from
            // another thread, and the store has not taken the outcome yet when the user renames.
            EXPECT_TRUE(commits.awaitCommit()) << "the merged library was never written";
            const QList<Qt::HANDLE> threads = commits.threads();
            EXPECT_TRUE(!threads.isEmpty() && threads.first() != QThread::currentThreadId())
                << "the merged library was written on the interface thread";
        }
        store->renameSpace(QStringLiteral("Renamed"));
        EXPECT_EQ(bool(outcomeOf(applied)), row.write == Write::fails);
        EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("Renamed"));
        EXPECT_EQ(texts(store->library().spaces[0].notes), (QStringList{"from the cloud", "a"}));
        EXPECT_EQ(store->saveError().has_value(), row.write == Write::fails);
        if (lock) {
            lock->release();
            store->saveNow();
            EXPECT_FALSE(store->saveError().has_value());
        }
        store->saveNow();
        const Library stored = f.stored();
        EXPECT_EQ(stored.spaces[0].name, QStringLiteral("Renamed"));
        EXPECT_EQ(texts(stored.spaces[0].notes), (QStringList{"from the cloud", "a"}));
        EXPECT_EQ(store->cloudLibrarySnapshot().spaces[0].notes[0].imageOriginals.value(QStringLiteral("img")), QByteArray(3000, 'y'))
            << "the merged note's picture";
    }
}

// A write that fails with nothing changed meanwhile leaves the store as it was before the apply.
TEST(CloudStoreBridge, FailedWriteOfTheMergedLibraryGoesBackToTheLibraryBefore)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("S", {f.note("a")})}));
    Library merged = store->cloudLibrarySnapshot();
    merged.spaces[0].name = QStringLiteral("From the cloud");
    merged.spaces[0].notes.prepend(f.note("from the cloud", 50));
    FileLock lock(store->databaseFilePath());
    const std::exception_ptr failure = outcomeOf(store->applyCloudLibrary(merged));
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::exception);
    EXPECT_EQ(store->library().spaces[0].name, QStringLiteral("S"));
    EXPECT_EQ(texts(store->library().spaces[0].notes), QStringList{"a"});
    lock.release();
    store->saveNow();
    EXPECT_EQ(f.stored().spaces[0].name, QStringLiteral("S"));
    EXPECT_EQ(texts(f.stored().spaces[0].notes), QStringList{"a"});
}
