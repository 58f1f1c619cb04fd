#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/LargeBuffers.h"

#include <QtConcurrent/QtConcurrentRun>

namespace Inkbay {

Library NoteStore::cloudLibrarySnapshot()
{
    // With nothing waiting to be written the database holds the library already: a save would only
    // walk every note and rewrite the manifest, on the window's thread. The file must still take the
    // writes the pass may bring.
    if (m_readingDatabase)
        finishBackgroundSave();
    bool save = hasPendingSave() || !m_dirtyNoteIDs.isEmpty() || m_fullSaveNeeded || m_saveError || !m_database;
    if (!save) {
        try {
            m_database->setSaveLockWait(m_env.saveLockWaitMilliseconds);
            m_database->checkWritable();
        } catch (const std::exception &) {
            save = true;  // the save fails as any other, and the store tells the user
        }
    }
    if (save)
        saveNow();
    if (m_loadFailed || m_saveError || !m_database)
        throw CloudSyncError::localSaveFailed();
    // The copy owns all its content, so cloud sync may turn it into records on another thread while
    // the store's own notes stay deferred.
    Library copy = m_library;
    m_database->materializeContent(copy);
    return copy;
}

QFuture<std::exception_ptr> NoteStore::applyCloudLibrary(Library merged, std::optional<quint64> expectedChangeCount)
{
    // A change since the caller's snapshot (or one still waiting to be saved) would be overwritten.
    const bool changed = expectedChangeCount && (*expectedChangeCount != m_changeCount || hasPendingSave());
    // Without a count to compare, what is still being written is waited for: the merged library replaces it.
    if (!expectedChangeCount) {
        finishAllWriting();
        finishBackgroundSave();
    }
    if (m_readingDatabase)
        finishBackgroundSave();
    if (m_loadFailed || m_selectedNote || !m_database || changed)
        throw CloudSyncError::changedDuringSync();
    // Writing a whole library takes time in its size, which the window must not wait for: the merged
    // library becomes the store's own now, holding all its content (nothing of it is read from the
    // database until the write is done), and the write runs as the save on the worker, which every
    // other use of the database waits for. Edits made meanwhile mark their notes dirty and are saved
    // after it.
    Applying applying;
    applying.before = std::exchange(m_library, std::move(merged));
    applying.outcome = std::make_shared<QPromise<std::exception_ptr>>();
    applying.outcome->start();
    QFuture<std::exception_ptr> outcome = applying.outcome->future();
    m_dirtyNoteIDs.clear();
    m_cardPresentationCache.clear();
    m_undoHistory.clear();
    m_redoHistory.clear();
    emit libraryHistoryChanged();
    synchronizeSpaceNavigation();
    publishLibrary();
    applying.publishedAt = m_changeCount;
    m_applying = std::move(applying);

    m_savingNoteIDs.clear();
    m_database->setSaveLockWait(m_env.saveLockWaitMilliseconds);
    m_backgroundSave = QtConcurrent::run([database = m_database.get(), library = m_library]() mutable -> SaveOutcome {
        // The merged library was built on a worker, whose pool keeps what the building let go of and
        // which the writing here would not reuse.
        LargeBuffers::giveFreedMemoryBack();
        SaveOutcome outcome;
        try {
            database->save(library, true, {});
            // What was just written whole is what a load would read back: the store may hold the
            // library as a load gives it, with no second copy of every note read beside it.
            database->chooseLazyModesAfterSave();
            if (database->lazyImagesEnabled() || database->lazyRichTextEnabled()) {
                database->releaseSavedContent(library);
                outcome.released = std::move(library);
            }
            // Writing the whole library made and let go of its stored forms: the rest of the pass
            // should not find them still held.
            LargeBuffers::giveFreedMemoryBack();
        } catch (const std::exception &error) {
            outcome.failure = errorDescription(error);
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    watchBackgroundSave();
    return outcome;
}

QFuture<void> NoteStore::readDatabaseOnWorker(DatabaseRead read)
{
    // Whatever holds the database now is done with it first: a save's outcome is taken in, and an
    // earlier read is asked to stop.
    finishBackgroundSave();
    awaitDatabase();
    if (m_loadFailed || !m_database)
        throw CloudSyncError::localSaveFailed();
    m_readingDatabase = true;
    m_stopReading = std::make_shared<std::atomic<bool>>(false);
    m_backgroundSave = QtConcurrent::run([database = m_database.get(), stop = m_stopReading, read = std::move(read)] {
        read(*database, *stop);
        return SaveOutcome{};
    });
    watchBackgroundSave();
    return QFuture<void>(*m_backgroundSave);
}

void NoteStore::takeApplyOutcome(Applying applying, SaveOutcome outcome)
{
    const bool unchangedSince = m_changeCount == applying.publishedAt && m_dirtyNoteIDs.isEmpty();
    if (!outcome.error) {
        // Only a library nobody changed since it was published may be swapped for its deferred form.
        if (outcome.released && unchangedSince)
            m_library = std::move(*outcome.released);
        setSaveError(std::nullopt);
    } else if (unchangedSince) {
        // The file holds the library as it was before: so does memory again.
        m_library = std::move(applying.before);
        m_cardPresentationCache.clear();
        synchronizeSpaceNavigation();
        publishLibrary();
    } else {
        // The user changed the merged library meanwhile: it stays, and is written whole, as a failed save is.
        m_fullSaveNeeded = true;
        setSaveError(saveFailedText + outcome.failure.value_or(QString()));
        if (!m_saveCall.isPending())
            startSaveDelay(m_env.saveRetryMilliseconds);
    }
    applying.outcome->addResult(outcome.error);
    applying.outcome->finish();
}

}  // namespace Inkbay
