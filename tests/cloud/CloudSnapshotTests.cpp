/*
 * Checks how a library becomes a map of keyed cloud records plus a map of binary objects, stored
 * under a path made of the user id and the digest of the bytes. Notes leave their space and become
 * records of their own, which hold object paths in place of the bytes. capture builds both maps,
 * while captureRecords builds only the records and asks a callback for the objects of each note.
 * includingDeletions then sets the captured records against a baseline and adds a deletion for
 * what has gone. Each test builds its own data, so they can run in any order.
 */
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/CloudSnapshot.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"

#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace CloudTest;

namespace {

Note makeNote(int n, const QString &text)
{
    Note note = Note::make(id(n), Timestamp{500.0 + n});
    note.text = text;
    return note;
}

// The tests count on these exact values. Notes 10, 11 and 12 sit at indexes 0, 1 and 2, note 12
// has neither rich text nor images, and the trashed note names space 77, which is not in the
// library. The selected space adds no record, so changing it leaves the count of 7 alone.
Library sampleLibrary()
{
    Library library;
    Space work = space(1, "Work", {group(30, "Group", {10, 11})});
    Note first = makeNote(10, "first");
    first.richText = QByteArray("rtfd-bytes");
    first.imageOriginals = {{"img-a", QByteArray("png-1")}, {"img-b", QByteArray("png-2")}};
    Note second = makeNote(11, "second");
    // Same bytes as img-a under another image id, so that two notes must share one object.
    second.imageOriginals = {{"img-c", QByteArray("png-1")}};
    work.notes = {first, second, makeNote(12, "third")};
    Space home = space(2, "Home");
    home.isArchived = true;
    library.spaces = {work, home};
    library.selectedSpace = id(2);
    library.trashedNotes = {TrashedNote{makeNote(13, "gone"), id(77), "Old space", 4, Timestamp{9.5}}};
    TrashedSpace trashed;
    trashed.id = id(40);
    trashed.name = "Trashed";
    trashed.sourceIndex = 2;
    trashed.deletedAt = Timestamp{3};
    library.trashedSpaces = {trashed};
    return library;
}

}  // namespace

TEST(CloudSnapshotTest, EmptyLibraryGivesNothing)
{
    const CloudSnapshot snapshot = CloudSnapshot::capture(Library(), id(5));
    EXPECT_TRUE(snapshot.records.isEmpty());
    EXPECT_TRUE(snapshot.objects.isEmpty());
}

TEST(CloudSnapshotTest, RecordsOfALibrary)
{
    // Upper case on purpose: the expected prefix below is lower case, so this also checks how the
    // path spells the user id.
    const QUuid user = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    const CloudSnapshot snapshot = CloudSnapshot::capture(sampleLibrary(), user);
    // 2 spaces, 3 notes, 1 trashed note, 1 trashed space.
    EXPECT_EQ(snapshot.records.size(), 7);

    const auto work = snapshot.records.value(spaceKey(1)).value<CloudSpacePayload>();
    EXPECT_EQ(work.position, 0);
    EXPECT_TRUE(work.space.notes.isEmpty());
    EXPECT_EQ(work.space.groups.size(), 1);
    // Looks at the raw payload as well as the decoded space: the notes member must be there, as an
    // empty array.
    EXPECT_TRUE(snapshot.records.value(spaceKey(1)).payload->member("space")->member("notes")->arrayValue().empty());
    EXPECT_EQ(snapshot.records.value(spaceKey(2)).value<CloudSpacePayload>().position, 1);

    for (int n : {10, 11, 12}) {
        const auto note = snapshot.records.value(noteKey(n)).value<CloudNotePayload>();
        EXPECT_EQ(note.position, n - 10);
        EXPECT_EQ(note.spaceID, id(1));
        EXPECT_FALSE(note.trash);
    }

    const QString prefix = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/";
    const auto first = snapshot.records.value(noteKey(10)).value<CloudNotePayload>();
    EXPECT_EQ(first.richTextObject, prefix + sha256Hex("rtfd-bytes"));
    const auto second = snapshot.records.value(noteKey(11)).value<CloudNotePayload>();
    EXPECT_EQ(first.imageObjects.value("img-a"), second.imageObjects.value("img-c"));
    EXPECT_EQ(snapshot.objects.size(), 3);  // rich text, png-1 once, png-2
    EXPECT_EQ(snapshot.objects.value(prefix + sha256Hex("png-1")), QByteArray("png-1"));

    const CloudRecord plain = snapshot.records.value(noteKey(12));
    // Missing rich text leaves the member out altogether, while a note without images still has
    // imageObjects, as an empty object.
    EXPECT_EQ(plain.payload->member("richTextObject"), nullptr);
    EXPECT_TRUE(plain.payload->member("imageObjects")->objectValue().empty());

    const auto trashed = snapshot.records.value(noteKey(13)).value<CloudNotePayload>();
    // Space id and position come from the trash entry, even though no space 77 exists any more.
    EXPECT_EQ(trashed.spaceID, id(77));
    EXPECT_EQ(trashed.position, 4);
    ASSERT_TRUE(trashed.trash);
    EXPECT_EQ(trashed.trash->sourceSpaceName, "Old space");
    EXPECT_EQ(trashed.trash->deletedAt, Timestamp{9.5});

    const auto trashedSpace = snapshot.records.value(trashedSpaceKey(40)).value<CloudTrashedSpacePayload>();
    EXPECT_EQ(trashedSpace.name, "Trashed");
    EXPECT_EQ(trashedSpace.sourceIndex, 2);
    // A capture gives only live records at revision 0; revisions and deletions come in through the
    // baseline.
    for (const CloudRecord &r : snapshot.records) {
        EXPECT_EQ(r.revision, 0);
        EXPECT_FALSE(r.deleted);
    }
}

TEST(CloudSnapshotTest, ObjectPathIsTheDigestOfTheBytes)
{
    // sha256sum is the oracle for the digest.
    const QByteArray bytes = QByteArray("object bytes \x00\xff", 15);
    // The length of 15 is given explicitly (13 characters of text and two more bytes), because the
    // zero byte would otherwise end the data early.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(bytes);
    // Without the flush the bytes could still be in this process's buffer when sha256sum reads the
    // file.
    file.flush();
    QProcess sum;
    sum.start("sha256sum", {file.fileName()});
    ASSERT_TRUE(sum.waitForFinished());
    // sha256sum prints the file name after the digest, so only the 64 hex digits are kept.
    EXPECT_EQ(CloudSnapshot::digest(bytes), QString::fromLatin1(sum.readAllStandardOutput().left(64)));
    EXPECT_EQ(CloudSnapshot::objectPath(bytes, id(3)), uuidLowerText(id(3)) + "/" + CloudSnapshot::digest(bytes));
}

TEST(CloudSnapshotTest, UnloadedContentStopsTheCapture)
{
    for (int variant = 0; variant < 2; ++variant) {
        // A fresh library each round, so that the second variant fails on the rich text mark
        // alone. In the first, the bytes of img-c are still in the note: the deferred mark is
        // enough to stop the capture.
        Library library = sampleLibrary();
        Note &note = library.spaces[0].notes[1];
        if (variant == 0)
            note.deferredImageIDs.insert("img-c");
        else
            note.deferredRichTextByteCount = 40;
        EXPECT_THROW(CloudSnapshot::capture(library, id(5)), CloudSyncError);
    }
}

TEST(CloudSnapshotTest, ProviderOrderAndFailure)
{
    QList<QUuid> calls;
    CloudSnapshot::captureRecords(sampleLibrary(), [&](const Note &note) {
        calls.append(note.id);
        return CloudNoteObjects{};
    });
    // Live notes come first in library order, then the trashed one.
    EXPECT_EQ(calls, (QList<QUuid>{id(10), id(11), id(12), id(13)}));

    int count = 0;
    EXPECT_THROW(CloudSnapshot::captureRecords(sampleLibrary(),
                                               [&](const Note &) -> CloudNoteObjects {
                                                   // Throws on the second of four notes. The count
                                                   // staying at 2 shows that the error gets out at once
                                                   // and no further note is asked for.
                                                   if (++count == 2)
                                                       throw CloudSyncError::localSaveFailed();
                                                   return {};
                                               }),
                 CloudSyncError);
    EXPECT_EQ(count, 2);
}

TEST(CloudSnapshotTest, TrashedCopyOfANoteWins)
{
    Library library = sampleLibrary();
    // Note 10 is now both in a space and in the trash. Both map to the same key, so only one
    // record can remain.
    library.trashedNotes[0].note.id = id(10);
    const auto records = CloudSnapshot::captureRecords(library, [](const Note &) { return CloudNoteObjects{}; });
    EXPECT_TRUE(records.value(noteKey(10)).value<CloudNotePayload>().trash.has_value());
}

TEST(CloudSnapshotTest, UsersDifferOnlyInObjectPaths)
{
    const CloudSnapshot a = CloudSnapshot::capture(sampleLibrary(), id(1));
    const CloudSnapshot b = CloudSnapshot::capture(sampleLibrary(), id(2));
    ASSERT_EQ(a.records.keys(), b.records.keys());
    for (const CloudRecordKey &key : a.records.keys()) {
        // Only note records carry object paths, so the others must match exactly.
        if (!key.toString().startsWith("note:")) {
            EXPECT_EQ(a.records.value(key), b.records.value(key));
            continue;
        }
        auto x = a.records.value(key).value<CloudNotePayload>();
        auto y = b.records.value(key).value<CloudNotePayload>();
        // Cuts the part before the first slash, so "user/digest" becomes "digest" and the same
        // content compares equal for both users.
        if (x.richTextObject)
            x.richTextObject = x.richTextObject->section('/', 1);
        if (y.richTextObject)
            y.richTextObject = y.richTextObject->section('/', 1);
        for (auto &path : x.imageObjects)
            path = path.section('/', 1);
        for (auto &path : y.imageObjects)
            path = path.section('/', 1);
        EXPECT_EQ(CloudRecord::make("note", x.id, x), CloudRecord::make("note", y.id, y)) << key.toString().toStdString();
    }
}

TEST(CloudSnapshotTest, IncludingDeletions)
{
    CloudSnapshot snapshot;
    snapshot.records = records({record(note(1, "kept", 9))});
    // Three cases: note 1 still exists, note 2 is gone since revision 6, and space 8 was already
    // deleted.
    const CloudRecordMap baseline = records({record(note(1, "old", 9), 3), record(note(2, "gone", 9), 6),
                                             tombstone(CloudRecordKind::space, 8, 4)});
    const CloudRecordMap all = snapshot.includingDeletions(baseline);
    EXPECT_EQ(all.size(), 3);
    // The captured record wins over the baseline's older text and revision.
    EXPECT_EQ(all.value(noteKey(1)), snapshot.records.value(noteKey(1)));
    const CloudRecord gone = all.value(noteKey(2));
    EXPECT_TRUE(gone.deleted);
    EXPECT_FALSE(gone.payload);
    // The deletion keeps the baseline's revision instead of starting again at 0.
    EXPECT_EQ(gone.revision, 6);
    EXPECT_EQ(gone.kind(), "note");
    EXPECT_EQ(gone.id(), uuidLowerText(id(2)));
    EXPECT_TRUE(all.value(spaceKey(8)).deleted);
    EXPECT_EQ(snapshot.includingDeletions({}), snapshot.records);
}
