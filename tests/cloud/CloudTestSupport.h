/*
 * Builds small cloud fixtures from plain integers, so that a test can name the same note, space or
 * group by number wherever it appears. Every identifier goes through one integer-to-UUID mapping,
 * which lets payloads, records, tombstones and lookup keys made separately refer to the same
 * object. Tests typically build a payload or space, wrap it in a record with a revision, and
 * gather the records into a map by key.
 */
#pragma once

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QUuid>
#include <initializer_list>

namespace CloudTest {

using namespace Inkbay;

// Readable fixed identifiers: id(7) is 00000000-0000-4000-8000-000000000007.
inline QUuid id(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Identifiers handed out in order, for conflict copies and default spaces.
inline UuidGenerator counter(int first = 9000)
{
    // The count lives on the heap so that copies of the generator share it: after id(9000) from
    // one copy, the next call on any copy gives id(9001).
    auto next = std::make_shared<int>(first);
    return [next] { return id((*next)++); };
}

inline CloudNotePayload note(int noteID, const QString &text, int spaceID, qint64 position = 0)
{
    CloudNotePayload p;
    p.id = id(noteID);
    p.text = text;
    // The time follows the number, so note 7 gets 1007.0 and notes with different numbers never
    // tie.
    p.updatedAt = Timestamp{1000.0 + noteID};
    p.spaceID = id(spaceID);
    p.position = position;
    return p;
}

inline CloudRecord record(const CloudNotePayload &p, qint64 revision = 0)
{
    CloudRecord r = CloudRecord::make(CloudRecordKind::note, p.id, p);
    r.revision = revision;
    return r;
}

inline Space space(int spaceID, const QString &name, QList<NoteGroup> groups = {})
{
    Space s;
    s.id = id(spaceID);
    s.name = name;
    s.groups = std::move(groups);
    return s;
}

inline CloudRecord record(const Space &s, qint64 position, qint64 revision = 0)
{
    CloudRecord r = CloudRecord::make(CloudRecordKind::space, s.id, CloudSpacePayload{s, position});
    r.revision = revision;
    return r;
}

inline NoteGroup group(int groupID, const QString &name, std::initializer_list<int> notes, bool collapsed = false)
{
    NoteGroup g;
    g.id = id(groupID);
    g.name = name;
    // Order and repeats in the list are kept.
    for (int n : notes)
        g.noteIDs.append(id(n));
    g.isCollapsed = collapsed;
    return g;
}

inline CloudRecord tombstone(const QString &kind, int n, qint64 revision = 0)
{
    return CloudRecord::tombstone(kind, uuidLowerText(id(n)), revision);
}

// Keys use the same lower-case identifier text as tombstone().
inline CloudRecordKey noteKey(int n) { return CloudRecord::keyOf(CloudRecordKind::note, uuidLowerText(id(n))); }
inline CloudRecordKey spaceKey(int n) { return CloudRecord::keyOf(CloudRecordKind::space, uuidLowerText(id(n))); }
inline CloudRecordKey trashedSpaceKey(int n) { return CloudRecord::keyOf(CloudRecordKind::trashedSpace, uuidLowerText(id(n))); }

inline CloudRecordMap records(std::initializer_list<CloudRecord> list)
{
    CloudRecordMap map;
    for (const CloudRecord &r : list)
        map.insert(r.key(), r);
    return map;
}

}  // namespace CloudTest
