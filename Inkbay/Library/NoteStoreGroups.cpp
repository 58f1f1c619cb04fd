/*
 * Splits a space's notes into named groups and changes the order of both. A group holds only note
 * ids, while the notes themselves stay in the space's own list, so removing a group leaves its
 * notes in the library. Each edit gives up early when the load has failed or the ids it needs are
 * not in the space; otherwise it changes the library in place, and a completed change drops the
 * undo history, is published and is saved at once or a little later.
 */
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

namespace {
// The pointer leads into the space's own list, so it holds only until a group is added or removed;
// null means that no group has the id.
NoteGroup *groupWithID(Space &space, const QUuid &id)
{
    for (NoteGroup &group : space.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

qsizetype noteIndex(const Space &space, const QUuid &id)
{
    for (qsizetype i = 0; i < space.notes.size(); ++i)
        if (space.notes[i].id == id)
            return i;
    return -1;
}
}  // namespace

QList<Note> NoteStore::ungroupedNotes(const std::optional<Space> &space) const
{
    const Space &s = space ? *space : currentSpace();
    QSet<QUuid> grouped;
    for (const NoteGroup &group : s.groups)
        for (const QUuid &id : group.noteIDs)
            grouped.insert(id);
    QList<Note> result;
    for (const Note &note : s.notes)
        if (!grouped.contains(note.id))
            result.append(note);
    return result;
}

QList<Note> NoteStore::notes(const NoteGroup &group, const std::optional<Space> &space) const
{
    const Space &s = space ? *space : currentSpace();
    // The ids serve only as a set: the result follows the order of the space's notes, and an id
    // without a note there yields nothing.
    const QSet<QUuid> members(group.noteIDs.cbegin(), group.noteIDs.cend());
    QList<Note> result;
    for (const Note &note : s.notes)
        if (members.contains(note.id))
            result.append(note);
    return result;
}

void NoteStore::createGroup(const QString &name, const QSet<QUuid> &noteIDs, const QUuid &spaceID)
{
    const QString trimmed = name.trimmed();
    if (m_loadFailed || trimmed.isEmpty() || noteIDs.isEmpty())
        return;
    Space *space = spaceWithID(spaceID);
    if (!space)
        return;
    // Members are gathered from the space's notes, so ids from elsewhere drop out and the list
    // starts in the notes' order.
    QList<QUuid> members;
    for (const Note &note : space->notes)
        if (noteIDs.contains(note.id))
            members.append(note.id);
    if (members.isEmpty())
        return;
    // The chosen notes leave their old groups before the new one is added, so that no note ends up
    // in two groups; groups without members are then removed.
    for (NoteGroup &group : space->groups)
        group.noteIDs.removeIf([&](const QUuid &id) { return noteIDs.contains(id); });
    space->groups.removeIf([](const NoteGroup &g) { return g.noteIDs.isEmpty(); });
    space->groups.append(NoteGroup{m_env.newID(), trimmed, members, false});
    commitLibraryEdit(SaveTiming::now);
}

void NoteStore::renameGroup(const QUuid &groupID, const QString &name, const QUuid &spaceID)
{
    const QString trimmed = name.trimmed();
    if (m_loadFailed || trimmed.isEmpty())
        return;
    Space *space = spaceWithID(spaceID);
    NoteGroup *group = space ? groupWithID(*space, groupID) : nullptr;
    if (!group)
        return;
    group->name = trimmed;
    commitLibraryEdit(SaveTiming::now);
}

void NoteStore::toggleGroup(const QUuid &groupID, const QUuid &spaceID)
{
    if (m_loadFailed)
        return;
    Space *space = spaceWithID(spaceID);
    NoteGroup *group = space ? groupWithID(*space, groupID) : nullptr;
    if (!group)
        return;
    group->isCollapsed = !group->isCollapsed;
    commitLibraryEdit(SaveTiming::now);
}

void NoteStore::deleteGroup(const QUuid &groupID, const QUuid &spaceID)
{
    if (m_loadFailed)
        return;
    Space *space = spaceWithID(spaceID);
    if (!space)
        return;
    // The notes of the removed group turn up in ungroupedNotes from here on. The undo history is
    // dropped only if a group really went.
    if (space->groups.removeIf([&](const NoteGroup &g) { return g.id == groupID; }) > 0) {
        forgetLibraryHistory();
        publishLibrary();
    }
    saveNow();
}

bool NoteStore::reorderGroup(const QUuid &groupID, const QUuid &targetID, const QUuid &spaceID)
{
    if (m_loadFailed || groupID == targetID)
        return false;
    Space *space = spaceWithID(spaceID);
    if (!space || !groupWithID(*space, groupID) || !groupWithID(*space, targetID))
        return false;
    const auto indexOf = [&](const QUuid &id) {
        return std::find_if(space->groups.cbegin(), space->groups.cend(), [&](const NoteGroup &g) { return g.id == id; })
               - space->groups.cbegin();
    };
    const NoteGroup moved = space->groups.takeAt(indexOf(groupID));
    // The target is looked up after the take, which may have shifted it, so the group lands just
    // before it: moving A to C in A, B, C gives B, A, C.
    space->groups.insert(indexOf(targetID), moved);
    commitLibraryEdit(SaveTiming::now);
    return true;
}

bool NoteStore::moveNote(const QUuid &noteID, const QUuid &groupID, const QUuid &spaceID, bool saveImmediately)
{
    if (m_loadFailed)
        return false;
    Space *space = spaceWithID(spaceID);
    if (!space || noteIndex(*space, noteID) < 0)
        return false;
    NoteGroup *target = groupWithID(*space, groupID);
    // A note that is already a member ends here, before the commit that would drop the undo
    // history for nothing.
    if (!target || target->noteIDs.contains(noteID))
        return false;
    for (NoteGroup &group : space->groups)
        group.noteIDs.removeAll(noteID);
    // This lookup cannot fail: the loop above takes ids out of groups but removes no group, not
    // even one it leaves empty.
    groupWithID(*space, groupID)->noteIDs.append(noteID);
    commitLibraryEdit(saveImmediately ? SaveTiming::now : SaveTiming::debounced);
    return true;
}

bool NoteStore::ungroupNote(const QUuid &noteID, const QUuid &spaceID, bool saveImmediately)
{
    if (m_loadFailed)
        return false;
    Space *space = spaceWithID(spaceID);
    if (!space || noteIndex(*space, noteID) < 0 || space->groups.isEmpty())
        return false;
    qsizetype removed = 0;
    for (NoteGroup &group : space->groups)
        removed += group.noteIDs.removeAll(noteID);
    if (removed == 0)
        return false;
    commitLibraryEdit(saveImmediately ? SaveTiming::now : SaveTiming::debounced);
    return true;
}

bool NoteStore::reorderNote(const QUuid &noteID, const QUuid &targetID, bool insertAfter, const QUuid &spaceID,
                            bool saveImmediately)
{
    if (m_loadFailed || noteID == targetID)
        return false;
    Space *space = spaceWithID(spaceID);
    if (!space)
        return false;
    const qsizetype j = noteIndex(*space, noteID);
    const qsizetype k = noteIndex(*space, targetID);
    if (j < 0 || k < 0)
        return false;
    // The index is first counted with the note still in place, then lowered by one if the note
    // stands before it, as taking it out shifts the rest. In A, B, C, D, moving A after C gives 3,
    // then 2, and the result is B, C, A, D.
    qsizetype insertion = insertAfter ? k + 1 : k;
    if (j < insertion)
        --insertion;
    // The note is already there, as when B is put before C in A, B, C: 2 becomes 1, its own index.
    if (insertion == j)
        return false;
    space->notes.move(j, insertion);
    commitLibraryEdit(saveImmediately ? SaveTiming::now : SaveTiming::debounced);
    return true;
}

}  // namespace Inkbay
