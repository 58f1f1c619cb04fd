/*
 * Keeps undo and redo as pairs of whole-library snapshots, one from before an action and one from
 * after it. An entry moves between the two stacks as it is undone and redone, while a new action
 * clears the redo stack.
 */
#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

// Call this once the action is done: the state captured here becomes the entry's "after".
QUuid NoteStore::recordLibraryAction(const HistoryState &before)
{
    setLibraryActionFeedback(std::nullopt);
    const LibraryHistoryEntry entry{m_env.newID(), before, captureState()};
    if (m_undoHistory.size() >= undoHistoryLimit)
        m_undoHistory.removeFirst();
    m_undoHistory.append(entry);
    m_redoHistory.clear();
    emit libraryHistoryChanged();
    return entry.id;
}

void NoteStore::undoLibraryAction()
{
    if (m_undoHistory.isEmpty())
        return;
    const LibraryHistoryEntry entry = m_undoHistory.takeLast();
    setLibraryActionFeedback(std::nullopt);
    m_redoHistory.append(entry);
    restoreLibraryHistory(entry.before);
    emit libraryHistoryChanged();
}

void NoteStore::redoLibraryAction()
{
    if (m_redoHistory.isEmpty())
        return;
    const LibraryHistoryEntry entry = m_redoHistory.takeLast();
    setLibraryActionFeedback(std::nullopt);
    m_undoHistory.append(entry);
    restoreLibraryHistory(entry.after);
    emit libraryHistoryChanged();
}

void NoteStore::restoreLibraryHistory(const HistoryState &state)
{
    discardDraft();
    m_library = state.library;
    // The snapshot's groups may name a note that has left the library since (an emptied note that
    // lived on as the draft just discarded): no group keeps naming a note that is not in its space.
    LibraryTransfer::dropDanglingGroupReferences(m_library);
    publishLibrary();
    // The selection follows the restored library, where the snapshot's note is to be found.
    setSelectedNote(state.selectedNote);
    synchronizeSpaceNavigation();
    setSpaceNavigation(state.navigation);
    saveNow();
    if (m_selectedNote)
        prepareNoteForEditing(*m_selectedNote);
}

void NoteStore::forgetLibraryHistory()
{
    if (m_undoHistory.isEmpty() && m_redoHistory.isEmpty())
        return;
    m_undoHistory.clear();
    m_redoHistory.clear();
    emit libraryHistoryChanged();
}

void NoteStore::commitLibraryEdit(SaveTiming timing)
{
    // Entries hold the whole library, so undoing an older one after this edit would silently take
    // the edit back too.
    forgetLibraryHistory();
    publishLibrary();
    if (timing == SaveTiming::now)
        saveNow();
    else
        scheduleSave();
}

bool NoteStore::canUndoLibraryFeedback() const
{
    if (!m_libraryActionFeedback || m_loadFailed || m_undoHistory.isEmpty())
        return false;
    // The message offers undo only while its own action is the latest one.
    return m_undoHistory.last().id == m_libraryActionFeedback->id;
}

void NoteStore::dismissLibraryFeedback(const QUuid &id)
{
    // The id keeps a late dismissal from closing a newer message.
    if (m_libraryActionFeedback && m_libraryActionFeedback->id == id)
        setLibraryActionFeedback(std::nullopt);
}

}  // namespace Inkbay
