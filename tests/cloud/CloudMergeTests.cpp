/*
 * Checks how a three-way merge of cloud records settles a baseline, a local and a remote set into
 * one result, and which writes that result then asks of the cloud. A table of named cases supplies
 * the three sets and a check for each; one test runs the table as it stands, and a second runs it
 * again to compare two ways of treating deletions. The remaining tests cover input that must make
 * the merge throw, the equality rule, the list of writes and the collection of object paths.
 * Records and ids are built by small helpers from plain numbers, so a check can name the exact key
 * it expects.
 */
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Json.h"

#include <gtest/gtest.h>
#include <random>

using namespace Inkbay;
using namespace CloudTest;

namespace {

// Both strings display as the same word: this one holds é as a single code point, the next as e
// followed by a combining accent. QString's == compares code units and finds them different, so
// the cases using them pass only if the merge compares text by canonical equivalence.
const QString composedE = QStringLiteral("caf\u00E9");
const QString decomposedE = QStringLiteral("cafe\u0301");

// Decodes the payload of the merged record instead of comparing raw JSON, so each check made
// through it also shows that the merged payload still reads back as a note.
CloudNotePayload payloadAt(const CloudMergeResult &result, const CloudRecordKey &key)
{
    return result.records.value(key).value<CloudNotePayload>();
}

CloudSpacePayload spaceAt(const CloudMergeResult &result, const CloudRecordKey &key)
{
    return result.records.value(key).value<CloudSpacePayload>();
}

// Keys of the result that none of the inputs had: the conflict copies and repaired spaces.
QStringList newKeys(const CloudMergeResult &result, std::initializer_list<const CloudRecordMap *> inputs)
{
    // The inputs are passed as pointers so that the list does not copy the maps. A key is reported
    // when not one of them contains it; a key that merely changed its record is left out.
    QStringList keys;
    for (const CloudRecordKey &key : result.records.keys())
        if (std::none_of(inputs.begin(), inputs.end(), [&](const CloudRecordMap *m) { return m->contains(key); }))
            keys.append(key.toString());
    return keys;
}

// The check receives its own case as well as the result, so it can compare a merged record with
// the exact local or remote record that went in, without building that record again.
struct MergeCase {
    const char *name;
    CloudRecordMap baseline, local, remote;
    std::function<void(const MergeCase &, const CloudMergeResult &)> check;
};

// Space 1 exists unchanged everywhere; note 10 lives in it.
const CloudRecord homeSpace = record(space(1, "Home"), 0, 1);
// A live note whose space is absent makes the merge add a recovered space. Cases with note 10
// therefore carry the home space in their sets, and those that move the note to space 2 carry this
// one too; otherwise extra records would appear in the result.
const CloudRecord otherSpace = record(space(2, "Other"), 1, 1);
// The common ancestor of the note cases: note 10 in space 1 at position 0. Changing any of these
// values shifts the expectations below, such as the position 0 that must survive when the local
// body wins.
const CloudNotePayload original = note(10, "original", 1, 0);

// Takes the payload by value, so the shared original stays untouched and each call starts from it
// afresh. A case that needs another starting note passes it as the second argument.
template <typename F>
CloudNotePayload changed(F change, CloudNotePayload p = original)
{
    change(p);
    return p;
}

// Each row lists name, baseline, local, remote and check, in that order. The rows pin three styles
// of merging: a note's body comes whole from one side, with a copy made when both bodies changed;
// a space is merged field by field; a trashed space is settled as a whole record, the local one
// winning over a remote change but a remote change winning over a local deletion.
std::vector<MergeCase> mergeCases()
{
    // The last synced state, at revision 3. Remote edits below mostly carry revision 4, as the
    // cloud's next step after it.
    const CloudRecord base = record(original, 3);
    auto edited = [](const QString &text) { return changed([&](auto &p) { p.text = text; }); };
    // The remote deletion has moved on to revision 4, while the local one still carries the
    // baseline's 3, since the cloud has not yet seen it.
    const CloudRecord deletedRemotely = tombstone(CloudRecordKind::note, 10, 4);
    const CloudRecord deletedLocally = tombstone(CloudRecordKind::note, 10, 3);
    // Changes placement only: space 2 and position 5, with the text left as it was. The merge
    // treats placement apart from the body, so this must not count as an edit that needs a
    // conflict copy.
    const CloudRecord moved = record(changed([](auto &p) { p.spaceID = id(2); p.position = 5; }));

    return {
        {"three empty sets", {}, {}, {},
         [](const MergeCase &, const CloudMergeResult &r) {
             EXPECT_TRUE(r.records.isEmpty());
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"key only in the remote set is taken from it", {}, {}, records({homeSpace, record(original, 7)}),
         [](const MergeCase &c, const CloudMergeResult &r) { EXPECT_EQ(r.records, c.remote); }},
        {"key only in the local set is taken from it", {}, records({homeSpace, record(original)}), {},
         [](const MergeCase &c, const CloudMergeResult &r) { EXPECT_EQ(r.records, c.local); }},
        {"local tombstone nobody else knows is dropped", {}, records({tombstone(CloudRecordKind::note, 10)}), {},
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_TRUE(r.records.isEmpty()); }},
        {"revision alone is no change", records({homeSpace, base}),
         records({homeSpace, record(original, 0)}), records({homeSpace, record(edited("remote"), 8)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Local differs from the baseline only in its revision, 0 against 3. If that counted
             // as a change, both sides would seem edited; instead the remote record is taken along
             // with its revision 8.
             EXPECT_EQ(payloadAt(r, noteKey(10)).text, "remote");
             EXPECT_EQ(r.records.value(noteKey(10)).revision, 8);
         }},
        {"same change on both sides", records({homeSpace, base}), records({homeSpace, record(edited("same"))}),
         records({homeSpace, record(edited("same"), 4)}),
         [](const MergeCase &c, const CloudMergeResult &r) {
             // Both sides hold the text "same", so there is nothing to rescue in a copy, and the
             // local record is the one that stays.
             EXPECT_EQ(r.records.value(noteKey(10)), c.local.value(noteKey(10)));
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"same text composed differently on each side", records({homeSpace, base}),
         records({homeSpace, record(edited(composedE))}), records({homeSpace, record(edited(decomposedE), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The two sides differ only in how the accent is encoded. The size of 2 is the home
             // space plus the one note, so a stray copy would show here; which spelling wins is
             // left open.
             EXPECT_EQ(r.conflictCopies, 0);
             EXPECT_EQ(r.records.size(), 2);
         }},
        {"recomposed text is no local change", records({homeSpace, record(edited(composedE), 3)}),
         records({homeSpace, record(edited(decomposedE))}), records({homeSpace, record(edited("remote"), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The baseline has the single code point and local the combining form. Local thus
             // counts as unchanged, and the remote edit is taken without a copy.
             EXPECT_EQ(payloadAt(r, noteKey(10)).text, "remote");
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"text edited differently on both sides", records({homeSpace, base}), records({homeSpace, record(edited("mine"))}),
         records({homeSpace, record(edited("theirs"), 4)}),
         [](const MergeCase &c, const CloudMergeResult &r) {
             // The remote version keeps the original key, and the local one moves to a new note so
             // that neither text is lost. The ids from counter() put the first copy at 9000; its
             // payload id must match the new key, and its revision is 0 because the cloud has no
             // such record yet.
             EXPECT_EQ(r.records.value(noteKey(10)), c.remote.value(noteKey(10)));
             EXPECT_EQ(r.conflictCopies, 1);
             const CloudNotePayload copy = payloadAt(r, noteKey(9000));
             EXPECT_EQ(copy.id, id(9000));
             EXPECT_EQ(copy.text, "mine");
             EXPECT_EQ(copy.spaceID, id(1));
             EXPECT_EQ(r.records.value(noteKey(9000)).revision, 0);
         }},
        {"appearance here, text there", records({homeSpace, base}),
         records({homeSpace, record(changed([](auto &p) { p.appearance.fontSize = 20; }))}),
         records({homeSpace, record(edited("theirs"), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Appearance belongs to the body just as text does. The two edits touch different
             // fields, yet they are not combined: the remote body stays on note 10, and the local
             // one, with font size 20, goes to the copy.
             EXPECT_EQ(r.conflictCopies, 1);
             EXPECT_EQ(payloadAt(r, noteKey(9000)).appearance.fontSize, 20);
             EXPECT_EQ(payloadAt(r, noteKey(10)).text, "theirs");
         }},
        {"moved here, edited there", records({homeSpace, otherSpace, base}), records({homeSpace, otherSpace, moved}),
         records({homeSpace, otherSpace, record(edited("theirs"), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Here the sides do combine: the body comes from remote and the placement, space 2
             // and position 5, from local. A local move on top of a remote edit therefore costs no
             // copy.
             const auto p = payloadAt(r, noteKey(10));
             EXPECT_EQ(p.text, "theirs");
             EXPECT_EQ(p.spaceID, id(2));
             EXPECT_EQ(p.position, 5);
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"moved there, edited here", records({homeSpace, otherSpace, base}),
         records({homeSpace, otherSpace, record(edited("mine"))}),
         records({homeSpace, otherSpace, record(changed([](auto &p) { p.spaceID = id(2); }), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The mirror of the case above, with a different outcome: the local body brings its
             // own placement along, so note 10 stays in space 1 although remote moved it to space
             // 2.
             const auto p = payloadAt(r, noteKey(10));
             EXPECT_EQ(p.text, "mine");
             EXPECT_EQ(p.spaceID, id(1));  // a remote move survives only with the remote body
         }},
        {"deleted there, unchanged here", records({homeSpace, base}), records({homeSpace, record(original)}),
         records({homeSpace, deletedRemotely}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The deletion stays in the result as a tombstone rather than as a missing key,
             // because the baseline knew the note.
             EXPECT_TRUE(r.records.value(noteKey(10)).deleted);
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"deleted there, edited here", records({homeSpace, base}), records({homeSpace, record(edited("mine"))}),
         records({homeSpace, deletedRemotely}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The remote deletion stands even against a local edit, but the edited text is saved
             // under a new id. The note's key is deleted and its content lives on in note 9000.
             EXPECT_TRUE(r.records.value(noteKey(10)).deleted);
             EXPECT_EQ(r.conflictCopies, 1);
             EXPECT_EQ(payloadAt(r, noteKey(9000)).text, "mine");
         }},
        {"deleted there, only moved here", records({homeSpace, otherSpace, base}), records({homeSpace, otherSpace, moved}),
         records({homeSpace, otherSpace, deletedRemotely}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // A move carries no new content, so nothing is worth rescuing from the deletion and
             // no copy is made.
             EXPECT_TRUE(r.records.value(noteKey(10)).deleted);
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"deleted here, edited there", records({homeSpace, base}), records({homeSpace, deletedLocally}),
         records({homeSpace, record(edited("theirs"), 4)}),
         [](const MergeCase &c, const CloudMergeResult &r) {
             // A remote edit overrules a local deletion, so the note comes back as remote has it.
             // The local side holds no content, hence no copy.
             EXPECT_EQ(r.records.value(noteKey(10)), c.remote.value(noteKey(10)));
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"deleted here, only moved there", records({homeSpace, otherSpace, base}),
         records({homeSpace, otherSpace, deletedLocally}), records({homeSpace, otherSpace, record(moved.value<CloudNotePayload>(), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Only a changed body brings a locally deleted note back. The remote move to space 2
             // at revision 4 does not, and neither does putting the note in the trash, as the next
             // case shows.
             EXPECT_TRUE(r.records.value(noteKey(10)).deleted);
             EXPECT_EQ(r.conflictCopies, 0);
         }},
        {"deleted here, trashed there", records({homeSpace, base}), records({homeSpace, deletedLocally}),
         records({homeSpace, record(changed([](auto &p) { p.trash = CloudTrashPlacement{"Home", Timestamp{50}}; }), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_TRUE(r.records.value(noteKey(10)).deleted); }},
        {"deleted here, unchanged there", records({homeSpace, base}), records({homeSpace, deletedLocally}),
         records({homeSpace, record(original, 3)}),
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_TRUE(r.records.value(noteKey(10)).deleted); }},
        {"trashed here, edited there", records({homeSpace, base}),
         records({homeSpace, record(changed([](auto &p) { p.trash = CloudTrashPlacement{"Home", Timestamp{50}}; }))}),
         records({homeSpace, record(edited("theirs"), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The trash entry travels with the placement, like a move: the local trashing is
             // applied to the remote body. The assertion guards the dereference after it; on
             // failure it leaves just this lambda, and the other cases still run.
             const auto p = payloadAt(r, noteKey(10));
             EXPECT_EQ(p.text, "theirs");
             ASSERT_TRUE(p.trash);
             EXPECT_EQ(p.trash->deletedAt, Timestamp{50});
         }},
        {"trashed there, edited here", records({homeSpace, base}), records({homeSpace, record(edited("mine"))}),
         records({homeSpace, record(changed([](auto &p) { p.trash = CloudTrashPlacement{"Home", Timestamp{50}}; }), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The local body wins and brings its own placement, which has no trash entry, so an
             // edit made here takes the note back out of the trash.
             const auto p = payloadAt(r, noteKey(10));
             EXPECT_EQ(p.text, "mine");
             EXPECT_FALSE(p.trash);
         }},
        {"later remote time wins with the local body", records({homeSpace, base}),
         records({homeSpace, record(changed([](auto &p) { p.text = "mine"; p.updatedAt = Timestamp{2000}; }))}),
         records({homeSpace, record(changed([](auto &p) { p.position = 3; p.updatedAt = Timestamp{3000}; }), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The body and its time are settled separately. Local edited the text at 2000 and
             // remote only moved the note at 3000, so the text is local but the time is the later
             // of the two, 3000. The next case turns the times around, 4000 against 3000, and 4000
             // stays.
             const auto p = payloadAt(r, noteKey(10));
             EXPECT_EQ(p.text, "mine");
             EXPECT_EQ(p.updatedAt, Timestamp{3000});
             EXPECT_EQ(p.position, 0);  // a remote move survives only with the remote body
         }},
        {"later local time is kept", records({homeSpace, base}),
         records({homeSpace, record(changed([](auto &p) { p.text = "mine"; p.updatedAt = Timestamp{4000}; }))}),
         records({homeSpace, record(changed([](auto &p) { p.position = 3; p.updatedAt = Timestamp{3000}; }), 4)}),
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_EQ(payloadAt(r, noteKey(10)).updatedAt, Timestamp{4000}); }},
        {"space deleted there while its note changed here", records({homeSpace, otherSpace, record(note(11, "n", 2), 3)}),
         records({homeSpace, otherSpace, record(note(11, "edited", 2))}),
         records({homeSpace, tombstone(CloudRecordKind::space, 2, 2), record(note(11, "n", 2), 3)}),
         [](const MergeCase &c, const CloudMergeResult &r) {
             // Note 11 is live and lives in space 2, which remote deleted. Accepting that deletion
             // would leave the note without a space, so the local space record is put back.
             EXPECT_EQ(payloadAt(r, noteKey(11)).text, "edited");
             EXPECT_EQ(r.records.value(spaceKey(2)), c.local.value(spaceKey(2)));
             // A space brought back must not also be listed as trashed, so its trash entry is a
             // tombstone without payload.
             const CloudRecord trashEntry = r.records.value(trashedSpaceKey(2));
             EXPECT_TRUE(trashEntry.deleted);
             EXPECT_FALSE(trashEntry.payload);
             EXPECT_EQ(trashEntry.kind(), CloudRecordKind::trashedSpace);
         }},
        {"live notes of a missing space get one recovered space", {},
         records({record(space(1, "A"), 4), record(space(3, "B"), 9), record(note(11, "x", 7)), record(note(12, "y", 7)),
                  record(changed([](auto &p) { p.spaceID = id(8); p.trash = CloudTrashPlacement{"Gone", {}}; },
                                 note(13, "z", 8)))}),
         {},
         [](const MergeCase &, const CloudMergeResult &r) {
             // Notes 11 and 12 both point at the absent space 7 and share one recovered space,
             // created under that same id so that the notes need no change. Its position follows
             // the highest one in use: spaces at 4 and 9 give 10, which a count of the spaces
             // would not.
             const auto recovered = spaceAt(r, spaceKey(7));
             EXPECT_EQ(recovered.space.name, "Recovered space");
             EXPECT_EQ(recovered.space.icon, (SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("\U0001F4E5")}));
             EXPECT_EQ(recovered.position, 10);
             EXPECT_FALSE(recovered.space.isArchived);
             EXPECT_TRUE(r.records.value(trashedSpaceKey(7)).deleted);
             EXPECT_FALSE(r.records.contains(spaceKey(8)));  // trashed notes need no space
             EXPECT_FALSE(r.records.contains(trashedSpaceKey(8)));
         }},
        {"recovered space after a huge position still reads back", {},
         records({record(space(1, "A"), qint64(1) << 60), record(space(3, "B"), std::numeric_limits<qint64>::max()),
                  record(note(11, "x", 7))}),
         {},
         [](const MergeCase &, const CloudMergeResult &r) {
             // One more than the largest qint64 would overflow, so the usual highest plus one
             // cannot apply here. The check asks just for a position that decodes and lies beyond
             // 2^60, the other space's position, and does not fix an exact number.
             const qint64 position = spaceAt(r, spaceKey(7)).position;
             EXPECT_GT(position, qint64(1) << 60);
         }},
        {"space renamed there, icon changed here", records({record(space(1, "Old"), 0, 1)}),
         records({record([] { Space s = space(1, "Old"); s.icon = SpaceIcon{SpaceIcon::Kind::symbol, "star"}; return s; }(), 0)}),
         records({record(space(1, "New"), 0, 2)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Each field is compared with the baseline by itself: only remote changed the name
             // and only local the icon, so both changes survive. The merged record keeps the local
             // revision 0 rather than the remote 2, which does no harm to later writes, since
             // changes() takes the revision from the cloud's record.
             const auto s = spaceAt(r, spaceKey(1));
             EXPECT_EQ(s.space.name, "New");
             EXPECT_EQ(s.space.icon, (SpaceIcon{SpaceIcon::Kind::symbol, "star"}));
             EXPECT_EQ(r.records.value(spaceKey(1)).revision, 0);
         }},
        {"space renamed on both sides keeps the local name", records({record(space(1, "Old"), 0, 1)}),
         records({record(space(1, "Mine"), 0)}), records({record(space(1, "Theirs"), 0, 2)}),
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_EQ(spaceAt(r, spaceKey(1)).space.name, "Mine"); }},
        {"space moved there, archived here", records({record(space(1, "S"), 0, 1)}),
         records({record([] { Space s = space(1, "S"); s.isArchived = true; return s; }(), 0)}),
         records({record(space(1, "S"), 6, 2)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // The position is merged like the other fields, so the remote move to 6 and the local
             // archiving both hold. A note in the same situation would keep its local position.
             const auto s = spaceAt(r, spaceKey(1));
             EXPECT_TRUE(s.space.isArchived);
             EXPECT_EQ(s.position, 6);
         }},
        {"groups removed, renamed and kept",
         records({record(space(1, "S", {group(20, "Kept", {}), group(21, "Renamed there", {}), group(22, "Removed there", {})}), 0, 1)}),
         records({record(space(1, "S!", {group(22, "Removed there", {})}), 0)}),
         records({record(space(1, "S", {group(20, "Kept", {}), group(21, "New name", {}), group(23, "Added there", {})}), 0, 2)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Local dropped groups 20 and 21. Group 20 is gone because remote left it alone, but
             // 21 returns because remote renamed it. Group 22 stays because local still has it,
             // although remote removed it, and 23 is new from remote. The local groups come first,
             // then those from remote in their own order.
             QStringList names;
             for (const NoteGroup &g : spaceAt(r, spaceKey(1)).space.groups)
                 names.append(g.name);
             EXPECT_EQ(names, (QStringList{"Removed there", "New name", "Added there"}));
         }},
        {"group additions on both sides", records({record(space(1, "S", {group(20, "G", {10, 11, 12})}), 0, 1)}),
         records({record(space(1, "S!", {group(20, "G", {10, 12, 13, 14})}), 0)}),
         records({record(space(1, "S", {group(20, "G2", {15, 10, 11}, true)}), 0, 2)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // From the baseline 10, 11, 12, local removed 11 and remote removed 12, so both are
             // gone: a note removed on either side leaves the group. The local order 10, 13, 14
             // comes first and the remote addition 15 goes to the end, although remote listed it
             // first. Name and collapsed state changed only on remote and are taken from there.
             const NoteGroup g = spaceAt(r, spaceKey(1)).space.groups.value(0);
             EXPECT_EQ(g.noteIDs, (QList<QUuid>{id(10), id(13), id(14), id(15)}));
             EXPECT_EQ(g.name, "G2");
             EXPECT_TRUE(g.isCollapsed);
         }},
        {"space new on both sides takes the remote icon when the local has none", {}, records({record(space(1, "Mine"), 0)}),
         records({record([] { Space s = space(1, "Theirs"); s.icon = SpaceIcon{SpaceIcon::Kind::emoji, "x"}; return s; }(), 3, 1)}),
         [](const MergeCase &, const CloudMergeResult &r) {
             // Without a baseline neither side can be shown to be the one that changed, so local
             // wins for the name and for position 0 against 3. An absent local icon does not count
             // as a choice, and the remote one fills the gap.
             const auto s = spaceAt(r, spaceKey(1));
             EXPECT_EQ(s.space.name, "Mine");
             EXPECT_EQ(s.position, 0);
             EXPECT_TRUE(s.space.icon.has_value());
         }},
        {"space restored on both sides after a synced deletion", records({tombstone(CloudRecordKind::space, 1, 5)}),
         records({record(space(1, "Mine"), 0)}), records({record(space(1, "Theirs"), 2, 6)}),
         [](const MergeCase &, const CloudMergeResult &r) { EXPECT_EQ(spaceAt(r, spaceKey(1)).space.name, "Mine"); }},
        {"space deleted here, changed there", records({record(space(1, "S"), 0, 1)}), records({tombstone(CloudRecordKind::space, 1, 1)}),
         records({record(space(1, "T"), 0, 2)}),
         [](const MergeCase &c, const CloudMergeResult &r) { EXPECT_EQ(r.records.value(spaceKey(1)), c.remote.value(spaceKey(1))); }},
        {"trashed space changed on both sides keeps the local record",
         records({CloudRecord{"trashed_space", uuidLowerText(id(5)), 1, CloudJSON::string("a"), false}}),
         records({CloudRecord{"trashed_space", uuidLowerText(id(5)), 0, CloudJSON::string("b"), false}}),
         records({CloudRecord{"trashed_space", uuidLowerText(id(5)), 2, CloudJSON::string("c"), false}}),
         [](const MergeCase &c, const CloudMergeResult &r) { EXPECT_EQ(r.records.value(trashedSpaceKey(5)), c.local.value(trashedSpaceKey(5))); }},
        {"trashed space deleted here, changed there",
         records({CloudRecord{"trashed_space", uuidLowerText(id(5)), 1, CloudJSON::string("a"), false}}),
         records({tombstone(CloudRecordKind::trashedSpace, 5, 1)}),
         records({CloudRecord{"trashed_space", uuidLowerText(id(5)), 2, CloudJSON::string("c"), false}}),
         [](const MergeCase &c, const CloudMergeResult &r) { EXPECT_EQ(r.records.value(trashedSpaceKey(5)), c.remote.value(trashedSpaceKey(5))); }},
    };
}

}  // namespace

// Runs every case and also applies one rule to all of them: the reported number of conflict copies
// must equal the number of note keys that no input had.
TEST(CloudMergeTest, EdgeCases)
{
    for (const MergeCase &c : mergeCases()) {
        // The checks share a few lambdas' worth of similar expectations, so the case name is
        // attached to each failure raised within this turn of the loop.
        SCOPED_TRACE(c.name);
        // Each merge gets its own counter(), so ids start over and the first copy of every case
        // can be expected at 9000.
        const CloudMergeResult result = CloudLibraryMerge::merge(c.baseline, c.local, c.remote, counter());
        c.check(c, result);
        // Filtering on "note:" leaves out recovered spaces and their trash tombstones, which are
        // new keys too but not conflict copies.
        EXPECT_EQ(result.conflictCopies, newKeys(result, {&c.baseline, &c.local, &c.remote}).filter("note:").size());
    }
}

// A pass may let the result leave out the deletions only the cloud holds, so that a cloud of many
// deletions is not held twice: every case, and every case beside such deletions, ends with the same
// live records and the same writes, and the deletions are gone from a result of its own.
TEST(CloudMergeTest, DeletionsOnlyTheCloudHoldsMayBeLeftOutWithTheSameWrites)
{
    for (const bool besideDeletions : {false, true}) {
        // Copied by value, because the deletions are added to the case's remote set below.
        for (MergeCase c : mergeCases()) {
            SCOPED_TRACE(std::string(c.name) + (besideDeletions ? ", beside deletions only the cloud holds" : ""));
            QList<CloudRecordKey> onlyInCloud;
            if (besideDeletions) {
                // Forty tombstones with ids 500 to 539, clear of the small ids used in the cases
                // and of the copies from 9000 on, so they meet no other record.
                for (int n = 500; n < 540; ++n) {
                    const CloudRecord gone = tombstone(CloudRecordKind::note, n, n);
                    c.remote.insert(gone.key(), gone);
                    onlyInCloud.append(gone.key());
                }
            }
            // Both merges start from a fresh counter(), so a conflict copy gets the same key in
            // each result and the two can be compared key by key.
            const CloudMergeResult kept = CloudLibraryMerge::merge(c.baseline, c.local, c.remote, counter());
            const CloudMergeResult leftOut = CloudLibraryMerge::merge(c.baseline, c.local, c.remote, counter(),
                                                                      CloudLibraryMerge::SettledDeletions::leftOut);
            EXPECT_EQ(leftOut.conflictCopies, kept.conflictCopies);
            // The writes can match although one result lacks tombstones, because an absent record
            // and a deleted one count as equal.
            EXPECT_EQ(CloudLibraryMerge::changes(leftOut.records, c.remote), CloudLibraryMerge::changes(kept.records, c.remote));
            for (auto it = kept.records.cbegin(); it != kept.records.cend(); ++it) {
                const std::string key = it.key().toString().toStdString();
                if (!it->deleted) {
                    EXPECT_EQ(leftOut.records.value(it.key()), *it) << key;
                } else if (!leftOut.records.contains(it.key())) {
                    // A deletion may be missing from the smaller result only if neither the
                    // baseline nor the local set knew the key. Where one of them did, the
                    // tombstone has to stay.
                    EXPECT_FALSE(c.baseline.contains(it.key())) << key;
                    EXPECT_FALSE(c.local.contains(it.key())) << key;
                }
            }
            // The opposite direction: leaving deletions out must not bring in a key that the full
            // result lacks.
            for (auto it = leftOut.records.cbegin(); it != leftOut.records.cend(); ++it) {
                EXPECT_TRUE(kept.records.contains(it.key())) << it.key().toString().toStdString();
            }
            // When the result is the remote map itself, sharing its data, the deletions are still
            // in it but take no second copy in memory. They have to be gone only from a map the
            // merge built for itself.
            if (!leftOut.records.isSharedWith(c.remote)) {
                for (const CloudRecordKey &key : onlyInCloud) {
                    EXPECT_FALSE(leftOut.records.contains(key)) << key.toString().toStdString();
                }
            }
        }
    }
}

TEST(CloudMergeTest, InconsistentRecordsFailTheWholeMerge)
{
    const CloudRecord base = record(original, 3);
    // Marked as live but carrying no payload, which is what makes this record inconsistent; a
    // tombstone without one is normal.
    const CloudRecord noPayload{"note", uuidLowerText(id(10)), 4, std::nullopt, false};
    const CloudRecord spaceNoPayload{"space", uuidLowerText(id(1)), 4, std::nullopt, false};
    // This payload is present but its id is a boolean, so the failure comes from decoding and
    // surfaces as a different exception type than a missing payload does.
    const CloudRecord wrongShape{"note", uuidLowerText(id(10)), 4, CloudJSON::object({{"id", CloudJSON::boolean(true)}}), false};
    struct Row {
        const char *name;
        CloudRecordMap baseline, local, remote;
        // True when the row must fail with CloudSyncError, false when it must fail with
        // JsonDecodeError. The first row shows a precondition of merge(): a key in the baseline
        // must still be in the remote set, if only as a tombstone. The fifth shows that a payload
        // is needed even where nothing conflicts.
        bool invalidData;
    } rows[] = {
        {"baseline key missing remotely", records({base}), records({base}), {}, true},
        {"conflicting local note without payload", records({base}), records({noPayload}), records({record(note(10, "r", 1), 4)}), true},
        {"conflicting remote note without payload", records({base}), records({record(note(10, "l", 1))}), records({noPayload}), true},
        {"conflicting space without payload", records({record(space(1, "a"), 0)}), records({record(space(1, "b"), 0)}),
         records({spaceNoPayload}), true},
        {"live note of the result without payload", {}, {}, records({noPayload}), true},
        {"note payload of the wrong shape", records({base}), records({record(note(10, "l", 1))}), records({wrongShape}), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Caught by hand rather than with EXPECT_THROW, because the expected type varies by row
        // and the error's case is inspected as well. A merge that returns is recorded as a failure
        // without stopping the remaining rows.
        try {
            CloudLibraryMerge::merge(row.baseline, row.local, row.remote, counter());
            ADD_FAILURE() << "merged";
        } catch (const CloudSyncError &error) {
            EXPECT_TRUE(row.invalidData);
            EXPECT_EQ(error.errorCase(), CloudSyncError::Case::invalidData);
        } catch (const JsonDecodeError &) {
            EXPECT_FALSE(row.invalidData);
        }
    }
}

TEST(CloudMergeTest, EqualTreatsAbsentAsDeleted)
{
    const CloudRecord live = record(original, 1);
    CloudRecord otherRevision = live;
    otherRevision.revision = 9;
    const CloudRecord dead = tombstone(CloudRecordKind::note, 10);
    // A leftover payload on a deleted record must not matter: once deleted, two records are equal
    // whatever they still carry.
    CloudRecord deadWithPayload = dead;
    deadWithPayload.payload = CloudJSON::number(1);
    const CloudRecord emptyLive{"note", "x", 0, std::nullopt, false};
    // A null pointer stands for a key the set does not have. It equals another absent key and a
    // tombstone, but not a live record.
    EXPECT_TRUE(CloudLibraryMerge::equal(nullptr, nullptr));
    EXPECT_TRUE(CloudLibraryMerge::equal(&dead, nullptr));
    EXPECT_FALSE(CloudLibraryMerge::equal(nullptr, &live));
    EXPECT_TRUE(CloudLibraryMerge::equal(&dead, &deadWithPayload));
    EXPECT_FALSE(CloudLibraryMerge::equal(&dead, &live));
    // The revision is ignored, 1 against 9 here. That is why a record that was merely saved again
    // in the cloud counts as no change.
    EXPECT_TRUE(CloudLibraryMerge::equal(&live, &otherRevision));
    // Live records without payload are compared without throwing, unlike in merge(), and one still
    // differs from a record that has a payload.
    EXPECT_TRUE(CloudLibraryMerge::equal(&emptyLive, &emptyLive));
    EXPECT_FALSE(CloudLibraryMerge::equal(&emptyLive, &live));
}

TEST(CloudMergeTest, ChangesToWrite)
{
    // Each letter is one situation: a is new, b differs only in revision, c has other text, d is
    // deleted here and unknown to the cloud, e is deleted here but live there, f is deleted on
    // both sides, and s is a new space.
    const CloudRecord a = record(note(1, "a", 9));
    const CloudRecord b = record(note(2, "b", 9));
    CloudRecord bRemote = record(note(2, "b", 9), 7);
    const CloudRecord c = record(note(3, "c", 9));
    const CloudRecord cRemote = record(note(3, "old", 9), 4);
    const CloudRecord dGone = tombstone(CloudRecordKind::note, 4);
    const CloudRecord eGone = tombstone(CloudRecordKind::note, 5, 1);
    const CloudRecord eRemote = record(note(5, "e", 9), 6);
    const CloudRecord fGone = tombstone(CloudRecordKind::note, 6);
    const CloudRecord fRemoteGone = tombstone(CloudRecordKind::note, 6, 2);
    const CloudRecord s = record(space(9, "S"), 0);

    const auto writes = CloudLibraryMerge::changes(records({c, a, b, dGone, eGone, fGone, s}),
                                                   records({bRemote, cRemote, eRemote, fRemoteGone}));
    // Four of seven remain: b, d and f need no write. This has to be an assertion, since the lines
    // after it index into the list.
    ASSERT_EQ(writes.size(), 4);
    // The writes come out as notes by id and then the space, although c was passed before a. The
    // revision is the one the cloud holds, or 0 for a key it lacks: c is sent with 4, and e with 6
    // rather than its own 1.
    EXPECT_EQ(writes[0], (CloudWrite{"note", a.id(), 0, a.payload, false}));
    EXPECT_EQ(writes[1], (CloudWrite{"note", c.id(), 4, c.payload, false}));
    EXPECT_EQ(writes[2], (CloudWrite{"note", eGone.id(), 6, std::nullopt, true}));
    EXPECT_EQ(writes[3], (CloudWrite{"space", s.id(), 0, s.payload, false}));
}

TEST(CloudMergeTest, ObjectPaths)
{
    // The two notes share the path u/p, which must appear once in the result, since an object
    // stays in use as long as any live note names it.
    CloudNotePayload withObjects = note(1, "a", 9);
    withObjects.richTextObject = "u/r";
    withObjects.imageObjects = {{"i1", "u/p"}, {"i2", "u/q"}};
    CloudNotePayload sharing = note(2, "b", 9);
    sharing.imageObjects = {{"i3", "u/p"}};
    CloudRecord deleted = record(sharing);
    // The deleted record keeps a payload that names an object, so the test would find u/never in
    // the set if deleted records were read.
    deleted.payload = CloudJSON::object({{"richTextObject", CloudJSON::string("u/never")}});
    deleted.deleted = true;
    EXPECT_EQ(CloudLibraryMerge::objectPaths(QList<CloudRecord>{record(withObjects), record(sharing), record(note(3, "c", 9)),
                                                                record(space(9, "S"), 0), deleted}),
              (QSet<QString>{"u/r", "u/p", "u/q"}));
    EXPECT_TRUE(CloudLibraryMerge::objectPaths(QList<CloudRecord>{record(note(3, "c", 9))}).isEmpty());
    // A live note without payload throws instead of counting as a note with no objects, so its
    // paths cannot go missing from the set unnoticed.
    EXPECT_THROW(CloudLibraryMerge::objectPaths(QList<CloudRecord>{CloudRecord{"note", "x", 0, std::nullopt, false}}),
                 CloudSyncError);
}
