#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/ImageAssetStore.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/LargeBuffers.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>

namespace Inkbay {

const QString NoteStore::importReloadFailedText =
    QStringLiteral("Your library was imported and saved, but could not be read back: ");

namespace {
// The library as a file holds it: every deferred rich text and image read in, and no group naming a
// note that is not in its space.
Library transferableCopy(const Library &library, LibraryDatabase *database)
{
    Library copy = library;
    if (database)
        database->materializeContent(copy);
    LibraryTransfer::dropDanglingGroupReferences(copy);
    return copy;
}
}  // namespace

void NoteStore::exportLibrary(const QString &filePath)
{
    saveNow();
    if (m_saveError)
        throw LibraryExportError::unsavedChanges(*m_saveError);
    // Replacing the open database file with JSON would lose every later save and the next start's load.
    const QFileInfo target(filePath);
    if (target.exists() && target.canonicalFilePath() == QFileInfo(m_file).canonicalFilePath())
        throw Error(FileSystemError::errorDomain, EEXIST,
                    QStringLiteral("The library cannot be exported over its own database file."));
    const Library copy = transferableCopy(m_library, m_database.get());
    LibraryTransfer::writeAtomically(filePath, LibraryTransfer::encode(copy));
}

LibraryImportPreview NoteStore::previewImport(const QString &filePath) const
{
    return LibraryTransfer::preview(filePath, m_env.newID());
}

LibraryImportResult NoteStore::importLibrary(const LibraryImportPreview &preview, LibraryImportMode mode)
{
    if (m_loadFailed)
        throw LibraryImportError::unreadableCurrentLibrary();
    // An import holds the library it replaces, the backup, the incoming library and the one read back,
    // read on several threads whose allocator pools would keep what they leave free for as long as
    // the program runs: it all goes back to the system once the import is over (this is the last
    // thing to go, after every copy made here), failed or not.
    const auto giveMemoryBack = qScopeGuard(&LargeBuffers::giveFreedMemoryBack);
    // A preview is a plain value that callers can build or change; what is written must pass the checks.
    Library incoming = LibraryTransfer::checkedForImport(preview.library);
    LibraryTransfer::giveTrashedSpacesOwnIDs(incoming, m_env.newID);
    saveNow();
    if (m_saveError)
        throw LibraryExportError::unsavedChanges(*m_saveError);

    // A backup is never overwritten, even if a generated name were taken already.
    const QDir folder(libraryFolder());
    QString backupPath;
    do
        backupPath = folder.filePath(LibraryTransfer::backupFileName(m_env.clock(), m_env.newID()));
    while (QFileInfo::exists(backupPath));

    const Library current = transferableCopy(m_library, m_database.get());
    LibraryTransfer::writeAtomically(backupPath, LibraryTransfer::encode(current));

    LibraryImportResult result;
    result.backupPath = backupPath;
    Library working;
    if (mode == LibraryImportMode::merge) {
        LibraryTransfer::MergeOutcome merged = LibraryTransfer::merge(current, incoming, m_env.newID);
        working = std::move(merged.library);
        result.addedSpaces = merged.addedSpaces;
        result.addedNotes = merged.addedNotes;
    } else {
        working = incoming;
        result.addedSpaces = incoming.spaces.size();
        result.addedNotes = preview.noteCount();
    }
    normalizeLegacyImages(working);

    if (!m_database)
        throw LibraryImportError::unreadableCurrentLibrary();
    m_database->save(working, true, {});

    // From here on the database holds the imported library; the store follows it. Dropping the draft
    // may schedule a save of the library being replaced, so the pending save is cancelled after it.
    discardDraft();
    clearSelection();
    m_saveCall.cancel();

    std::optional<QString> reloadFailure;
    try {
        m_library = m_database->load();
    } catch (const std::exception &error) {
        m_library = working;
        reloadFailure = importReloadFailedText + errorDescription(error);
    }
    forgetLibraryHistory();
    publishLibrary();
    synchronizeSpaceNavigation();

    m_dirtyNoteIDs.clear();
    m_cardPresentationCache.clear();
    m_searchFoldCache.clear();
    m_searchFoldsByPlace.clear();
    m_lastSearch.reset();
    prepareSearchFolds();
    setSaveError(reloadFailure);
    return result;
}

}  // namespace Inkbay
