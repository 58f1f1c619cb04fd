#pragma once

#include "Inkbay/Library/ImageAssetStore.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/Sqlite.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace Inkbay {

namespace LibraryRecords {
struct Manifest;
}

// The persistent library: one SQLite file holding a manifest row (spaces, order, groups, trash) and
// one row per note, and beside it the "Assets" folder of content-addressed image files.
//
// The object remembers what the database holds for each note (its change memory), so a save writes
// only notes that differ and loading can leave large rich text and images on disk until they are
// asked for. Every failure is thrown: database failures as `Error` in `errorDomain` with SQLite's
// result code and "<step>: <SQLite's message>", file failures as `FileSystemError`, record failures
// as `JsonDecodeError`/`JsonEncodeError`. Main thread only.
class LibraryDatabase final {
public:
    static inline const QString errorDomain = QStringLiteral("Quillnest.LibraryDatabase");
    static inline const QString fileName = QStringLiteral("library.sqlite");
    static inline const QString assetsFolderName = QStringLiteral("Assets");
    // Sizes above which a normalised library loads images and rich text only on demand.
    static constexpr qint64 defaultLazyImageThresholdBytes = 0x1000000;     // 16 MiB
    static constexpr qint64 defaultLazyRichTextThresholdBytes = 0x1800000;  // 24 MiB

    // The library file inside a library folder.
    static QString filePathIn(const QString &libraryFolder);

    // How the database's writes reach the disk. `durable`: every transaction is on the disk when it
    // commits (the library). `onceFinished`: a file nothing reads until it is finished and moved into
    // place (a library being made); its transactions are kept in memory until then, and
    // finishWriting() puts the whole file on the disk at once.
    enum class Writes { durable, onceFinished };

    // Creates the folder of the file, opens (creating if needed) the database and its tables. Links on
    // the path that the user or root owns are followed, and the resolved paths are opened; what another
    // user could have planted is refused (Inkbay/Platform/OwnedPaths.h).
    LibraryDatabase(const QString &filePath, qint64 lazyImageThresholdBytes = defaultLazyImageThresholdBytes,
                    qint64 lazyRichTextThresholdBytes = defaultLazyRichTextThresholdBytes, Writes writes = Writes::durable);
    ~LibraryDatabase();
    LibraryDatabase(const LibraryDatabase &) = delete;
    LibraryDatabase &operator=(const LibraryDatabase &) = delete;

    const QString &filePath() const { return m_filePath; }
    const QString &assetsPath() const { return m_assets.folderPath(); }

    // Set by load() and chooseLazyModesAfterSave(): whether the loaded notes may carry deferred images / deferred rich text.
    bool lazyImagesEnabled() const { return m_lazyImagesEnabled; }
    bool lazyRichTextEnabled() const { return m_lazyRichTextEnabled; }

    // ---- Loading
    Library load();
    // Makes a library that save() has just written whole what load() would give back, without reading
    // it: the lazy modes are chosen as a load chooses them (chooseLazyModesAfterSave, which reads the
    // database and the image folder and may run on the thread that saved), and every note they allow
    // goes to the deferred form (releaseSavedContent). A note that differs from its stored version
    // keeps its content. The change memory already describes it.
    void chooseLazyModesAfterSave();
    void releaseSavedContent(Library &library);
    // Whether the library's legacy images were normalised (which allows deferred loading).
    bool legacyImagesNormalized();

    // ---- Saving
    // Writes the library in one transaction: the manifest always, a note row only when the note
    // differs from what is stored, is named in `forceNoteIDs`, or `forceAll` is set. On failure the
    // database and the change memory are as before, so a retry writes the same notes.
    // A note whose rich text is still deferred keeps the rich text its row holds; when no row holds it
    // any more, the note is written without rich text and its id is returned, so that the caller can
    // drop the deferred marker and tell the user. A wholesale write (`forceAll`) refuses deferred text.
    QList<QUuid> save(const Library &library, bool forceAll = false, const QSet<QUuid> &forceNoteIDs = {});
    // Fails as a save would when the file cannot be written now (another program holds its write lock
    // past the save's wait), without writing anything.
    void checkWritable();
    // How long save() waits for another program's lock on the file before it fails as busy; other
    // statements keep waiting as long as the connection does. A save on the interface thread waits
    // not at all, so that the window never stops answering while another program reads the file.
    void setSaveLockWait(int milliseconds) { m_saveLockWaitMs = milliseconds; }
    // Told, after a save, which image files it removed from the asset folder because no note refers to
    // them any more, and which files named like the store's it left there because their bytes are not
    // their name's address or they have another name. Called on the thread that saves.
    using AssetsRemoved = std::function<void(const QString &folder, const QStringList &removed, const QStringList &kept)>;
    void setAssetsRemovedHandler(AssetsRemoved handler) { m_assetsRemoved = std::move(handler); }
    // Records that legacy images were normalised and the normalised library saved.
    void markLegacyImagesNormalized();
    // Puts everything written so far on the disk: for a database opened with `Writes::onceFinished`,
    // before it is moved into place.
    void finishWriting();
    void vacuum();

    // ---- Deferred content
    // Reads a note's deferred images from their asset files; `cache` keeps the bytes so that the next
    // save need not hash them. A failure leaves the note unchanged.
    void materializeImages(Note &note, bool cache);
    // The stored rich text of a note: none for NULL, empty bytes for a zero-length blob.
    std::optional<QByteArray> richText(const QUuid &noteID);
    // Reads every deferred rich text and image of the library (spaces first, then the trash).
    void materializeContent(Library &library);
    // The summed size of the note's stored image files (a file used twice counts twice); never fails.
    qint64 imageBytes(const QUuid &noteID);
    // Returns a fully loaded note to the deferred form where the lazy modes allow it and the note is
    // exactly what the database holds; a note with unsaved changes keeps its content. Never fails.
    void releaseContent(Note &note);

    // ---- What the database holds for a note (for the cloud records of saved notes)
    struct StoredContent {
        std::optional<QString> richTextDigest;  // SHA-256 of the stored rich text; none without rich text
        QMap<QString, QString> imageAssets;     // image id -> asset file name (the SHA-256 of its bytes)
    };
    // Whether the note in memory is the note the database holds (same stored version).
    bool isSaved(const Note &note) const;
    // The stored content references of a saved note, or nothing when the note has unsaved changes or
    // nothing is stored for it. The rich-text digest is read from the database once and cached until
    // the note is rewritten or the library is loaded again; read failures are thrown.
    std::optional<StoredContent> storedContent(const Note &note);

private:
    struct LibraryPaths;
    static LibraryPaths resolvePaths(const QString &filePath);
    LibraryDatabase(const LibraryPaths &paths, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes, Writes writes);

    struct StoredVersion {
        Timestamp updatedAt;
        QString text;
        qint64 richTextCount = 0;
        qint64 imageCount = 0;
        quint64 savePass = 0;  // the last save that found the note in the library
        // Whether the note has this version, without building the note's version.
        bool matches(const Note &note) const
        {
            return matchesBesideImages(note) && imageCount == qint64(note.imageOriginals.size() + note.deferredImageIDs.size());
        }
        // The same, but for the number of images: what the note holds in itself, without following its
        // image containers to the heap.
        bool matchesBesideImages(const Note &note) const
        {
            const qint64 noteRichText = note.deferredRichTextByteCount ? *note.deferredRichTextByteCount
                                        : note.richText             ? qint64(note.richText->size())
                                                                    : 0;
            return updatedAt == note.updatedAt && richTextCount == noteRichText && text.size() == note.text.size()
                && (text.constData() == note.text.constData() || text == note.text);
        }
        // Texts that share one buffer (the usual case: loaded or saved and not edited since) are equal
        // without comparing their characters.
        friend bool operator==(const StoredVersion &a, const StoredVersion &b)
        {
            return a.updatedAt == b.updatedAt && a.richTextCount == b.richTextCount && a.imageCount == b.imageCount
                && a.text.size() == b.text.size() && (a.text.constData() == b.text.constData() || a.text == b.text);
        }
    };
    using ImageAssetMap = QMap<QString, QString>;
    using ImageData = QMap<QString, QByteArray>;

    Error error(const QString &step) const { return m_connection.error(step); }

    // Loading, step by step.
    struct NotesRead;
    class NoteRowReader;
    LibraryRecords::Manifest readManifest() const;
    // Sets the two lazy modes; images read on the way (when they are not deferred) go into `filesRead`.
    void chooseLazyModes(QHash<QString, QByteArray> &filesRead);
    Library libraryFrom(const LibraryRecords::Manifest &manifest, NotesRead &read, qsizetype listed) const;
    void adoptChangeMemory(NotesRead &read);

    static StoredVersion versionOf(const Note &note);
    bool differsFromStored(const Note &note) const;
    qint64 richTextTotalSize();
    // Whether the stored rich text adds up to more than the threshold.
    bool richTextExceeds(qint64 threshold);
    // The SHA-256 of the stored rich text (none without rich text), read once and cached until the note
    // is rewritten or the library loaded again. Read failures are thrown.
    std::optional<QString> storedRichTextDigest(const QUuid &noteID);
    // Within one save the library cannot change, so a buffer's address and size identify its bytes, and
    // two buffers found equal stay equal: an image buffer shared by many notes is hashed or compared once.
    using DigestKey = std::pair<const char *, qsizetype>;
    struct ImageMemo {
        QHash<DigestKey, QString> digests;
        QSet<std::pair<const char *, const char *>> equalBuffers;
    };
    // Saving, step by step.
    struct SavePlan;
    enum class RichTextWrite;
    struct PreparedNote;
    // Which notes the save writes and which stored notes it removes; throws for a repeated id.
    void selectNotes(const Library &library, SavePlan &plan);
    // While every note keeps its place, each is compared with the entry at its place; false otherwise.
    bool selectInPlace(const Library &library, SavePlan &plan) const;
    void selectByLookup(const Library &library, SavePlan &plan);
    // The selected notes with their image files stored (durable before anything names them).
    QList<PreparedNote> prepareNotes(const SavePlan &plan, QList<QUuid> &missingRichText);
    // Encodes the records of a batch of notes from `from` on; returns where the batch ends.
    static qsizetype encodeRecords(QList<PreparedNote> &prepared, qsizetype from);
    // One transaction, rolled back on any failure.
    void writeTransaction(QList<PreparedNote> &prepared, const QList<QUuid> &gone, const QByteArray &manifest,
                          QList<QUuid> &missingRichText);
    void writeNotes(QList<PreparedNote> &prepared, QList<QUuid> &missingRichText);
    // Rewrites a note's record and keeps its stored rich text; false when no row holds the note.
    bool updateDetails(SqliteStatement &update, const PreparedNote &item);
    void removeNotes(const QList<QUuid> &gone);
    void writeManifest(const QByteArray &manifest);
    // Brings the change memory in step with the saved library; returns the asset names let go of. The
    // written notes go as soon as they are remembered, before the order of every note is made.
    QSet<QString> rememberSave(const Library &library, const SavePlan &plan, QList<PreparedNote> prepared);
    void removeUnreferencedAssets(const QSet<QString> &released);
    // New files go into `batch`, which the save commits before the transaction that names them.
    ImageAssetMap storeAssets(const Note &note, bool force, ImageMemo &memo, QSet<QString> &storedThisSave,
                              ImageAssetStore::Batch &batch);
    // Keeps the per-name reference counts in step with m_savedImageAssets.
    void setStoredImageAssets(const QUuid &noteID, const ImageAssetMap &assets, QSet<QString> &released);
    void forgetStoredImageAssets(const QUuid &noteID, QSet<QString> &released);

    QString m_filePath;
    ImageAssetStore m_assets;
    AssetsRemoved m_assetsRemoved;
    qint64 m_lazyImageThresholdBytes;
    qint64 m_lazyRichTextThresholdBytes;
    bool m_lazyImagesEnabled = false;
    bool m_lazyRichTextEnabled = false;
    SqliteConnection m_connection;
    int m_saveLockWaitMs = SqliteConnection::busyTimeoutMs;

    // Change memory: what the database holds for each note after the last successful load or save.
    QHash<QUuid, StoredVersion> m_savedVersions;
    quint64 m_savePass = 0;
    // The notes after the last successful save, in stored order (spaces, then the trash), each with the
    // version the database holds for it; unknown after a load until the next save. While the notes keep
    // their places, which is every save that only edits notes, a save compares each note with the entry
    // at its place (a walk through memory in order instead of one hash lookup per note) and knows without
    // a lookup that no stored note left the library and no id repeats.
    //
    // Each place also holds the note's image map as saved: a map the note still shares has the same
    // images, which the walk then knows without reading the map, held elsewhere on the heap, of each
    // of the library's notes.
    struct SavedPlace {
        QUuid id;
        StoredVersion version;
        QMap<QString, QByteArray> images;
        qint64 imagesInMemory = 0;  // the size of `images`
        static SavedPlace of(const Note &note, const StoredVersion &version)
        {
            return {note.id, version, note.imageOriginals, qint64(note.imageOriginals.size())};
        }
        // Whether the note has the version stored at this place.
        bool holds(const Note &note) const
        {
            if (!images.isSharedWith(note.imageOriginals))
                return version.matches(note);
            return version.matchesBesideImages(note) && version.imageCount == imagesInMemory + note.deferredImageIDs.size();
        }
    };
    std::vector<SavedPlace> m_savedOrder;
    bool m_savedOrderKnown = false;
    // The note id list of each space in the stored manifest and its number of notes, from the same save:
    // while the notes keep their places, a space whose notes and those before it keep their numbers has
    // the same list.
    QList<QByteArray> m_savedIdLists;
    QList<qsizetype> m_savedSpaceSizes;
    void forgetSavedOrder()
    {
        m_savedOrder.clear();
        m_savedOrderKnown = false;
        m_savedIdLists.clear();
        m_savedSpaceSizes.clear();
    }
    // Only notes with images have entries in the two image maps: no entry means no images.
    QHash<QUuid, ImageAssetMap> m_savedImageAssets;
    QHash<QString, int> m_assetReferenceCounts;  // asset name -> number of stored notes naming it
    QHash<QUuid, ImageData> m_savedImageData;    // only for notes whose images are in memory
    QHash<QUuid, std::optional<QString>> m_savedRichTextDigests;
    QHash<QString, qint64> m_assetByteCounts;    // a name always denotes the same bytes: never emptied
};

}  // namespace Inkbay
