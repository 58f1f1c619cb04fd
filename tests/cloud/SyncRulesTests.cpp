/*
 * Checks the rules a sync pass decides by, on hand-built values and without a server: how writes
 * are batched, which records count as equal, what an open editor may write, and what the user is
 * told. Records travel in maps keyed by kind and id, and most rules compare two or three such
 * maps: the last agreed state, the local one and the cloud's. Some results feed the next rule, as
 * the writes chosen for an open editor go into its new baseline. The object cache tests work on
 * real files in a temporary folder that goes with the test. The tests share just the constant user
 * and two small builders, so they may run in any order.
 */
#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Cloud/Sync/CloudObjectCache.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Cloud/Sync/SyncTiming.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::CloudSyncRules;

namespace {
// Parsed from capitals, while the text below is the same id in small letters. Object paths begin
// with the small-letter form, so the pair shows whether a rule compares the text of a path or an
// id parsed from it.
const QUuid user = QUuid::fromString(QStringLiteral("ABCDEF00-1111-4222-8333-444455556666"));
const QString userText = QStringLiteral("abcdef00-1111-4222-8333-444455556666");

// The running number is the id, so no two writes of one list share a key, and a lost, repeated or
// swapped write shows when lists are compared.
CloudWrite write(int n)
{
    return CloudWrite(QStringLiteral("note"), QString::number(n));
}

// The payload holds a text and nothing else, so two live records of one id differ in content
// exactly when their texts differ. The revision can then be varied alone.
CloudRecord live(const QString &id, const QString &text, qint64 revision = 1)
{
    CloudRecord r;
    r.setKind(QStringLiteral("note"));
    r.setId(id);
    r.revision = revision;
    r.payload = CloudJSON::fromJson(QJsonObject{{QStringLiteral("text"), text}});
    return r;
}
}  // namespace

// The rule gets just the number of writes and answers with ranges to cut the list by. For 450
// writes these are 200 from 0, 200 from 200 and 50 from 400. The edges matter most: no writes give
// no batch, and exactly 200 give one batch without an empty one after it.
TEST(SyncRules, WritesGoInBatchesOfAtMost200InOrder)
{
    struct Case {
        int writes;
        QList<int> sizes;
    };
    for (const Case &c : {Case{0, {}}, Case{1, {1}}, Case{200, {200}}, Case{201, {200, 1}}, Case{450, {200, 200, 50}}}) {
        QList<CloudWrite> writes;
        for (int i = 0; i < c.writes; ++i)
            writes.append(write(i));
        QList<int> sizes;
        QList<CloudWrite> joined;
        for (const WriteBatch &batch : batches(writes.size())) {
            sizes.append(int(batch.count));
            joined.append(writes.mid(batch.start, batch.count));
        }
        // The sizes alone would also fit ranges that overlap or leave a gap. Joining the cut
        // pieces and comparing them with the whole list settles that every write is sent once and
        // in order.
        EXPECT_EQ(sizes, c.sizes) << c.writes;
        EXPECT_EQ(joined, writes) << c.writes;
    }
}

// A path is read as the user's id in small letters, a slash and 64 hexadecimal digits. The result
// is the digits, or nothing when a part does not fit, so a caller has to handle the empty result
// before it uses a name.
TEST(SyncRules, ObjectPathsOfTheWrongFormAreRefused)
{
    const QString name = sha256Hex("x");
    EXPECT_EQ(objectName(userText + QLatin1Char('/') + name, user), name);
    EXPECT_EQ(objectName(userText + QStringLiteral("//") + name, user), name);  // empty pieces dropped
    // Capital digits fit the form and come back as they were written. The name is not folded to
    // small letters, so a caller that compares it with a computed hash compares the case too.
    EXPECT_EQ(objectName(userText + QLatin1Char('/') + name.toUpper(), user), name.toUpper());
    // Each path misses the form in one way. The one ending in "g" keeps the full length of 64, so
    // that the check of the characters has to refuse it and not the check of the length; the two
    // before it have 63 and 65 digits.
    const QStringList refused = {
        userText.toUpper() + QLatin1Char('/') + name,
        QStringLiteral("00000000-1111-4222-8333-444455556666/") + name,
        userText + QLatin1Char('/') + name.left(63),
        userText + QLatin1Char('/') + name + QLatin1Char('a'),
        userText + QLatin1Char('/') + name.left(63) + QLatin1Char('g'),
        userText + QLatin1Char('/') + QStringLiteral("../") + name,
        userText,
        QString(),
    };
    for (const QString &path : refused)
        EXPECT_FALSE(objectName(path, user).has_value()) << path.toStdString();
}

// Equality here means that both maps hold the same keys in the same state. The text "t" at
// revisions 1 and 9 is the same state, since a revision says when the cloud stored a record and
// not what is in it.
TEST(SyncRules, RecordSetsCompareByStateNotRevision)
{
    CloudRecord tombA = CloudRecord::tombstone(QStringLiteral("note"), QStringLiteral("a"), 3);
    CloudRecord tombB = tombA;
    // A deleted record has no content that counts, so a payload left on one of two tombstones must
    // not make them differ.
    tombB.payload = CloudJSON::fromJson(QJsonObject{{QStringLiteral("x"), 1}});
    EXPECT_TRUE(sameRecords({{"a", live("a", "t", 1)}}, {{"a", live("a", "t", 9)}}));
    EXPECT_FALSE(sameRecords({{"a", live("a", "t")}}, {{"a", live("a", "u")}}));
    EXPECT_TRUE(sameRecords({{"a", tombA}}, {{"a", tombB}}));
    EXPECT_FALSE(sameRecords({{"a", tombA}}, {{"a", live("a", "t")}}));
    EXPECT_FALSE(sameRecords({{"a", live("a", "t")}}, {}));
    // A tombstone and a missing key are different states to the comparison above. Whoever wants
    // deleted records to count as absent drops them from the map first, with this rule.
    EXPECT_EQ(withoutTombstones({{"a", tombA}, {"b", live("b", "t")}}).keys(), QList<CloudRecordKey>{"b"});
}

// A key is written when the local record differs from the baseline and the cloud's record does
// not. "b" differs on both sides, and writing it would put "here" over "there"; "d" is in neither
// the baseline nor the cloud, so it counts as changed here alone.
TEST(SyncRules, OpenEditorWritesOnlyWhatMeetsNoIncomingChange)
{
    const CloudRecordMap baseline = {{"note:a", live("a", "base")}, {"note:b", live("b", "base")}, {"note:c", live("c", "base")}};
    // a: changed here only; b: changed on both sides; c: changed there only; d: new here.
    const CloudRecordMap local = {{"note:a", live("a", "here")}, {"note:b", live("b", "here")}, {"note:c", live("c", "base")},
                                  {"note:d", live("d", "new")}};
    CloudRecordMap remote = baseline;
    remote.insert("note:b", live("b", "there", 2));
    remote.insert("note:c", live("c", "there", 2));
    const QList<CloudWrite> writes = openEditorWrites(baseline, local, remote);
    QList<CloudRecordKey> keys;
    for (const CloudWrite &w : writes)
        keys << w.key();
    EXPECT_EQ(keys, (QList<CloudRecordKey>{"note:a", "note:d"}));

    // Stands for the cloud after the writes: what was pulled, with "a" stored at revision 5. "d"
    // is left out although it is among the writes, to show a write that got no answer.
    CloudRecordMap acknowledged = remote;
    acknowledged.insert("note:a", live("a", "here", 5));
    // The baseline moves on just for keys that were both written and acknowledged. Were "c" moved
    // to "there" while the editor still holds "base", the next comparison would take the old text
    // for an edit made here and send it over the newer one. "d" stays out, so it still counts as
    // new and is written again.
    const CloudRecordMap next = openEditorBaseline(baseline, writes, acknowledged);
    EXPECT_EQ(next.value("note:a").revision, 5);
    EXPECT_EQ(next.value("note:c"), baseline.value("note:c"));  // the incoming change is not taken in
    EXPECT_FALSE(next.contains("note:d"));  // written but not acknowledged
}

// No flag is set back between the steps, so every new line also shows that its condition outranks
// the ones before it. Enabling stays true after the second step, for instance, and the sign-in
// line still wins; at the end the warning is still set and "Syncing…" covers it.
TEST(SyncRules, StatusLinesInOrder)
{
    StatusInputs in;
    EXPECT_EQ(status(in), QStringLiteral("Saved on this computer"));
    in.isEnablingSync = true;
    EXPECT_EQ(status(in), QStringLiteral("Enabling cloud sync…"));
    in.syncEnabled = true;
    EXPECT_EQ(status(in), QStringLiteral("Sign in to resume sync"));
    in.isSignedIn = true;
    EXPECT_EQ(status(in), QStringLiteral("Cloud sync paused · account mismatch"));
    in.accountMatchesLibrary = true;
    in.syncFeedbackTone = FeedbackTone::information;
    EXPECT_EQ(status(in), QStringLiteral("Cloud sync on"));
    in.syncFeedbackTone = FeedbackTone::warning;
    EXPECT_EQ(status(in), QStringLiteral("Saved locally · sync needs attention"));
    in.isSyncing = true;
    EXPECT_EQ(status(in), QStringLiteral("Syncing…"));
}

TEST(SyncRules, FeedbackTexts)
{
    // Nothing to report gives no text at all and not an empty one, so the caller can tell that
    // there is no line to show.
    EXPECT_FALSE(conflictCopiesText(0).has_value());
    EXPECT_EQ(conflictCopiesText(2), QStringLiteral("Both versions of 2 conflicting notes were kept."));
    EXPECT_EQ(passFailureText(std::make_exception_ptr(CloudSyncError::invalidData())),
              QStringLiteral("The cloud library could not be read safely. Your local notes have been kept. Your notes remain saved on this computer."));
    // An exception that is not one of the sync errors gets the general sentence, and its own
    // message ("x") does not reach the user. Both kinds end with the assurance that the notes are
    // still on this computer.
    EXPECT_EQ(passFailureText(std::make_exception_ptr(std::runtime_error("x"))),
              QStringLiteral("Cloud sync couldn’t finish. Please try again. Your notes remain saved on this computer."));
    // The sentence names the two delays in figures, so whoever changes a delay has to bring this
    // expectation along.
    EXPECT_EQ(automaticSyncDescription(),
              QStringLiteral("When enabled, saved edits sync after 2 seconds without another save. While the app is running, "
                             "it also checks for cloud changes every 30 seconds."));
}

TEST(SyncRules, EmailAddressesAndResendWait)
{
    // Outer white space is cut off and capitals are folded, so one address typed in two ways gives
    // one text. The refused ones below have, in order, a domain without a dot, nothing before the
    // @, a domain part that begins or ends with a hyphen, a letter outside ASCII, and a space
    // inside.
    EXPECT_EQ(normalisedEmail(QStringLiteral("  Ada.Lovelace@Example.ORG\n")), QStringLiteral("ada.lovelace@example.org"));
    for (const QString &bad : {QStringLiteral("ada@example"), QStringLiteral("@example.org"), QStringLiteral("ada@-example.org"),
                               QStringLiteral("ada@example-.org"), QStringLiteral("adä@example.org"), QStringLiteral("a da@example.org")})
        EXPECT_FALSE(normalisedEmail(bad).has_value()) << bad.toStdString();
    const QString domain = QStringLiteral("@example.org");
    // The limit of 254 characters holds for the whole address. The domain with its @ takes 12 of
    // them, so 242 letters before it are accepted and 243 are refused.
    EXPECT_TRUE(normalisedEmail(QString(254 - domain.size(), QLatin1Char('a')) + domain).has_value());
    EXPECT_FALSE(normalisedEmail(QString(255 - domain.size(), QLatin1Char('a')) + domain).has_value());

    const Timestamp t{1000};
    const auto available = std::optional<Timestamp>(t.addingSeconds(60));
    EXPECT_EQ(resendSecondsRemaining(std::nullopt, t), 0);
    EXPECT_EQ(resendSecondsRemaining(available, t), 60);
    // The wait ends at 1060. At 1000.8 there are 59.2 seconds left, shown as 60, and at 1059.5 the
    // remaining half second is shown as 1: rounding up keeps the count from reading 0 while the
    // wait still runs. Past the end it stays at 0 and does not turn negative.
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(0.8)), 60);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(59.5)), 1);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(60)), 0);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(100)), 0);

    // Scheme, host and path are compared on the text as received, case and all.
    const struct {
        const char *text;
        bool accepted;
    } callbacks[] = {
        {"quillnest://auth/callback?code=1#x", true},
        {"quillnest://auth/callback", true},
        {"quillnest://auth/callback#access_token=x", true},
        {"quillnest://auth/other?code=1", false},
        {"quillnest://evil/callback", false},
        {"https://auth/callback", false},
        {"QUILLNEST://auth/callback?code=1", false},
        {"quillnest://AUTH/callback?code=1", false},
        {"quillnest://auth/Callback?code=1", false},
        {"quillnest://auth/callback/more?code=1", false},
        {"quillnest://auth/callbacks?code=1", false},
        {"quillnest://user@auth/callback?code=1", false},
        {"quillnest://auth:80/callback?code=1", false},
    };
    // QUrl folds the scheme and the host to small letters when it parses, so a check on its parts
    // would let the two rows in capitals through. The rows "callback/more" and "callbacks" refuse
    // a match by prefix, and a user name or a port makes the host part another text. Query and
    // fragment do not affect the outcome.
    for (const auto &c : callbacks)
        EXPECT_EQ(signInCallback(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;
}

TEST(SyncRules, CheckpointBindsUserAndProject)
{
    CloudCheckpoint cp;
    cp.userID = user;
    cp.projectURL = QUrl(QStringLiteral("https://a.example.org"));
    // Without a checkpoint the second argument alone decides these two cases: false matches even
    // with neither user nor project, true does not match although both are given.
    EXPECT_TRUE(checkpointMatches(std::nullopt, false, std::nullopt, std::nullopt));
    EXPECT_FALSE(checkpointMatches(std::nullopt, true, user, cp.projectURL));
    EXPECT_TRUE(checkpointMatches(cp, false, user, cp.projectURL));
    EXPECT_FALSE(checkpointMatches(cp, false, QUuid::createUuid(), cp.projectURL));
    EXPECT_FALSE(checkpointMatches(cp, false, user, QUrl(QStringLiteral("https://b.example.org"))));
    // Nobody signed in is no match for a checkpoint that names a user, even on the right project.
    EXPECT_FALSE(checkpointMatches(cp, false, std::nullopt, cp.projectURL));
}

TEST(CloudObjectCache, ServesOnlyBytesThatMatchTheirName)
{
    QTemporaryDir dir;
    CloudObjectCache cache(dir.filePath(QStringLiteral("CloudCache")));
    const QByteArray bytes("object bytes");
    const QString name = sha256Hex(bytes);
    EXPECT_FALSE(cache.validObject(name).has_value());
    cache.storeObject(name, bytes);
    EXPECT_EQ(cache.validObject(name), bytes);
    // The file is changed behind the cache's back and keeps its name, so that being there under
    // the right name is not enough: the bytes have to hash to the name when they are read.
    QFile file(QDir(cache.folder()).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("altered");
    file.close();
    EXPECT_FALSE(cache.validObject(name).has_value());
    // A name becomes a file name in the cache folder, so one that is no hash must not reach the
    // disk, where "../escape" would lie outside it. Reading treats it as a miss, while storing
    // throws, since a caller has to learn that nothing was kept.
    EXPECT_FALSE(cache.validObject(QStringLiteral("../escape")).has_value());
    EXPECT_ANY_THROW(cache.storeObject(QStringLiteral("../escape"), bytes));
}

// A marker says that an object is already in storage. Taken for another user or project it would
// make a pass skip an upload that is still needed there, so the two checks after the first mark
// change one of the two at a time.
TEST(CloudObjectCache, UploadMarkersBelongToOneUserAndProject)
{
    QTemporaryDir dir;
    CloudObjectCache cache(dir.filePath(QStringLiteral("CloudCache")));
    const QString name = sha256Hex("x");
    const QUrl projectA(QStringLiteral("https://a.example.org")), projectB(QStringLiteral("https://b.example.org"));
    const QUuid other = QUuid::createUuid();
    EXPECT_FALSE(cache.isMarkedUploaded(name, user, projectA));
    cache.markUploaded(name, user, projectA);
    EXPECT_TRUE(QFile::exists(QDir(cache.folder()).filePath(QStringLiteral("uploaded-") + name)));
    EXPECT_TRUE(cache.isMarkedUploaded(name, user, projectA));
    EXPECT_FALSE(cache.isMarkedUploaded(name, user, projectB));
    EXPECT_FALSE(cache.isMarkedUploaded(name, other, projectA));
    // The marker file is named by the object alone, so both pairs meet under one name. The second
    // mark must add to the first and not replace it.
    cache.markUploaded(name, other, projectB);
    EXPECT_TRUE(cache.isMarkedUploaded(name, user, projectA));
    EXPECT_TRUE(cache.isMarkedUploaded(name, other, projectB));
}

// The records a pass writes and keeps are those of the library it applied: a record the library keeps
// as merged stays the merged one (its revision with it), one whose place the library settled is the
// library's, a key the library does not hold keeps its merged record, and of a note both in a space
// and in the trash the trashed record counts, whichever of the two the merge held.
TEST(SyncRules, RecordsAsAppliedAreTheLibrarysWhereTheyDifferFromTheMerge)
{
    // The number fills the last twelve digits, so id(3) ends in 000000000003 and the keys sort in
    // the order of the numbers.
    const auto id = [](int n) { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); };
    const auto noteKey = [&](int n) { return CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(id(n))); };
    Library library;
    Space space;
    space.id = id(900);
    space.name = QStringLiteral("Home");
    for (int n = 1; n <= 3; ++n) {
        Note note = Note::make(id(n), Timestamp{1000.0 + n});
        note.text = QStringLiteral("note %1").arg(n);
        space.notes.append(note);
    }
    library.spaces.append(space);
    // Note 3 stays in the space's list as well, which makes the library hold it in both places. A
    // capture then gives one record for it, the trashed one.
    library.trashedNotes.append(TrashedNote{space.notes[2], space.id, space.name, 2, Timestamp{50}});
    const auto noObjects = [](const Note &) { return CloudNoteObjects{}; };
    const CloudRecordMap captured = CloudSnapshot::captureRecords(library, noObjects);
    const CloudRecord one = captured.value(noteKey(1)), trashedThree = captured.value(noteKey(3));
    Library inSpaceOnly = library;
    inSpaceOnly.trashedNotes.clear();
    const CloudRecord spaceVersionOfThree = CloudSnapshot::captureRecords(inSpaceOnly, noObjects).value(noteKey(3));
    // If the two records of note 3 were equal, both rounds of the loop below would test the same
    // thing.
    ASSERT_FALSE(CloudLibraryMerge::equal(&spaceVersionOfThree, &trashedThree));

    for (const bool mergeHeldTheTrashedThree : {true, false}) {
        SCOPED_TRACE(mergeHeldTheTrashedThree ? "the merge held the trashed record" : "the merge held the one in the space");
        CloudRecordMap merged;
        for (auto it = captured.cbegin(); it != captured.cend(); ++it) {
            CloudRecord record = it.value();
            // The 7 marks where a record came from: captured records have revision 0, so in the
            // result 7 means the merged record was kept and 0 that the library's took its place.
            record.revision = 7;
            merged.insert(it.key(), record);
        }
        // Note 2 at a place the library settled differently.
        CloudNotePayload moved = merged[noteKey(2)].value<CloudNotePayload>();
        // Note 2 is second in the space, so the library has it at place 1. With 0 in the merge the
        // two differ, and the result has to be the library's record with place 1 and revision 0.
        moved.position = 0;
        CloudRecord unsettled = CloudRecord::make(CloudRecordKind::note, id(2), moved);
        unsettled.revision = 7;
        merged.insert(noteKey(2), unsettled);
        if (!mergeHeldTheTrashedThree) {
            merged.insert(noteKey(3), spaceVersionOfThree);
            merged[noteKey(3)].revision = 7;
        }
        // The library has no note 4, so nothing captured can stand for this deletion. It must come
        // through with its revision, or the pass would forget that the note was deleted.
        const CloudRecord gone = CloudRecord::tombstone(CloudRecordKind::note, uuidLowerText(id(4)), 7);
        merged.insert(gone.key(), gone);

        CloudRecordMap applied = recordsAsApplied(merged, library);
        QList<CloudRecordKey> expectedKeys = captured.keys();
        expectedKeys.append(gone.key());
        // The tombstone's key was added behind the space's, while a map gives its keys in order.
        std::sort(expectedKeys.begin(), expectedKeys.end());
        EXPECT_EQ(applied.keys(), expectedKeys);
        EXPECT_EQ(applied[noteKey(1)].revision, 7);
        EXPECT_TRUE(applied[noteKey(1)].sameContent(&one));
        EXPECT_EQ(applied[noteKey(2)].revision, 0);
        EXPECT_EQ(applied[noteKey(2)].value<CloudNotePayload>().position, 1);
        const CloudRecord three = applied.value(noteKey(3));
        EXPECT_TRUE(CloudLibraryMerge::equal(&three, &trashedThree));
        // When the merge held the trashed record it equals the library's and keeps revision 7.
        // When it held the one from the space, the library's record replaces it and brings
        // revision 0.
        EXPECT_EQ(applied[noteKey(3)].revision, mergeHeldTheTrashedThree ? 7 : 0);
        EXPECT_TRUE(applied[gone.key()].deleted);
        EXPECT_EQ(applied[gone.key()].revision, 7);
    }
}

// What the cloud page says about records passed over, and how the list follows the pulls: a
// readable version lifts a record, a newer unreadable one takes its place, and one without a key
// that is pulled again is still one.
TEST(SyncRulesTest, RecordsPassedOverAreCountedAndFollowThePulls)
{
    const auto passed = [](const char *kind, const char *id, qint64 revision) {
        return CloudPassedOver{QLatin1String(kind), QLatin1String(id), revision, QStringLiteral("problem")};
    };
    const CloudPassedOver a = passed("note", "00000000-0000-4000-8000-0000000000a1", 3);
    const CloudPassedOver b = passed("note", "00000000-0000-4000-8000-0000000000b2", 4);
    const CloudPassedOver space = passed("space", "00000000-0000-4000-8000-0000000000c3", 5);
    const CloudPassedOver keyless = passed("", "", 0);
    struct Row {
        QList<CloudPassedOver> list;
        std::optional<QString> text;
    } rows[] = {
        {{}, std::nullopt},
        {{a}, QStringLiteral("1 note from the cloud could not be read by this version")},
        {{a, b}, QStringLiteral("2 notes from the cloud could not be read by this version")},
        {{space}, QStringLiteral("1 record from the cloud could not be read by this version")},
        {{a, space, keyless},
         QStringLiteral("1 note from the cloud could not be read by this version. 2 other records from the cloud "
                        "could not be read by this version")},
    };
    // Records of the kind "note" are counted as notes and the rest together as records. The list
    // of a note, a space and an entry without a key therefore gives 1 note and 2 others, and the
    // word "other" appears only beside a count of notes.
    for (const Row &row : rows)
        EXPECT_EQ(passedOverText(row.list), row.text);

    CloudRecord readableA;
    readableA.setKind(QStringLiteral("note"));
    readableA.setId(a.id);
    // A deletion can be read too, so it lifts the entry just as a live record would.
    readableA.deleted = true;
    const CloudPassedOver newerB = passed("note", "00000000-0000-4000-8000-0000000000b2", 9);
    // "a" goes because a readable version was pulled, and "b" at revision 4 gives way to the same
    // key at 9. The entry without a key is in the old list and in the pull, and still stands once
    // in the result.
    EXPECT_EQ(passedOverAfterPull({a, b, keyless}, {readableA}, {newerB, keyless}), (QList<CloudPassedOver>{keyless, newerB}));
    // An entry without kind and id names no record, so it adds no key.
    EXPECT_EQ(passedOverKeys({a, keyless}), QSet<CloudRecordKey>{QStringLiteral("note:") + a.id});
}

// Each record passed over is counted once, by what keeps it back, and named by its own record where
// that reads, else by what this computer last read of it, else as not read yet.
TEST(SyncRulesTest, RecordsPassedOverAreCountedByWhatKeepsThemAndNamedByTheirOwnRecordFirst)
{
    const QString homeID = QStringLiteral("00000000-0000-4000-8000-0000000000d4");
    const QString noteID = QStringLiteral("00000000-0000-4000-8000-0000000000a1");
    Library library;
    Space home;
    home.id = QUuid::fromString(homeID);
    home.name = QStringLiteral("Home");
    Note mine;
    mine.id = QUuid::fromString(noteID);
    mine.text = QStringLiteral("My own note");
    home.notes = {mine};
    library.spaces = {home};

    const auto passed = [](const char *kind, const QString &id) {
        return CloudPassedOver{QLatin1String(kind), id, 3, QStringLiteral("problem")};
    };
    // In capitals this is still the id of the note in "Home", so a lookup by id would find "My own
    // note". The twin flag has to keep that title from being given to the other record.
    CloudPassedOver twin = passed("note", noteID.toUpper());
    twin.twin = true;
    twin.title = QStringLiteral("The twin's own text");
    // A twin whose own text cannot be read: the note under the id here is the record synced, not it.
    CloudPassedOver untitledTwin = passed("note", noteID.toUpper());
    untitledTwin.twin = true;
    untitledTwin.lastRead = QStringLiteral("My own note");
    CloudPassedOver unreadableHere = passed("note", noteID);
    CloudPassedOver deletedForGood = passed("note", QStringLiteral("00000000-0000-4000-8000-0000000000e5"));
    // The library has no note under this id, yet a text was read here before; the two together are
    // what makes it a note deleted on this computer. Without that earlier text it would read like
    // the next one, as not read yet.
    deletedForGood.lastRead = QStringLiteral("Gone from here");
    CloudPassedOver neverRead = passed("note", QStringLiteral("00000000-0000-4000-8000-0000000000f6"));
    CloudPassedOver held = passed("note", QStringLiteral("00000000-0000-4000-8000-0000000000b7"));
    held.title = QStringLiteral("Holiday photos");
    // The record itself could be read and is kept with the entry, which moves it from the
    // unreadable ones to those waiting for a picture or attachment.
    held.held = CloudRecord(QStringLiteral("note"), held.id, 3, CloudJSON::object({}));
    CloudPassedOver spaceOwn = passed("space", homeID);
    spaceOwn.title = QStringLiteral("Home as stored");

    struct Row {
        const char *name;
        QList<CloudPassedOver> list;
        std::optional<QString> text;
        QStringList details;
    } rows[] = {
        {"a twin, named by its own text", {twin}, QStringLiteral("1 note from the cloud could not be read by this version"),
         {QStringLiteral("“The twin's own text”, as the cloud holds it")}},
        {"a twin whose text cannot be read", {untitledTwin}, QStringLiteral("1 note from the cloud could not be read by this version"),
         {QStringLiteral("A note this computer has not read yet")}},
        {"a note read here before", {unreadableHere}, QStringLiteral("1 note from the cloud could not be read by this version"),
         {QStringLiteral("“My own note” in “Home”")}},
        {"a note deleted here for good", {deletedForGood},
         QStringLiteral("1 note from the cloud could not be read by this version"),
         {QStringLiteral("“Gone from here”, deleted on this computer")}},
        {"a note never read", {neverRead}, QStringLiteral("1 note from the cloud could not be read by this version"),
         {QStringLiteral("A note this computer has not read yet")}},
        {"a held note", {held}, QStringLiteral("1 note from the cloud is waiting for its picture or attachment"),
         {QStringLiteral("“Holiday photos”, waiting for its picture or attachment")}},
        {"two held notes and a twin", {held, twin, held},
         QStringLiteral("1 note from the cloud could not be read by this version. 2 notes from the cloud are waiting "
                        "for their pictures or attachments"),
         {QStringLiteral("“Holiday photos”, waiting for its picture or attachment"),
          QStringLiteral("“Holiday photos”, waiting for its picture or attachment"),
          QStringLiteral("“The twin's own text”, as the cloud holds it")}},
        {"a space named by its own record", {spaceOwn}, QStringLiteral("1 record from the cloud could not be read by this version"),
         {QStringLiteral("The space “Home as stored”, as the cloud holds it")}},
    };
    // In the mixed row the entries come as held, twin, held. The details put both held ones first,
    // so they do not follow the order of the input, while the sentence counts the unreadable ones
    // first.
    for (const Row &row : rows) {
        EXPECT_EQ(passedOverText(row.list), row.text) << row.name;
        EXPECT_EQ(passedOverDetails(row.list, library), row.details) << row.name;
        // The same whatever order they came in.
        QList<CloudPassedOver> reversed(row.list.crbegin(), row.list.crend());
        EXPECT_EQ(passedOverDetails(reversed, library), row.details) << row.name;
    }

    // The second argument counts spaces. A part whose count is zero drops out of the text, and
    // with both counts above zero the notes come first.
    EXPECT_EQ(conflictCopiesText(0, 1), QStringLiteral("A space changed here was kept as a new space beside the cloud’s."));
    EXPECT_EQ(conflictCopiesText(1, 2), QStringLiteral("Both versions of 1 conflicting notes were kept. 2 spaces changed "
                                                       "here were kept as new spaces beside the cloud’s."));
    EXPECT_FALSE(movesKeptOffText(0).has_value());
    EXPECT_EQ(movesKeptOffText(1),
              QStringLiteral("1 such note moved here waits until this version can read the cloud’s record of it."));
}

// Of two records of one note under its id in other letters, the one passed over is listed once, the
// same whichever was stored first and whatever this computer read before.
TEST(SyncRulesTest, ATwinIsPassedOverOnceWhicheverOrderItCameIn)
{
    // The id ends in letters on purpose: one of digits alone would be the same text in capitals,
    // and there would be no twin.
    const QString lower = QStringLiteral("00000000-0000-4000-8000-0000000000aa");
    const QString upper = lower.toUpper();
    const auto note = [](const QString &id, const char *text) {
        return CloudRecord(QStringLiteral("note"), id, 5,
                           CloudJSON::object({{QStringLiteral("text"), CloudJSON::string(QString::fromLatin1(text))}}));
    };
    struct Row {
        const char *name;
        QList<CloudRecord> pulled;
        std::optional<CloudRecord> baseline;
    } rows[] = {
        {"both pulled, lower first", {note(lower, "synced"), note(upper, "twin")}, std::nullopt},
        {"both pulled, upper first", {note(upper, "twin"), note(lower, "synced")}, std::nullopt},
        {"both pulled over the upper one read before", {note(upper, "twin"), note(lower, "synced")}, note(upper, "twin")},
        {"both pulled over the lower one read before", {note(lower, "synced"), note(upper, "twin")}, note(lower, "synced")},
        {"the lower one pulled over the upper one read before", {note(lower, "synced")}, note(upper, "twin")},
        {"the upper one pulled over the lower one read before", {note(upper, "twin")}, note(lower, "synced")},
    };
    for (const Row &row : rows) {
        // The call below takes records out of the list it is given, so it works on a copy of the
        // row.
        QList<CloudRecord> pulled = row.pulled;
        CloudRecordMap baseline;
        if (row.baseline)
            baseline.insert(row.baseline->key(), *row.baseline);
        // The twin may come from the pull or from what was read before. In the fifth row just the
        // small-letter record is pulled, and the one in capitals, known from the baseline, is
        // still the one reported.
        const QList<CloudPassedOver> twins = passOverTwins(pulled, baseline);
        ASSERT_EQ(twins.size(), 1) << row.name;
        EXPECT_EQ(twins.front().id, upper) << row.name;
        EXPECT_EQ(twins.front().title, QStringLiteral("twin")) << row.name;
        // The twin must also be gone from the pulled records, or the pass would apply it as well
        // as list it as passed over.
        EXPECT_TRUE(std::none_of(pulled.cbegin(), pulled.cend(), [&](const CloudRecord &r) { return r.id() == upper; }))
            << row.name;
    }
}
