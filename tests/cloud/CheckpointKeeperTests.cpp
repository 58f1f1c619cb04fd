// The keeper of the checkpoint and of the writes sent: a damaged file is held unreadable and left as
// it is, what it stores is what the next start opens, an applied checkpoint's records stay in the file
// until they are loaded back, and sent writes are remembered once and forgotten by key.
#include "BackendTestSupport.h"
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/Backend/Cancellation.h"
#include "Inkbay/Cloud/Backend/OffThread.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointKeeper.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace CloudTest;
using BackendTesting::await;

// Frees counted on the thread that asks for them. The processor time of letting go of a value tells
// little here: glibc merges the small blocks a worker frees for another thread later, in whichever
// thread next asks for a large block, so that thread pays for frees that were not its own. What this
// thread frees itself is exact.
namespace {
thread_local bool countingFrees = false;
thread_local long freesCounted = 0;
}  // namespace

extern "C" void __libc_free(void *);
extern "C" __attribute__((visibility("default"))) void free(void *block)
{
    if (countingFrees && block)
        ++freesCounted;
    __libc_free(block);
}

namespace {

// How many blocks `work` frees on this thread.
template <typename Work>
long freesOnThisThread(Work &&work)
{
    freesCounted = 0;
    countingFrees = true;
    std::forward<Work>(work)();
    countingFrees = false;
    return freesCounted;
}

const QUrl project(QStringLiteral("https://p.example.org"));

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

CloudCheckpoint checkpointOf(QList<CloudRecord> records)
{
    CloudCheckpoint checkpoint;
    checkpoint.userID = id(500);
    checkpoint.projectURL = project;
    checkpoint.records = std::move(records);
    return checkpoint;
}

QList<CloudRecord> someRecords()
{
    return {record(space(1, QStringLiteral("Home")), 0, 2), record(note(10, QStringLiteral("one"), 1), 5),
            tombstone(CloudRecordKind::note, 11, 7)};
}

QStringList textsOf(const QList<CloudRecord> &records)
{
    QStringList texts;
    for (const CloudRecord &record : records)
        texts << QString::fromUtf8(CloudRecords::text(record));
    return texts;
}

// Texts that are no whole checkpoint: broken text, another form, a record or a record passed over
// that lacks what every one has, a number or nesting nothing can be written back from.
QList<QByteArray> damagedFiles()
{
    const QByteArray head = R"({"userID":"00000000-0000-4000-8000-000000000500","projectURL":"https://p.example.org",)";
    const QByteArray record = R"({"kind":"note","id":"00000000-0000-4000-8000-000000000010","revision":1,"deleted":false,"payload":)";
    return {
        "",
        "{ broken",
        "[]",
        "null",
        head + R"("records":[]} trailing)",
        head + R"("records":[],})",
        R"({"projectURL":"https://p.example.org","records":[]})",
        R"({"userID":"not an id","projectURL":"https://p.example.org","records":[]})",
        R"({"userID":"00000000-0000-4000-8000-000000000500","projectURL":"relative/path","records":[]})",
        head + R"("pulledRevision":1})",
        head + R"("records":{}})",
        head + R"("records":[{"kind":"note","revision":1,"deleted":false}]})",
        head + R"("records":[{"kind":"note","id":"x","revision":1.5,"deleted":false}]})",
        head + R"("records":[{"kind":"note","id":"x","revision":1}]})",
        head + R"("records":[)" + record + R"({"text":1e400}}]})",
        head + R"("records":[)" + record + QByteArray(5000, '[') + QByteArray(5000, ']') + "}]}",
        head + R"("records":[)" + record + "\"\xff\xfe\"}]}",
        head + R"("records":[],"pulledRevision":"7"})",
        head + R"("records":[],"lastSyncedAt":true})",
        head + R"("records":[],"passedOver":{}})",
        head + R"("records":[],"passedOver":[{"kind":"note","id":"x","revision":1}]})",
        head + R"("records":[],"passedOver":[{"kind":"note","id":"x","revision":1,"problem":"p","record":{"kind":"note"}}]})",
    };
}

}  // namespace

// Anything that is not a whole checkpoint is refused, whether found at start or read back after a pass
// applied a library: no checkpoint is held, sync stays paused, and the file is left as it was. The same
// text as the file of writes sent is set aside without a word.
TEST(CloudCheckpointKeeper, ADamagedFileIsHeldUnreadableAndLeftAsItIs)
{
    for (const QByteArray &bytes : damagedFiles()) {
        const std::string row = bytes.left(120).toStdString();
        QTemporaryDir atStart;
        CloudCheckpointKeeper opening(atStart.path());
        writeBytes(opening.path(), bytes);
        EXPECT_ANY_THROW(CloudCheckpointFile::read(opening.path())) << row;
        EXPECT_FALSE(opening.open()) << row;
        EXPECT_FALSE(opening.lastSyncedAt().has_value()) << row;
        EXPECT_FALSE(opening.checkpoint().has_value()) << row;
        EXPECT_TRUE(opening.loadFailed()) << row;
        EXPECT_EQ(fileBytes(opening.path()), bytes) << row;

        QTemporaryDir afterApplying;
        CloudCheckpointKeeper applying(afterApplying.path());
        applying.create(id(500), project);
        writeBytes(applying.applyingPath(), bytes);
        applying.adoptApplied(checkpointOf({}));
        EXPECT_EQ(await(applying.loadRecords()), CloudCheckpointKeeper::Reload::unreadable) << row;
        EXPECT_FALSE(applying.checkpoint().has_value()) << row;
        EXPECT_TRUE(applying.loadFailed()) << row;
        EXPECT_EQ(fileBytes(applying.path()), bytes) << row;

        QTemporaryDir sent;
        CloudCheckpointKeeper sentOnly(sent.path());
        writeBytes(sentOnly.sentWritesPath(), bytes);
        EXPECT_TRUE(sentOnly.open()) << row;
        EXPECT_FALSE(sentOnly.loadFailed()) << row;
        EXPECT_TRUE(sentOnly.sentWrites(id(500), project).isEmpty()) << row;
    }
    QTemporaryDir dir;
    EXPECT_ANY_THROW(CloudCheckpointFile::read(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_ANY_THROW(CloudCheckpointFile::write(dir.filePath(QStringLiteral("missing/folder/cp.json")), checkpointOf({})));
    // No file at all is no damage: a library that never synced.
    CloudCheckpointKeeper fresh(dir.path());
    EXPECT_TRUE(fresh.open());
    EXPECT_FALSE(fresh.checkpoint().has_value());
    EXPECT_FALSE(fresh.loadFailed());
}

// What a keeper stores is in its file in the checkpoint's own form, and is what the keeper of the next
// start opens, with the time of the last sync; a file of an earlier version without that time gives
// the time it was written.
TEST(CloudCheckpointKeeper, WhatItStoresIsWhatTheNextStartOpens)
{
    QTemporaryDir dir;
    CloudCheckpoint stored = checkpointOf(someRecords());
    stored.pulledRevision = 12;
    stored.lastSyncedAt = Timestamp{800000000.125};
    {
        CloudCheckpointKeeper keeper(dir.path());
        keeper.open();
        keeper.create(id(500), project);
        EXPECT_EQ(*keeper.checkpoint(), checkpointOf({}));
        const quint64 before = keeper.stores();
        await(keeper.store(stored));
        EXPECT_EQ(keeper.stores(), before + 1);
        EXPECT_EQ(keeper.lastSyncedAt(), stored.lastSyncedAt);
        EXPECT_EQ(textsOf(keeper.records()), textsOf(stored.records));
    }
    QTemporaryDir expected;
    CloudCheckpointFile::write(expected.filePath(QStringLiteral("cp.json")), stored);
    CloudCheckpointKeeper next(dir.path());
    EXPECT_EQ(fileBytes(next.path()), fileBytes(expected.filePath(QStringLiteral("cp.json"))));
    EXPECT_TRUE(next.open());
    EXPECT_EQ(next.lastSyncedAt(), stored.lastSyncedAt);
    EXPECT_EQ(textsOf(next.records()), textsOf(stored.records));
    EXPECT_EQ(next.checkpoint()->pulledRevision, stored.pulledRevision);

    stored.lastSyncedAt.reset();
    CloudCheckpointFile::write(next.path(), stored);
    CloudCheckpointKeeper earlier(dir.path());
    EXPECT_TRUE(earlier.open());
    ASSERT_TRUE(earlier.lastSyncedAt().has_value());
    EXPECT_EQ(*earlier.lastSyncedAt(), Timestamp::fromDateTime(QFileInfo(next.path()).lastModified()));
}

// A checkpoint adopted from the file written while a library was applied holds its records in the
// file only: they are read from it by key while that checkpoint stands, refused once another took its
// place, and brought back whole when loaded.
TEST(CloudCheckpointKeeper, AnAppliedCheckpointKeepsItsRecordsInTheFileUntilLoaded)
{
    QTemporaryDir dir;
    CloudCheckpointKeeper keeper(dir.path());
    keeper.create(id(500), project);
    const CloudRecordMap records = CloudRecords::indexFromOutside(someRecords());
    CloudCheckpoint frame = checkpointOf({});
    frame.pulledRevision = 3;
    CloudCheckpointFile::write(keeper.applyingPath(), frame, records);
    const quint64 before = keeper.stores();
    keeper.adoptApplied(frame);
    EXPECT_FALSE(QFile::exists(keeper.applyingPath()));
    EXPECT_TRUE(keeper.recordsInFile());
    EXPECT_TRUE(keeper.records().isEmpty());
    EXPECT_EQ(keeper.stores(), before + 1);

    const CloudRecordMap read = await(keeper.readFromFile({noteKey(10), noteKey(99)}, keeper.stores()));
    EXPECT_EQ(read.keys(), QList<CloudRecordKey>{noteKey(10)});
    EXPECT_EQ(CloudRecords::text(read.value(noteKey(10))), CloudRecords::text(records.value(noteKey(10))));
    EXPECT_THROW(await(keeper.readFromFile({noteKey(10)}, before)), SyncCancelled);

    EXPECT_EQ(await(keeper.loadRecords()), CloudCheckpointKeeper::Reload::loaded);
    EXPECT_FALSE(keeper.recordsInFile());
    EXPECT_EQ(textsOf(keeper.records()), textsOf(records.values()));
    EXPECT_EQ(keeper.checkpoint()->pulledRevision, 3);
    EXPECT_EQ(await(keeper.loadRecords()), CloudCheckpointKeeper::Reload::nothingToLoad);
    // Once the records are back in memory, the file is no longer read by key.
    EXPECT_THROW(await(keeper.readFromFile({noteKey(10)}, keeper.stores())), SyncCancelled);
}

// Writes are remembered as sent once per content, at revision 0, for their user and project only,
// kept in the file alone when asked, read back at the next start, and forgotten by key or all at once
// (the file goes with the last of them).
TEST(CloudCheckpointKeeper, SentWritesAreRememberedOnceAndForgottenByKey)
{
    QTemporaryDir dir;
    const QList<CloudRecord> writes = someRecords();
    QList<CloudRecord> asSent = writes;
    for (CloudRecord &record : asSent)
        record.revision = 0;
    {
        CloudCheckpointKeeper keeper(dir.path());
        EXPECT_EQ(textsOf(await(keeper.rememberSent(writes, id(500), project, true))), textsOf(writes));
        EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf(asSent));
        await(keeper.rememberSent(writes, id(500), project, true));
        EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf(asSent));
        EXPECT_TRUE(keeper.sentWrites(id(501), project).isEmpty());
        EXPECT_TRUE(keeper.sentWrites(id(500), QUrl(QStringLiteral("https://other.example.org"))).isEmpty());
    }
    CloudCheckpointKeeper keeper(dir.path());
    keeper.open();
    EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf(asSent));
    keeper.forgetSent(QSet<CloudRecordKey>{noteKey(10)});
    EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf({asSent[0], asSent[2]}));

    // In the file only: a forgetting by key waits for them to be read back.
    CloudRecord another = record(note(12, QStringLiteral("two"), 1), 1);
    await(keeper.rememberSent({another}, id(500), project, false));
    EXPECT_TRUE(keeper.sentWrites(id(500), project).isEmpty());
    keeper.forgetSent(QSet<CloudRecordKey>{spaceKey(1)});
    await(keeper.loadSentWrites());
    another.revision = 0;
    EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf({asSent[0], asSent[2], another}));

    keeper.forgetSent();
    EXPECT_TRUE(keeper.sentWrites(id(500), project).isEmpty());
    EXPECT_FALSE(QFile::exists(keeper.sentWritesPath()));
}

QCoro::Task<bool> handedBackAlone(int count)
{
    const QList<int> list = co_await offThread([count] { return QList<int>(count, 1); });
    co_return list.isDetached();
}

QCoro::Task<bool> rememberedAlone(CloudCheckpointKeeper &keeper, QList<CloudRecord> writes, bool keep)
{
    const QList<CloudRecord> back = co_await keeper.rememberSent(std::move(writes), id(500), project, keep);
    co_return back.isDetached();
}

// What a worker hands back is held by its caller alone, the moment it is back: a copy left behind in
// the finished work would be let go later by the interface thread (a whole library's records in one
// stretch, once every other holder is done with them), and it would make the caller's first change
// copy the whole value there. The writes remembered as sent, which the pass then changes one by one as
// they are acknowledged, come back so too, kept in memory or in the file only.
TEST(CloudCheckpointKeeper, WhatAWorkerHandsBackIsHeldByTheCallerAlone)
{
    EXPECT_TRUE(await(handedBackAlone(1000)));
    for (const bool keep : {true, false}) {
        QTemporaryDir dir;
        CloudCheckpointKeeper keeper(dir.path());
        EXPECT_TRUE(await(rememberedAlone(keeper, someRecords(), keep))) << (keep ? "kept in memory" : "in the file only");
    }
}

// After a first upload the sent writes and the checkpoint hold a record for every note. Forgetting the
// writes, and storing a checkpoint over one as large, cost the calling thread (the window's) the same
// whatever their number: what they held is let go, and the sent-writes file removed, on a worker. Writes
// remembered again at once are never what that worker removes, and the next start opens them.
TEST(CloudCheckpointKeeper, LettingGoOfEveryNotesRecordLeavesTheCallingThreadFree)
{
    // The notes' own records, each the only holder of its payload.
    const auto library = [](int notes, int first) {
        QList<CloudRecord> records;
        records.reserve(notes);
        for (int i = 0; i < notes; ++i)
            records.append(record(note(first + i, QStringLiteral("note %1 with a few words of text").arg(i), 1, i), 1));
        return records;
    };
    const CloudRecord later = record(note(5, QStringLiteral("written later"), 1), 1);
    for (const int notes : {30000, 60000}) {
        const std::string row = std::to_string(notes) + " notes";
        QTemporaryDir dir;
        {
            CloudCheckpointKeeper keeper(dir.path());
            keeper.create(id(500), project);
            await(keeper.store(checkpointOf(library(notes, 100000))));
            (void)await(keeper.rememberSent(library(notes, 100000), id(500), project, true));

            const long forgetting = freesOnThisThread([&] { keeper.forgetSent(); });
            EXPECT_FALSE(QFile::exists(keeper.sentWritesPath())) << row;
            QList<CloudRecord> next = library(notes, 300000);
            const long storing = freesOnThisThread([&] { await(keeper.store(checkpointOf(std::move(next)))); });
            // Freeing the records here frees several blocks a note.
            EXPECT_LE(forgetting, 1000) << row << ": forgetting the sent writes freed " << forgetting << " blocks here";
            EXPECT_LE(storing, 1000) << row << ": storing over the checkpoint freed " << storing << " blocks here";

            await(keeper.rememberSent({later}, id(500), project, true));
            // Once the worker is done, the folder holds the files of this moment only.
            const QStringList expected{CloudSyncRules::checkpointFileName, CloudSyncRules::sentWritesFileName};
            const auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
            EXPECT_TRUE(QTest::qWaitFor([&] { return files() == expected; })) << row << ": " << files().join(u' ').toStdString();
        }
        CloudCheckpointKeeper reopened(dir.path());
        ASSERT_TRUE(reopened.open()) << row;
        CloudRecord asSent = later;
        asSent.revision = 0;
        EXPECT_EQ(textsOf(reopened.sentWrites(id(500), project)), textsOf({asSent})) << row;
        EXPECT_EQ(reopened.checkpoint()->records.size(), notes) << row;
    }
}

// A sent-writes file set aside to be removed by a run that ended first is removed at the next start,
// and the writes remembered beside it stay.
TEST(CloudCheckpointKeeper, SentWritesSetAsideByARunThatEndedAreRemovedAtStart)
{
    QTemporaryDir dir;
    const CloudRecord written = record(note(5, QStringLiteral("written"), 1), 0);
    {
        CloudCheckpointKeeper keeper(dir.path());
        await(keeper.rememberSent({written}, id(500), project, true));
    }
    const QString sent = QDir(dir.path()).filePath(CloudSyncRules::sentWritesFileName);
    for (const QString &leftover : {sent + CloudSyncRules::discardedSuffix + QLatin1Char('1'), sent + CloudSyncRules::discardedSuffix + QLatin1Char('7')})
        writeBytes(leftover, fileBytes(sent));
    // Only what was set aside goes: a file of another name beside them stays.
    const QString other = QStringLiteral("notes") + CloudSyncRules::discardedSuffix + QLatin1Char('1');
    writeBytes(QDir(dir.path()).filePath(other), fileBytes(sent));
    CloudCheckpointKeeper keeper(dir.path());
    keeper.open();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{CloudSyncRules::sentWritesFileName, other}));
    EXPECT_EQ(textsOf(keeper.sentWrites(id(500), project)), textsOf({written}));
}

// The checkpoints written by the version before this one (the fixtures) open, and each stored back as
// it was opened is the same file, byte for byte: files already on disk stay readable by both versions.
TEST(CloudCheckpointKeeper, ACheckpointOpenedAndStoredBackIsTheSameFile)
{
    for (int i = 0; i < 3; ++i) {
        const QString fixture = QDir(QStringLiteral(QUILLNEST_TEST_FIXTURES)).filePath(QStringLiteral("cloud/checkpoint-%1.json").arg(i));
        QTemporaryDir dir;
        CloudCheckpointKeeper keeper(dir.path());
        writeBytes(keeper.path(), fileBytes(fixture));
        EXPECT_TRUE(keeper.open()) << fixture.toStdString();
        if (!keeper.checkpoint()) {
            ADD_FAILURE() << "nothing opened from " << fixture.toStdString();
            continue;
        }
        QFile::remove(keeper.path());
        await(keeper.store(*keeper.checkpoint()));
        EXPECT_EQ(fileBytes(keeper.path()), fileBytes(fixture)) << fixture.toStdString();
    }
}
