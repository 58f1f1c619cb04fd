#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryReadAhead.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/StarterNotes.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/ErrorDescription.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Inkbay {

const QString NoteStore::loadFailedText =
    QStringLiteral("Your saved library could not be opened. It has been left untouched. ");
const QString NoteStore::migrationFailedText =
    QStringLiteral("Your library could not be migrated. The original JSON was left untouched. ");
const QString NoteStore::lazyLoadingFailedText =
    QStringLiteral("Your library was saved, but could not finish preparing lazy loading: ");
const QString NoteStore::saveFailedText = QStringLiteral("Changes are in memory, but could not be saved: ");
const QString NoteStore::missingRichTextText =
    QStringLiteral("Changes were saved, but the formatting of these notes could no longer be found and only their text was kept: ");

namespace {
const QString databaseFileName = QStringLiteral("library.sqlite");
const QString legacyFileName = QStringLiteral("library.json");
const QString legacyBackupFileName = QStringLiteral("library-v1-backup.json");

// What the file layer reports for a legacy file that cannot be used as a library.
Error corruptFileError()
{
    return Error(QStringLiteral("Quillnest.File"), 259,
                 QStringLiteral("The file “library.json” couldn’t be opened because it isn’t in the correct format."));
}

// Whether a legacy note's body holds an image or another attachment.
bool holdsAttachment(const Note &note)
{
    if (!note.imageOriginals.isEmpty())
        return true;
    if (!note.richText || note.richText->isEmpty())
        return false;
    try {
        const RichText::AttributedString text = RichText::readRtfd(*note.richText);
        const auto &runs = text.runs();
        return std::any_of(runs.cbegin(), runs.cend(), [](const auto &run) { return run.attributes->attachment.has_value(); });
    } catch (const std::exception &) {
        return true;  // rich text this version cannot read may hold anything: it is kept
    }
}
}  // namespace

QString NoteStore::standardLibraryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Quillnest"));
}

NoteStore::NoteStore(std::optional<QString> directory, UserDefaults &defaults, bool seedStarterNotes,
                     qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes, NoteStoreEnvironment environment,
                     QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_defaults(defaults),
      m_lazyImageThresholdBytes(lazyImageThresholdBytes), m_lazyRichTextThresholdBytes(lazyRichTextThresholdBytes)
{
    bool hadReadableNoteAppearance = false;
    readSettings(hadReadableNoteAppearance);

    m_folder = directory ? *directory : standardLibraryFolder();
    m_file = QDir(m_folder).filePath(databaseFileName);
    m_library = Library::makeDefault(m_env.newID());

    const bool needsWriting = loadLibrary(seedStarterNotes);
    // A read ahead the store had no use for ends here, its file closed.
    m_env.readAhead.reset();
    if (m_loadFailed)
        return;
    if (!hadReadableNoteAppearance)
        adoptNoteAppearanceFromNotes();
    writeLoadedLibrary(needsWriting);
    if (!m_env.foldSearchLater)
        prepareSearchFolds();
}

NoteStore::~NoteStore()
{
    m_saveCall.cancel();
    // The database goes with the store; a save on a worker must be done with it first.
    awaitDatabase();
}

QString NoteStore::libraryFolder() const
{
    return m_folder;
}

bool NoteStore::loadLibrary(bool seedStarterNotes)
{
    // Anything under the name counts, a dangling link too: it is refused when opened, where taking it
    // for no library would write starter notes wherever it points.
    const bool databaseExists = QFileInfo(m_file).exists() || QFileInfo(m_file).isSymLink();
    const QString legacyPath = QDir(m_folder).filePath(legacyFileName);
    const bool legacyExists = QFileInfo::exists(legacyPath);

    Library library = Library::makeDefault(m_env.newID());
    bool needsWriting = false;
    std::optional<QString> failure;

    std::optional<bool> normalizedAhead;
    if (databaseExists) {
        try {
            if (auto ahead = m_env.readAhead ? m_env.readAhead->take(m_file, m_lazyImageThresholdBytes, m_lazyRichTextThresholdBytes)
                                             : std::nullopt) {
                watchAssets(*ahead->database);
                library = std::move(ahead->library);
                m_database = std::move(ahead->database);
                normalizedAhead = ahead->legacyImagesNormalized;
            } else {
                auto database = openDatabase();
                library = database->load();
                m_database = std::move(database);
            }
        } catch (const std::exception &error) {
            failure = loadFailedText + errorDescription(error);
        }
    } else if (legacyExists) {
        try {
            // Whatever lies under the legacy name, a FIFO or a link to a device included, neither blocks
            // the start nor fills memory: it fails the load, which leaves it untouched.
            const QByteArray bytes = BoundedFile::readOrThrow(legacyPath, BoundedFile::libraryJsonCap);
            Library decoded = Library::fromJson(Json::parseObject(bytes));
            if (decoded.version < 1 || decoded.version > 3 || decoded.spaces.isEmpty())
                throw corruptFileError();
            if (decoded.version == 1) {
                const QString backup = QDir(m_folder).filePath(legacyBackupFileName);
                if (!QFileInfo::exists(backup))
                    QFile::copy(legacyPath, backup);  // a failed copy does not stop the migration
            }
            decoded.version = Library::currentVersion;
            for (Space &space : decoded.spaces) {
                // Blank notes are dropped, but never one that holds a picture or another attachment:
                // a note whose body is only an image has no plain text and must survive. Rich text
                // that holds only blanks is no reason to keep a note.
                QList<Note> kept;
                QSet<QUuid> keptIDs;
                for (const Note &note : space.notes) {
                    if (!note.text.trimmed().isEmpty() || holdsAttachment(note)) {
                        kept.append(note);
                        keptIDs.insert(note.id);
                    }
                }
                space.notes = kept;
                // Groups may only name notes of their own space.
                for (NoteGroup &group : space.groups)
                    group.noteIDs.removeIf([&](const QUuid &id) { return !keptIDs.contains(id); });
            }
            library = decoded;
            needsWriting = true;
        } catch (const std::exception &error) {
            failure = loadFailedText + errorDescription(error);
        }
    } else if (seedStarterNotes) {
        library = StarterNotes::library(m_env.clock, m_env.newID, m_env.starterShowHideKeys);
        needsWriting = true;
        m_noLibraryFound = true;
    } else {
        needsWriting = true;
        m_noLibraryFound = true;
    }

    if (failure) {
        m_loadFailed = true;
        m_library = Library::makeDefault(m_env.newID());
        synchronizeSpaceNavigation();
        setSaveError(failure);
        emit libraryChanged();
        return false;
    }

    // Notes that still carry images in the old embedded form are rewritten once.
    QSet<QUuid> normalized;
    bool alreadyNormalized = false;
    if (normalizedAhead) {
        alreadyNormalized = *normalizedAhead;
    } else if (m_database) {
        try {
            alreadyNormalized = m_database->legacyImagesNormalized();
        } catch (const std::exception &) {
            alreadyNormalized = false;  // normalise as if the marker were not set
        }
    }
    if (!alreadyNormalized) {
        normalized = normalizeLegacyImages(library);
        if (!normalized.isEmpty())
            needsWriting = true;
    }

    const bool selectedExists = library.selectedSpace && std::any_of(library.spaces.cbegin(), library.spaces.cend(),
                                                                     [&](const Space &s) { return s.id == *library.selectedSpace; });
    if (!selectedExists && !library.spaces.isEmpty())
        library.selectedSpace = library.spaces.first().id;

    m_library = library;
    synchronizeSpaceNavigation();
    m_dirtyNoteIDs.unite(normalized);
    m_normalizedAtLaunch = !normalized.isEmpty();
    setSaveError(std::nullopt);
    emit libraryChanged();
    return needsWriting;
}

void NoteStore::writeLoadedLibrary(bool needsWriting)
{
    const bool purged = pruneExpiredTrash(m_env.clock());
    if (purged)
        emit libraryChanged();

    if (m_database) {
        if (purged || needsWriting)
            saveNow();
        if (m_normalizedAtLaunch && !m_saveError) {
            try {
                m_database->vacuum();
            } catch (const std::exception &) {
                // Only reclaims space; the library is already safe.
            }
        }
    } else if (m_noLibraryFound && m_env.makeNewLibraryOnWorker) {
        // The new file records the library as normalised from the start: nothing is left to prepare.
        startMakingNewLibrary();
        return;
    } else if (!migrateIntoDatabase()) {
        return;
    }
    prepareLazyLoading();
}

std::unique_ptr<LibraryDatabase> NoteStore::openDatabase() const
{
    auto database = std::make_unique<LibraryDatabase>(m_file, m_lazyImageThresholdBytes, m_lazyRichTextThresholdBytes);
    watchAssets(*database);
    return database;
}

void NoteStore::watchAssets(LibraryDatabase &database) const
{
    // What a save deletes from the user's disk is said in the diagnostics trail.
    if (m_env.breadcrumb) {
        database.setAssetsRemovedHandler([record = m_env.breadcrumb](const QString &folder, const QStringList &removed,
                                                                     const QStringList &kept) {
            if (!removed.isEmpty())
                record(QStringLiteral("library"), QStringLiteral("assets-removed"),
                       {{QStringLiteral("folder"), folder}, {QStringLiteral("files"), removed.join(QLatin1Char(' '))}});
            // Named like the store's files but not written by it: left where they are, and said so.
            if (!kept.isEmpty())
                record(QStringLiteral("library"), QStringLiteral("assets-kept"),
                       {{QStringLiteral("folder"), folder}, {QStringLiteral("files"), kept.join(QLatin1Char(' '))}});
        });
    }
}

QString NoteStore::newLibraryTemporaryPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("library-migrating-%1.sqlite").arg(uuidText(m_env.newID())));
}

void NoteStore::writeNewLibraryFile(const Library &library, const QString &temporary) const
{
    // Nothing reads the new file before it has its name, so it is written without a sync per
    // transaction and put on the disk once, whole, before the move; a crash before then leaves
    // no library, and the next start makes it again. The library in memory was normalised when
    // it was read, which the file records from the start.
    LibraryDatabase migrating(temporary, m_lazyImageThresholdBytes, m_lazyRichTextThresholdBytes,
                              LibraryDatabase::Writes::onceFinished);
    migrating.save(library, false, {});
    migrating.markLegacyImagesNormalized();
    migrating.finishWriting();
    // The file is moved while the connection is still open, as the original did; the database
    // closes its handle afterwards, which is harmless because the inode moves with the name.
    if (!QFile::rename(migrating.filePath(), m_file))
        throw Error(QStringLiteral("Quillnest.File"), 512, QStringLiteral("The library file could not be moved into place."));
    ImageAssetStore::flushToDisk(QFileInfo(migrating.filePath()).absolutePath());
}

void NoteStore::startMakingNewLibrary()
{
    const QString temporary = newLibraryTemporaryPath();
    MakingNewLibrary making;
    making.made = std::make_shared<std::unique_ptr<LibraryDatabase>>();
    // The worker writes a copy of the library as it is now; edits made meanwhile mark their notes dirty
    // and are written by the next save, which waits for this one.
    m_savingNoteIDs = std::exchange(m_dirtyNoteIDs, {});
    m_backgroundSave = QtConcurrent::run([this, temporary, made = making.made, library = m_library,
                                          hold = m_env.beforeMakingNewLibrary]() -> SaveOutcome {
        if (hold)
            hold();
        SaveOutcome outcome;
        try {
            writeNewLibraryFile(library, temporary);
            auto database = openDatabase();
            // Read as a later start reads it, so that the next save writes only what changed. A new
            // library has no rich text or pictures a load would leave on the disk: the store keeps the
            // library it holds, with whatever the user changed meanwhile.
            database->load();
            *made = std::move(database);
        } catch (const std::exception &error) {
            outcome.failure = errorDescription(error);
        }
        return outcome;
    });
    m_makingNewLibrary = std::move(making);
    watchBackgroundSave();
}

void NoteStore::takeNewLibraryOutcome(SaveOutcome outcome)
{
    awaitDatabase();
    m_makingNewLibrary.reset();
    m_savingNoteIDs.clear();
    if (outcome.failure) {
        m_loadFailed = true;
        m_database.reset();
        m_saveCall.cancel();
        setSaveError(migrationFailedText + *outcome.failure);
        return;
    }
    setSaveError(std::nullopt);
}

bool NoteStore::migrateIntoDatabase()
{
    const QString temporary = newLibraryTemporaryPath();
    try {
        writeNewLibraryFile(m_library, temporary);
        auto database = openDatabase();
        // Read back as a later start reads it, so that large notes' content waits on the disk.
        m_library = database->load();
        m_database = std::move(database);
        m_dirtyNoteIDs.clear();
        setSaveError(std::nullopt);
        emit libraryChanged();
        return true;
    } catch (const std::exception &error) {
        m_loadFailed = true;
        m_database.reset();
        setSaveError(migrationFailedText + errorDescription(error));
        return false;
    }
}

void NoteStore::prepareLazyLoading()
{
    if (m_loadFailed || m_saveError || !m_database)
        return;
    try {
        if (m_database->legacyImagesNormalized())
            return;
        m_database->markLegacyImagesNormalized();
        m_library = m_database->load();
        emit libraryChanged();
    } catch (const std::exception &error) {
        setSaveError(lazyLoadingFailedText + errorDescription(error));
    }
}

void NoteStore::adoptNoteAppearanceFromNotes()
{
    const NoteAppearance plain;
    const Note *newest = nullptr;
    for (const Space &space : m_library.spaces)
        for (const Note &note : space.notes)
            if (note.appearance != plain && (!newest || note.updatedAt > newest->updatedAt))
                newest = &note;
    if (newest)
        setNoteAppearance(newest->appearance);
}

LibrarySaveObserver *NoteStore::cloudSyncController()
{
    if (!m_cloudController && m_cloudControllerFactory)
        m_cloudController = m_cloudControllerFactory(*this);
    return m_cloudController.get();
}

// --- Saving ------------------------------------------------------------------------------------

void NoteStore::saveNow()
{
    setLibraryActionFeedback(std::nullopt);
    if (m_loadFailed) {
        m_saveCall.cancel();
        return;
    }
    // What is written is the newest text of every note: a long note's writing is waited for, and so is
    // a save on a worker, which this one follows.
    finishAllWriting();
    finishBackgroundSave();
    m_saveCall.cancel();
    // A first start's new file that could not be made: its notice stays, and nothing is written.
    if (m_loadFailed)
        return;
    const QSet<QUuid> written = std::exchange(m_dirtyNoteIDs, {});
    SaveOutcome outcome;
    try {
        if (!m_database)
            throw Error(QStringLiteral("Quillnest.File"), 4, QStringLiteral("The library file doesn’t exist."));
        m_database->setSaveLockWait(m_env.saveLockWaitMilliseconds);
        outcome.missingRichText = m_database->save(m_library, m_fullSaveNeeded, written);
        m_fullSaveNeeded = false;
    } catch (const std::exception &error) {
        outcome.failure = errorDescription(error);
    }
    takeSaveOutcome(written, outcome);
}

void NoteStore::takeSaveOutcome(const QSet<QUuid> &written, const SaveOutcome &outcome)
{
    if (outcome.failure) {
        m_dirtyNoteIDs.unite(written);
        setSaveError(saveFailedText + *outcome.failure);
        if (m_database && !m_saveCall.isPending())
            startSaveDelay(m_env.saveRetryMilliseconds);
        return;
    }
    // The notes it wrote left the dirty set when the save began; any there now changed since.
    if (!written.isEmpty())
        ++m_changeCount;
    setSaveError(outcome.missingRichText.isEmpty() ? std::nullopt
                                                   : std::optional<QString>(dropMissingRichText(outcome.missingRichText)));
    emit saved();
    if (m_cloudController)
        m_cloudController->localLibraryDidSave();
}

void NoteStore::debouncedSave()
{
    // The note goes to the file once its stored form is written, which saves from there: waiting for it
    // here would hold up the window for what is left of the writing.
    if (!m_writings.isEmpty()) {
        m_saveAwaitsWriting = true;
        return;
    }
    if (m_backgroundSave) {
        // A read gives way to the save.
        if (m_stopReading)
            m_stopReading->store(true);
        m_saveAfterBackgroundSave = true;
        return;
    }
    if (m_loadFailed || !m_database || m_fullSaveNeeded || !savesALongNote()) {
        saveNow();
        return;
    }
    setLibraryActionFeedback(std::nullopt);
    // The worker writes a copy of the library as it is now; edits made meanwhile mark their notes dirty
    // again and are written by the next save.
    m_savingNoteIDs = std::exchange(m_dirtyNoteIDs, {});
    m_database->setSaveLockWait(m_env.saveLockWaitMilliseconds);
    m_backgroundSave = QtConcurrent::run([database = m_database.get(), library = m_library, dirty = m_savingNoteIDs]() -> SaveOutcome {
        try {
            return {database->save(library, false, dirty), std::nullopt, {}, {}};
        } catch (const std::exception &error) {
            return {{}, errorDescription(error), {}, {}};
        }
    });
    watchBackgroundSave();
}

void NoteStore::watchBackgroundSave()
{
    const quint64 number = ++m_backgroundSaveNumber;
    auto *watcher = new QFutureWatcher<SaveOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, number] {
        watcher->deleteLater();
        // Unless a caller that could not wait took the outcome in already.
        if (number == m_backgroundSaveNumber)
            finishBackgroundSave();
    });
    watcher->setFuture(*m_backgroundSave);
}

bool NoteStore::savesALongNote() const
{
    if (m_dirtyNoteIDs.isEmpty())
        return false;
    const auto isLong = [&](const Note &note) {
        return note.text.size() > m_env.backgroundWritingCharacters && m_dirtyNoteIDs.contains(note.id);
    };
    for (const Space &space : m_library.spaces)
        if (std::any_of(space.notes.cbegin(), space.notes.cend(), isLong))
            return true;
    return std::any_of(m_library.trashedNotes.cbegin(), m_library.trashedNotes.cend(),
                       [&](const TrashedNote &trashed) { return isLong(trashed.note); });
}

void NoteStore::awaitDatabase() const
{
    if (m_backgroundSave) {
        if (m_stopReading)
            m_stopReading->store(true);
        m_backgroundSave->waitForFinished();
    }
    // A first start's new file: the database opened on it becomes the store's.
    if (m_makingNewLibrary && m_makingNewLibrary->made && *m_makingNewLibrary->made)
        m_database = std::move(*std::exchange(m_makingNewLibrary->made, nullptr));
}

void NoteStore::finishBackgroundSave()
{
    if (!m_backgroundSave)
        return;
    if (m_stopReading)
        m_stopReading->store(true);
    m_backgroundSave->waitForFinished();
    SaveOutcome outcome = m_backgroundSave->result();
    m_backgroundSave.reset();
    m_stopReading.reset();
    if (m_readingDatabase)
        m_readingDatabase = false;  // what a read found is its caller's
    else if (m_applying)
        takeApplyOutcome(*std::exchange(m_applying, std::nullopt), std::move(outcome));
    else if (m_makingNewLibrary)
        takeNewLibraryOutcome(std::move(outcome));
    else
        takeSaveOutcome(std::exchange(m_savingNoteIDs, {}), outcome);
    if (std::exchange(m_saveAfterBackgroundSave, false) && !m_saveCall.isPending())
        startSaveDelay(0);
}

QString NoteStore::dropMissingRichText(const QList<QUuid> &ids)
{
    // The notes were saved with their plain text; memory follows what is stored, so the next save
    // finds them unchanged and the message is shown once.
    const QSet<QUuid> missing(ids.cbegin(), ids.cend());
    QStringList titles;
    const auto repair = [&](Note &note) {
        if (!missing.contains(note.id) || !note.deferredRichTextByteCount)
            return;
        note.deferredRichTextByteCount.reset();
        note.richText.reset();
        m_cardPresentationCache.remove(note.id);
        titles.append(NoteTitles::title(note));
    };
    for (Space &space : m_library.spaces)
        for (Note &note : space.notes)
            repair(note);
    for (TrashedNote &trashed : m_library.trashedNotes)
        repair(trashed.note);
    publishLibrary();
    return missingRichTextText + titles.join(QStringLiteral(", "));
}

void NoteStore::scheduleSave()
{
    ++m_changeCount;
    setLibraryActionFeedback(std::nullopt);
    startSaveDelay(m_env.saveDebounceMilliseconds);
}

void NoteStore::startSaveDelay(int milliseconds)
{
    // The scheduler's short delays are precise: the pause after the last edit is a promise.
    m_saveCall.cancel();
    m_saveCall = m_env.scheduler->after(milliseconds, [this] { debouncedSave(); });
}

void NoteStore::setSaveError(std::optional<QString> text)
{
    if (m_saveError == text)
        return;
    m_saveError = std::move(text);
    emit saveErrorChanged();
}

void NoteStore::setLibraryActionFeedback(std::optional<LibraryActionFeedback> feedback)
{
    if (m_libraryActionFeedback == feedback)
        return;
    m_libraryActionFeedback = std::move(feedback);
    emit libraryActionFeedbackChanged();
}

// --- Spaces ------------------------------------------------------------------------------------

int NoteStore::spaceIndex() const
{
    if (m_library.selectedSpace)
        for (int i = 0; i < m_library.spaces.size(); ++i)
            if (m_library.spaces[i].id == *m_library.selectedSpace)
                return i;
    return 0;
}

QList<Space> NoteStore::activeSpaces() const
{
    QList<Space> result;
    for (const Space &space : m_library.spaces)
        if (!space.isArchived)
            result.append(space);
    return result;
}

QList<Space> NoteStore::archivedSpaces() const
{
    QList<Space> result;
    for (const Space &space : m_library.spaces)
        if (space.isArchived)
            result.append(space);
    return result;
}

bool NoteStore::isShowingSpaceOverview() const
{
    if (m_spaceNavigation == SpaceNavigation::archiveList)
        return true;
    return m_spaceNavigation == SpaceNavigation::active
           && std::none_of(m_library.spaces.cbegin(), m_library.spaces.cend(), [](const Space &s) { return !s.isArchived; });
}

void NoteStore::synchronizeSpaceNavigation()
{
    if (m_library.spaces.isEmpty())
        return;
    const Space &current = currentSpace();
    setSpaceNavigation(current.isArchived ? SpaceNavigation::archivedSpace : SpaceNavigation::active);
    if (!current.isArchived)
        m_lastActiveSpaceID = current.id;
}

void NoteStore::setSpaceNavigation(SpaceNavigation navigation)
{
    if (m_spaceNavigation == navigation)
        return;
    m_spaceNavigation = navigation;
    emit spaceNavigationChanged();
}

// --- Trash -------------------------------------------------------------------------------------

bool NoteStore::pruneExpiredTrash(Timestamp now)
{
    const auto days = Enums::retentionDays(m_trashRetention);
    if (!days)
        return false;
    // Calendar days in local time: the same wall-clock time that many days earlier.
    const QDateTime cutoffTime = now.toDateTime().toLocalTime().addDays(-*days);
    if (!cutoffTime.isValid())
        return false;
    const Timestamp cutoff = Timestamp::fromDateTime(cutoffTime);
    const qsizetype before = m_library.trashedNotes.size() + m_library.trashedSpaces.size();
    m_library.trashedNotes.removeIf([&](const TrashedNote &t) { return t.deletedAt < cutoff; });
    m_library.trashedSpaces.removeIf([&](const TrashedSpace &t) { return t.deletedAt < cutoff; });
    if (m_library.trashedNotes.size() + m_library.trashedSpaces.size() == before)
        return false;
    // The purged rows and images are deleted by the next save; a snapshot that still lists them would
    // bring back notes whose content is gone.
    forgetLibraryHistory();
    return true;
}

QString NoteStore::databaseFilePath() const
{
    return QDir(m_folder).filePath(databaseFileName);
}

void NoteStore::purgeExpiredTrash()
{
    if (m_loadFailed)
        return;
    if (pruneExpiredTrash(m_env.clock())) {
        emit libraryChanged();
        saveNow();
    }
}

}  // namespace Inkbay
