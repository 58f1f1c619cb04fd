/*
 * Moves notes, groups and spaces to the trash, brings them back and deletes them for good. A
 * trashed note carries its source space's id, name and its own index; a trashed space carries no
 * notes, so its notes lie in trashedNotes and are matched by sourceSpaceID. Moving to the trash
 * and restoring capture the state before the first change, then publish, save and record it.
 * Permanent deletion forgets the history instead. Every NoteStore method here returns at once
 * while m_loadFailed is set.
 */
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

namespace {
// Positions read back from the trash may come from an import file; keep them inside the list.
qsizetype clampedIndex(qint64 index, qsizetype count)
{
    // In a list of 3, an index of 7 becomes 3, which appends, and -1 becomes 0. The clamp runs on
    // the 64-bit value, before it is narrowed.
    return qsizetype(std::clamp<qint64>(index, 0, count));
}

void removeFromGroups(Space &space, const QSet<QUuid> &ids)
{
    for (NoteGroup &group : space.groups)
        group.noteIDs.removeIf([&](const QUuid &id) { return ids.contains(id); });
    // Groups that were already empty go as well, not only those emptied just now.
    space.groups.removeIf([](const NoteGroup &g) { return g.noteIDs.isEmpty(); });
}

QString movedToTrashMessage(qsizetype count)
{
    return count == 1 ? QStringLiteral("Note moved to Trash") : QStringLiteral("%1 notes moved to Trash").arg(count);
}
}  // namespace

void NoteStore::deleteNote(const QUuid &id)
{
    if (m_loadFailed)
        return;
    // A draft is simply dropped: it gets no trash entry, no history step and no message.
    if (m_draftNote && m_draftNote->id == id) {
        discardDraft();
        clearSelection();
        return;
    }
    // A k below zero means not found yet; setting it ends both loops, so the first match wins.
    qsizetype spaceIndex = -1;
    qsizetype k = -1;
    for (qsizetype s = 0; s < m_library.spaces.size() && k < 0; ++s)
        for (qsizetype i = 0; i < m_library.spaces.at(s).notes.size() && k < 0; ++i)
            if (m_library.spaces.at(s).notes.at(i).id == id) {
                spaceIndex = s;
                k = i;
            }
    if (k < 0)
        return;
    // Take the snapshot before reaching into the library for writing, so the snapshot keeps its own copy.
    const HistoryState before = captureState();
    Space *source = &m_library.spaces[spaceIndex];
    const Note note = source->notes.takeAt(k);
    removeFromGroups(*source, {id});
    // The entry stores the index the note had before removal, but not its group, so restoreNote
    // brings it back ungrouped.
    m_library.trashedNotes.prepend(TrashedNote{note, source->id, source->name, k, m_env.clock()});
    if (m_selectedNote == id)
        clearSelection();
    publishLibrary();
    saveNow();
    const QUuid entry = recordLibraryAction(before);
    setLibraryActionFeedback(LibraryActionFeedback{entry, movedToTrashMessage(1), QStringLiteral("trash")});
}

void NoteStore::deleteEntireGroup(const QUuid &groupID, const QUuid &spaceID)
{
    if (m_loadFailed)
        return;
    const Space *found = findSpace(spaceID);
    if (!found || std::none_of(found->groups.cbegin(), found->groups.cend(), [&](const NoteGroup &g) { return g.id == groupID; }))
        return;
    const HistoryState before = captureState();
    Space *space = spaceWithID(spaceID);
    const auto group = std::find_if(space->groups.cbegin(), space->groups.cend(), [&](const NoteGroup &g) { return g.id == groupID; });
    // Copied out because the group iterator is no longer usable once the groups are changed below.
    const QSet<QUuid> members(group->noteIDs.cbegin(), group->noteIDs.cend());
    QList<std::pair<Note, qsizetype>> removed;
    // Indexes are taken before anything is removed. For A B C D with B and D grouped, they are 1
    // and 3, so restoring both rebuilds the old order.
    for (qsizetype i = 0; i < space->notes.size(); ++i)
        if (members.contains(space->notes[i].id))
            removed.append({space->notes[i], i});
    space->notes.removeIf([&](const Note &n) { return members.contains(n.id); });
    space->groups.removeIf([&](const NoteGroup &g) { return g.id == groupID; });
    // The group itself is gone by now; this clears its notes out of any other group that also
    // lists them.
    removeFromGroups(*space, members);
    // Walking backwards while prepending leaves the notes in the trash in their space order, first
    // one on top.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        m_library.trashedNotes.prepend(TrashedNote{it->first, space->id, space->name, it->second, m_env.clock()});
    if (m_selectedNote && members.contains(*m_selectedNote))
        clearSelection();
    publishLibrary();
    saveNow();
    const QUuid entry = recordLibraryAction(before);
    // A group whose ids match no note in the space is still removed, but there is nothing to
    // report as moved.
    if (!removed.isEmpty())
        setLibraryActionFeedback(LibraryActionFeedback{entry, movedToTrashMessage(removed.size()), QStringLiteral("trash")});
}

// The notes are split off into trash entries of their own, and the space's groups are not kept in
// the trash. A restored space therefore starts without groups.
void NoteStore::deleteSpace(const QUuid &id)
{
    if (m_loadFailed)
        return;
    const auto found = std::find_if(m_library.spaces.cbegin(), m_library.spaces.cend(), [&](const Space &s) { return s.id == id; });
    if (found == m_library.spaces.cend())
        return;
    const qsizetype i = found - m_library.spaces.cbegin();
    const HistoryState before = captureState();
    const Space space = m_library.spaces.takeAt(i);
    const Timestamp now = m_env.clock();
    m_library.trashedSpaces.prepend(TrashedSpace{space.id, space.name, space.icon, i, now, space.isArchived});
    // Prepending in ascending order puts the last note on top; restoreSpace sorts by index, so it
    // does not depend on this.
    for (qsizetype k = 0; k < space.notes.size(); ++k)
        m_library.trashedNotes.prepend(TrashedNote{space.notes[k], space.id, space.name, k, now});
    if (m_draftSpace == id)
        discardDraft();
    // The library must keep at least one space, and the fallback below reads from the list by
    // index.
    if (m_library.spaces.isEmpty())
        m_library.spaces = Library::makeDefault(m_env.newID()).spaces;
    if (m_library.selectedSpace == id) {
        std::optional<QUuid> next;
        for (const Space &s : m_library.spaces)
            if (!s.isArchived) {
                next = s.id;
                break;
            }
        // Only archived spaces remain, so the one now at the deleted position is taken, or the
        // last one. Deleting index 2 of 3 leaves 2 spaces, and min(2, 1) picks index 1.
        if (!next)
            next = m_library.spaces.at(std::min(i, m_library.spaces.size() - 1)).id;
        m_library.selectedSpace = next;
        clearSelection();
        // Someone looking at the archive list stays there.
        if (m_spaceNavigation != SpaceNavigation::archiveList)
            synchronizeSpaceNavigation();
    }
    publishLibrary();
    saveNow();
    recordLibraryAction(before);
}

void NoteStore::restoreNote(const QUuid &id)
{
    if (m_loadFailed)
        return;
    const auto found = std::find_if(m_library.trashedNotes.cbegin(), m_library.trashedNotes.cend(),
                                    [&](const TrashedNote &t) { return t.note.id == id; });
    if (found == m_library.trashedNotes.cend())
        return;
    const HistoryState before = captureState();
    const TrashedNote entry = m_library.trashedNotes.takeAt(found - m_library.trashedNotes.cbegin());
    // The source space is gone, so it is rebuilt under its old id, which lets the lookup further
    // down find it. Only this note returns; the space's other notes stay in the trash and can
    // still be restored into it. Without a trashed space record, the name comes from the note's
    // entry and the space goes last.
    if (!spaceWithID(entry.sourceSpaceID)) {
        const auto trashed = std::find_if(m_library.trashedSpaces.cbegin(), m_library.trashedSpaces.cend(),
                                          [&](const TrashedSpace &t) { return t.id == entry.sourceSpaceID; });
        Space space;
        space.id = entry.sourceSpaceID;
        if (trashed != m_library.trashedSpaces.cend()) {
            space.name = trashed->name;
            space.icon = trashed->icon;
            space.isArchived = trashed->isArchived.value_or(false);
            m_library.spaces.insert(clampedIndex(trashed->sourceIndex, m_library.spaces.size()), space);
        } else {
            space.name = entry.sourceSpaceName;
            m_library.spaces.append(space);
        }
        // The space is live again, so its trash record must not remain beside it.
        m_library.trashedSpaces.removeIf([&](const TrashedSpace &t) { return t.id == entry.sourceSpaceID; });
        m_library.selectedSpace = space.id;
        clearSelection();
        synchronizeSpaceNavigation();
    }
    // Looked up only now, since inserting a space above could move the list's storage.
    Space *space = spaceWithID(entry.sourceSpaceID);
    const bool present = std::any_of(space->notes.cbegin(), space->notes.cend(), [&](const Note &n) { return n.id == id; });
    // If the space already holds a note of this id, the live one stays as it is and the trash
    // entry is dropped.
    if (!present)
        space->notes.insert(clampedIndex(entry.sourceNoteIndex, space->notes.size()), entry.note);
    publishLibrary();
    saveNow();
    recordLibraryAction(before);
}

void NoteStore::restoreSpace(const QUuid &id)
{
    if (m_loadFailed)
        return;
    const auto found = std::find_if(m_library.trashedSpaces.cbegin(), m_library.trashedSpaces.cend(),
                                    [&](const TrashedSpace &t) { return t.id == id; });
    if (found == m_library.trashedSpaces.cend())
        return;
    const HistoryState before = captureState();
    const TrashedSpace trashed = m_library.trashedSpaces.takeAt(found - m_library.trashedSpaces.cbegin());
    QList<TrashedNote> entries;
    // Matching by source id also brings back notes that were trashed singly before the space was.
    for (const TrashedNote &t : m_library.trashedNotes)
        if (t.sourceSpaceID == id)
            entries.append(t);
    // Ascending index restores the order within the space; entries with equal indexes keep their
    // order in the trash.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TrashedNote &a, const TrashedNote &b) { return a.sourceNoteIndex < b.sourceNoteIndex; });
    m_library.trashedNotes.removeIf([&](const TrashedNote &t) { return t.sourceSpaceID == id; });
    Space space;
    space.id = trashed.id;
    // A space of the same id may be live already (imported, or from an older file): the restored one
    // gets an id of its own, never a second space under one id.
    while (findSpace(space.id))
        space.id = m_env.newID();
    space.name = trashed.name;
    space.icon = trashed.icon;
    space.isArchived = trashed.isArchived.value_or(false);
    // A note id may already be back in the library (restored on its own); never list it twice.
    QSet<QUuid> present;
    for (const Space &s : m_library.spaces)
        for (const Note &n : s.notes)
            present.insert(n.id);
    for (const TrashedNote &t : entries)
        if (!present.contains(t.note.id)) {
            space.notes.append(t.note);
            present.insert(t.note.id);
        }
    m_library.spaces.insert(clampedIndex(trashed.sourceIndex, m_library.spaces.size()), space);
    m_library.selectedSpace = space.id;
    clearSelection();
    synchronizeSpaceNavigation();
    publishLibrary();
    saveNow();
    recordLibraryAction(before);
}

void NoteStore::permanentlyDeleteTrashedNote(const QUuid &id)
{
    if (m_loadFailed)
        return;
    // Snapshots in the history may still hold the note, so they are forgotten along with it. An
    // unknown id changes and publishes nothing, but the save still runs.
    if (m_library.trashedNotes.removeIf([&](const TrashedNote &t) { return t.note.id == id; }) > 0) {
        forgetLibraryHistory();
        publishLibrary();
    }
    saveNow();
}

void NoteStore::permanentlyDeleteTrashedSpace(const QUuid &id)
{
    if (m_loadFailed)
        return;
    // Both lists are purged, whether or not the space has a record of its own, so notes trashed
    // singly from it go too.
    const qsizetype removed = m_library.trashedSpaces.removeIf([&](const TrashedSpace &t) { return t.id == id; })
                              + m_library.trashedNotes.removeIf([&](const TrashedNote &t) { return t.sourceSpaceID == id; });
    if (removed > 0) {
        forgetLibraryHistory();
        publishLibrary();
    }
    saveNow();
}

void NoteStore::emptyTrash()
{
    if (m_loadFailed)
        return;
    // With the trash already empty, the history is kept and nothing is published.
    if (!m_library.trashedNotes.isEmpty() || !m_library.trashedSpaces.isEmpty()) {
        m_library.trashedNotes.clear();
        m_library.trashedSpaces.clear();
        forgetLibraryHistory();
        publishLibrary();
    }
    saveNow();
}

}  // namespace Inkbay
