// Whole passes between libraries, their timing, sign-in and the checkpoint.
#include "SyncTestSupport.h"
#include "tests/common/WaitFor.h"

using namespace SyncTesting;

namespace {

// A joins first, so its note is already in the cloud when B joins; B's joining pass can then fetch
// that note and send its own. A has not seen B's note yet at that point, which is why one more
// pass on A follows before the two sides are compared.
TEST_F(CloudSyncTest, ANoteCreatedOnOneLibraryAppearsOnTheOtherWithItsRichTextAndImages)
{
    const QByteArray image = QByteArray("image bytes ").repeated(300);
    open(a, a.fixture.library({a.fixture.space("Home", {richNote(a.fixture, "from a", image)})}));
    open(b, b.fixture.library({b.fixture.space("Elsewhere", {b.fixture.note("from b")})}));
    join(a);
    join(b);
    sync(a);

    for (Side *side : {&a, &b}) {
        EXPECT_EQ(side->noteTexts(), (QStringList{"from a", "from b"}));
        EXPECT_EQ(side->library().spaces.size(), 2);
    }
    const Note *copy = b.note("from a");
    ASSERT_NE(copy, nullptr);
    // The rich text and the image bytes are compared on a full snapshot of the store, found by the
    // note's id, because the text that b.note() searches by says nothing about whether the
    // downloaded objects were put back into the note.
    const Library full = b.store->cloudLibrarySnapshot();
    const Note *loaded = nullptr;
    for (const Space &s : full.spaces)
        for (const Note &n : s.notes)
            if (n.id == copy->id)
                loaded = &n;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->richText, RichText::writeRtfd(RichText::AttributedString(QStringLiteral("from a"))));
    EXPECT_EQ(loaded->imageOriginals.value(QStringLiteral("img")), image);

    // The downloaded objects are kept under their names; the uploads from A are marked.
    EXPECT_TRUE(QFile::exists(QDir(b.controller->cachePath()).filePath(sha256Hex(image))));
    // Both sides name a cached object by the SHA-256 of its content. B holds the bytes themselves
    // under the bare hash, while A, which sent them, has a file whose name carries the prefix
    // "uploaded-" before the same hash.
    EXPECT_TRUE(QFile::exists(QDir(a.controller->cachePath()).filePath(QStringLiteral("uploaded-") + sha256Hex(image))));
    // Once both sides have seen each other's spaces, a pass finds nothing to send or fetch.
    sync(b);
    sync(a);
    // The request log is emptied after the two settling passes, so the check below sees the writes
    // of B's last pass alone.
    standIn->clearRequests();
    sync(b);
    EXPECT_TRUE(standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_write")).isEmpty());
    // The count covers every pass B has made so far, so 2 also shows that the later passes did not
    // download the same objects again.
    EXPECT_EQ(b.service->downloads, 1 + 1);  // image and rich text, once each
    ASSERT_TRUE(b.controller->statistics().has_value());
    EXPECT_EQ(b.controller->statistics()->pendingNotes, 0);
    EXPECT_EQ(b.controller->statistics()->syncedNotes, 2);
    EXPECT_EQ(b.controller->status(), QStringLiteral("Cloud sync on"));
}

// The order of the passes decides who wins. A syncs first, so its edits and its deletion are the
// cloud's version when B arrives; B then finds its own edits of "three" and "four" in conflict and
// keeps them as new notes. The last pass on A fetches those copies. "one" and "two" were each
// changed on one side only and merge without a copy.
TEST_F(CloudSyncTest, ConcurrentEditsMergeAndAnEditBeatsADeletionAsACopy)
{
    StoreTest::StoreFixture &f = a.fixture;
    const Note one = richNote(f, "one"), two = richNote(f, "two"), three = richNote(f, "three"), four = richNote(f, "four");
    open(a, f.library({f.space("Home", {one, two, three, four})}));
    // B starts with a space but no notes, so whatever it lists after joining came from A.
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);
    ASSERT_EQ(b.noteTexts(), (QStringList{"four", "one", "three", "two"}));

    edit(a, one.id, "one edited on a");     // different notes
    edit(b, two.id, "two edited on b");
    edit(a, three.id, "three on a");        // the same note on both sides
    edit(b, three.id, "three on b");
    // Deleting takes two steps: the first call moves the note to the trash, the second removes it
    // from there. Only then is it a deletion for good that B's edit can collide with.
    a.store->deleteNote(four.id);           // deleted for good here, edited there
    a.store->permanentlyDeleteTrashedNote(four.id);
    a.store->saveNow();
    edit(b, four.id, "four edited on b");

    sync(a);
    sync(b);
    sync(a);
    // The two conflicts are "three", edited on both sides, and "four", deleted on A and edited on
    // B. The line is read from B because B's pass was the one that met them.
    EXPECT_EQ(b.syncLine(), QStringLiteral("Both versions of 2 conflicting notes were kept."));
    const QStringList expected = {"four edited on b", "one edited on a", "three on a", "three on b", "two edited on b"};
    EXPECT_EQ(a.noteTexts(), expected);
    EXPECT_EQ(b.noteTexts(), expected);
    // The cloud's version keeps the note's identity; the other side's version is a copy.
    for (Side *side : {&a, &b}) {
        EXPECT_EQ(side->note("three on a")->id, three.id);
        EXPECT_NE(side->note("three on b")->id, three.id);
        // The deleted note does not come back under its old identity: the edit survives as a note
        // with a new id, on A as well as on B.
        EXPECT_NE(side->note("four edited on b")->id, four.id);
    }
}

// A pass with an open editor still sends local changes but puts off the incoming ones. The pulled
// revision must stay where it was meanwhile; if it moved on, the next pass would ask only for
// later changes and A's edit of "one" would be lost to B.
TEST_F(CloudSyncTest, IncomingChangesWaitWhileANoteIsOpen)
{
    StoreTest::StoreFixture &f = a.fixture;
    const Note one = richNote(f, "one"), two = richNote(f, "two");
    open(a, f.library({f.space("Home", {one, two})}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    join(a);
    join(b);

    edit(a, one.id, "one from a");
    sync(a);
    ASSERT_TRUE(b.store->prepareNoteForEditing(two.id));
    b.store->setSelectedNote(two.id);
    edit(b, two.id, "two from b");  // meets no incoming change: written at once
    const auto pulledBefore = b.controller->checkpoint()->pulledRevision;
    sync(b);
    EXPECT_EQ(b.syncLine(), CloudSyncRules::openEditorText);
    EXPECT_EQ(b.noteTexts(), (QStringList{"one", "two from b"}));
    EXPECT_EQ(b.controller->checkpoint()->pulledRevision, pulledBefore);
    // A receives "two from b", which shows that B's pass did upload its edit although it applied
    // nothing.
    sync(a);
    EXPECT_EQ(a.noteTexts(), (QStringList{"one from a", "two from b"}));

    b.store->back();  // leaving the editor saves, which schedules a pass 2 s later
    // The count is taken after the editor is left, so a pass that started at once instead of being
    // scheduled would show up as a difference below.
    const int before = b.passes;
    // The timers move only when the test advances them. Stopping at 1999 ms and then adding 1 ms
    // pins the delay to exactly 2 s; settle() in between gives a pass started too early the chance
    // to be noticed.
    timers->advance(1999);
    settle();
    EXPECT_EQ(b.passes, before);
    EXPECT_FALSE(b.controller->isSyncing());
    timers->advance(1);
    waitForPasses(b, before + 1);
    EXPECT_EQ(b.noteTexts(), (QStringList{"one from a", "two from b"}));
    EXPECT_FALSE(b.syncLine().has_value());
}

// expectPending() compares the time left on each waiting timer, so every expected value below
// follows from one clock that starts at 0 when polling does. Passes take no time on that clock,
// because only advance() moves it.
TEST_F(CloudSyncTest, SavesAreDebouncedPollingRunsEvery30sAndASaveDuringAPassBringsOneMore)
{
    StoreTest::StoreFixture &f = a.fixture;
    const Note one = richNote(f, "one");
    open(a, f.library({f.space("Home", {one})}));
    join(a);  // polling starts here, at time 0
    expectPending({30000});
    ASSERT_EQ(a.passes, 1);

    // Three saves a second apart: one pass, 2 s after the last.
    for (int i = 0; i < 3; ++i) {
        // The saves fall at 0, 1000 and 2000 ms, and the clock stands at 3000 ms after the loop.
        // Each save restarts the 2 s wait, so the pass is due at 4000 ms; without the restart it
        // would already have run at 2000 ms.
        edit(a, one.id, QStringLiteral("edit %1").arg(i));
        timers->advance(1000);
    }
    settle();
    EXPECT_EQ(a.passes, 1);
    EXPECT_FALSE(a.controller->isSyncing());
    timers->advance(1000);
    waitForPasses(a, 2);
    // The poll keeps its original due time of 30000 ms, so 26000 ms are left at 4000 ms. A pass
    // brought on by a save does not push it back.
    expectPending({30000 - 4000});

    // A save while the pass runs: exactly one more pass, 2 s after it ends.
    bool saved = false;
    auto connection = QObject::connect(a.controller, &CloudSyncController::stateChanged, [&] {
        if (a.controller->isSyncing() && !saved) {
            // The flag is set before the save, so a state change raised by the save itself, or a
            // later one in the same pass, does not save a second time.
            saved = true;
            a.store->renameSpace(QStringLiteral("Renamed during the pass"));
            a.store->saveNow();
        }
    });
    sync(a);
    // The handler refers to the local flag and would stay connected for the later passes, so it is
    // removed as soon as its one save has been made.
    QObject::disconnect(connection);
    ASSERT_TRUE(saved);
    // The clock still reads 4000 ms after the pass. The save made during it waits its full 2000 ms
    // from the end of the pass, beside the unchanged 26000 ms of the poll.
    expectPending({2000, 30000 - 4000});
    timers->advance(2000);
    waitForPasses(a, 4);
    settle();
    EXPECT_EQ(a.passes, 4);
    EXPECT_FALSE(a.controller->isSyncing());
    expectPending({30000 - 6000});

    // The poll: 30 s after polling started, then 30 s after that pass ended.
    timers->advance(30000 - 6000 - 1);
    settle();
    EXPECT_EQ(a.passes, 4);
    EXPECT_FALSE(a.controller->isSyncing());
    // This last millisecond brings the clock to 30000 ms: 6000 before, then 23999, then 1. The new
    // poll is counted from the end of this pass, so the full 30000 ms are pending again.
    timers->advance(1);
    waitForPasses(a, 5);
    expectPending({30000});

    // Pausing stops everything.
    a.controller->pauseSync();
    expectPending({});
    // A save normally schedules a pass; while sync is paused it must leave no timer behind.
    edit(a, one.id, QStringLiteral("after pause"));
    expectPending({});
    EXPECT_EQ(a.controller->status(), QStringLiteral("Saved on this computer"));
}

// Each fault strikes at a different point: the upload, the download, and the content of what was
// downloaded. After each one the side that failed must be left as it was before its pass, so that
// a plain retry can complete the work.
TEST_F(CloudSyncTest, ServerFaultsMidPassLeaveTheCheckpointAndLibraryConsistent)
{
    StoreTest::StoreFixture &f = a.fixture;
    // 450 plain notes and one with a picture make 451 notes; with their space that is 452 records,
    // enough to need three batches.
    QList<Note> many;
    for (int i = 0; i < 450; ++i)
        many.append(f.note(QStringLiteral("note %1").arg(i, 3, 10, QLatin1Char('0'))));
    many.append(richNote(f, "pictured", QByteArray("picture ").repeated(100)));
    open(a, f.library({f.space("Home", many)}));
    open(b, b.fixture.library({b.fixture.space("Other")}));
    signIn(a);

    // The first batch fails: nothing of the pass is kept locally, and the next pass completes.
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_write"), Quillnest::StandIn::Fault{Quillnest::StandIn::Fault::Status, 500}, 1);
    await(a.controller->enableSync());
    ASSERT_TRUE(a.syncLine().has_value());
    EXPECT_TRUE(a.syncLine()->endsWith(QStringLiteral(" Your notes remain saved on this computer.")));
    EXPECT_EQ(a.controller->status(), QStringLiteral("Saved locally · sync needs attention"));
    // The checkpoint exists already, since enabling sync writes an empty one, but it records
    // nothing from the failed pass. The next pass therefore sends everything.
    EXPECT_TRUE(a.controller->checkpoint()->records.isEmpty());
    EXPECT_FALSE(a.controller->checkpoint()->pulledRevision.has_value());
    // The failed write is dropped from the log, so the three writes counted below belong to the
    // retry.
    standIn->clearRequests();
    sync(a);
    EXPECT_FALSE(a.syncLine().has_value());
    EXPECT_EQ(standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_write")).size(), 3);  // 200, 200 and 52
    EXPECT_EQ(a.controller->checkpoint()->records.size(), 452);  // 451 notes and their space

    // A dropped download, then spoiled bytes: B keeps its library and checkpoint, caches nothing bad.
    join(b);
    ASSERT_EQ(b.noteTexts().size(), 451);
    edit(a, many.last().id, QStringLiteral("pictured, edited"));
    // The note gets a new picture under the same name "img". Its bytes have a different hash, so B
    // cannot use its cached copy and has to download, which is what the next two faults need.
    a.store->updateNote(many.last().id, RichText::AttributedString(QStringLiteral("pictured, new picture")),
                        {{QStringLiteral("img"), QByteArray("another picture")}});
    a.store->saveNow();
    sync(a);
    // The file is compared byte for byte, so a change to any part of the checkpoint counts, not
    // just to the pulled revision.
    const QByteArray checkpointBefore = fileBytes(b.controller->checkpointPath());
    standIn->setFault(QStringLiteral("/storage/v1/object/"), Quillnest::StandIn::Fault{Quillnest::StandIn::Fault::DropConnection}, 2);  // Qt resends a GET once
    sync(b);
    ASSERT_TRUE(b.syncLine().has_value());
    EXPECT_EQ(fileBytes(b.controller->checkpointPath()), checkpointBefore);
    EXPECT_TRUE(b.note("pictured") != nullptr);

    b.service->spoil = true;
    sync(b);
    EXPECT_EQ(b.syncLine(), CloudSyncRules::passFailureText(std::make_exception_ptr(CloudSyncError::invalidData())));
    EXPECT_EQ(fileBytes(b.controller->checkpointPath()), checkpointBefore);
    // The cache is looked up by content hash. Had the spoiled bytes been stored under the name of
    // the right ones, a later pass could take them for the picture without downloading again.
    EXPECT_FALSE(QFile::exists(QDir(b.controller->cachePath()).filePath(sha256Hex("another picture"))));
    EXPECT_TRUE(b.note("pictured") != nullptr);

    b.service->spoil = false;
    sync(b);
    EXPECT_FALSE(b.syncLine().has_value());
    EXPECT_TRUE(b.note("pictured, new picture") != nullptr);
    EXPECT_TRUE(QFile::exists(QDir(b.controller->cachePath()).filePath(sha256Hex("another picture"))));
    EXPECT_NE(fileBytes(b.controller->checkpointPath()), checkpointBefore);
}

TEST_F(CloudSyncTest, SignOutStopsSyncAndARestoredSessionSyncs2sLater)
{
    StoreTest::StoreFixture &f = a.fixture;
    const Note one = richNote(f, "one");
    open(a, f.library({f.space("Home", {one})}));
    join(a);
    EXPECT_EQ(a.fixture.defaults->boolValue(CloudSyncRules::accountUsedKey), true);

    // Quit and relaunch with the kept session: signed in again, and a pass 2 s after the restore.
    const int first = a.passes;
    relaunch(a);
    EXPECT_FALSE(a.controller->isSignedIn());
    // Sync is still enabled in the settings, but the kept session is not restored until start() is
    // called, so until then the controller asks for a sign-in.
    EXPECT_EQ(a.controller->status(), QStringLiteral("Sign in to resume sync"));
    a.controller->start();
    EXPECT_TRUE(a.controller->isBusy());
    // The restore runs on the real event loop, so it is awaited in real time with a limit of 10 s;
    // the pass and the poll it schedules wait on the test's own timers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.controller->isBusy(); }, 10000));
    ASSERT_TRUE(a.controller->isSignedIn());
    expectPending({2000, 30000});
    timers->advance(2000);
    waitForPasses(a, 1);
    EXPECT_FALSE(a.syncLine().has_value());
    EXPECT_GE(first, 1);

    await(a.controller->signOut());
    EXPECT_FALSE(a.controller->isSignedIn());
    EXPECT_FALSE(a.controller->syncEnabled());
    // Signing out clears both settings, the enabled sync and the used account, but not the
    // checkpoint: that file is what later recognises a different account on this library.
    EXPECT_EQ(a.fixture.defaults->boolValue(CloudSyncRules::syncEnabledKey), false);
    EXPECT_EQ(a.fixture.defaults->boolValue(CloudSyncRules::accountUsedKey), false);
    expectPending({});
    EXPECT_TRUE(QFile::exists(a.controller->checkpointPath()));  // the library stays bound to the account
    edit(a, one.id, QStringLiteral("after sign-out"));
    expectPending({});
    EXPECT_EQ(a.controller->status(), QStringLiteral("Saved on this computer"));
}

TEST_F(CloudSyncTest, SignInRulesAndParkedCallbacks)
{
    open(a, a.fixture.library({a.fixture.space("Home")}));
    CloudSyncController &c = *a.controller;
    // Surrounding spaces and capitals are accepted in an address, while a domain without a dot, as
    // in the next line, is not.
    EXPECT_TRUE(c.canRequestSignInLink(QStringLiteral("  Some.One@Example.org ")));
    EXPECT_FALSE(c.canRequestSignInLink(QStringLiteral("someone@example")));
    await(c.sendCode(email));
    EXPECT_EQ(c.pendingEmail(), email.toLower());
    // The controller's clock is requestNow, which stands still unless the test moves it, so the
    // whole 60 s remain.
    EXPECT_EQ(c.resendSecondsRemaining(), 60);
    // The wait belongs to the address regardless of case: the same one in capitals is refused,
    // another one is free at once, and at exactly 60 s the first is allowed again.
    EXPECT_FALSE(c.canRequestSignInLink(email.toUpper()));
    EXPECT_TRUE(c.canRequestSignInLink(QStringLiteral("other@example.org")));
    EXPECT_TRUE(c.canRequestSignInLink(email, requestNow.addingSeconds(60)));
    c.resetSignInEmail();
    EXPECT_FALSE(c.codeSent());
    // Resetting the form forgets that a code was sent but not when, so it cannot be used to get
    // round the wait.
    EXPECT_FALSE(c.canRequestSignInLink(email));

    // A forged callback: refused, and nobody is signed in.
    await(c.handleSignInURL(QStringLiteral("quillnest://auth/callback?code=forged")));
    EXPECT_FALSE(c.isSignedIn());
    EXPECT_EQ(c.feedback(CloudFeedbackScope::profile)->message,
              QStringLiteral("This sign-in link could not be verified. Request a new link on this computer."));
    // Another path is ignored without a word.
    await(c.handleSignInURL(QStringLiteral("quillnest://auth/elsewhere?code=x")));
    // The message is still the one left by the forged callback: an ignored address neither adds
    // feedback nor clears what is there.
    EXPECT_TRUE(c.feedback(CloudFeedbackScope::profile).has_value());

    // A callback that arrives during a sign-out waits for it and signs the user in again.
    requestNow = requestNow.addingSeconds(60);
    signIn(a);
    // The link is requested from the inner service directly, so the controller's wait, which
    // signIn() has just started again, does not stand in the way.
    await(a.service->inner->sendCode(email));
    const auto link = standIn->latestLink(email.toLower());
    ASSERT_TRUE(link.has_value());
    const QString callback = follow(*link).toString(QUrl::FullyEncoded);
    // The sign-out is not awaited, so it is still under way when the callback is handed over.
    c.signOut();
    ASSERT_TRUE(c.isBusy());
    c.handleSignInURL(callback);
    // Both conditions are needed. During the sign-out the controller is busy, and once it has
    // ended but the callback has not been handled the user is signed out; only both together mean
    // that the parked callback went through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isBusy() && c.isSignedIn(); }, 10000));
    EXPECT_FALSE(c.codeSent());
}

}  // namespace

namespace {

TEST_F(CloudSyncTest, TheCheckpointBindsTheLibraryToOneAccount)
{
    open(a, a.fixture.library({a.fixture.space("Home", {a.fixture.note("one")})}));
    signIn(a);
    // First enabling writes an empty checkpoint for this user and project before the first pass.
    QStringList seen;
    auto connection = QObject::connect(a.controller, &CloudSyncController::stateChanged, [&] {
        // Only the first state change with a pass running is recorded, so the text is the
        // checkpoint as it was before the pass could add to it.
        if (a.controller->isSyncing() && seen.isEmpty())
            seen << QString::fromUtf8(fileBytes(a.controller->checkpointPath()));
    });
    await(a.controller->enableSync());
    QObject::disconnect(connection);
    ASSERT_EQ(seen.size(), 1);
    const CloudCheckpoint first = CloudCheckpoint::fromText(seen.first().toUtf8());
    EXPECT_EQ(first.userID, *a.controller->userID());
    EXPECT_EQ(first.projectURL, configuration.projectURL);
    EXPECT_TRUE(first.records.isEmpty());
    EXPECT_FALSE(first.pulledRevision.has_value());
    EXPECT_FALSE(first.lastSyncedAt.has_value());
    // The checkpoint captured at the start had no sync time; the controller has one now because
    // the pass has since completed.
    EXPECT_TRUE(a.controller->lastSyncedAt().has_value());

    // The same library under another account: signed in, warned, never synced.
    await(a.controller->signOut());
    const QString other = newEmail(QStringLiteral("other"));
    // The clock is moved past the 60 s wait before another link is requested.
    requestNow = requestNow.addingSeconds(61);
    await(a.controller->sendCode(other));
    await(a.controller->handleSignInURL(follow(*standIn->latestLink(other)).toString(QUrl::FullyEncoded)));
    ASSERT_TRUE(a.controller->isSignedIn());
    EXPECT_FALSE(a.controller->accountMatchesLibrary());
    EXPECT_EQ(a.syncLine(), CloudSyncError::accountMismatch().errorDescription());
    EXPECT_FALSE(a.controller->canEnableSync());
    const QByteArray checkpointBefore = fileBytes(a.controller->checkpointPath());
    // canEnableSync() is false already; calling enableSync() all the same shows that the
    // controller refuses by itself and does not rely on its caller to check first.
    a.controller->enableSync();
    EXPECT_FALSE(a.controller->syncEnabled());
    EXPECT_EQ(a.syncLine(), CloudSyncError::accountMismatch().errorDescription());
    EXPECT_EQ(fileBytes(a.controller->checkpointPath()), checkpointBefore);

    // A checkpoint that cannot be read stops sync and is left as it is.
    a.store.reset();
    QFile broken(QDir(a.fixture.folder()).filePath(QStringLiteral("cloud-checkpoint.json")));
    // Opening for writing alone empties the file, so nothing of the valid checkpoint is left
    // behind the broken text. It is closed before the new store and controller are made, so that
    // they find the text on disk.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ broken");
    broken.close();
    a.store = std::make_unique<NoteStore>(a.fixture.folder(), *a.fixture.defaults, false, 0x1000000, 0x1800000,
                                          a.fixture.environment());
    attach(a);
    EXPECT_EQ(a.controller->feedback(CloudFeedbackScope::sync)->message,
              QStringLiteral("The cloud checkpoint could not be read. Sync is paused to protect your notes."));
    EXPECT_FALSE(a.controller->accountMatchesLibrary());
    EXPECT_FALSE(a.controller->statistics().has_value());
    EXPECT_EQ(fileBytes(a.controller->checkpointPath()), QByteArray("{ broken"));
}

}  // namespace

namespace {

// Pausing has two effects at different times: the controller stops syncing at once, while the
// cancelled pass is counted only when it has really ended. Both are checked, for a pass started by
// a timer and for one started by hand.
TEST_F(CloudSyncTest, PausingStopsARunningPassWithoutAWord)
{
    using Quillnest::StandIn::Fault;
    StoreTest::StoreFixture &f = a.fixture;
    const Note one = richNote(f, "one");
    open(a, f.library({f.space("Home", {one})}));
    join(a);
    const QByteArray checkpointBefore = fileBytes(a.controller->checkpointPath());

    // A pass started by a save is cancelled with its task, and its hung request is aborted: the pass
    // is over long before the server would answer.
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_read"), Fault{Fault::Delay, 200, 20000}, 1);
    edit(a, one.id, QStringLiteral("edited"));
    timers->advance(2000);
    standIn->clearRequests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_read")).isEmpty(); }, faultDeadlineMs));
    ASSERT_TRUE(a.controller->isSyncing());
    a.controller->pauseSync();
    EXPECT_FALSE(a.controller->isSyncing());
    // The wait of 10 s is shorter than the 20 s for which the answer is held back, so the pass can
    // only end in time if its request was aborted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.passes >= 2; }, 10000));
    EXPECT_FALSE(a.syncLine().has_value());
    expectPending({});
    EXPECT_EQ(fileBytes(a.controller->checkpointPath()), checkpointBefore);

    // A pass started by "Sync now" is let go in the same way, and sync can be enabled again at once.
    await(a.controller->enableSync());
    // The third pass sends the edit that the paused one did not, and the checkpoint read next is
    // the state the second pause must preserve.
    ASSERT_EQ(a.passes, 3);
    const QByteArray checkpointAfter = fileBytes(a.controller->checkpointPath());
    standIn->setFault(QStringLiteral("/rest/v1/rpc/cloud_read"), Fault{Fault::Delay, 200, 20000}, 1);
    edit(a, one.id, QStringLiteral("edited again"));
    standIn->clearRequests();
    a.controller->syncNow();
    ASSERT_TRUE(a.controller->isSyncing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_read")).isEmpty(); }, faultDeadlineMs));
    a.controller->pauseSync();
    EXPECT_FALSE(a.controller->isSyncing());
    EXPECT_TRUE(a.controller->canEnableSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.passes >= 4; }, 10000));
    EXPECT_FALSE(a.syncLine().has_value());
    // Checked again after the abandoned pass has ended, so that its late finish is known not to
    // disturb the state set by the pause.
    EXPECT_FALSE(a.controller->isSyncing());
    EXPECT_EQ(fileBytes(a.controller->checkpointPath()), checkpointAfter);
    ASSERT_TRUE(a.controller->statistics().has_value());
    // "edited again" never reached the cloud and is still counted as pending; enabling sync below
    // sends it and brings the count to 0.
    EXPECT_EQ(a.controller->statistics()->pendingNotes, 1);

    await(a.controller->enableSync());
    EXPECT_TRUE(a.controller->syncEnabled());
    EXPECT_FALSE(a.syncLine().has_value());
    EXPECT_EQ(a.controller->statistics()->pendingNotes, 0);
}

}  // namespace
