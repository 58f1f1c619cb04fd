#pragma once

#include "Inkbay/Library/KeyboardShortcutBinding.h"
#include "Inkbay/Library/LibraryTransfer.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/NoteCardPresentation.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/Platform/Timestamp.h"
#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QFuture>
#include <QPromise>
#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace Inkbay {

class LibraryDatabase;
class LibraryReadAhead;

// Which list of spaces the main window shows.
enum class SpaceNavigation { active, archiveList, archivedSpace };

// One note found by search, with the space that holds it, as they were at the time of the search.
// A result shares the library's list of spaces (implicitly shared, so a later change to the library
// copies it away from the result) and refers to its note by position: making one costs no copy of
// the note, and it stays valid and unchanged for as long as it is kept.
class SearchNoteResult {
public:
    SearchNoteResult(QList<Space> spaces, qint32 spaceIndex, qint32 noteIndex, bool matchedText)
        : matchedText(matchedText), m_spaces(std::move(spaces)), m_spaceIndex(spaceIndex), m_noteIndex(noteIndex)
    {
    }

    const Space &space() const { return m_spaces.at(m_spaceIndex); }
    const Note &note() const { return space().notes.at(m_noteIndex); }
    QUuid id() const { return note().id; }

    bool matchedText = false;  // the query was found in the note's text, not only in its title

private:
    QList<Space> m_spaces;
    qint32 m_spaceIndex = 0;
    qint32 m_noteIndex = 0;
};

// The notes one search found, newest first. A search that matches most of the library (its first
// letter) lists them in time that does not grow with how many matched: a result is made when it is
// read, from the library the search ran over, which the list keeps; a list shows its first few.
// Copies of one list read it together, on one thread (the interface's, as the store's own).
class SearchResults {
public:
    // Where a note stands among the searched ones: its place in the search's scan, and in the library.
    struct Place {
        qint32 scanned;
        qint32 space;
        qint32 note;
    };

    SearchResults() = default;
    // `newestFirst` the searched notes by time of change; `held` what each scanned place holds of the
    // query (0 nothing, 1 the title only, 2 the text); `count` how many hold something.
    SearchResults(QList<Space> spaces, std::shared_ptr<const std::vector<Place>> newestFirst, std::vector<char> held, qsizetype count,
                  bool matchesText);
    // Only the places `keep` accepts, read through at once.
    void filter(const std::function<bool(const SearchNoteResult &)> &keep);

    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    SearchNoteResult at(qsizetype index) const;
    SearchNoteResult operator[](qsizetype index) const { return at(index); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SearchNoteResult;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = SearchNoteResult;
        const_iterator() = default;
        const_iterator(const SearchResults *results, qsizetype index) : m_results(results), m_index(index) {}
        SearchNoteResult operator*() const { return m_results->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_index;
            return was;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }

    private:
        const SearchResults *m_results = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }

private:
    // The results found so far, read on from where the last reading stopped. Shared by the copies of
    // one list, which all read the same search.
    struct Found {
        QList<Space> spaces;
        std::shared_ptr<const std::vector<Place>> newestFirst;
        std::vector<char> held;
        bool matchesText = false;
        std::vector<qint32> found;  // positions in `newestFirst`
        size_t read = 0;            // how far `newestFirst` has been read
    };
    const Place &placeOf(qsizetype index) const;
    std::shared_ptr<Found> m_found;
    qsizetype m_count = 0;
};

// The undo toast.
struct LibraryActionFeedback {
    QUuid id;
    QString message;
    QString symbol;
    friend bool operator==(const LibraryActionFeedback &, const LibraryActionFeedback &) = default;
};

// What the store needs of cloud sync: a notification after each successful save. The cloud layer
// implements it; the store creates it on first request through the factory the application installs.
class LibrarySaveObserver {
public:
    virtual ~LibrarySaveObserver() = default;
    virtual void localLibraryDidSave() = 0;
};

class NoteStore;
using CloudControllerFactory = std::function<std::unique_ptr<LibrarySaveObserver>(NoteStore &)>;

// Everything the store takes from its surroundings; tests replace any of it.
struct NoteStoreEnvironment {
    Clock clock = systemClock();
    UuidGenerator newID = systemUuidGenerator();
    // Where the save delays below run: the application's timers, or a test's virtual time.
    std::shared_ptr<Scheduler> scheduler = Scheduler::system();
    int saveDebounceMilliseconds = 350;
    // A save that failed (the file busy with another program, the disk full) is tried again this
    // long after, until one succeeds: what is in memory reaches the file without another edit.
    int saveRetryMilliseconds = 2000;
    // How long a save waits for another program's lock on the library file. Saves run on the
    // interface thread (or, for a long note, on a worker the interface may have to wait for), so they
    // do not wait: the attempt fails at once, the change stays in memory with the notice shown, and
    // the retry above writes it once the other program lets go.
    int saveLockWaitMilliseconds = 0;
    // The stored form of a note longer than this (in characters) is written on a worker: writing it
    // costs about 40 ms a megabyte, which the window would feel at every pause in typing. Shorter notes,
    // nearly all of them, are written at once as they always were.
    qsizetype backgroundWritingCharacters = 256 * 1024;
    // Writes a note's stored rich text (RichText::writeRtfd when empty); may run on any thread.
    std::function<QByteArray(const RichText::AttributedString &)> writeRichText;
    // Leaves folding the notes for search to startSearchFolds(), for an owner that folds them only once
    // a search opens (the folds take memory the size of the texts); otherwise the store folds them while
    // it loads.
    bool foldSearchLater = false;
    // Leaves a breadcrumb in the diagnostics trail; may be called on any thread. None: nothing is recorded.
    std::function<void(const QString &category, const QString &action, const QMap<QString, QString> &details)> breadcrumb;
    // The keys the starter shortcuts note names for showing and hiding the program, where they are
    // not the default combination.
    std::optional<QString> starterShowHideKeys;
    // A first start (no library file, no legacy file) writes its new library file on a worker while
    // the owner goes on with the library already in memory; every use of the database waits for it.
    // Otherwise the file is written before the store is made.
    bool makeNewLibraryOnWorker = false;
    // Called on that worker before it writes anything; tests hold the writing there.
    std::function<void()> beforeMakingNewLibrary;
    // The library file read on a worker before the store was made; the store takes it when it was
    // started for the store's file and thresholds, else it reads the file itself.
    std::shared_ptr<LibraryReadAhead> readAhead;
};

// The one model object: owns the library in memory, the settings and the database, and performs
// every operation on them. Lives on the main thread for the life of the process.
class NoteStore final : public QObject {
    Q_OBJECT

public:
    // The standard library folder ("Quillnest" in the user's data folder).
    static QString standardLibraryFolder();

    static const QString loadFailedText;
    static const QString migrationFailedText;
    static const QString lazyLoadingFailedText;
    static const QString saveFailedText;
    // A save that wrote everything but the rich text of notes whose stored rich text was gone.
    static const QString missingRichTextText;

    NoteStore(std::optional<QString> directory, UserDefaults &defaults, bool seedStarterNotes,
              qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes,
              NoteStoreEnvironment environment = {}, QObject *parent = nullptr);
    ~NoteStore() override;

    // Folds every note for search on worker threads and returns at once, for a store made with
    // foldSearchLater; does nothing once the folds exist or are under way. A search meanwhile waits
    // for them, and a note changed meanwhile is folded anew when searched.
    void startSearchFolds();
    bool searchFoldsStarted() const { return m_searchFoldsStarted; }

    // --- State -------------------------------------------------------------------------------
    const Library &library() const { return m_library; }
    // The library database file, "library.sqlite" in the library folder.
    QString databaseFilePath() const;
    std::optional<QUuid> selectedNote() const { return m_selectedNote; }
    void setSelectedNote(std::optional<QUuid> id);
    SpaceNavigation spaceNavigation() const { return m_spaceNavigation; }
    std::optional<QUuid> lastActiveSpaceID() const { return m_lastActiveSpaceID; }
    const std::optional<LibraryActionFeedback> &libraryActionFeedback() const { return m_libraryActionFeedback; }
    const std::optional<Note> &draftNote() const { return m_draftNote; }
    std::optional<QString> saveError() const { return m_saveError; }
    bool loadFailed() const { return m_loadFailed; }
    const QString &file() const { return m_file; }
    QString libraryFolder() const;
    UserDefaults &defaults() const { return m_defaults; }
    // The database, once a save under way on a worker is done with it.
    LibraryDatabase *database() const
    {
        awaitDatabase();
        return m_database.get();
    }
    const QSet<QUuid> &dirtyNoteIDs() const { return m_dirtyNoteIDs; }

    // --- Cloud sync ----------------------------------------------------------------------------
    void setCloudControllerFactory(CloudControllerFactory factory) { m_cloudControllerFactory = std::move(factory); }
    // Creates the controller on first request and keeps it.
    LibrarySaveObserver *cloudSyncController();
    bool hasCloudController() const { return m_cloudController != nullptr; }
    // Saves, then returns a copy of the library with every deferred rich text and image filled in.
    // Throws CloudSyncError::localSaveFailed when the library is not safely stored.
    Library cloudLibrarySnapshot();
    // Takes a merged library as its own and publishes it at once, and writes it in full on a worker.
    // Refused (changedDuringSync) while a note is open, or when `expectedChangeCount` is given and the
    // library has changed since that count was read. The write is the store's next use of the database:
    // every other waits for it, and edits made meanwhile are edits of the merged library, saved after it.
    // The future ends once the store has taken the write's outcome in: null when it succeeded, else the
    // database's error. A failed write leaves memory as it was before the apply when nothing changed
    // meanwhile; otherwise the store keeps the library and tries to write it whole again.
    QFuture<std::exception_ptr> applyCloudLibrary(Library merged, std::optional<quint64> expectedChangeCount = std::nullopt);
    // Grows with every change to the library in memory and every save that wrote one, so a caller
    // that read it earlier can tell whether anything happened since.
    quint64 changeCount() const { return m_changeCount; }

    // --- Saving --------------------------------------------------------------------------------
    void saveNow();
    // A debounced save is waiting, a long note's stored form is still being written for one, or a save
    // is under way on a worker.
    bool hasPendingSave() const
    {
        return m_saveCall.isPending() || m_saveAwaitsWriting || !m_writings.isEmpty()
            || (m_backgroundSave.has_value() && !m_readingDatabase);
    }
    // Runs `read` with the database on a worker, in turn with the saves there: every other use of the
    // database waits for it, and asks it to stop early through `stop`, which it checks between short
    // steps. A debounced save that comes meanwhile stops it and follows. The future ends once the read
    // is done; `read` keeps what it found, and its failures, itself. Throws
    // CloudSyncError::localSaveFailed when there is no database to read.
    using DatabaseRead = std::function<void(LibraryDatabase &database, const std::atomic<bool> &stop)>;
    QFuture<void> readDatabaseOnWorker(DatabaseRead read);
    // Puts the newest stored form of a long note that is still being written (on a worker) into the
    // library in memory, waiting for it: for whoever reads the note's rich text next (an editor made
    // afresh on it, an export). Does nothing for a note that has no such writing.
    void finishWriting(const QUuid &id);

    // --- Spaces (navigation) -------------------------------------------------------------------
    int spaceIndex() const;
    const Space &currentSpace() const { return m_library.spaces.at(spaceIndex()); }
    QList<Space> activeSpaces() const;
    QList<Space> archivedSpaces() const;
    bool isShowingSpaceOverview() const;
    void selectSpace(const QUuid &id);
    void showArchivedSpaces();
    void showActiveSpaces();
    void createSpace(const QString &name, bool before);
    void renameSpace(const QString &name, std::optional<QUuid> spaceID = std::nullopt);
    void setSpaceIcon(const std::optional<SpaceIcon> &icon, const QUuid &spaceID);
    std::optional<SpaceIcon> suggestedSpaceIcon() const;
    bool moveActiveSpace(const QUuid &id, qsizetype destination);
    void archiveSpace(const QUuid &id);
    void unarchiveSpace(const QUuid &id);
    bool moveNotes(const QSet<QUuid> &noteIDs, const QUuid &from, const QUuid &to);

    // --- Groups and note order -------------------------------------------------------------------
    QList<Note> ungroupedNotes(const std::optional<Space> &space = std::nullopt) const;
    QList<Note> notes(const NoteGroup &group, const std::optional<Space> &space = std::nullopt) const;
    void createGroup(const QString &name, const QSet<QUuid> &noteIDs, const QUuid &spaceID);
    void renameGroup(const QUuid &groupID, const QString &name, const QUuid &spaceID);
    void toggleGroup(const QUuid &groupID, const QUuid &spaceID);
    void deleteGroup(const QUuid &groupID, const QUuid &spaceID);
    bool reorderGroup(const QUuid &groupID, const QUuid &targetID, const QUuid &spaceID);
    bool moveNote(const QUuid &noteID, const QUuid &groupID, const QUuid &spaceID, bool saveImmediately);
    bool ungroupNote(const QUuid &noteID, const QUuid &spaceID, bool saveImmediately);
    bool reorderNote(const QUuid &noteID, const QUuid &targetID, bool insertAfter, const QUuid &spaceID, bool saveImmediately);

    // --- Editing -------------------------------------------------------------------------------
    // The note open in the editor: the draft, or the selected note of the current space.
    std::optional<Note> note() const;
    // Opens a new, empty draft in the current space; it joins the space once it has content.
    void createNote();
    // Closes the editor, dropping an open draft, and saves.
    void back();
    // Loads the note's deferred content (saving pending edits first) and, in the lazy modes,
    // returns every other unchanged note to the deferred form. False when the note cannot be opened.
    bool prepareNoteForEditing(const QUuid &id);
    // Takes the editor's text in its stored form and the originals of the images it still holds. The
    // note's text, place and time change at once; the stored rich text of a long note is written on a
    // worker and joins the note when it is done (finishWriting).
    void updateNote(const QUuid &id, const RichText::AttributedString &content,
                    const QMap<QString, QByteArray> &imageOriginals);
    // The notes the editor steps through: the current space in stored order, with the draft.
    QList<QUuid> editorNoteIDs() const;
    // The neighbour of the open note (offset < 0: previous, otherwise next), wrapping around.
    std::optional<QUuid> noteID(int offset) const;
    static constexpr int cardPreviewLimit = 2;
    // Cached per note id until the note is edited.
    NoteCardPresentation cardPresentation(const Note &note) const;
    // What the note contains, for the search filters: read from the rich text without decoding its
    // images, and cached with the presentation.
    NoteContentIndicators contentIndicators(const Note &note) const;
    // Text, rich text and image bytes of the note, deferred content included.
    qint64 contentBytes(const Note &note) const;

    // --- Trash ---------------------------------------------------------------------------------
    void purgeExpiredTrash();
    void deleteNote(const QUuid &id);
    void deleteEntireGroup(const QUuid &groupID, const QUuid &spaceID);
    void deleteSpace(const QUuid &id);
    void restoreNote(const QUuid &id);
    void restoreSpace(const QUuid &id);
    void permanentlyDeleteTrashedNote(const QUuid &id);
    void permanentlyDeleteTrashedSpace(const QUuid &id);
    void emptyTrash();

    // --- Undo history --------------------------------------------------------------------------
    static constexpr int undoHistoryLimit = 30;
    bool canUndoLibraryAction() const { return !m_undoHistory.isEmpty(); }
    bool canRedoLibraryAction() const { return !m_redoHistory.isEmpty(); }
    bool canUndoLibraryFeedback() const;
    void undoLibraryAction();
    void redoLibraryAction();
    void dismissLibraryFeedback(const QUuid &id);

    // --- Search --------------------------------------------------------------------------------
    // Notes of the spaces on show (the archived ones while the archive is open) whose text or title
    // holds the query, ignoring case and accents, newest first.
    SearchResults searchResults(const QString &query, SearchFilter filter) const;

    // --- Library transfer ----------------------------------------------------------------------
    // Saves, then writes the whole library, deferred content included, as JSON with sorted keys,
    // replacing the file as a whole. Throws LibraryExportError when the save failed, and file errors.
    void exportLibrary(const QString &filePath);
    // Reads and checks an import file without touching the store. Throws read and decoding errors,
    // and LibraryImportError for a file that is not a usable library.
    LibraryImportPreview previewImport(const QString &filePath) const;
    // Writes a backup of the current library into the library folder, then merges the preview's
    // library into the current one or replaces it. The undo history is emptied: its snapshots
    // predate the import and would bring back the library it replaced.
    LibraryImportResult importLibrary(const LibraryImportPreview &preview, LibraryImportMode mode);
    // Published as the save error when the imported library was saved but could not be read back.
    static const QString importReloadFailedText;

    // --- Settings ------------------------------------------------------------------------------
    std::optional<FirstRunTourStep> tourStep() const { return m_tourStep; }
    void setTourStep(std::optional<FirstRunTourStep> step);
    bool hasFinishedTour() const { return m_hasFinishedTour; }
    void setHasFinishedTour(bool value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    bool showHeaderControlsOnHover() const { return m_showHeaderControlsOnHover; }
    void setShowHeaderControlsOnHover(bool value);
    bool showNoteSubtitles() const { return m_showNoteSubtitles; }
    void setShowNoteSubtitles(bool value);
    qint64 noteListZoom() const { return m_noteListZoom; }
    void setNoteListZoom(qint64 value);
    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool value);
    SpaceSoundStyle soundStyle() const { return m_soundStyle; }
    void setSoundStyle(SpaceSoundStyle value);
    double soundVolume() const { return m_soundVolume; }
    void setSoundVolume(double value);
    GlassStyle glassStyle() const { return m_glassStyle; }
    void setGlassStyle(GlassStyle value);
    double surfaceOpacity() const { return m_surfaceOpacity; }
    void setSurfaceOpacity(double value);
    double zenGlassOpacity() const { return m_zenGlassOpacity; }
    void setZenGlassOpacity(double value);
    AppAppearance appearance() const { return m_appearance; }
    void setAppearance(AppAppearance value);
    AppAppearance zenTheme() const { return m_zenTheme; }
    void setZenTheme(AppAppearance value);
    AppFontStyle appFontStyle() const { return m_appFontStyle; }
    void setAppFontStyle(AppFontStyle value);
    const NoteAppearance &noteAppearance() const { return m_noteAppearance; }
    void setNoteAppearance(const NoteAppearance &value);
    const NoteAppearance &zenAppearance() const { return m_zenAppearance; }
    void setZenAppearance(const NoteAppearance &value);
    TrashRetention trashRetention() const { return m_trashRetention; }
    void setTrashRetention(TrashRetention value);
    std::optional<QString> globalShortcutWarning() const { return m_globalShortcutWarning; }
    void setGlobalShortcutWarning(std::optional<QString> value);
    KeyboardShortcutBinding globalShortcut() const { return m_globalShortcut; }
    void setGlobalShortcut(KeyboardShortcutBinding value);
    KeyboardShortcutBinding newNoteShortcut() const { return m_newNoteShortcut; }
    void setNewNoteShortcut(KeyboardShortcutBinding value);
    KeyboardShortcutBinding searchShortcut() const { return m_searchShortcut; }
    void setSearchShortcut(KeyboardShortcutBinding value);
    bool doubleCommandEnabled() const { return m_doubleCommandEnabled; }
    void setDoubleCommandEnabled(bool value);
    bool moveCompletedChecklistItemsToBottom() const { return m_moveCompletedChecklistItemsToBottom; }
    void setMoveCompletedChecklistItemsToBottom(bool value);

    void adjustFont(int steps);
    void resetFont();
    void adjustZenFont(int steps);
    void resetZenFont();
    void adjustNoteListZoom(int steps);
    void resetAppearance();
    void resetNoteAppearanceToDefaults();
    void undoNoteAppearanceReset();
    bool canUndoNoteAppearanceReset() const;
    // Shows the active spaces with a new note open and the first tour step.
    void startTour();

    static const QString globalShortcutUnavailableText;
    static KeyboardShortcutBinding defaultGlobalShortcut() { return {1, KeyboardShortcutBinding::optionMask}; }
    static KeyboardShortcutBinding defaultNewNoteShortcut() { return {45, KeyboardShortcutBinding::commandMask}; }
    static KeyboardShortcutBinding defaultSearchShortcut() { return {3, KeyboardShortcutBinding::commandMask}; }

signals:
    void libraryChanged();
    void libraryHistoryChanged();  // canUndoLibraryAction / canRedoLibraryAction
    void selectedNoteChanged();
    void spaceNavigationChanged();
    void libraryActionFeedbackChanged();
    void draftNoteChanged();
    void saveErrorChanged();
    void saved();  // after each successful write
    void tourStepChanged();
    // One signal for every stored setting; the argument is its user-defaults key.
    void settingChanged(const QString &key);  // one of SettingKeys
    void globalShortcutWarningChanged();
    void canUndoNoteAppearanceResetChanged();

private:
    friend class NoteStoreTestAccess;

    // Construction
    void readSettings(bool &hadReadableNoteAppearance);
    bool loadLibrary(bool seedStarterNotes);  // true when the loaded library needs writing
    void writeLoadedLibrary(bool needsWriting);
    bool migrateIntoDatabase();
    // A new name beside the library for a file written whole before it takes the library's name.
    QString newLibraryTemporaryPath() const;
    // Writes `library` whole into a new file beside the library and moves it into place; from any thread.
    void writeNewLibraryFile(const Library &library, const QString &temporary) const;
    // A first start's new library file, written on a worker as the save there (see below).
    void startMakingNewLibrary();
    // A database on the library file, reporting what its saves remove.
    std::unique_ptr<LibraryDatabase> openDatabase() const;
    void watchAssets(LibraryDatabase &database) const;
    void prepareLazyLoading();
    void adoptNoteAppearanceFromNotes();
    QSet<QUuid> normalizeLegacyImages(Library &library);

    // Saving
    void scheduleSave();
    // (Re)starts the wait before the debounced save.
    void startSaveDelay(int milliseconds);
    // The debounced save, which waits for the writing of long notes still under way. A save that
    // writes a long note runs on a worker: SQLite takes about 20 ms a megabyte to write the note's row,
    // part of it waiting for the disk. Everything else that reaches the database first waits for it.
    void debouncedSave();
    bool savesALongNote() const;
    struct SaveOutcome {
        QList<QUuid> missingRichText;
        std::optional<QString> failure;
        // Of a merged library's write: the error itself, and the library as a load would read it back
        // (none when no content is deferred).
        std::exception_ptr error;
        std::optional<Library> released;
    };
    mutable std::optional<QFuture<SaveOutcome>> m_backgroundSave;  // until its outcome is taken in
    // Whether the work on the worker is a read (readDatabaseOnWorker), and the flag that asks it to stop.
    bool m_readingDatabase = false;
    std::shared_ptr<std::atomic<bool>> m_stopReading;
    quint64 m_backgroundSaveNumber = 0;
    QSet<QUuid> m_savingNoteIDs;                    // the dirty notes the save on the worker writes
    bool m_saveAfterBackgroundSave = false;         // a debounced save came while one was under way
    // While the save on the worker writes a merged library: what the store held before, the change
    // count the merged library was published with, and the caller waiting for the outcome.
    struct Applying {
        Library before;
        quint64 publishedAt = 0;
        std::shared_ptr<QPromise<std::exception_ptr>> outcome;
    };
    std::optional<Applying> m_applying;
    // While the save on the worker makes a first start's library file: where the worker leaves the
    // database it opened on the new file, which whoever waits for the worker takes as the store's own.
    struct MakingNewLibrary {
        std::shared_ptr<std::unique_ptr<LibraryDatabase>> made;
    };
    mutable std::optional<MakingNewLibrary> m_makingNewLibrary;
    void takeNewLibraryOutcome(SaveOutcome outcome);
    // A merged library whose write failed after the user changed it: the next save writes it whole.
    bool m_fullSaveNeeded = false;
    void takeApplyOutcome(Applying applying, SaveOutcome outcome);
    // Takes the outcome of the save just started on the worker in once it is done, unless a caller
    // that could not wait took it in already.
    void watchBackgroundSave();
    // Waits for the save on the worker to be done with the database; its outcome is taken in later.
    void awaitDatabase() const;
    // Waits for the save on the worker and takes its outcome in, as saveNow() does its own.
    void finishBackgroundSave();
    // What follows a save of the dirty notes `written` (taken out of the dirty set when it began):
    // success tells cloud sync; a failure makes them dirty again, shows the notice and tries again later.
    void takeSaveOutcome(const QSet<QUuid> &written, const SaveOutcome &outcome);
    // Drops the deferred marker of notes the database saved without rich text; the user-facing report.
    QString dropMissingRichText(const QList<QUuid> &ids);
    void setSaveError(std::optional<QString> text);
    void setLibraryActionFeedback(std::optional<LibraryActionFeedback> feedback);

    // Spaces
    void synchronizeSpaceNavigation();
    void setSpaceNavigation(SpaceNavigation navigation);

    // Editing
    void discardDraft();

    // A long note's stored form being written on a worker. Each edit of the note supersedes the writing
    // before it: a writing is taken into the note only while it is the note's newest, and only when the
    // note still holds the text and time that edit gave it (nothing else replaced it meanwhile). The note
    // is found by id wherever it is; a note that left the library for good is not brought back.
    struct Written {
        QByteArray bytes;
        std::optional<QString> failure;
    };
    struct Writing {
        quint64 sequence = 0;
        QString text;
        Timestamp updatedAt;
        QFuture<Written> result;
    };
    QHash<QUuid, Writing> m_writings;
    quint64 m_writingSequence = 0;
    bool m_saveAwaitsWriting = false;  // the debounced save came while writings were under way
    void startWriting(const QUuid &id, const RichText::AttributedString &content, const QString &text, Timestamp updatedAt);
    // Takes a finished writing into its note (see above); true when the note took it.
    bool takeWritten(const QUuid &id, const Writing &writing, const Written &written);
    // Gives a note the content an editor handed over (`stored` absent while a long note's stored form is
    // written on a worker), with none of it left deferred.
    void takeEditorContent(Note &note, const std::optional<QByteArray> &stored, const QMap<QString, QByteArray> &imageOriginals);
    // Waits for the note's writing (if any) and takes it in; true when the note took it.
    bool takeFinishedWriting(const QUuid &id);
    // Waits for every writing under way and takes each into its note.
    void finishAllWriting();

    // Editing state
    static bool hasContent(const RichText::AttributedString &content);
    // Removes a note that left the library for good from every group that still names it.
    void forgetDroppedNote(const QUuid &id);
    // Per note: the indicators alone (search filters) or the whole presentation (cards); an edit of
    // the note drops both.
    struct CardCacheEntry {
        std::optional<NoteCardPresentation> presentation;
        NoteContentIndicators indicators;
    };
    mutable QHash<QUuid, CardCacheEntry> m_cardPresentationCache;
    std::optional<QByteArray> previewRichText(const Note &note) const;

    // Trash
    bool pruneExpiredTrash(Timestamp now);

    // Undo history
    struct HistoryState {
        Library library;
        std::optional<QUuid> selectedNote;
        SpaceNavigation navigation;
    };
    struct LibraryHistoryEntry {
        QUuid id;
        HistoryState before;
        HistoryState after;
    };
    // A snapshot holds every note's newest rich text: a long note's writing still under way is finished first.
    HistoryState captureState()
    {
        finishAllWriting();
        return {m_library, m_selectedNote, m_spaceNavigation};
    }
    QUuid recordLibraryAction(const HistoryState &before);
    void restoreLibraryHistory(const HistoryState &state);
    // Any change of the library that is not itself a recorded action makes the recorded snapshots
    // stale: undoing one would bring back a library without that change, so both histories go.
    void forgetLibraryHistory();
    void publishLibrary();  // after changing m_library in place
    // After a change of the library that is not recorded for undo: forget the history, publish, save.
    enum class SaveTiming { now, debounced };
    void commitLibraryEdit(SaveTiming timing);
    // The library's lists share storage with snapshots: a pointer for writing must be taken after a
    // snapshot is captured, never before, or the write would reach into the snapshot too.
    Space *spaceWithID(const QUuid &id);
    const Space *findSpace(const QUuid &id) const;
    void clearSelection() { setSelectedNote(std::nullopt); }

    // Settings
    template <typename T, typename Store>
    void assignSetting(T &member, const T &value, const QString &key, Store store);
    void storeNoteAppearance(const QString &key, const NoteAppearance &value);
    void saveShortcut(const KeyboardShortcutBinding &binding, const QString &key);
    static KeyboardShortcutBinding shortcut(const QString &key, const UserDefaults &defaults, KeyboardShortcutBinding fallback);

    NoteStoreEnvironment m_env;
    Library m_library;
    std::optional<QUuid> m_selectedNote;
    SpaceNavigation m_spaceNavigation = SpaceNavigation::active;
    std::optional<QUuid> m_lastActiveSpaceID;
    std::optional<LibraryActionFeedback> m_libraryActionFeedback;
    std::optional<Note> m_draftNote;
    std::optional<QUuid> m_draftSpace;
    qsizetype m_draftIndex = 0;
    UserDefaults &m_defaults;
    std::optional<FirstRunTourStep> m_tourStep;

    bool m_hasFinishedTour = false;
    bool m_isPinned = false;
    bool m_showHeaderControlsOnHover = true;
    bool m_showNoteSubtitles = true;
    qint64 m_noteListZoom = 100;
    bool m_soundEnabled = true;
    SpaceSoundStyle m_soundStyle = SpaceSoundStyle::nordicIndicator;
    double m_soundVolume = 0.07199325444184738;
    GlassStyle m_glassStyle = GlassStyle::frosted;
    double m_surfaceOpacity = 0;
    double m_zenGlassOpacity = 0.71082763671875;
    AppAppearance m_appearance = AppAppearance::dark;
    AppAppearance m_zenTheme = AppAppearance::dark;
    AppFontStyle m_appFontStyle = AppFontStyle::system;
    NoteAppearance m_noteAppearance;
    std::optional<NoteAppearance> m_noteAppearanceBeforeReset;
    NoteAppearance m_zenAppearance;
    TrashRetention m_trashRetention = TrashRetention::never;
    std::optional<QString> m_globalShortcutWarning;
    KeyboardShortcutBinding m_globalShortcut = defaultGlobalShortcut();
    KeyboardShortcutBinding m_newNoteShortcut = defaultNewNoteShortcut();
    KeyboardShortcutBinding m_searchShortcut = defaultSearchShortcut();
    bool m_doubleCommandEnabled = false;
    bool m_moveCompletedChecklistItemsToBottom = true;

    std::optional<QString> m_saveError;
    QString m_folder;
    QString m_file;
    qint64 m_lazyImageThresholdBytes;
    qint64 m_lazyRichTextThresholdBytes;
    // Mutable: the database a first start opens on a worker is taken in by whoever waits for it.
    mutable std::unique_ptr<LibraryDatabase> m_database;
    CloudControllerFactory m_cloudControllerFactory;
    std::unique_ptr<LibrarySaveObserver> m_cloudController;
    // The debounced save, or the next try of one that failed.
    ScheduledCall m_saveCall;
    quint64 m_changeCount = 0;
    QSet<QUuid> m_dirtyNoteIDs;
    bool m_loadFailed = false;
    bool m_normalizedAtLaunch = false;
    bool m_noLibraryFound = false;  // neither a library file nor a legacy file when the store was made
    // Search: each note's text folded once per change of the note, kept as UTF-8. A folded query is
    // a piece of a folded text exactly when its UTF-8 bytes are a piece of the text's, and most notes
    // take half the room in UTF-8 and scan twice as fast.
    struct FoldedNote {
        QString sourceText;
        bool sourceHasRichText = false;
        bool sourceDeferred = false;
        QByteArray text;
        // Only when the title is not a piece of the text ("Image note", or a first line that loses
        // attachment characters): otherwise a query found in the title is found in the text.
        std::optional<QByteArray> title;
        bool isFoldOf(const Note &note) const;
        static FoldedNote of(const Note &note);
    };
    const FoldedNote &foldedNote(const Note &note) const;
    // Folds every note of the library on worker threads, so that no search has to fold them on the
    // main thread; runs after every load of the whole library.
    void prepareSearchFolds();
    // Folds made in the background (startSearchFolds); a search first waits for them and takes them in.
    struct PendingFolds;
    struct PendingFoldsEnd {
        void operator()(PendingFolds *pending) const;
    };
    mutable std::unique_ptr<PendingFolds, PendingFoldsEnd> m_pendingFolds;
    bool m_searchFoldsStarted = false;
    void finishSearchFolds() const;
    void adoptSearchFolds(const std::vector<Note> &notes, std::vector<FoldedNote> &folded) const;
    mutable QHash<QUuid, FoldedNote> m_searchFoldCache;
    // The same folds by place in the library (space, then note), each with its note's id: a search
    // walks the library in order and reads these one after another instead of looking each note up.
    // A place whose note moved or changed is refilled from the cache above.
    struct PlacedFold {
        QUuid id;
        FoldedNote fold;
    };
    const FoldedNote &foldedNoteAt(const Note &note, std::vector<PlacedFold> &places, qsizetype index) const;
    mutable std::vector<std::vector<PlacedFold>> m_searchFoldsByPlace;
    // The list searched last, with the library it was found in. Holding that library keeps it from
    // being changed in place: any change to the store's library makes a copy of its own, so a library
    // that still shares its data with this one is the same library.
    // Its notes are scanned in library order, where their folds lie one after another in memory; what
    // each held of the last query is kept by the same place, and the results are read out newest first.
    struct ScanPlace {
        const char *text;
        const char *title;  // null when the title is a piece of the text
        qint32 textSize;
        qint32 titleSize;
        qint32 space;
        qint32 note;
    };
    struct LastSearch {
        QList<Space> spaces;
        bool archive = false;
        QByteArray needle;
        std::vector<ScanPlace> places;
        // Places by time of change, newest first; equal times in library order. Shared with the
        // result lists, which read it as they are read.
        std::shared_ptr<const std::vector<SearchResults::Place>> newestFirst;
        std::vector<char> held;  // by place: 2 the needle is in the text, 1 only in the title, 0 not at all
    };
    mutable std::optional<LastSearch> m_lastSearch;
    // Marks in the last search's places what each holds of the needle; narrows the last query's
    // matches when it can.
    const LastSearch &matchingNotes(const QByteArray &needle, bool archive) const;

    QList<LibraryHistoryEntry> m_undoHistory;
    QList<LibraryHistoryEntry> m_redoHistory;
};

}  // namespace Inkbay
