/*
 * Checks how a library is rebuilt from a map of cloud records and how sync statistics are counted
 * from local and acknowledged ones. The rebuild tests go through two helpers: one passes records,
 * object bytes and a wished-for selection to the merge, the other expects that call to be refused.
 * The statistics tests hand the constructor a local record map, a list of acknowledged records
 * and, in one test, the keys of records passed over. Each test builds its own records, so a
 * failure can be read from that test alone.
 */
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Cloud/CloudSyncStatistics.h"

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace CloudTest;

namespace {

// Each call gets a fresh counter starting at 7000, so an ID the merge has to make up can be
// predicted: the default space comes out as id(7000).
Library rebuild(const CloudRecordMap &records, const QMap<QString, QByteArray> &objects = {},
                std::optional<QUuid> selected = std::nullopt)
{
    return CloudLibraryMerge::library(records, objects, selected, counter(7000));
}

// Keeps the order of space.notes, so comparing the result with a list checks the sorting as well
// as which notes are present.
QList<QUuid> noteIDs(const Space &space)
{
    QList<QUuid> ids;
    for (const Note &note : space.notes)
        ids.append(note.id);
    return ids;
}

// Passes when the rebuild throws CloudSyncError with the case invalidData. A rebuild that returns
// is reported without ending the calling test. Other exception types are not caught here, which is
// why the JsonDecodeError check further down uses EXPECT_THROW instead.
void expectInvalid(const CloudRecordMap &records, const QMap<QString, QByteArray> &objects = {})
{
    try {
        rebuild(records, objects);
        ADD_FAILURE() << "rebuilt";
    } catch (const CloudSyncError &error) {
        EXPECT_EQ(error.errorCase(), CloudSyncError::Case::invalidData);
    }
}

// The record's ID and the payload's ID both come from t.id, so the two agree. Fields not set here,
// such as deletedAt, keep the defaults of TrashedSpace.
CloudRecord trashedSpace(int n, qint64 sourceIndex)
{
    TrashedSpace t;
    t.id = id(n);
    t.name = "T" + QString::number(n);
    t.sourceIndex = sourceIndex;
    return CloudRecord::makeWithPayload(CloudRecordKind::trashedSpace, t.id, CloudTrashedSpacePayload::toCloudJSON(t));
}

}  // namespace

// An empty record map still gives a library with one space, and that space is selected.
TEST(CloudRebuildTest, NoSpacesGivesTheDefaultSpace)
{
    const Library library = rebuild({});
    ASSERT_EQ(library.spaces.size(), 1);
    EXPECT_EQ(library.spaces[0].id, id(7000));
    EXPECT_EQ(library.spaces[0].name, "Your space");
    EXPECT_EQ(library.selectedSpace, id(7000));
    EXPECT_EQ(library.version, 3);
    // The default space is no home for strays: a live note whose space 1 has no record makes the
    // whole rebuild fail.
    expectInvalid(records({record(note(10, "orphan", 1))}));
}

// Spaces and notes are sorted by position, not by the order they are listed in. The tie at
// position 5 comes out as space 3 before space 4, although 4 is listed first.
TEST(CloudRebuildTest, OrderOfSpacesAndNotes)
{
    const Library library = rebuild(records({record(space(2, "Second"), 2), record(space(1, "First"), 1), record(space(4, "Tie B"), 5),
                                             record(space(3, "Tie A"), 5), record(note(10, "c", 1, 9)), record(note(11, "a", 1, -3)),
                                             record(note(12, "b", 1, 4)), tombstone(CloudRecordKind::note, 13),
                                             tombstone(CloudRecordKind::space, 5)}));
    QStringList names;
    for (const Space &s : library.spaces)
        names.append(s.name);
    EXPECT_EQ(names, (QStringList{"First", "Second", "Tie A", "Tie B"}));
    // Positions may be negative and sort as plain numbers: -3, 4, 9 gives notes 11, 12, 10.
    EXPECT_EQ(noteIDs(library.spaces[0]), (QList<QUuid>{id(11), id(12), id(10)}));
    EXPECT_EQ(library.selectedSpace, id(1));
    // A tombstone is not a trashed note. The ones for note 13 and space 5 leave no trace in the
    // library.
    EXPECT_TRUE(library.trashedNotes.isEmpty());
}

// A note's record holds only the paths of its rich text and images. The bytes are looked up in the
// objects map by path and placed in the note, so nothing is left deferred.
TEST(CloudRebuildTest, ContentComesFromObjects)
{
    CloudNotePayload p = note(10, "with images", 1);
    p.richTextObject = "u/rich";
    p.imageObjects = {{"img", "u/photo"}};
    const CloudRecordMap set = records({record(space(1, "S"), 0), record(p)});
    const Library library = rebuild(set, {{"u/rich", "RTFD"}, {"u/photo", "PNG"}});
    const Note &note = library.spaces[0].notes[0];
    EXPECT_EQ(note.richText, QByteArray("RTFD"));
    EXPECT_EQ(note.imageOriginals.value("img"), QByteArray("PNG"));
    EXPECT_FALSE(note.hasDeferredContent());
    EXPECT_EQ(note.text, "with images");
    EXPECT_EQ(note.updatedAt, p.updatedAt);

    // Both paths are required. One missing object refuses the rebuild instead of giving a note
    // that lacks part of its content.
    expectInvalid(set, {{"u/rich", "RTFD"}});
    expectInvalid(set, {{"u/photo", "PNG"}});
}

// Both trashed notes name space 9, which has no record. Unlike a live note, a trashed one is
// accepted without its space, and its source is described by the ID and name in its own payload.
TEST(CloudRebuildTest, TrashedNotesAndSpaces)
{
    CloudNotePayload trashed = note(10, "gone", 9, 6);
    trashed.trash = CloudTrashPlacement{"Vanished", Timestamp{77}};
    CloudNotePayload hostile = note(11, "negative", 9, -40);
    hostile.trash = CloudTrashPlacement{"Vanished", Timestamp{78}};
    const Library library = rebuild(records({record(space(1, "S"), 0), record(trashed), record(hostile), trashedSpace(1, 0),
                                             trashedSpace(2, 3), trashedSpace(3, -9)}));
    ASSERT_EQ(library.trashedNotes.size(), 2);
    const TrashedNote &first = library.trashedNotes[0];  // position -40 sorts first
    EXPECT_EQ(first.note.id, id(11));
    // Sorting uses the position as sent, but the stored index is raised to zero: -40 becomes 0,
    // while the 6 of the other note stays 6.
    EXPECT_EQ(first.sourceNoteIndex, 0);
    const TrashedNote &second = library.trashedNotes[1];
    EXPECT_EQ(second.sourceSpaceID, id(9));
    EXPECT_EQ(second.sourceSpaceName, "Vanished");
    EXPECT_EQ(second.sourceNoteIndex, 6);
    EXPECT_EQ(second.deletedAt, Timestamp{77});
    ASSERT_EQ(library.trashedSpaces.size(), 2);  // the one sharing a live space's id is dropped
    EXPECT_EQ(library.trashedSpaces[0].id, id(2));
    // The index -9 is raised to 0 as well. Space 3 still follows space 2, whose index is 3, so
    // trashed spaces are not ordered by sourceIndex here.
    EXPECT_EQ(library.trashedSpaces[1].sourceIndex, 0);
}

// A note stays in the first group that lists it, once, and only if it lives in that space. Group A
// {10, 10, 30, 11} loses the repeat and note 30 of space 2, leaving {10, 11}. Group B {11, 12}
// loses 11 to A, leaving {12}. The third group held only note 30 and is dropped because nothing
// remains.
TEST(CloudRebuildTest, GroupsKeepOnlyTheirSpacesNotesOnce)
{
    const CloudRecordMap set = records({record(space(1, "S", {group(20, "A", {10, 10, 30, 11}), group(21, "B", {11, 12}),
                                                              group(22, "Empty", {30})}),
                                               0),
                                        record(space(2, "T"), 1), record(note(10, "a", 1)), record(note(11, "b", 1, 1)),
                                        record(note(12, "c", 1, 2)), record(note(30, "elsewhere", 2))});
    const Library library = rebuild(set);
    const QList<NoteGroup> &groups = library.spaces[0].groups;
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].noteIDs, (QList<QUuid>{id(10), id(11)}));
    EXPECT_EQ(groups[1].noteIDs, (QList<QUuid>{id(12)}));
}

// The wished-for space counts only if it exists. An unknown ID and no wish at all both fall back
// to the first space in order.
TEST(CloudRebuildTest, SelectedSpace)
{
    const CloudRecordMap set = records({record(space(1, "A"), 0), record(space(2, "B"), 1)});
    EXPECT_EQ(rebuild(set, {}, id(2)).selectedSpace, id(2));
    EXPECT_EQ(rebuild(set, {}, id(9)).selectedSpace, id(1));
    EXPECT_EQ(rebuild(set, {}, std::nullopt).selectedSpace, id(1));
}

TEST(CloudRebuildTest, InconsistentRecordsAreRefused)
{
    CloudRecord misfiled = record(note(10, "n", 1));
    misfiled.setId(uuidLowerText(id(99)));  // payload names a note no record is kept under
    // The twin is filed under id(12), but its payload names note 10. Together with the live note
    // 10, one note would be both in its space and in the trash.
    CloudNotePayload trashedTwin = note(10, "twin", 1);
    trashedTwin.trash = CloudTrashPlacement{"S", {}};
    CloudRecord twin = record(trashedTwin);
    twin.setId(uuidLowerText(id(12)));
    // Filed under id(8) while its payload says space 1, so two different record keys describe the
    // same space.
    CloudRecord duplicateSpace = record(space(1, "again"), 3);
    duplicateSpace.setId(uuidLowerText(id(8)));
    const CloudRecord spaceRecord = record(space(1, "S"), 0);
    // The map is keyed by the record's changed ID, so key and record agree and only the payload
    // disagrees.
    expectInvalid(CloudRecordMap{{misfiled.key(), misfiled}, {spaceRecord.key(), spaceRecord}});
    expectInvalid(records({spaceRecord, record(note(10, "n", 1)), twin}));
    expectInvalid(records({spaceRecord, duplicateSpace}));
    // A live record without a payload is refused as invalid data. In the next check the payload is
    // present but has the wrong JSON type, and the error comes from the JSON reader instead.
    expectInvalid(records({CloudRecord{"space", uuidLowerText(id(1)), 0, std::nullopt, false}}));
    EXPECT_THROW(rebuild(records({CloudRecord{"space", uuidLowerText(id(1)), 0, CloudJSON::number(1), false}})), JsonDecodeError);
}

// Rebuilding and then capturing must give the records back unchanged, or a sync would find changes
// nobody made.
TEST(CloudRebuildTest, SnapshotOfARebuiltLibraryGivesTheSameRecords)
{
    CloudNotePayload p = note(10, "n", 1);
    const QUuid user = id(500);
    const QByteArray rich = "RTFD";
    // The path has to be the one a capture derives from the same bytes and user. With an invented
    // path such as "u/rich" the captured record would differ.
    p.richTextObject = CloudSnapshot::objectPath(rich, user);
    const CloudRecordMap set = records({record(space(1, "S", {group(20, "G", {10})}), 0), record(p), trashedSpace(3, 1)});
    const Library library = rebuild(set, {{*p.richTextObject, rich}});
    EXPECT_EQ(CloudSnapshot::capture(library, user).records, set);
}

// Notes 10 to 13 cover the four outcomes: unchanged, edited, removed and new. Removals are counted
// twice over, once among the three pending notes and once on their own.
TEST(CloudStatisticsTest, Counts)
{
    CloudNotePayload photo = note(10, "photo", 1);
    photo.imageObjects = {{"a", "u/p1"}, {"b", "u/p2"}};
    CloudNotePayload samePhoto = note(11, "same", 1);
    samePhoto.imageObjects = {{"c", "u/p1"}};
    // A tombstone that still carries a payload. It gets an ID of its own because its key would
    // otherwise repeat that of note 10.
    CloudRecord deletedWithImages = record(photo);
    deletedWithImages.setId(uuidLowerText(id(15)));
    deletedWithImages.payload = CloudJSON::object({{"imageObjects", CloudJSON::object({{"x", CloudJSON::string("u/p9")}})}});
    deletedWithImages.deleted = true;

    const QList<CloudRecord> acknowledged{record(space(1, "S"), 0, 4), record(space(2, "Renamed here"), 1, 4), record(photo, 3),
                                          record(samePhoto, 3), record(note(12, "removed here", 1), 3), deletedWithImages,
                                          trashedSpace(5, 0)};
    CloudRecord trashedChanged = trashedSpace(5, 2);
    const CloudRecordMap local = records({record(space(1, "S"), 0), record(space(2, "New name"), 1), record(photo),
                                          record(note(11, "edited", 1)), record(note(13, "new", 1)), trashedChanged});
    const CloudSyncStatistics statistics(local, acknowledged);
    EXPECT_EQ(statistics.syncedNotes, 1);          // 10
    EXPECT_EQ(statistics.pendingNotes, 3);         // 11 edited, 12 removed, 13 new
    EXPECT_EQ(statistics.pendingNoteRemovals, 1);  // 12
    EXPECT_EQ(statistics.syncedSpaces, 1);
    EXPECT_EQ(statistics.pendingOtherChanges, 2);  // space 2, trashed space 5
    // Photos are counted by distinct path: u/p1, used by notes 10 and 11, counts once, and u/p2
    // makes two. The path u/p9 belongs to a deleted record and is left out.
    EXPECT_EQ(statistics.photosInCloud, 2);
}

// With nothing acknowledged, both live notes and the space are pending. The tombstone for note 12
// is not, since the cloud has nothing to remove.
TEST(CloudStatisticsTest, WithoutCheckpoint)
{
    const CloudSyncStatistics statistics(records({record(space(1, "S"), 0), record(note(10, "a", 1)), record(note(11, "b", 1)),
                                                  tombstone(CloudRecordKind::note, 12)}),
                                         {});
    EXPECT_EQ(statistics.pendingNotes, 2);
    EXPECT_EQ(statistics.pendingNoteRemovals, 0);
    EXPECT_EQ(statistics.pendingOtherChanges, 1);
    EXPECT_EQ(statistics.syncedNotes + statistics.syncedSpaces + statistics.photosInCloud, 0);
}

// Sync state is judged by content: revision 0 here and revision 8 there hold the same note, so it
// is synced.
TEST(CloudStatisticsTest, RevisionAloneIsSyncedAndBadAcknowledgementsFail)
{
    const CloudSyncStatistics synced(records({record(note(10, "a", 1), 0)}), {record(note(10, "a", 1), 8)});
    EXPECT_EQ(synced.syncedNotes, 1);
    EXPECT_EQ(synced.pendingNotes, 0);

    // Acknowledged records are checked and their payloads read: a key listed twice, a live record
    // without a payload and a payload of the wrong type each throw.
    EXPECT_THROW(CloudSyncStatistics({}, {record(note(10, "a", 1), 1), record(note(10, "b", 1), 2)}), CloudSyncError);
    EXPECT_THROW(CloudSyncStatistics({}, {CloudRecord{"note", "x", 1, std::nullopt, false}}), CloudSyncError);
    EXPECT_THROW(CloudSyncStatistics({}, {CloudRecord{"note", "x", 1, CloudJSON::string("?"), false}}), JsonDecodeError);
    // Local payloads are compared, never read.
    EXPECT_NO_THROW(CloudSyncStatistics(records({CloudRecord{"note", "x", 0, CloudJSON::string("?"), false}}), {}));
}

// A note the cloud holds unreadably keeps its record there whatever happens to it here: deleted or moved
// to the trash here, it waits for nothing and is counted apart; any other change of it still waits.
TEST(CloudStatisticsTest, DeletionsOfPassedOverNotesWaitForNothing)
{
    // The two trash times, 5 here and 4 in the cloud, make the trashed versions differ in content,
    // which the row "trashed there too" depends on.
    CloudNotePayload trashed = note(10, "a", 1);
    trashed.trash = CloudTrashPlacement{"S", Timestamp{5}};
    CloudNotePayload trashedThere = trashed;
    trashedThere.trash = CloudTrashPlacement{"S", Timestamp{4}};
    struct Case {
        const char *name;
        std::optional<CloudRecord> local;  // none: the library no longer has the note
        CloudRecord confirmed;
        bool passedOver;
        // Expected values of pendingNotes, pendingNoteRemovals, deletionsKeptOff and syncedNotes,
        // in that order.
        qint64 pending, removals, keptOff, synced;
    };
    const CloudRecord live = record(note(10, "a", 1), 3);
    // Passing over turns a deletion or a move to the trash from pending into kept off. If the
    // cloud's copy is already in the trash, the difference is an ordinary change and stays
    // pending. Without passing over, a move to the trash is pending but no removal, while a
    // tombstone or a missing note is both.
    const Case cases[] = {
        {"trashed here, passed over", record(trashed), live, true, 0, 0, 1, 0},
        {"deleted here, passed over", tombstone(CloudRecordKind::note, 10), live, true, 0, 0, 1, 0},
        {"gone from the library, passed over", std::nullopt, live, true, 0, 0, 1, 0},
        {"edited here, passed over", record(note(10, "edited", 1)), live, true, 1, 0, 0, 0},
        {"unchanged, passed over", record(note(10, "a", 1)), live, true, 0, 0, 0, 1},
        {"trashed there too, passed over", record(trashed), record(trashedThere, 3), true, 1, 0, 0, 0},
        {"trashed here", record(trashed), live, false, 1, 0, 0, 0},
        {"deleted here", tombstone(CloudRecordKind::note, 10), live, false, 1, 1, 0, 0},
        {"gone from the library", std::nullopt, live, false, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<CloudRecordKey> passedOver =
            c.passedOver ? QSet<CloudRecordKey>{c.confirmed.key()} : QSet<CloudRecordKey>{};
        // Space 1 has the same content on both sides, so syncedSpaces stays 1 in each row and only
        // the note moves the other counts.
        const CloudSyncStatistics statistics(c.local ? records({record(space(1, "S"), 0), *c.local})
                                                     : records({record(space(1, "S"), 0)}),
                                             {record(space(1, "S"), 0, 4), c.confirmed}, passedOver);
        EXPECT_EQ(statistics.pendingNotes, c.pending);
        EXPECT_EQ(statistics.pendingNoteRemovals, c.removals);
        EXPECT_EQ(statistics.deletionsKeptOff, c.keptOff);
        EXPECT_EQ(statistics.syncedNotes, c.synced);
        EXPECT_EQ(statistics.syncedSpaces, 1);
    }
}
