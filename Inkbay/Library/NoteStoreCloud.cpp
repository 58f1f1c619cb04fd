#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Platform/LargeBuffers.h"

namespace Inkbay {

Library NoteStore::cloudLibrarySnapshot()
{
    saveNow();
    if (m_loadFailed || m_saveError || !m_database)
        throw CloudSyncError::localSaveFailed();
    // The copy owns all its content, so cloud sync may turn it into records on another thread while
    // the store's own notes stay deferred.
    Library copy = m_library;
    m_database->materializeContent(copy);
    return copy;
}

void NoteStore::applyCloudLibrary(Library merged, std::optional<quint64> expectedChangeCount)
{
    // A change since the caller's snapshot (or one still waiting to be saved) would be overwritten.
    const bool changed = expectedChangeCount && (*expectedChangeCount != m_changeCount || hasPendingSave());
    // Without a count to compare, what is still being written is waited for: the merged library replaces it.
    if (!expectedChangeCount) {
        finishAllWriting();
        finishBackgroundSave();
    }
    if (m_loadFailed || m_selectedNote || !m_database || changed)
        throw CloudSyncError::changedDuringSync();
    // The merged library was built on a worker, whose pool keeps what the building let go of and
    // which the writing here would not reuse.
    LargeBuffers::giveFreedMemoryBack();
    m_database->save(merged, true, {});
    // What was just written whole is what a load would read back: the merged library becomes the
    // store's own, with no second copy of every note read beside it.
    m_database->adoptSaved(merged);
    m_library = std::move(merged);
    LargeBuffers::giveFreedMemoryBack();
    m_dirtyNoteIDs.clear();
    m_cardPresentationCache.clear();
    m_undoHistory.clear();
    m_redoHistory.clear();
    emit libraryHistoryChanged();
    synchronizeSpaceNavigation();
    publishLibrary();
    setSaveError(std::nullopt);
}

}  // namespace Inkbay
