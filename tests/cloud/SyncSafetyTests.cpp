// Passes that meet edits made while they run, servers that answer wrongly, and writes that fail after
// the merged library was applied: nothing the user wrote may be lost or turned into a false conflict.
#include "SyncTestSupport.h"
#include "tests/common/WaitFor.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/CloudStoreBridge.h"
#include "Inkbay/Platform/Json.h"
#include "CloudTestSupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

using namespace SyncTesting;

namespace {

using Quillnest::StandIn::Fault;

QString failureLine(const CloudSyncError &error)
{
    return CloudSyncRules::passFailureText(std::make_exception_ptr(error));
}

TEST_F(CloudSyncTest, AnEditMadeWhileThePassCapturesTheLibraryIsNeverOverwritten)
{
    // Which capture the edit falls into: the first (the merge starts from a library without it) or
    // the second (taken after the downloads, just before the merged library is applied).
    for (const int capture : {1, 2}) {
        SCOPED_TRACE(capture);
        Side a, b;
        const auto notes = startPair(a, b, capture, QStringLiteral("capture"));
        const Note &one = notes.first, &two = notes.second;

        edit(a, one.id, "one from a");
        sync(a);
        const QByteArray checkpointBefore = fileBytes(b.controller->checkpointPath());
        bool edited = false;
        b.onCapture = [&](int which) {
            if (which == capture && !edited) {
                edited = true;
                edit(b, two.id, "two edited on b during the capture");
            }
        };
        sync(b);
        ASSERT_TRUE(edited);
        b.onCapture = nullptr;
        EXPECT_EQ(b.syncLine(), failureLine(CloudSyncError::changedDuringSync()));
        EXPECT_EQ(b.noteTexts(), (QStringList{"one", "two edited on b during the capture"}));
        EXPECT_EQ(fileBytes(b.controller->checkpointPath()), checkpointBefore);

        // The save made during the pass brings one more pass 2 s after it, which merges both.
        EXPECT_EQ(timers->msUntilNext(), 2000);
        timers->advance(2000);
        waitForPasses(b, b.passes + 1);
        EXPECT_FALSE(b.syncLine().has_value());
        sync(a);
        for (Side *side : {&a, &b})
            EXPECT_EQ(side->noteTexts(), (QStringList{"one from a", "two edited on b during the capture"}));
        timers = std::make_shared<FakeScheduler>();
    }
}

TEST_F(CloudSyncTest, AWriteThatFailsAfterTheMergeWasAppliedLeavesNoFalseConflict)
{
    const Note one = richNote(a.fixture, "one");
    const Note mine = b.fixture.note("b's own");
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    open(b, b.fixture.library({b.fixture.space("Other", {mine})}));
    join(a);
    join(b);
    sync(a);

    edit(a, one.id, "one, second version from a");
    sync(a);
    edit(b, mine.id, "b's own, edited");
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), Fault{Fault::Status, 500}, 1);
    sync(b);
    ASSERT_TRUE(b.syncLine().has_value());
    EXPECT_EQ(b.noteTexts(), (QStringList{"b's own, edited", "one, second version from a"}));
    EXPECT_EQ(b.controller->lastSyncedAt(), b.controller->checkpoint()->lastSyncedAt);

    // An edit on B of the note that arrived in the failed pass is an ordinary edit, not a conflict.
    edit(b, one.id, "one, third version from b");
    sync(b);
    EXPECT_FALSE(b.syncLine().has_value());
    sync(a);
    for (Side *side : {&a, &b})
        EXPECT_EQ(side->noteTexts(), (QStringList{"b's own, edited", "one, third version from b"}));
}

TEST_F(CloudSyncTest, AWriteRefusedAsStaleAfterTheMergeWasAppliedKeepsThePulledRecordAsTheAncestor)
{
    const auto [one, two] = startPair(a, b, 1, QStringLiteral("stale"));
    sync(a);
    sync(b);
    edit(b, one.id, "one from b");
    sync(b);
    // A's pass takes B's edit in, so it applies the library; just before it writes its own edit of
    // "two", B edits "two" too and gets there first: the cloud refuses A's write as stale.
    edit(a, two.id, "two from a");
    bool edited = false;
    a.service->beforeWrite = [&]() -> QCoro::Task<> {
        if (edited)
            co_return;
        edited = true;
        edit(b, two.id, "two from b");
        co_await b.controller->syncNow();
    };
    sync(a);
    ASSERT_TRUE(edited);
    a.service->beforeWrite = nullptr;
    EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
    EXPECT_EQ(a.noteTexts(), (QStringList{"one from b", "two from a"}));
    EXPECT_FALSE(QFile::exists(a.controller->checkpointPath() + CloudSyncRules::applyingSuffix));

    // The checkpoint keeps the record of "two" that the pass pulled, in memory and in the file.
    const CloudRecordKey key = CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(two.id));
    const auto textUnder = [&](const QList<CloudRecord> &records) -> std::optional<QString> {
        for (const CloudRecord &record : records)
            if (record.key() == key)
                return record.value<CloudNotePayload>().text;
        return std::nullopt;
    };
    EXPECT_EQ(textUnder(a.controller->checkpoint()->records), QStringLiteral("two"));
    EXPECT_EQ(textUnder(CloudCheckpointFile::read(a.controller->checkpointPath()).records), QStringLiteral("two"));

    // So the next pass sees both computers' edits of "two" and keeps both.
    sync(a);
    sync(b);
    for (Side *side : {&a, &b}) {
        const QStringList texts = side->noteTexts();
        EXPECT_TRUE(texts.contains("two from a")) << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains("two from b")) << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains("one from b")) << texts.join(", ").toStdString();
    }
}

TEST_F(CloudSyncTest, AWriteReplyThatDoesNotFitTheRequestFailsThePassAndChangesNothing)
{
    struct Case {
        const char *name;
        std::function<void(QList<CloudRecord> &)> alter;
    };
    const CloudRecord otherSpace = CloudTest::record(CloudTest::space(777, QStringLiteral("Planted")), 0, 99);
    const QList<Case> cases = {
        {"an extra record of another kind",
         [](QList<CloudRecord> &r) { r.append(CloudTest::record(CloudTest::note(778, QStringLiteral("planted"), 1), 99)); }},
        {"a record of a key that was not written", [&](QList<CloudRecord> &r) { r.append(otherSpace); }},
        {"a record of an unknown kind", [](QList<CloudRecord> &r) { r.first().setKind(QStringLiteral("folder")); }},
        {"a payload other than the one written",
         [](QList<CloudRecord> &r) { r.first().payload = CloudJSON::fromJson(QJsonObject{{"name", "forged"}}); }},
        {"a deletion for a live write", [](QList<CloudRecord> &r) { r.first().deleted = true; r.first().payload.reset(); }},
        {"a record without a revision", [](QList<CloudRecord> &r) { r.first().revision = 0; }},
        {"the same record twice", [](QList<CloudRecord> &r) { r.append(r.first()); }},
    };
    // Renames write one space record and no object, so nothing but the reply can touch the cache.
    const Note one = richNote(a.fixture, "one", QByteArray("picture"));
    const Space home = a.fixture.space("Home", {one});
    open(a, a.fixture.library({home}));
    join(a);
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a.store->renameSpace(QStringLiteral("Home, round %1").arg(++round), home.id);
        a.store->saveNow();
        const QByteArray checkpointBefore = fileBytes(a.controller->checkpointPath());
        const QStringList cacheBefore = QDir(a.controller->cachePath()).entryList(QDir::Files);
        const QByteArray libraryBefore = Json::write(a.library().toJson());
        a.service->alterWriteReply = c.alter;
        sync(a);
        a.service->alterWriteReply = nullptr;
        EXPECT_EQ(a.syncLine(), failureLine(CloudSyncError::invalidData()));
        EXPECT_EQ(fileBytes(a.controller->checkpointPath()), checkpointBefore);
        EXPECT_EQ(QDir(a.controller->cachePath()).entryList(QDir::Files), cacheBefore);
        EXPECT_EQ(Json::write(a.library().toJson()), libraryBefore);
    }
    sync(a);
    EXPECT_FALSE(a.syncLine().has_value());
    for (const CloudRecord &r : a.controller->checkpoint()->records)
        EXPECT_NE(r.key(), otherSpace.key());
}

TEST_F(CloudSyncTest, ABrokenOffReplyFailsThePassWithTheConnectionSentenceAndChangesNothing)
{
    const Note one = richNote(a.fixture, "one", QByteArray("a picture"));
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);
    edit(a, one.id, "one, edited");
    sync(a);

    const QString interrupted =
        CloudSyncRules::passFailureText(std::make_exception_ptr(urlLoadingError(AppErrorMessage::networkConnectionLost)));
    ASSERT_TRUE(interrupted.startsWith(QStringLiteral("The connection was interrupted. Please try again.")));
    for (const QString &path : {QStringLiteral("/rest/v1/rpc/cloud_read"), QStringLiteral("/storage/v1/object/")}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray checkpointBefore = fileBytes(b.controller->checkpointPath());
        const QStringList cacheBefore = QDir(b.controller->cachePath()).entryList(QDir::Files);
        standIn->setFault(path, Fault{Fault::Truncated, 200, 0, 500'000'000, 1024}, 1);
        sync(b);
        standIn->clearFaults();
        EXPECT_EQ(b.syncLine(), interrupted);
        EXPECT_EQ(fileBytes(b.controller->checkpointPath()), checkpointBefore);
        EXPECT_EQ(QDir(b.controller->cachePath()).entryList(QDir::Files), cacheBefore);
        EXPECT_EQ(b.noteTexts(), QStringList{"one"});
    }
    sync(b);
    EXPECT_EQ(b.noteTexts(), QStringList{"one, edited"});
}

// The server stores a "cloud_write" batch, then the connection breaks before its reply is complete.
const Fault lostReply{Fault::Truncated, 200, 0, 1 << 20, 0};

TEST_F(CloudSyncTest, AWriteWhoseReplyWasLostIsRecognisedAsOursEvenAfterARestart)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted between the passes" : "same session");
        Side a, b;
        const auto notes = startPair(a, b, restart ? 4 : 3, QStringLiteral("lost-reply"));
        const Note &one = notes.first, &two = notes.second;

        // Both a plain edit and a deletion whose replies are lost.
        edit(a, one.id, "one, first edit on a");
        a.store->deleteNote(two.id);
        a.store->permanentlyDeleteTrashedNote(two.id);
        a.store->saveNow();
        standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), lostReply, 1);
        sync(a);
        standIn->clearFaults();
        ASSERT_TRUE(a.syncLine().has_value());
        EXPECT_TRUE(a.syncLine()->startsWith(QStringLiteral("The connection was interrupted.")));
        sync(b);
        EXPECT_EQ(b.noteTexts(), QStringList{"one, first edit on a"});  // the cloud did store it

        if (restart) {
            relaunch(a);
            a.controller->start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !a.controller->isBusy(); }, 10000));
            ASSERT_TRUE(a.controller->isSignedIn());
        }
        edit(a, one.id, "one, second edit on a");
        sync(a);
        EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
        sync(b);
        for (Side *side : {&a, &b})
            EXPECT_EQ(side->noteTexts(), QStringList{"one, second edit on a"});
        EXPECT_FALSE(QFile::exists(QDir(a.fixture.folder()).filePath(CloudSyncRules::sentWritesFileName)));
        timers = std::make_shared<FakeScheduler>();
    }
}

// A write of this computer that the cloud holds is its own only while the cloud still holds it: once
// the other computer changed the note again, both versions are kept.
TEST_F(CloudSyncTest, AnEditOnTheOtherComputerAfterALostReplyIsStillAConflict)
{
    const Note one = richNote(a.fixture, "one");
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);
    edit(a, one.id, "one, edited on a");
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), lostReply, 1);
    sync(a);
    standIn->clearFaults();
    sync(b);
    edit(b, one.id, "one, edited on b");
    sync(b);
    edit(a, one.id, "one, edited again on a");
    sync(a);
    sync(b);
    for (Side *side : {&a, &b})
        EXPECT_EQ(side->noteTexts(), (QStringList{"one, edited again on a", "one, edited on b"}));
}

// A server that answers a byte a second keeps every transfer alive, but not past its deadline: the
// pass ends with the time-out, and the next one runs when it is due and succeeds.
TEST_F(CloudSyncTest, AReplyThatNeverEndsEndsThePassAtTheDeadline)
{
    serviceOptions.deadline = std::chrono::milliseconds(3000);
    const Note one = richNote(a.fixture, "one");
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    join(a);
    edit(a, one.id, "one, edited");
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_read"), Fault{Fault::Trickle, 200, 1000, 0, 1}, 1);
    QElapsedTimer elapsed;
    elapsed.start();
    const int before = a.passes;
    QCoro::Task<> pass = a.controller->syncNow();
    // Far past the deadline, not for ever: a pass that outlives it fails here, by this test's own
    // check, and is then stopped, rather than holding the test until its time limit.
    const bool ended = QTest::qWaitFor([&] { return a.passes > before; }, 15000);
    if (!ended) {
        a.controller->pauseSync();
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.passes > before; }, 5000)) << "pausing did not stop the pass";
    }
    ASSERT_TRUE(ended) << "the pass went on past its deadline";
    // The deadline is a coarse timer, which may fire up to 5 % early.
    EXPECT_GE(elapsed.elapsed(), 2850);
    EXPECT_EQ(a.syncLine(),
              CloudSyncRules::passFailureText(std::make_exception_ptr(urlLoadingError(AppErrorMessage::timedOut))));
    EXPECT_FALSE(a.controller->isSyncing());

    const int passes = a.passes;
    ASSERT_GT(timers->pendingCount(), 0);
    timers->advance(timers->msUntilNext());
    waitForPasses(a, passes + 1);
    EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(b);
    EXPECT_EQ(b.noteTexts(), QStringList{"one, edited"});
}

// Another client of the account stored notes holding numbers no double holds. Every pass reads past
// them: it completes, moves the checkpoint on and goes on syncing this computer's own notes.
TEST_F(CloudSyncTest, ARecordHoldingANumberNoDoubleHoldsIsPassedOverByEveryPass)
{
    const Note one = richNote(a.fixture, "one");
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    join(a);
    const BackendSession session = BackendTest::signIn(*service, email);
    const QByteArray numbers[] = {"0." + QByteArray(350, '0') + "1", "1e400", QByteArray(10000, '9')};
    int serial = 0;
    for (const QByteArray &number : numbers) {
        // Far from the identifiers the libraries draw theirs from.
        const QByteArray id = QStringLiteral("00000000-0000-4000-8000-ffff%1").arg(++serial, 8, 10, QLatin1Char('0')).toLatin1();
        ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                 R"({"kind":"note","id":")" + id + R"(","expected_revision":0,"deleted":false,"payload":{"text":"odd","x":)"
                                     + number + "}}"),
                  200);
    }

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        edit(a, one.id, QStringLiteral("one, edit %1").arg(pass));
        sync(a);
        EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
        // The first pass pulls them and passes over them; the next one starts past them, and still
        // lists them: they are in the cloud as they were.
        EXPECT_EQ(a.controller->unreadableRecords().size(), 3);
        EXPECT_EQ(a.noteTexts(), QStringList{QStringLiteral("one, edit %1").arg(pass)});
    }
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(b);
    EXPECT_EQ(b.controller->unreadableRecords().size(), 3);
    EXPECT_EQ(b.noteTexts(), QStringList{"one, edit 1"});
}

// Another client saved a note of this computer in a form it cannot read. The note is passed over, and
// its next edit here never goes over the record this computer could not read: it goes up as a copy,
// which reaches the other computers, while the note keeps the last version read here.
TEST_F(CloudSyncTest, AnEditOfANotePassedOverGoesUpAsACopyAndLeavesTheCloudRecordAlone)
{
    const Note one = richNote(a.fixture, "one");
    open(a, a.fixture.library({a.fixture.space("Home", {one})}));
    join(a);
    ASSERT_TRUE(storeUnreadableOver(a, one.id, standIn->baseUrl(), standIn->publishableKey(), BackendTest::signIn(*service, email)));
    sync(a);
    EXPECT_EQ(a.controller->unreadableRecords().size(), 1);
    const CloudRead unreadable = await(a.service->inner->readRecords(0));
    ASSERT_EQ(unreadable.unreadable.size(), 1);
    edit(a, one.id, "one, edited after");
    sync(a);
    EXPECT_EQ(a.syncLine(), CloudSyncRules::conflictCopiesText(1));
    EXPECT_EQ(a.noteTexts(), (QStringList{"one", "one, edited after"}));
    // The other client's record is in the cloud as it stored it.
    const CloudRead after = await(a.service->inner->readRecords(0));
    ASSERT_EQ(after.unreadable.size(), 1);
    EXPECT_EQ(after.unreadable.front().key(), unreadable.unreadable.front().key());
    EXPECT_EQ(after.unreadable.front().revision, unreadable.unreadable.front().revision);
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(b);
    EXPECT_EQ(b.controller->unreadableRecords().size(), 1);
    EXPECT_EQ(b.noteTexts(), QStringList{"one, edited after"});
}

// Each form of record another client (an older or newer version, a script against the backend) can
// store that this version cannot read in full is passed over alone, on every computer: the pass
// completes, the checkpoint moves past it, the record is listed as passed over, every other note
// syncs, a new computer gets them, and a later edit here of the note it replaced goes up as a copy
// while the record stays in the cloud as it was. Nesting in a member nobody reads reads as usual.
TEST_F(CloudSyncTest, EachRecordThisVersionCannotReadIsPassedOverAloneOnEveryComputer)
{
    const auto deep = [](qsizetype depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    struct Row {
        const char *name;
        QString member;    // of the payload of the note "one" (empty: the whole payload)
        QByteArray value;  // JSON text; empty: the member is left out
        bool readable = false;
    } rows[] = {
        {"a position of one half", "position", "0.5"},
        {"a position of 1e300", "position", "1e300"},
        {"a position as text", "position", "\"3\""},
        {"a position of 0.<300 zeros>1", "position", "0." + QByteArray(300, '0') + "1"},
        {"a text that is a number", "text", "42"},
        {"a payload without text", "text", {}},
        {"a payload that is a list", {}, "[1,2]"},
        {"an appearance that is text", "appearance", "\"x\""},
        {"a payload naming another note", "id", "\"00000000-0000-4000-8000-00000000FFFF\""},
        {"an unread member 5,000 deep", "history", deep(5000), true},
        {"an unread member 10,000 deep", "history", deep(10000), true},
        {"a space named by a number", "space", {}},
    };
    int round = 20;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Side a, b, c;
        c.fixture.nextID = 90000 + 1000 * round;
        const auto [one, two] = startPair(a, b, ++round, QStringLiteral("passed-over"));
        const bool onSpace = QLatin1String(row.name) == QLatin1String("a space named by a number");

        // Another client stores the form over the note "one" (or the space "Home").
        const CloudRead stored = await(a.service->inner->readRecords(0));
        const QString targetID = uuidLowerText(onSpace ? a.library().spaces.first().id : one.id);
        const auto record = std::find_if(stored.records.cbegin(), stored.records.cend(),
                                         [&](const CloudRecord &r) { return r.id() == targetID; });
        ASSERT_NE(record, stored.records.cend());
        QJsonObject payload = record->payload->toJson().toObject();
        QByteArray payloadText;
        if (onSpace) {
            QJsonObject space = payload.value(QStringLiteral("space")).toObject();
            space.insert(QStringLiteral("name"), QStringLiteral("@VALUE@"));
            payload.insert(QStringLiteral("space"), space);
            payloadText = Json::write(payload).replace("\"@VALUE@\"", "7");
        } else if (row.member.isEmpty()) {
            payloadText = row.value;
        } else {
            payload.insert(QStringLiteral("text"), QStringLiteral("one from elsewhere"));
            if (row.value.isEmpty()) {
                payload.remove(row.member);
                payloadText = Json::write(payload);
            } else {
                payload.insert(row.member, QStringLiteral("@VALUE@"));
                payloadText = Json::write(payload).replace("\"@VALUE@\"", row.value);
            }
        }
        const BackendSession session = BackendTest::signIn(*service, email);
        ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                 R"({"kind":")" + record->kind().toLatin1() + R"(","id":")" + record->id().toLatin1()
                                     + R"(","expected_revision":)" + QByteArray::number(record->revision)
                                     + R"(,"deleted":false,"payload":)" + payloadText + "}"),
                  200);
        const CloudRead raw = await(a.service->inner->readRecords(0));
        ASSERT_EQ(raw.unreadable.size(), row.readable ? 0 : 1);

        const qint64 pulledBefore = a.controller->checkpoint()->pulledRevision.value_or(0);
        edit(a, two.id, "two, edited on a");
        sync(a);
        EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
        EXPECT_GT(a.controller->checkpoint()->pulledRevision.value_or(0), pulledBefore);
        EXPECT_EQ(a.controller->unreadableRecords().size(), row.readable ? 0 : 1);
        sync(b);
        EXPECT_FALSE(b.syncLine().has_value()) << b.syncLine()->toStdString();
        EXPECT_EQ(b.controller->unreadableRecords().size(), row.readable ? 0 : 1);
        EXPECT_TRUE(b.noteTexts().contains(QStringLiteral("two, edited on a"))) << b.noteTexts().join(", ").toStdString();
        open(c, c.fixture.library({c.fixture.space("Third")}));
        join(c);
        EXPECT_EQ(c.controller->unreadableRecords().size(), row.readable ? 0 : 1);
        EXPECT_TRUE(c.noteTexts().contains(QStringLiteral("two, edited on a"))) << c.noteTexts().join(", ").toStdString();
        if (row.readable) {
            EXPECT_TRUE(c.noteTexts().contains(QStringLiteral("one from elsewhere")));
            continue;
        }

        // A later edit here of the note whose record was passed over.
        edit(a, one.id, "one, edited on a");
        sync(a);
        EXPECT_TRUE(a.noteTexts().contains(QStringLiteral("one, edited on a"))) << a.noteTexts().join(", ").toStdString();
        const CloudRead later = await(a.service->inner->readRecords(0));
        ASSERT_EQ(later.unreadable.size(), 1);
        // Under the same key and revision: nobody wrote over it.
        EXPECT_EQ(later.unreadable.front().key(), raw.unreadable.front().key());
        EXPECT_EQ(later.unreadable.front().revision, raw.unreadable.front().revision);
        if (!onSpace) {
            EXPECT_EQ(a.syncLine(), CloudSyncRules::conflictCopiesText(1));
            EXPECT_TRUE(a.noteTexts().contains(QStringLiteral("one")));
        }
        sync(c);
        EXPECT_TRUE(c.noteTexts().contains(QStringLiteral("one, edited on a"))) << c.noteTexts().join(", ").toStdString();
    }
}

// What another client may store in forms this version reads, or must pass over alone: ids in
// capitals (a note of its own, or a second record of a note under its id in capitals), a space whose
// record holds notes, and notes naming objects that storage does not hold. On every computer the pass
// completes, the checkpoint moves, every other note arrives and the shape is listed once when it is
// passed over; what is read is read once.
TEST_F(CloudSyncTest, EachOrdinaryRecordAnotherClientStoresNeverStopsAPass)
{
    enum class Shape { capitalNote, capitalTwin, spaceHoldingNotes, missingObject, otherUsersObject, capitalHexObject };
    struct Row {
        const char *name;
        Shape shape;
        bool passedOver;
        const char *arrives;  // the text of the note the shape brings, when it is read
    } rows[] = {
        {"a new note whose id is in capitals", Shape::capitalNote, false, "in capitals"},
        {"a second record of a note, its id in capitals", Shape::capitalTwin, true, nullptr},
        {"a space whose record holds notes", Shape::spaceHoldingNotes, false, nullptr},
        {"a note naming an object storage does not hold", Shape::missingObject, true, nullptr},
        {"a note naming another user's object", Shape::otherUsersObject, true, nullptr},
        {"a note naming its object in capital hexadecimal digits", Shape::capitalHexObject, true, nullptr},
    };
    int round = 40;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Side a, b, c;
        c.fixture.nextID = 90000 + 1000 * round;
        const auto [one, two] = startPair(a, b, ++round, QStringLiteral("ordinary"));
        const QUuid user = *a.controller->userID();
        const QString userPrefix = uuidLowerText(user) + QLatin1Char('/');
        const QUuid home = a.library().spaces.first().id;
        const CloudRead stored = await(a.service->inner->readRecords(0));
        const auto recordOf = [&](const QUuid &id) {
            return *std::find_if(stored.records.cbegin(), stored.records.cend(),
                                 [&](const CloudRecord &r) { return r.id() == uuidLowerText(id); });
        };
        const QByteArray orphanBytes = "bytes nobody uploaded " + QByteArray::number(round);
        const QString orphanPath = userPrefix + sha256Hex(orphanBytes);

        CloudNotePayload note;
        note.id = QUuid::fromString(QStringLiteral("00000000-000a-4000-8000-0000000%1").arg(round, 5, 10, QLatin1Char('0')));
        note.text = QStringLiteral("from elsewhere");
        note.updatedAt = Timestamp{900000000};
        note.spaceID = home;
        note.position = 5;
        QString id = uuidLowerText(note.id);
        qint64 expected = 0;
        QByteArray payload;
        switch (row.shape) {
        case Shape::capitalNote:
            note.text = QStringLiteral("in capitals");
            id = id.toUpper();
            break;
        case Shape::capitalTwin: {
            // The note first, as the application writes it, synced by both computers.
            ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), BackendTest::signIn(*service, email),
                                     R"({"kind":"note","id":")" + id.toLatin1()
                                         + R"(","expected_revision":0,"deleted":false,"payload":)"
                                         + note.toCloudJSON().text() + "}"),
                      200);
            sync(a);
            sync(b);
            note.text = QStringLiteral("twin of it");
            id = id.toUpper();
            break;
        }
        case Shape::spaceHoldingNotes: {
            const CloudRecord space = recordOf(home);
            QJsonObject spacePayload = space.payload->toJson().toObject();
            QJsonObject inner = spacePayload.value(QStringLiteral("space")).toObject();
            inner.insert(QStringLiteral("name"), QStringLiteral("Home from elsewhere"));
            Note inside;
            inside.id = note.id;
            inside.text = QStringLiteral("inside the space's record");
            inner.insert(QStringLiteral("notes"), QJsonArray{inside.toJson()});
            spacePayload.insert(QStringLiteral("space"), inner);
            payload = Json::write(spacePayload);
            id = space.id();
            expected = space.revision;
            break;
        }
        case Shape::missingObject:
            note.richTextObject = orphanPath;
            break;
        case Shape::otherUsersObject:
            note.imageObjects.insert(QStringLiteral("img"),
                                     QStringLiteral("00000000-0000-4000-8000-00000000beef/") + sha256Hex("x"));
            break;
        case Shape::capitalHexObject:
            note.richTextObject = userPrefix + sha256Hex(*one.richText).toUpper();
            break;
        }
        if (payload.isEmpty())
            payload = note.toCloudJSON().text();
        const QByteArray kind = row.shape == Shape::spaceHoldingNotes ? "space" : "note";
        const BackendSession session = BackendTest::signIn(*service, email);
        ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                 R"({"kind":")" + kind + R"(","id":")" + id.toLatin1() + R"(","expected_revision":)"
                                     + QByteArray::number(expected) + R"(,"deleted":false,"payload":)" + payload + "}"),
                  200);

        open(c, c.fixture.library({c.fixture.space("Third")}));
        for (Side *side : {&a, &b, &c}) {
            const bool joining = side == &c;
            const qint64 pulledBefore = joining ? 0 : side->controller->checkpoint()->pulledRevision.value_or(0);
            if (side == &a)
                edit(a, two.id, "two, edited on a");
            if (joining)
                join(c);
            else
                sync(*side);
            EXPECT_FALSE(side->syncLine().has_value()) << side->syncLine()->toStdString();
            EXPECT_GT(side->controller->checkpoint()->pulledRevision.value_or(0), pulledBefore);
            EXPECT_EQ(side->controller->unreadableRecords().size(), row.passedOver ? 1 : 0);
            const QStringList texts = side->noteTexts();
            EXPECT_TRUE(texts.contains(QStringLiteral("two, edited on a"))) << texts.join(", ").toStdString();
            EXPECT_EQ(texts.count(QStringLiteral("one")), 1) << texts.join(", ").toStdString();
            EXPECT_EQ(texts.contains(QStringLiteral("in capitals")), row.arrives != nullptr) << texts.join(", ").toStdString();
            EXPECT_FALSE(texts.contains(QStringLiteral("twin of it")));
            EXPECT_EQ(texts.count(QStringLiteral("from elsewhere")), row.shape == Shape::capitalTwin ? 1 : 0);
            EXPECT_FALSE(texts.contains(QStringLiteral("inside the space's record")));
            if (row.shape == Shape::spaceHoldingNotes) {
                const auto named = std::find_if(side->library().spaces.cbegin(), side->library().spaces.cend(),
                                                [&](const Space &s) { return s.id == home; });
                EXPECT_TRUE(named != side->library().spaces.cend() && named->name == QStringLiteral("Home from elsewhere"));
            }
        }

        // An edit here reaches the other computers, and the cloud holds one record under each id, in
        // the letters its writer chose, the one passed over as it was stored.
        const QUuid edited = row.shape == Shape::capitalNote || row.shape == Shape::capitalTwin ? note.id : one.id;
        edit(a, edited, "edited on a");
        sync(a);
        EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
        sync(c);
        EXPECT_TRUE(c.noteTexts().contains(QStringLiteral("edited on a"))) << c.noteTexts().join(", ").toStdString();
        const CloudRead after = await(a.service->inner->readRecords(0));
        QStringList ids;
        for (const CloudRecord &record : after.records)
            if (record.kind() == CloudRecordKind::note && !record.deleted)
                ids << record.id();
        EXPECT_EQ(ids.count(id), row.shape == Shape::spaceHoldingNotes ? 0 : 1) << ids.join(", ").toStdString();
        if (row.shape == Shape::capitalTwin) {
            EXPECT_EQ(ids.count(id.toLower()), 1);
        }
        if (row.shape == Shape::capitalNote) {
            EXPECT_EQ(ids.count(id.toLower()), 0);
        }

        if (row.shape == Shape::missingObject) {
            // The other client's upload completes: the next pass takes the note in.
            await(a.service->inner->upload(orphanPath, orphanBytes));
            sync(c);
            EXPECT_TRUE(c.controller->unreadableRecords().isEmpty());
            EXPECT_TRUE(c.noteTexts().contains(QStringLiteral("from elsewhere"))) << c.noteTexts().join(", ").toStdString();
        }
    }
}

// A transient failure of a download still fails the pass: only an object storage does not hold
// passes its note over.
TEST_F(CloudSyncTest, ADownloadThatFailsForAPassingReasonStillFailsThePass)
{
    const auto [one, two] = startPair(a, b, 60, QStringLiteral("download-5xx"));
    edit(a, one.id, "one, edited on a");
    sync(a);
    standIn->setFault(QStringLiteral("/storage/v1/object/"), Fault{Fault::Status, 503}, 1);
    sync(b);
    standIn->clearFaults();
    EXPECT_TRUE(b.syncLine().has_value());
    EXPECT_TRUE(b.controller->unreadableRecords().isEmpty());
    sync(b);
    EXPECT_FALSE(b.syncLine().has_value()) << b.syncLine()->toStdString();
    EXPECT_TRUE(b.noteTexts().contains(QStringLiteral("one, edited on a")));
}

// A new computer stands in for a space it cannot read with a recovered space holding its notes. Once
// the other client stores that space readably, every computer takes it as stored: its name, icon and
// place; a name the user gave the stand-in stays as a space of its own.
TEST_F(CloudSyncTest, ASpacePassedOverAndLaterReadableIsTakenFromTheCloud)
{
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed here" : "not renamed");
        Side a, b, c;
        c.fixture.nextID = renamed ? 97000 : 96000;
        const auto [one, two] = startPair(a, b, renamed ? 71 : 70, QStringLiteral("recovered"));
        const QUuid home = a.library().spaces.first().id;
        const BackendSession session = BackendTest::signIn(*service, email);
        const auto storeSpace = [&](const QByteArray &name, const QString &emoji, qint64 position) {
            const CloudRead stored = await(a.service->inner->readRecords(0));
            const auto record = std::find_if(stored.records.cbegin(), stored.records.cend(),
                                             [&](const CloudRecord &r) { return r.id() == uuidLowerText(home); });
            const qint64 revision = record != stored.records.cend()
                                        ? record->revision
                                        : stored.unreadable.front().revision;
            return storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                  R"({"kind":"space","id":")" + uuidLowerText(home).toLatin1()
                                      + R"(","expected_revision":)" + QByteArray::number(revision)
                                      + R"(,"deleted":false,"payload":{"position":)" + QByteArray::number(position)
                                      + R"(,"space":{"id":")" + uuidText(home).toLatin1() + R"(","name":)" + name
                                      + R"(,"icon":{"kind":"emoji","value":")" + emoji.toUtf8()
                                      + R"("},"notes":[],"groups":[],"isArchived":false}}})");
        };
        ASSERT_EQ(storeSpace("7", QStringLiteral("x"), 0), 200);
        open(c, c.fixture.library({c.fixture.space("Third")}));
        join(c);
        const auto spaceOf = [&](Side &side, const QUuid &id) -> const Space * {
            for (const Space &space : side.library().spaces)
                if (space.id == id)
                    return &space;
            return nullptr;
        };
        ASSERT_NE(spaceOf(c, home), nullptr);
        EXPECT_EQ(spaceOf(c, home)->name, CloudLibraryMerge::recoveredSpaceName);
        EXPECT_EQ(spaceOf(c, home)->notes.size(), 2);
        if (renamed) {
            c.store->renameSpace(QStringLiteral("Mine"), home);
            c.store->saveNow();
            sync(c);
        }

        const QString leaf = QStringLiteral("\U0001F33F");
        ASSERT_EQ(storeSpace("\"Real name\"", leaf, 1), 200);
        const CloudRead readable = await(a.service->inner->readRecords(0));
        ASSERT_TRUE(readable.unreadable.isEmpty());
        for (Side *side : {&c, &a, &b, &c}) {
            sync(*side);
            EXPECT_FALSE(side->syncLine().has_value() && side->syncLine()->contains(QStringLiteral("couldn")));
            const Space *space = spaceOf(*side, home);
            ASSERT_NE(space, nullptr);
            EXPECT_EQ(space->name, QStringLiteral("Real name"));
            ASSERT_TRUE(space->icon.has_value());
            EXPECT_EQ(space->icon->value, leaf);
            EXPECT_EQ(space->notes.size(), 2);
            EXPECT_TRUE(side->controller->unreadableRecords().isEmpty());
            const bool hasMine = std::any_of(side->library().spaces.cbegin(), side->library().spaces.cend(),
                                             [](const Space &s) { return s.name == QStringLiteral("Mine"); });
            EXPECT_EQ(hasMine, renamed);
        }
        // The cloud's record is the other client's, as it stored it.
        const CloudRead after = await(a.service->inner->readRecords(0));
        const auto record = std::find_if(after.records.cbegin(), after.records.cend(),
                                         [&](const CloudRecord &r) { return r.id() == uuidLowerText(home); });
        ASSERT_NE(record, after.records.cend());
        const auto kept = record->value<CloudSpacePayload>();
        EXPECT_EQ(kept.space.name, QStringLiteral("Real name"));
        EXPECT_EQ(kept.position, 1);
        EXPECT_EQ(kept.space.icon->value, leaf);
    }
}

// A note passed over and moved to the trash here: the cloud keeps its record, the other computers the
// note, and the cloud page says so beside the list, which names the note by its title.
TEST_F(CloudSyncTest, APassedOverNoteTrashedHereStaysInTheCloudAndThePageSaysSo)
{
    const auto [one, two] = startPair(a, b, 80, QStringLiteral("trashed-passed-over"));
    ASSERT_TRUE(storeUnreadableOver(a, one.id, standIn->baseUrl(), standIn->publishableKey(), BackendTest::signIn(*service, email)));
    const CloudRead raw = await(a.service->inner->readRecords(0));
    ASSERT_EQ(raw.unreadable.size(), 1);
    sync(a);
    sync(b);
    // Named by its own record, which another computer that never read the note names alike.
    EXPECT_EQ(a.controller->passedOverDetails(), QStringList{"“odd”, as the cloud holds it"});
    Side c;
    c.fixture.nextID = 98000;
    open(c, c.fixture.library({c.fixture.space("Third")}));
    join(c);
    EXPECT_EQ(c.controller->passedOverDetails(), QStringList{"“odd”, as the cloud holds it"});

    a.store->deleteNote(one.id);
    a.store->saveNow();
    sync(a);
    EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
    EXPECT_EQ(a.controller->unreadableRecords().size(), 1);
    EXPECT_EQ(a.controller->deletionsKeptOff(), 1);
    EXPECT_EQ(CloudSyncRules::deletionsKeptOffText(a.controller->deletionsKeptOff()),
              QStringLiteral("1 such note deleted here stays in the cloud as it is."));
    EXPECT_EQ(a.controller->passedOverDetails(), QStringList{"“odd”, as the cloud holds it"});
    // Nothing about the note waits to be sent, on this pass or any later one.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(a.controller->statistics().has_value());
        EXPECT_EQ(a.controller->statistics()->pendingNotes, 0);
        EXPECT_EQ(a.controller->statistics()->syncedNotes, 1);  // "two"
        sync(a);
    }
    const CloudRead after = await(a.service->inner->readRecords(0));
    ASSERT_EQ(after.unreadable.size(), 1);
    EXPECT_EQ(after.unreadable.front().revision, raw.unreadable.front().revision);
    sync(b);
    EXPECT_TRUE(b.noteTexts().contains(QStringLiteral("one")));
    EXPECT_EQ(b.controller->deletionsKeptOff(), 0);

    // Started again, the computer knows it from what it stored, before any pass; so it does once the
    // note is deleted from the trash too.
    for (const bool emptied : {false, true}) {
        if (emptied) {
            a.store->permanentlyDeleteTrashedNote(one.id);
            a.store->saveNow();
        }
        relaunch(a);
        // The figures are counted on a worker.
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.controller->statistics().has_value(); }, faultDeadlineMs)) << emptied;
        EXPECT_EQ(a.passes, 0);
        EXPECT_EQ(a.controller->deletionsKeptOff(), 1) << emptied;
        EXPECT_EQ(a.controller->statistics()->pendingNotes, 0) << emptied;
    }
}

// After a lost reply the other computer saved the note again with the body this computer sent (it
// moved the note): the next edit here builds on this computer's own write and is no conflict.
TEST_F(CloudSyncTest, AMoveOnTheOtherComputerAfterALostReplyLeavesNoConflict)
{
    const Note one = richNote(a.fixture, "one"), two = richNote(a.fixture, "two");
    const Space home = a.fixture.space("Home", {one, two});
    open(a, a.fixture.library({home}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);
    edit(a, one.id, "one, edited on a");
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), lostReply, 1);
    sync(a);
    standIn->clearFaults();
    sync(b);
    ASSERT_TRUE(b.store->reorderNote(one.id, two.id, true, home.id, true));
    sync(b);
    edit(a, one.id, "one, edited again on a");
    sync(a);
    EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
    sync(b);
    for (Side *side : {&a, &b})
        EXPECT_EQ(side->noteTexts(), (QStringList{"one, edited again on a", "two"}));
}

// Editing a note lifts it to the top of its space, which gives every note above it a new place. A
// note deleted here while the other computer did that comes back with nothing new in it; the deletion
// stands, as it does when the places change the other way round.
TEST_F(CloudSyncTest, ANoteDeletedHereStaysDeletedWhenTheOtherComputerEditedANoteBelowIt)
{
    for (const bool deletedFirst : {false, true}) {
        SCOPED_TRACE(deletedFirst ? "the deletion reaches the cloud first" : "the edit reaches the cloud first");
        Side a, b;
        a.fixture.nextID = deletedFirst ? 7000 : 6000;
        b.fixture.nextID = deletedFirst ? 57000 : 56000;
        email = newEmail(deletedFirst ? QStringLiteral("deletion-first") : QStringLiteral("edit-first"));
        const Note one = richNote(a.fixture, "one"), two = richNote(a.fixture, "two"), three = richNote(a.fixture, "three");
        open(a, a.fixture.library({a.fixture.space("Home", {one, two, three})}));
        open(b, b.fixture.library({b.fixture.space("Other")}));
        join(a);
        join(b);

        a.store->deleteNote(one.id);
        a.store->permanentlyDeleteTrashedNote(one.id);
        a.store->saveNow();
        edit(b, three.id, "three, edited on b");
        if (deletedFirst)
            sync(a);
        sync(b);
        sync(a);
        sync(b);
        for (Side *side : {&a, &b}) {
            EXPECT_FALSE(side->syncLine().has_value()) << side->syncLine()->toStdString();
            EXPECT_EQ(side->noteTexts(), (QStringList{"three, edited on b", "two"}));
        }
        timers = std::make_shared<FakeScheduler>();
    }
}

// A conflict copy keeps the place of the note it copies, so the merged records hold two notes at one
// place, which the library settles. The settled places go to the cloud with the copy: nothing waits
// to sync afterwards, and the other computer, which takes the copy over, writes nothing back.
TEST_F(CloudSyncTest, AfterAConflictCopyNothingWaitsAndTheOtherComputerWritesNothingBack)
{
    const Note one = richNote(a.fixture, "one"), two = richNote(a.fixture, "two");
    open(a, a.fixture.library({a.fixture.space("Home", {one, two})}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);
    edit(a, one.id, "one, edited on a");
    edit(b, one.id, "one, edited on b");
    sync(b);
    sync(a);
    ASSERT_EQ(a.syncLine(), CloudSyncRules::conflictCopiesText(1));
    ASSERT_EQ(a.noteTexts(), (QStringList{"one, edited on a", "one, edited on b", "two"}));
    auto expectNothingWaiting = [](const Side &side) {
        ASSERT_TRUE(side.controller->statistics().has_value());
        EXPECT_EQ(side.controller->statistics()->pendingNotes, 0);
        EXPECT_EQ(side.controller->statistics()->pendingOtherChanges, 0);
    };
    expectNothingWaiting(a);

    sync(b);
    EXPECT_EQ(b.noteTexts(), a.noteTexts());
    expectNothingWaiting(b);
    const qint64 version = await(a.service->inner->readRecords(0)).version;
    sync(b);
    sync(a);
    EXPECT_EQ(await(a.service->inner->readRecords(0)).version, version);
    expectNothingWaiting(a);
    expectNothingWaiting(b);
}

// Random work on two and three libraries: each library edits, creates, deletes and renames only
// what it owns (so no true conflict arises), passes run in random order, and some edits land while a
// pass captures the library or the reply to a pass's writes is lost after the cloud stored them.
// After a lost reply another library often saves the note that pass wrote before the writer's next
// pass: it moves the note, or takes it over with an edit of its own; either may give its neighbours
// new places while their owner deletes one of them. Afterwards every library and the cloud hold what
// was written last, deleted notes stay deleted, and a conflict copy may only hold an older text of a
// note that was edited on two libraries, never one of a note edited on one library alone.
class RandomSyncTest : public CloudSyncTest, public ::testing::WithParamInterface<std::pair<int, quint32>> {};

TEST_P(RandomSyncTest, EveryEditSurvivesAndAllLibrariesAgree)
{
    const auto [count, seed] = GetParam();
    QRandomGenerator random(seed);
    Side c;
    c.fixture.nextID = 90000;
    std::vector<Side *> sides{&a, &b, &c};
    sides.resize(count);

    std::map<QUuid, QString> expectedNotes;   // live notes and their last text
    std::map<QUuid, int> owner;               // which library may change a note or a space
    std::map<QUuid, QString> expectedSpaces;  // space names
    std::map<QString, QUuid> textsOf;         // every text a note ever had, and the note
    std::set<QUuid> editedOnTwo;              // notes taken over by another library's edit
    int serial = 0;
    for (int i = 0; i < count; ++i) {
        Side &side = *sides[i];
        QList<Note> notes;
        for (int n = 0; n < 3; ++n) {
            notes.append(richNote(side.fixture, QStringLiteral("s%1 start %2").arg(i).arg(n)));
            expectedNotes[notes.last().id] = notes.last().text;
            textsOf[notes.last().text] = notes.last().id;
            owner[notes.last().id] = i;
        }
        const Space space = side.fixture.space(QStringLiteral("Space %1").arg(i), notes);
        expectedSpaces[space.id] = space.name;
        owner[space.id] = i;
        open(side, side.fixture.library({space}));
        join(side);
    }

    // QUILLNEST_SYNC_TRACE=1 prints every step, to follow a seed that fails.
    const bool tracing = qEnvironmentVariableIsSet("QUILLNEST_SYNC_TRACE");
    auto trace = [&](const QString &line) {
        if (tracing)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    };
    auto ownedNotes = [&](int i) {
        QList<QUuid> out;
        for (const auto &[id, text] : expectedNotes)
            if (owner[id] == i)
                out.append(id);
        return out;
    };
    // One change by library i, recorded in the expectation; the note it edited or created, if any.
    auto change = [&](int i) -> std::optional<QUuid> {
        Side &side = *sides[i];
        const QList<QUuid> mine = ownedNotes(i);
        const int kind = random.bounded(10);
        if (kind < 5 && !mine.isEmpty()) {
            const QUuid id = mine.at(random.bounded(int(mine.size())));
            const QString text = QStringLiteral("s%1 edit %2").arg(i).arg(++serial);
            trace(QStringLiteral("s%1 edit %2 (was %3) -> %4").arg(i).arg(id.toString()).arg(expectedNotes[id]).arg(text));
            edit(side, id, text);
            expectedNotes[id] = text;
            textsOf[text] = id;
            return id;
        } else if (kind < 7 || mine.isEmpty()) {
            side.store->createNote();
            const QUuid id = side.store->note()->id;
            const QString text = QStringLiteral("s%1 new %2").arg(i).arg(++serial);
            side.store->updateNote(id, RichText::AttributedString(text), {});
            side.store->back();
            trace(QStringLiteral("s%1 create %2 %3").arg(i).arg(id.toString()).arg(text));
            expectedNotes[id] = text;
            textsOf[text] = id;
            owner[id] = i;
            return id;
        } else if (kind < 9) {
            const QUuid id = mine.at(random.bounded(int(mine.size())));
            trace(QStringLiteral("s%1 delete %2 %3").arg(i).arg(id.toString()).arg(expectedNotes[id]));
            side.store->deleteNote(id);
            side.store->permanentlyDeleteTrashedNote(id);
            side.store->saveNow();
            expectedNotes.erase(id);
        } else {
            for (auto &[id, name] : expectedSpaces)
                if (owner[id] == i) {
                    name = QStringLiteral("Space %1, name %2").arg(i).arg(++serial);
                    trace(QStringLiteral("s%1 rename space -> %2").arg(i).arg(name));
                    side.store->renameSpace(name, id);
                    side.store->saveNow();
                }
        }
        return std::nullopt;
    };
    // Library j saves a note another library wrote: it moves it among its neighbours, or edits it and
    // so takes it over.
    auto saveOnOther = [&](int j, const QUuid &id) {
        Side &side = *sides[j];
        for (const Space &space : side.library().spaces) {
            const auto at = std::find_if(space.notes.cbegin(), space.notes.cend(), [&](const Note &n) { return n.id == id; });
            if (at == space.notes.cend())
                continue;
            if (random.bounded(2) == 0) {
                if (space.notes.size() > 1) {
                    const QUuid other = space.notes.at(at == space.notes.cbegin() ? 1 : 0).id;
                    trace(QStringLiteral("s%1 moves %2 next to %3").arg(j).arg(id.toString()).arg(other.toString()));
                    side.store->reorderNote(id, other, random.bounded(2) == 0, QUuid(space.id), true);
                }
            } else {
                const QString text = QStringLiteral("s%1 takes over %2").arg(j).arg(++serial);
                trace(QStringLiteral("s%1 takes over %2 -> %3").arg(j).arg(id.toString()).arg(text));
                edit(side, id, text);
                expectedNotes[id] = text;
                textsOf[text] = id;
                owner[id] = j;
                editedOnTwo.insert(id);
            }
            return;
        }
    };

    for (int step = 0; step < 24; ++step) {
        const int i = random.bounded(count);
        const int action = random.bounded(5);
        if (action == 0) {
            change(i);
        } else if (action == 4) {
            // A pass whose write reply is lost, followed by more work on the same library, often an edit
            // of a note that pass wrote.
            const std::optional<QUuid> written = change(i);
            standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), lostReply, 1);
            trace(QStringLiteral("s%1 pass, reply lost").arg(i));
            sync(*sides[i]);
            standIn->clearFaults();
            if (written && count > 1 && random.bounded(3) != 0) {
                const int j = (i + 1 + random.bounded(count - 1)) % count;
                trace(QStringLiteral("s%1 pass").arg(j));
                sync(*sides[j]);
                saveOnOther(j, *written);
                trace(QStringLiteral("s%1 pass").arg(j));
                sync(*sides[j]);
            }
            change(i);
        } else {
            // A pass, with a change in one of its capture windows now and then.
            const int window = action == 1 ? 1 + random.bounded(2) : 0;
            bool changed = false;
            trace(QStringLiteral("s%1 pass, window %2").arg(i).arg(window));
            sides[i]->onCapture = [&, i, window](int which) {
                if (which == window && !changed) {
                    changed = true;
                    trace(QStringLiteral("  during capture %1:").arg(which));
                    change(i);
                }
            };
            sync(*sides[i]);
            sides[i]->onCapture = nullptr;
        }
    }
    trace(QStringLiteral("final rounds"));
    for (int round = 0; round < 3; ++round)
        for (Side *side : sides)
            sync(*side);

    QStringList expectedTexts;
    for (const auto &[id, text] : expectedNotes)
        expectedTexts << text;
    expectedTexts.sort();
    QStringList expectedNames;
    for (const auto &[id, name] : expectedSpaces)
        expectedNames << name;
    expectedNames.sort();
    const CloudRead cloud = await(a.service->inner->readRecords(0));
    const CloudRecordMap cloudRecords = CloudSyncRules::withoutTombstones(CloudRecords::indexFromOutside(cloud.records));
    // Beside the texts written last, a library may hold conflict copies of notes edited on two
    // libraries, and only those; the cloud holds the same notes.
    for (Side *side : sides) {
        EXPECT_FALSE(side->syncLine().has_value()) << side->syncLine()->toStdString();
        const QStringList texts = side->noteTexts();
        for (const QString &text : expectedTexts)
            EXPECT_TRUE(texts.contains(text)) << "lost: " << text.toStdString();
        for (const QString &text : texts) {
            if (expectedTexts.contains(text))
                continue;
            const auto of = textsOf.find(text);
            EXPECT_TRUE(of != textsOf.end() && editedOnTwo.count(of->second))
                << "a conflict copy of a note edited on one library alone, or a deleted note back: "
                << text.toStdString();
        }
        EXPECT_EQ(texts, a.noteTexts());
        QStringList names;
        for (const Space &s : side->library().spaces)
            names << s.name;
        names.sort();
        EXPECT_EQ(names, expectedNames);
        EXPECT_TRUE(CloudSyncRules::sameRecords(CloudStoreBridge::cloudSyncRecords(*side->store, *side->controller->userID()),
                                                cloudRecords));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSyncTest,
                         ::testing::Values(std::pair<int, quint32>{2, 7}, std::pair<int, quint32>{2, 2024},
                                           std::pair<int, quint32>{3, 11}, std::pair<int, quint32>{3, 4242}));

// A long run on demand: QUILLNEST_SYNC_SEEDS=200 adds that many seeds, two and three libraries in
// turn. Too long for every test run, so none unless asked for. QUILLNEST_SYNC_SEED_LIST runs chosen
// seeds of that run again ("100003,100038"), each with the number of libraries it had there.
std::vector<std::pair<int, quint32>> manySeeds()
{
    std::vector<std::pair<int, quint32>> seeds;
    const int count = qEnvironmentVariableIntValue("QUILLNEST_SYNC_SEEDS");
    for (int n = 0; n < count; ++n)
        seeds.emplace_back(2 + n % 2, quint32(100000 + n));
    const QString chosen = qEnvironmentVariable("QUILLNEST_SYNC_SEED_LIST");
    for (const QString &piece : chosen.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint32 seed = piece.trimmed().toUInt(&ok);
        if (ok && seed >= 100000)
            seeds.emplace_back(2 + int((seed - 100000) % 2), seed);
        else
            qFatal("QUILLNEST_SYNC_SEED_LIST: “%s” is no seed of the long run", qUtf8Printable(piece));
    }
    return seeds;
}
INSTANTIATE_TEST_SUITE_P(ManySeeds, RandomSyncTest, ::testing::ValuesIn(manySeeds()));

}  // namespace
