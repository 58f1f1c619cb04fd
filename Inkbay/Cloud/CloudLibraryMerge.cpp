#include "Inkbay/Cloud/CloudLibraryMerge.h"

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Library/CloudSyncError.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

namespace Inkbay {
namespace CloudLibraryMerge {

bool equal(const CloudRecord *a, const CloudRecord *b)
{
    if (!a || !b)
        return (!a || a->deleted) && (!b || b->deleted);
    if (a->deleted || b->deleted)
        return a->deleted && b->deleted;
    if (!a->payload || !b->payload)
        return !a->payload && !b->payload;
    return *a->payload == *b->payload;
}

namespace {

const CloudRecord *find(const CloudRecordMap &map, const CloudRecordKey &key)
{
    const auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &*it;
}

bool sameIcon(const std::optional<SpaceIcon> &a, const std::optional<SpaceIcon> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->kind == b->kind && sameUnicodeText(a->value, b->value);
}

const NoteGroup *groupWithID(const QList<NoteGroup> &groups, const QUuid &id)
{
    for (const NoteGroup &group : groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// Whether two versions of a group would read the same from their records: names compare as Unicode text.
bool sameGroup(const NoteGroup &a, const NoteGroup &b)
{
    return a.id == b.id && sameUnicodeText(a.name, b.name) && a.noteIDs == b.noteIDs && a.isCollapsed == b.isCollapsed;
}

// Positions travel as JSON numbers, which hold integers exactly only up to 2^53; beyond that the
// next position that survives the trip is the next double. Nothing above the largest double below
// 2^63 reads back as a 64-bit integer, so that is as far as a position may go.
qint64 positionAfter(qint64 largest)
{
    constexpr qint64 exactLimit = qint64(1) << 53;
    constexpr qint64 largestReadable = std::numeric_limits<qint64>::max() - 1023;  // 2^63 - 1024
    if (largest < exactLimit)
        return largest + 1;
    if (largest >= largestReadable)
        return largestReadable;
    return qint64(std::nextafter(double(largest), std::numeric_limits<double>::infinity()));
}

CloudRecord copyOf(CloudNotePayload note, const UuidGenerator &newID)
{
    note.id = newID();
    return CloudRecord::make(CloudRecordKind::note, note.id, note);
}

class Merger {
public:
    Merger(const CloudRecordMap &baseline, const CloudRecordMap &local, const CloudRecordMap &remote,
           const UuidGenerator &newID, SettledDeletions settled)
        : m_baseline(baseline), m_local(local), m_remote(remote), m_newID(newID), m_settled(settled)
    {
    }

    CloudMergeResult run()
    {
        // Most keys end as the cloud holds them; the result starts as the remote set, shared, and
        // becomes a set of its own only where a key ends otherwise, so that a pass that only takes the
        // cloud's records in holds them once.
        m_result = m_remote;
        auto b = m_baseline.cbegin(), l = m_local.cbegin(), r = m_remote.cbegin();
        const auto bEnd = m_baseline.cend(), lEnd = m_local.cend(), rEnd = m_remote.cend();
        while (b != bEnd || l != lEnd || r != rEnd) {
            const CloudRecordKey *key = nullptr;
            for (const CloudRecordKey *candidate : {b != bEnd ? &b.key() : nullptr, l != lEnd ? &l.key() : nullptr,
                                             r != rEnd ? &r.key() : nullptr})
                if (candidate && (!key || *candidate < *key))
                    key = candidate;
            const CloudRecordKey current = *key;
            const CloudRecord *base = b != bEnd && b.key() == current ? &*b : nullptr;
            const CloudRecord *mine = l != lEnd && l.key() == current ? &*l : nullptr;
            const CloudRecord *theirs = r != rEnd && r.key() == current ? &*r : nullptr;
            m_theirs = theirs;
            mergeKey(current, base, mine, theirs);
            if (base)
                ++b;
            if (mine)
                ++l;
            if (theirs)
                ++r;
        }
        repairSpaces();
        return {m_result, m_conflictCopies};
    }

private:
    // The result, made a set of its own before it changes. Taken from the remote set, less the
    // deletions only the cloud holds when those may be left out: in a cloud that keeps many deletions
    // they would otherwise be held twice, and a record missing from the result stands for the same
    // as a deletion (see equal).
    CloudRecordMap &result()
    {
        if (m_settled == SettledDeletions::leftOut && m_result.isSharedWith(m_remote)) {
            CloudRecordMap own;
            for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it)
                if (!it->deleted || m_baseline.contains(it.key()) || m_local.contains(it.key()) || m_added.contains(it.key()))
                    own.insert(own.cend(), it.key(), *it);
            m_result = std::move(own);
        }
        return m_result;
    }

    // Settles the key being merged on the record, or on none.
    void put(const CloudRecordKey &key, const CloudRecord *record)
    {
        if (record && record == m_theirs && !m_added.contains(key))
            return;  // the result holds it already
        if (record)
            result().insert(key, *record);
        else if (m_theirs && !m_added.contains(key))
            result().remove(key);
    }

    void mergeKey(const CloudRecordKey &key, const CloudRecord *base, const CloudRecord *mine, const CloudRecord *theirs)
    {
        if (base && !theirs)
            throw CloudSyncError::invalidData();
        if (equal(mine, base))
            return put(key, theirs);
        if (equal(theirs, base) || equal(mine, theirs))
            return put(key, mine);
        if (!mine || !theirs)
            return put(key, mine ? mine : theirs);
        if (mine->kind() == CloudRecordKind::note)
            return mergeNote(key, base, *mine, *theirs);
        if (mine->kind() == CloudRecordKind::space)
            return mergeSpace(key, base, *mine, *theirs);
        put(key, mine->deleted ? theirs : mine);
    }

    void mergeNote(const CloudRecordKey &key, const CloudRecord *base, const CloudRecord &mine, const CloudRecord &theirs)
    {
        put(key, &theirs);
        std::optional<CloudNotePayload> original;
        if (base && !base->deleted)
            original = base->value<CloudNotePayload>();
        if (mine.deleted) {
            // A remote version with the body deleted here differs only in where it stands (its place
            // or trash state), and places change without anyone touching the note: editing a note
            // lifts it to the top of its space, which renumbers every note above it. It holds nothing
            // the deletion would lose, so the deletion stands, as a remote deletion does against a
            // local change of place. A remote edit brings the note back.
            if (original && !theirs.deleted && theirs.value<CloudNotePayload>().sameBody(*original))
                result().insert(key, mine);
            return;
        }
        const auto local = mine.value<CloudNotePayload>();
        const bool localChangedBody = !original || !local.sameBody(*original);
        if (theirs.deleted) {
            if (!original || localChangedBody)
                addConflictCopy(local);
            return;
        }
        const auto remote = theirs.value<CloudNotePayload>();
        const bool remoteChangedBody = !original || !remote.sameBody(*original);
        const CloudNotePayload *source = &remote;
        if (!local.sameBody(remote)) {
            if (localChangedBody && remoteChangedBody)
                return addConflictCopy(local);
            if (localChangedBody)
                source = &local;
        }
        CloudNotePayload merged = *source;
        if (!original || local.spaceID != original->spaceID)
            merged.spaceID = local.spaceID;
        if (!original || local.position != original->position)
            merged.position = local.position;
        if (!CloudTrashPlacement::same(local.trash, original ? original->trash : std::nullopt))
            merged.trash = local.trash;
        merged.updatedAt = remote.updatedAt >= local.updatedAt ? remote.updatedAt : local.updatedAt;
        result().insert(key, CloudRecord::make(CloudRecordKind::note, merged.id, merged));
    }

    void addConflictCopy(const CloudNotePayload &local)
    {
        CloudRecord record = copyOf(local, m_newID);
        const CloudRecordKey key = record.key();
        m_added.insert(key);
        result().insert(key, std::move(record));
        ++m_conflictCopies;
    }

    void mergeSpace(const CloudRecordKey &key, const CloudRecord *base, const CloudRecord &mine, const CloudRecord &theirs)
    {
        if (mine.deleted)
            return put(key, &theirs);
        if (theirs.deleted)
            return put(key, &mine);
        const auto local = mine.value<CloudSpacePayload>();
        const auto remote = theirs.value<CloudSpacePayload>();
        // A deleted baseline record says only that the space was gone at the last pass; it holds no
        // version to compare with, so both live versions are merged as if the space were new.
        std::optional<CloudSpacePayload> original;
        if (base && !base->deleted)
            original = base->value<CloudSpacePayload>();

        CloudSpacePayload merged = local;
        Space &space = merged.space;
        if (original) {
            const Space &was = original->space;
            if (sameUnicodeText(local.space.name, was.name))
                space.name = remote.space.name;
            if (sameIcon(local.space.icon, was.icon))
                space.icon = remote.space.icon;
            if (local.space.isArchived == was.isArchived)
                space.isArchived = remote.space.isArchived;
            if (local.position == original->position)
                merged.position = remote.position;
        } else if (!space.icon) {
            space.icon = remote.space.icon;
        }

        const QList<NoteGroup> noGroups;
        const QList<NoteGroup> &baseGroups = original ? original->space.groups : noGroups;
        QSet<QUuid> mergedIDs;
        for (NoteGroup &group : space.groups) {
            mergedIDs.insert(group.id);
            const NoteGroup *theirGroup = groupWithID(remote.space.groups, group.id);
            if (!theirGroup)
                continue;
            const NoteGroup *baseGroup = groupWithID(baseGroups, group.id);
            const NoteGroup mine = group;
            if (baseGroup && sameUnicodeText(mine.name, baseGroup->name))
                group.name = theirGroup->name;
            if (baseGroup && mine.isCollapsed == baseGroup->isCollapsed)
                group.isCollapsed = theirGroup->isCollapsed;
            const QSet<QUuid> baseIDs = baseGroup ? QSet<QUuid>(baseGroup->noteIDs.cbegin(), baseGroup->noteIDs.cend())
                                                  : QSet<QUuid>();
            const QSet<QUuid> theirIDs(theirGroup->noteIDs.cbegin(), theirGroup->noteIDs.cend());
            const QSet<QUuid> myIDs(mine.noteIDs.cbegin(), mine.noteIDs.cend());
            group.noteIDs.clear();
            for (const QUuid &id : mine.noteIDs)
                if (!baseIDs.contains(id) || theirIDs.contains(id))
                    group.noteIDs.append(id);
            for (const QUuid &id : theirGroup->noteIDs)
                if (!myIDs.contains(id) && !baseIDs.contains(id))
                    group.noteIDs.append(id);
        }
        for (const NoteGroup &theirGroup : remote.space.groups) {
            if (mergedIDs.contains(theirGroup.id))
                continue;
            const NoteGroup *baseGroup = groupWithID(baseGroups, theirGroup.id);
            if (baseGroup && sameGroup(*baseGroup, theirGroup))
                continue;  // removed here, unchanged in the cloud
            space.groups.append(theirGroup);
            mergedIDs.insert(theirGroup.id);
        }
        result().insert(key, CloudRecord::make(CloudRecordKind::space, space.id, merged));
    }

    static bool isLive(const CloudRecord *record) { return record && !record->deleted; }

    // Largest position among the live space records of the result. Read straight from the payload:
    // a space payload that does not read fails the rebuild of the library later, not the merge.
    static std::optional<qint64> positionIn(const CloudRecord &record)
    {
        if (record.kind() != CloudRecordKind::space || record.deleted || !record.payload)
            return std::nullopt;
        const CloudJSON *position = record.payload->member(QStringLiteral("position"));
        if (!position || position->type() != CloudJSON::Type::number || !std::isfinite(position->numberValue()))
            return std::nullopt;
        const double value = std::trunc(position->numberValue());
        if (value >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (value < -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(value);
    }

    void notePosition(const CloudRecord &record)
    {
        if (const auto position = positionIn(record))
            m_largestPosition = std::max(m_largestPosition.value_or(*position), *position);
    }

    qint64 recoveredPosition()
    {
        if (!m_positionsScanned) {
            for (const CloudRecord &record : std::as_const(m_result))
                notePosition(record);
            m_positionsScanned = true;
        }
        const qint64 position = m_largestPosition ? positionAfter(*m_largestPosition) : 0;
        m_largestPosition = position;
        return position;
    }

    void repairSpaces()
    {
        const CloudRecordMap merged = m_result;
        for (const CloudRecord &record : merged) {
            if (record.kind() != CloudRecordKind::note || record.deleted)
                continue;
            const auto note = record.value<CloudNotePayload>();
            if (note.trash)
                continue;
            const QString id = uuidLowerText(note.spaceID);
            const CloudRecordKey spaceKey = CloudRecord::keyOf(CloudRecordKind::space, id);
            if (isLive(find(m_result, spaceKey)))
                continue;
            if (const CloudRecord *mine = find(m_local, spaceKey); isLive(mine)) {
                result().insert(spaceKey, *mine);
                if (m_positionsScanned)
                    notePosition(*mine);
            } else {
                Space space;
                space.id = note.spaceID;
                space.name = recoveredSpaceName;
                space.icon = SpaceIcon{SpaceIcon::Kind::emoji, recoveredSpaceEmoji};
                result().insert(spaceKey, CloudRecord::make(CloudRecordKind::space, note.spaceID,
                                                            CloudSpacePayload{space, recoveredPosition()}));
            }
            result().insert(CloudRecord::keyOf(CloudRecordKind::trashedSpace, id),
                            CloudRecord::tombstone(CloudRecordKind::trashedSpace, id, 0));
        }
    }

    const CloudRecordMap &m_baseline;
    const CloudRecordMap &m_local;
    const CloudRecordMap &m_remote;
    const UuidGenerator &m_newID;
    const SettledDeletions m_settled;
    CloudRecordMap m_result;
    const CloudRecord *m_theirs = nullptr;  // the remote record of the key being merged
    QSet<CloudRecordKey> m_added;                 // keys of copies, put in before their turn
    int m_conflictCopies = 0;
    std::optional<qint64> m_largestPosition;
    bool m_positionsScanned = false;
};

}  // namespace

CloudMergeResult merge(const CloudRecordMap &baseline, const CloudRecordMap &local, const CloudRecordMap &remote,
                       const UuidGenerator &newID, SettledDeletions settled)
{
    return Merger(baseline, local, remote, newID, settled).run();
}

CloudRecord conflictCopy(const CloudRecord &note, const UuidGenerator &newID)
{
    return copyOf(note.value<CloudNotePayload>(), newID);
}

QList<CloudWrite> changes(const CloudRecordMap &desired, const CloudRecordMap &remote)
{
    // The map holds its records in key order, which is the order writes go in; a pass that writes
    // every note back holds each write once, in the list it returns.
    QList<CloudWrite> result;
    result.reserve(desired.size());
    for (const CloudRecord &record : desired) {
        const CloudRecordKey key = record.key();
        const CloudRecord *current = find(remote, key);
        if (equal(&record, current))
            continue;
        // Written under the id as the cloud stores it, whatever its case, so that it replaces that record.
        CloudWrite &write = result.emplace_back(current ? current->key() : key, current ? current->revision : 0,
                                                record.payload, record.deleted);
        // What this version reads is written over the record the cloud holds: its other members stay.
        write.unread = current && !current->deleted ? current->unread : record.unread;
    }
    if (result.size() < result.capacity() / 2)
        result.squeeze();
    return result;
}

namespace {
template <typename Records>
QSet<QString> objectPathsOf(const Records &records)
{
    QSet<QString> paths;
    for (const CloudRecord &record : records) {
        if (record.kind() != CloudRecordKind::note || record.deleted)
            continue;
        const auto note = record.value<CloudNotePayload>();
        if (note.richTextObject)
            paths.insert(*note.richTextObject);
        for (const QString &path : note.imageObjects)
            paths.insert(path);
    }
    return paths;
}
}  // namespace

QSet<QString> objectPaths(const QList<CloudRecord> &records)
{
    return objectPathsOf(records);
}

QSet<QString> objectPaths(const CloudRecordMap &records)
{
    return objectPathsOf(records);
}

namespace {

// Where a record says a note or space stood, as an index of a list. Outside data may hold any
// number here; a negative or absurd index must not reach code that indexes a list with it.
qint64 clampedIndex(qint64 position)
{
    return std::clamp<qint64>(position, 0, std::numeric_limits<int>::max());
}

const QByteArray &objectBytes(const QMap<QString, QByteArray> &objects, const QString &path)
{
    const auto it = objects.constFind(path);
    if (it == objects.cend())
        throw CloudSyncError::invalidData();
    return *it;
}

// Whether `a` comes before `b` in the order of their upper-case text, without making the text: each
// field is written out as fixed-width hexadecimal, most significant digit first.
bool beforeInTextOrder(const QUuid &a, const QUuid &b)
{
    return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3)
        || (std::tie(a.data1, a.data2, a.data3) == std::tie(b.data1, b.data2, b.data3)
            && std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4)));
}

// Where a record's value goes: its position, ties broken by the identifier's upper-case text.
struct Placed {
    qint64 position;
    QUuid id;
    const CloudRecord *record;
};

void sortByPosition(std::vector<Placed> &placed)
{
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.position != b.position ? a.position < b.position : beforeInTextOrder(a.id, b.id);
    });
}

}  // namespace

Library library(const CloudRecordMap &records, const QMap<QString, QByteArray> &objects,
                const std::optional<QUuid> &selectedSpace, const UuidGenerator &newID)
{
    // Only the places of the notes are held for the whole library; each note's payload is read again
    // as the note is built, so that the payloads never all exist beside the notes made of them.
    std::vector<Placed> spaces;
    std::vector<Placed> notes;
    notes.reserve(size_t(records.size()));
    QHash<QUuid, qsizetype> notesBySpace;
    qsizetype trashed = 0;
    QList<TrashedSpace> trashedSpaces;
    for (const CloudRecord &record : records) {
        if (record.deleted)
            continue;
        if (record.kind() == CloudRecordKind::space) {
            const auto payload = record.value<CloudSpacePayload>();
            spaces.push_back({payload.position, payload.space.id, &record});
        } else if (record.kind() == CloudRecordKind::note) {
            const auto payload = record.value<CloudNotePayload>();
            notes.push_back({payload.position, payload.id, &record});
            if (!payload.trash)
                ++notesBySpace[payload.spaceID];
            else
                ++trashed;
        } else if (record.kind() == CloudRecordKind::trashedSpace) {
            trashedSpaces.append(record.value<CloudTrashedSpacePayload>());
        }
    }
    sortByPosition(spaces);
    sortByPosition(notes);

    Library result;
    result.version = Library::currentVersion;
    result.trashedNotes.reserve(trashed);
    QHash<QUuid, qsizetype> spaceIndex;
    for (const Placed &place : spaces) {
        result.spaces.append(place.record->value<CloudSpacePayload>().space);
        result.spaces.last().notes.reserve(notesBySpace.value(result.spaces.last().id));
    }
    // A note belongs to the first space with its space's id (repeated ids are refused further down).
    for (qsizetype i = result.spaces.size() - 1; i >= 0; --i)
        spaceIndex.insert(result.spaces.at(i).id, i);

    for (const Placed &place : notes) {
        const auto payload = place.record->value<CloudNotePayload>();
        if (!records.contains(CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(payload.id))))
            throw CloudSyncError::invalidData();
        Note note;
        note.id = payload.id;
        note.text = payload.text;
        note.updatedAt = payload.updatedAt;
        note.appearance = payload.appearance;
        if (payload.richTextObject)
            note.richText = objectBytes(objects, *payload.richTextObject);
        for (auto it = payload.imageObjects.cbegin(); it != payload.imageObjects.cend(); ++it)
            note.imageOriginals.insert(it.key(), objectBytes(objects, it.value()));
        if (!payload.trash) {
            const auto space = spaceIndex.constFind(payload.spaceID);
            if (space == spaceIndex.cend())
                throw CloudSyncError::invalidData();
            result.spaces[*space].notes.append(std::move(note));
        } else {
            result.trashedNotes.append(TrashedNote{std::move(note), payload.spaceID, payload.trash->sourceSpaceName,
                                                   clampedIndex(payload.position), payload.trash->deletedAt});
        }
    }

    // The places go before the checks below, which hold sets of their own in the size of the library.
    const size_t notesInSpaces = notes.size() - size_t(trashed);
    notes = std::vector<Placed>();
    spaces = std::vector<Placed>();

    for (Space &space : result.spaces) {
        if (space.groups.isEmpty())
            continue;
        QSet<QUuid> unclaimed;
        for (const Note &note : space.notes)
            unclaimed.insert(note.id);
        for (NoteGroup &group : space.groups) {
            QList<QUuid> kept;
            for (const QUuid &id : group.noteIDs)
                if (unclaimed.remove(id))
                    kept.append(id);
            group.noteIDs = kept;
        }
        space.groups.removeIf([](const NoteGroup &group) { return group.noteIDs.isEmpty(); });
    }

    for (TrashedSpace &trashed : trashedSpaces) {
        if (spaceIndex.contains(trashed.id))
            continue;
        trashed.sourceIndex = clampedIndex(trashed.sourceIndex);
        result.trashedSpaces.append(trashed);
    }

    if (result.spaces.isEmpty())
        result.spaces = Library::makeDefault(newID()).spaces;

    const bool selectionExists = selectedSpace && std::any_of(result.spaces.cbegin(), result.spaces.cend(), [&](const Space &s) {
                                     return s.id == *selectedSpace;
                                 });
    result.selectedSpace = selectionExists ? *selectedSpace : result.spaces.first().id;

    // No id twice, among the spaces or among the notes, live and trashed: a sorted list of the note ids
    // finds a repeated one in less memory than a set of them.
    QSet<QUuid> spaceIDs;
    std::vector<QUuid> noteIDs;
    noteIDs.reserve(size_t(result.trashedNotes.size()) + notesInSpaces);
    for (const Space &space : result.spaces) {
        if (spaceIDs.contains(space.id))
            throw CloudSyncError::invalidData();
        spaceIDs.insert(space.id);
        for (const Note &note : space.notes)
            noteIDs.push_back(note.id);
    }
    for (const TrashedNote &trashed : result.trashedNotes)
        noteIDs.push_back(trashed.note.id);
    std::sort(noteIDs.begin(), noteIDs.end());
    if (std::adjacent_find(noteIDs.cbegin(), noteIDs.cend()) != noteIDs.cend())
        throw CloudSyncError::invalidData();
    return result;
}

}  // namespace CloudLibraryMerge
}  // namespace Inkbay
