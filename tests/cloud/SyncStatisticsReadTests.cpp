// The Cloud Sync figures of a library just started: the stored objects of every note are read from the
// database on a worker, never on the interface thread, and the figures stay right whatever the user
// does while they are read.
#include "SyncTestSupport.h"
#include "tests/common/WaitFor.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <sqlite3.h>

#include <atomic>
#include <cstring>

using namespace SyncTesting;

namespace {

// The threads on which any library database opened while it lives reads one note's rich text, in
// order; the store's connection is made inside the store, where a test cannot reach it. `onFirstRead`
// runs once, on the thread of the first such read.
class RichTextReads {
public:
    RichTextReads()
    {
        s_current = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&attach));
    }
    ~RichTextReads()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&attach));
        s_current = nullptr;
    }
    RichTextReads(const RichTextReads &) = delete;
    RichTextReads &operator=(const RichTextReads &) = delete;

    QList<Qt::HANDLE> threads() const
    {
        QMutexLocker locked(&m_mutex);
        return m_threads;
    }
    qsizetype readsOn(Qt::HANDLE thread) const
    {
        const QList<Qt::HANDLE> all = threads();
        return std::count(all.cbegin(), all.cend(), thread);
    }
    std::function<void()> onFirstRead;

private:
    static int attach(sqlite3 *connection, const char **, const sqlite3_api_routines *)
    {
        sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &traced, nullptr);
        return SQLITE_OK;
    }
    static int traced(unsigned, void *, void *statement, void *)
    {
        static constexpr char richTextByID[] = "SELECT rich_text FROM notes WHERE id";
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        RichTextReads *current = s_current;
        if (!current || !sql || std::strncmp(sql, richTextByID, sizeof richTextByID - 1) != 0)
            return 0;
        std::function<void()> first;
        {
            QMutexLocker locked(&current->m_mutex);
            current->m_threads.append(QThread::currentThreadId());
            if (current->m_threads.size() == 1)
                first = current->onFirstRead;
        }
        if (first)
            first();
        return 0;
    }
    static inline std::atomic<RichTextReads *> s_current = nullptr;
    mutable QMutex m_mutex;
    QList<Qt::HANDLE> m_threads;
};

class CloudSyncStatisticsRead : public CloudSyncTest {
protected:
    // A synced library of `count` notes with rich text, one in fifty with a picture, in "Home"; the
    // first and the last have none.
    QList<Note> openSynced(Side &side, int round, int count)
    {
        side.fixture.nextID = 1000 * round;
        email = newEmail(QStringLiteral("statistics-read-%1").arg(round));
        QList<Note> notes;
        for (int i = 0; i < count; ++i)
            notes.append(richNote(side.fixture, QStringLiteral("note %1").arg(i),
                                  i % 50 == 25 ? QByteArray("picture ").repeated(40) + QByteArray::number(i) : QByteArray()));
        open(side, side.fixture.library({side.fixture.space("Home", notes)}));
        join(side);
        return notes;
    }
};

// A change the user makes on the interface thread while the figures of a library just started are read.
// Notes keep their places in the cloud records, so each change is made where it moves no other note.
struct Change {
    const char *name;
    int noteIndex;  // the note it changes, of those the library was made with (the first is on top)
    std::function<void(Side &, const Note &)> make;
    // The figures once the change is counted.
    qint64 syncedNotes;  // of the library's notes, less those below
    qint64 pendingNotes;
    qint64 pendingOtherChanges;
};

TEST_F(CloudSyncStatisticsRead, AStartsFiguresReadStoredObjectsOnAWorkerAndStayRightWhateverChangesMeanwhile)
{
    constexpr int count = 300;
    const QList<Change> changes{
        {"nothing", 0, [](Side &, const Note &) {}, count, 0, 0},
        {"a note edited", 0,
         [](Side &side, const Note &note) { edit(side, note.id, QStringLiteral("edited while counted")); }, count - 1, 1, 0},
        {"a note renamed by its first line", 0,
         [](Side &side, const Note &note) { edit(side, note.id, QStringLiteral("Renamed\n") + note.text); }, count - 1, 1, 0},
        {"the space renamed", 0,
         [](Side &side, const Note &) {
             side.store->renameSpace(QStringLiteral("Renamed"), side.library().spaces.front().id);
             side.store->saveNow();
         },
         count, 0, 1},
        {"a note deleted", count - 1,
         [](Side &side, const Note &note) {
             side.store->deleteNote(note.id);
             side.store->saveNow();
         },
         count - 1, 1, 0},
        {"the library closed", 0, [](Side &side, const Note &) { side.store.reset(); }, count, 0, 0},
    };
    int round = 10;
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        Side side;
        const QList<Note> notes = openSynced(side, ++round, count);
        ASSERT_TRUE(side.controller->statistics().has_value());
        ASSERT_EQ(side.controller->statistics()->syncedNotes, count);

        // Started again, the library knows none of its notes' rich text digests.
        RichTextReads reads;
        bool changed = false;
        const Note victim = notes.at(change.noteIndex);
        reads.onFirstRead = [&] {
            QMetaObject::invokeMethod(qApp, [&] {
                EXPECT_FALSE(side.controller->statistics().has_value()) << "counted before the change";
                change.make(side, victim);
                changed = true;
            }, Qt::QueuedConnection);
        };
        relaunch(side);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed; }, faultDeadlineMs)) << "nothing read the rich text";
        if (!side.store)
            relaunch(side);  // closed while counted: whatever was under way ended quietly, and a start counts anew
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto &figures = side.controller->statistics();
                return figures && figures->pendingNotes == change.pendingNotes
                    && figures->pendingOtherChanges == change.pendingOtherChanges;
            },
            faultDeadlineMs))
            << "pending notes " << (side.controller->statistics() ? side.controller->statistics()->pendingNotes : -1);
        EXPECT_EQ(side.controller->statistics()->syncedNotes, change.syncedNotes);
        EXPECT_EQ(side.controller->statistics()->photosInCloud, count / 50);

        EXPECT_GE(reads.threads().size(), count) << "every note's digest is read once";
        EXPECT_EQ(reads.readsOn(QThread::currentThreadId()), 0) << "rich text read on the interface thread";
    }
}

}  // namespace
