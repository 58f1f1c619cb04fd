#include "Inkbay/Library/LibraryDatabase.h"

#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Platform/Parallel.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace Inkbay {

using LibraryRecords::Manifest;
using LibraryRecords::NoteRecord;

namespace {
constexpr const char *kCreateMetadata = "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value BLOB NOT NULL)";
constexpr const char *kCreateNotes = "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, details BLOB NOT NULL, rich_text BLOB)";
constexpr const char *kSelectManifest = "SELECT value FROM metadata WHERE key = 'manifest'";
constexpr const char *kSelectMarker = "SELECT value FROM metadata WHERE key = 'legacy-images-normalized'";
constexpr const char *kMeasureRichText = "SELECT COALESCE(SUM(length(rich_text)), 0) FROM notes";
// Every byte of rich text lies in some page of the file, so the pages bound the sum from above.
constexpr const char *kMeasureFile = "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()";
// The id column is not read: a record names its note.
constexpr const char *kSelectNotesLazy = "SELECT details, length(rich_text) FROM notes";
constexpr const char *kSelectNotes = "SELECT details, rich_text FROM notes";
constexpr const char *kSelectRichText = "SELECT rich_text FROM notes WHERE id = ?";
constexpr const char *kBegin = "BEGIN IMMEDIATE TRANSACTION";
constexpr const char *kInsertNote = "INSERT OR REPLACE INTO notes (id, details, rich_text) VALUES (?, ?, ?)";
constexpr const char *kUpdateDetails = "UPDATE notes SET details = ? WHERE id = ?";
constexpr const char *kDeleteNote = "DELETE FROM notes WHERE id = ?";
constexpr const char *kInsertManifest = "INSERT OR REPLACE INTO metadata (key, value) VALUES ('manifest', ?)";
constexpr const char *kCommit = "COMMIT";
constexpr const char *kRollback = "ROLLBACK";
constexpr const char *kInsertMarker = "INSERT OR REPLACE INTO metadata (key, value) VALUES ('legacy-images-normalized', ?)";
constexpr const char *kVacuum = "VACUUM";

const QByteArray kMarkerValue(1, '\x01');

// Byte equality that does not scan buffers the two values share (the usual case for images loaded or
// saved once and carried through copies of the library), nor a pair of buffers found equal before.
bool sameBytes(const QByteArray &a, const QByteArray &b, QSet<std::pair<const char *, const char *>> &equalBuffers)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    const std::pair<const char *, const char *> pair{a.constData(), b.constData()};
    if (equalBuffers.contains(pair))
        return true;
    if (a != b)
        return false;
    equalBuffers.insert(pair);
    return true;
}

bool sameImages(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b,
                QSet<std::pair<const char *, const char *>> &equalBuffers)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y) {
        if (x.key() != y.key() || !sameBytes(x.value(), y.value(), equalBuffers))
            return false;
    }
    return true;
}

// Keeps the images a note holds in memory as stored; a note without images has no entry.
void rememberImageData(QHash<QUuid, QMap<QString, QByteArray>> &data, const Note &note)
{
    if (note.imageOriginals.isEmpty())
        data.remove(note.id);
    else
        data.insert(note.id, note.imageOriginals);
}

template <typename V>
QSet<QString> keySet(const QMap<QString, V> &map)
{
    QSet<QString> keys;
    keys.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

// Calls `visit` once for each asset name of a note's map (a note may use one file for several images).
// Most maps are small, and a scan of the names before beats building a set; a note with thousands of
// images (an import) would make that scan quadratic.
template <typename F>
void forEachDistinctName(const QMap<QString, QString> &assets, F &&visit)
{
    constexpr qsizetype scanLimit = 32;
    if (assets.size() > scanLimit) {
        QSet<QString> seen;
        seen.reserve(assets.size());
        for (const QString &name : assets) {
            if (!seen.contains(name)) {
                seen.insert(name);
                visit(name);
            }
        }
        return;
    }
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        bool seen = false;
        for (auto before = assets.cbegin(); before != it && !seen; ++before)
            seen = before.value() == it.value();
        if (!seen)
            visit(it.value());
    }
}

// Id equality as one comparison of the id's sixteen bytes.
bool sameId(const QUuid &a, const QUuid &b)
{
    static_assert(sizeof(QUuid) == 16);
    return std::memcmp(&a, &b, sizeof(QUuid)) == 0;
}

// The id column's text, bound without building a string.
QByteArrayView idView(const std::array<char, 36> &text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Every note of the library in stored order: spaces in order with their notes, then the trash.
template <typename LibraryT, typename F>
void forEachNote(LibraryT &library, F &&visit)
{
    for (auto &space : library.spaces)
        for (auto &note : space.notes)
            visit(note);
    for (auto &trashed : library.trashedNotes)
        visit(trashed.note);
}

// The notes read, handed out in the order the manifest lists them. A note listed once (the normal case)
// moves into the library; only repeated listings copy.
class ListedNotes {
public:
    ListedNotes(QList<Note> &notes, const QHash<QUuid, qsizetype> &indexOf, const Manifest &manifest, qsizetype listed)
        : m_notes(notes), m_indexOf(indexOf), m_listingsLeft(size_t(notes.size()), 0)
    {
        m_rows.reserve(size_t(listed));
        for (const LibraryRecords::SpaceEntry &entry : manifest.spaces)
            for (const QUuid &noteID : entry.noteIDs)
                list(noteID);
        for (const LibraryRecords::TrashEntry &entry : manifest.trashedNotes)
            list(entry.noteID);
    }
    // The note of the next listing; nothing when no row holds it.
    std::optional<Note> next()
    {
        const qsizetype at = m_rows[m_next++];
        if (at < 0)
            return std::nullopt;
        if (--m_listingsLeft[size_t(at)] > 0)
            return m_notes[at];
        return std::move(m_notes[at]);
    }

private:
    void list(const QUuid &noteID)
    {
        const auto found = m_indexOf.constFind(noteID);
        const qsizetype at = found == m_indexOf.cend() ? -1 : *found - 1;
        m_rows.push_back(at);
        if (at >= 0)
            ++m_listingsLeft[size_t(at)];
    }
    QList<Note> &m_notes;
    const QHash<QUuid, qsizetype> &m_indexOf;
    std::vector<qsizetype> m_rows;  // each listing's row, -1 for none
    std::vector<int> m_listingsLeft;  // per row
    size_t m_next = 0;
};
// A save's own wait for another program's lock, the connection's again once it is done.
class SaveLockWait {
public:
    SaveLockWait(SqliteConnection &connection, int waitMs)
        : m_connection(connection)
    {
        m_connection.setBusyTimeout(waitMs);
    }
    ~SaveLockWait() { m_connection.setBusyTimeout(SqliteConnection::busyTimeoutMs); }
    SaveLockWait(const SaveLockWait &) = delete;
    SaveLockWait &operator=(const SaveLockWait &) = delete;

private:
    SqliteConnection &m_connection;
};

}  // namespace

QString LibraryDatabase::filePathIn(const QString &libraryFolder)
{
    return QDir(libraryFolder).filePath(fileName);
}

// Where the library's files are, links the user set up followed: the database file, the folder that
// holds it and the asset folder beside it. Everything is checked before anything is made, so a refused
// path (another user's link, file or folder, a link to nothing, a folder open to every user) fails the
// opening with a sentence naming it, and nothing is created through it.
struct LibraryDatabase::LibraryPaths {
    QString file;
    QString assets;
};

LibraryDatabase::LibraryPaths LibraryDatabase::resolvePaths(const QString &filePath)
{
    const QFileInfo given(filePath);
    const QString folder = OwnedPaths::writableFolder(given.absolutePath());
    LibraryPaths paths;
    paths.file = OwnedPaths::writableFile(QDir(folder).filePath(given.fileName()));
    paths.assets = OwnedPaths::writableFolder(QDir(folder).filePath(assetsFolderName));
    OwnedPaths::makeWritableFolder(folder);
    return paths;
}

LibraryDatabase::LibraryDatabase(const QString &filePath, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes, Writes writes)
    : LibraryDatabase(resolvePaths(filePath), lazyImageThresholdBytes, lazyRichTextThresholdBytes, writes)
{
}

LibraryDatabase::LibraryDatabase(const LibraryPaths &paths, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes, Writes writes)
    : m_filePath(paths.file),
      m_assets(paths.assets),
      m_lazyImageThresholdBytes(lazyImageThresholdBytes),
      m_lazyRichTextThresholdBytes(lazyRichTextThresholdBytes),
      m_connection(errorDomain)
{
    // The connection closes itself when anything below throws. The path holds no link any more, and a
    // link put in place since it was resolved is not followed.
    m_connection.open(m_filePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW);
    if (writes == Writes::durable) {
        m_connection.exec("PRAGMA journal_mode=DELETE");
        m_connection.exec("PRAGMA synchronous=FULL");
    } else {
        // A failed transaction still rolls back; a crash leaves a file that is never moved into place.
        m_connection.exec("PRAGMA journal_mode=MEMORY");
        m_connection.exec("PRAGMA synchronous=OFF");
    }
    m_connection.exec(kCreateMetadata);
    m_connection.exec(kCreateNotes);
}

LibraryDatabase::~LibraryDatabase() = default;

// ---------------------------------------------------------------------------------------------------
// Loading

// What one pass over the note rows produced; it replaces the change memory only when the whole load
// succeeds, so a failed load leaves the memory describing the database as it was.
struct LibraryDatabase::NotesRead {
    QList<Note> notes;               // one per distinct id, in row order
    QHash<QUuid, qsizetype> indexOf;  // id -> position in notes + 1
    QHash<QUuid, QMap<QString, QString>> imageAssets;
    QHash<QUuid, QMap<QString, QByteArray>> imageData;
    QHash<QUuid, StoredVersion> versions;
    // Each asset file named by a record: tested (and, unless images are deferred, read) once per load,
    // with the number of notes naming it.
    struct Asset {
        QByteArray bytes;
        int notes = 0;
        qsizetype lastRow = -1;  // the last row counted in `notes`
    };
    QHash<QString, Asset> assets;
};

// One pass over the note rows of a load. With one thread each record is decoded from SQLite's own copy
// of the row as it is stepped over, so no row is copied; with several, a batch of rows is copied, their
// records decoded side by side (each is independent JSON), and the notes assembled in row order, so
// failures surface in the order the rows were stored. Batches keep what the rows hold to a bounded
// amount beside the notes. Both ways share the stepping and the assembling below.
class LibraryDatabase::NoteRowReader {
public:
    NoteRowReader(LibraryDatabase &database, QHash<QString, QByteArray> filesRead)
        : m_database(database),
          m_lazyImages(database.m_lazyImagesEnabled),
          m_lazyRichText(database.m_lazyRichTextEnabled),
          m_filesRead(std::move(filesRead)),
          m_query(database.m_connection, m_lazyRichText ? kSelectNotesLazy : kSelectNotes)
    {
        // Content-addressed files hold the same bytes for every note naming them: each is tested and
        // read once per load, and the notes share one buffer.
        if (!m_lazyImages)
            m_files.emplace(database.m_assets);
    }

    NotesRead readAll(qsizetype listed)
    {
        reserve(listed);
        if (Parallel::partsFor(listed) <= 1)
            readOneByOne();
        else
            readInBatches();
        return std::move(m_read);
    }

private:
    struct Row {
        QByteArray details;
        std::optional<QByteArray> richText;
        std::optional<qint64> deferredRichTextByteCount;
    };

    void reserve(qsizetype listed)
    {
        m_read.notes.reserve(listed);
        m_read.indexOf.reserve(listed);
        m_read.versions.reserve(listed);
    }

    void readOneByOne()
    {
        while (nextRow()) {
            NoteRecord record = NoteRecord::decode(m_query.columnBytesUnsafe(0));
            keepSavedText(record);
            Row row;
            takeRichText(row);
            assemble(record, row);
        }
    }

    void readInBatches()
    {
        QList<Row> rows;
        std::vector<std::optional<NoteRecord>> records;
        std::vector<std::exception_ptr> failures;
        for (bool more = true; more;) {
            std::optional<Error> stepFailure;
            more = fillBatch(rows, stepFailure);
            decodeBatch(rows, records, failures);
            for (qsizetype i = 0; i < rows.size(); ++i) {
                if (failures[size_t(i)])
                    std::rethrow_exception(failures[size_t(i)]);
                assemble(*records[size_t(i)], rows[i]);
                records[size_t(i)].reset();
            }
            if (stepFailure)
                throw *stepFailure;
        }
    }

    // Steps to the next row; false after the last.
    bool nextRow()
    {
        switch (m_query.step()) {
        case SqliteStatement::Step::row: return true;
        case SqliteStatement::Step::done: return false;
        case SqliteStatement::Step::failed: break;
        }
        throw m_database.error(QStringLiteral("read notes"));
    }

    // Copies rows until the batch is full; false when the rows ran out, or failed (`failure`), which is
    // reported once the rows before the failure are assembled.
    bool fillBatch(QList<Row> &rows, std::optional<Error> &failure)
    {
        constexpr qsizetype batchBytes = qsizetype(4) << 20, batchRows = 4096;
        rows.clear();
        qsizetype bytes = 0;
        while (rows.size() < batchRows && bytes < batchBytes) {
            try {
                if (!nextRow())
                    return false;
            } catch (const Error &stepFailure) {
                failure = stepFailure;
                return false;
            }
            Row row;
            row.details = m_query.columnBytes(0);
            takeRichText(row);
            bytes += row.details.size() + (row.richText ? row.richText->size() : 0);
            rows.append(std::move(row));
        }
        return true;
    }

    void decodeBatch(QList<Row> &rows, std::vector<std::optional<NoteRecord>> &records, std::vector<std::exception_ptr> &failures)
    {
        records.assign(size_t(rows.size()), std::nullopt);
        failures.assign(size_t(rows.size()), nullptr);
        Row *const rowData = rows.data();
        // Any thread: the change memory is only read until the load is over.
        Parallel::forRanges(rows.size(), [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                try {
                    records[size_t(i)] = NoteRecord::decode(rowData[i].details);
                    keepSavedText(*records[size_t(i)]);
                } catch (...) {
                    failures[size_t(i)] = std::current_exception();
                }
                rowData[i].details = QByteArray();
            }
        });
    }

    // A text that the database last saved or read (an import reads the library it has just saved) is
    // taken from the change memory instead of being held a second time.
    void keepSavedText(NoteRecord &record) const
    {
        const auto saved = m_database.m_savedVersions.constFind(record.id);
        if (saved != m_database.m_savedVersions.cend() && saved->text == record.text)
            record.text = saved->text;
    }

    // The current row's rich text, or with lazy rich text its stored length.
    void takeRichText(Row &row) const
    {
        if (m_query.columnIsNull(1))
            return;
        if (m_lazyRichText)
            row.deferredRichTextByteCount = m_query.columnInteger(1);
        else
            row.richText = m_query.columnBytes(1);
    }

    // Turns one decoded row into its note.
    void assemble(NoteRecord &record, Row &row)
    {
        ++m_row;
        Note note;
        note.id = record.id;
        note.text = std::move(record.text);
        note.updatedAt = record.updatedAt;
        note.appearance = record.appearance;
        note.richText = std::move(row.richText);
        note.deferredRichTextByteCount = row.deferredRichTextByteCount;
        attachImages(note, record.imageAssets);
        keep(std::move(note), std::move(record.imageAssets));
    }

    void attachImages(Note &note, QMap<QString, QString> &imageAssets)
    {
        // Walking an empty map for writing would give each note without pictures a table of its own.
        if (imageAssets.isEmpty())
            return;
        for (auto it = imageAssets.begin(); it != imageAssets.end(); ++it) {
            auto asset = m_read.assets.find(it.value());
            if (asset == m_read.assets.end())
                asset = m_read.assets.insert(it.value(), {assetBytes(it.value()), 0, -1});
            // The notes keep the table's copy of the name: one string per file, not per note.
            it.value() = asset.key();
            if (asset->lastRow != m_row) {
                asset->lastRow = m_row;
                ++asset->notes;
            }
            if (m_lazyImages)
                note.deferredImageIDs.insert(it.key());
            else
                note.imageOriginals.insert(it.key(), asset->bytes);
        }
    }

    // The bytes of an asset file named by a record (empty with deferred images, once the file is known
    // to be there).
    QByteArray assetBytes(const QString &name)
    {
        // A name that is not a digest cannot denote a file of the folder; refusing it also keeps a
        // damaged record from reaching outside the folder.
        std::optional<QByteArray> bytes;
        if (ImageAssetStore::isAssetName(name)) {
            if (!m_files) {
                if (m_database.m_assets.contains(name))
                    bytes.emplace();
            } else if (const auto found = m_filesRead.find(name); found != m_filesRead.end()) {
                bytes = std::move(*found);
                m_filesRead.erase(found);
            } else {
                bytes = m_files->readIfPresent(name);
            }
        }
        if (!bytes)
            throw m_database.error(QStringLiteral("missing image asset ") + name);
        return std::move(*bytes);
    }

    // The row's id column is not read: a later record with the same id replaces the earlier one. The
    // memory covers every row read, listed or not, so that the next save deletes unlisted rows.
    void keep(Note &&note, QMap<QString, QString> &&imageAssets)
    {
        qsizetype &position = m_read.indexOf[note.id];  // 0 for an id not read before
        if (position > 0)
            forEachDistinctName(m_read.imageAssets.value(note.id), [&](const QString &name) { --m_read.assets[name].notes; });
        // A note without images has no entry: most notes have none, and the entries would cost a large
        // library megabytes.
        if (imageAssets.isEmpty())
            m_read.imageAssets.remove(note.id);
        else
            m_read.imageAssets.insert(note.id, std::move(imageAssets));
        if (!m_lazyImages)
            rememberImageData(m_read.imageData, note);
        m_read.versions.insert(note.id, versionOf(note));
        if (position > 0) {
            m_read.notes[position - 1] = std::move(note);
        } else {
            m_read.notes.append(std::move(note));
            position = m_read.notes.size();
        }
    }

    const LibraryDatabase &m_database;
    const bool m_lazyImages;
    const bool m_lazyRichText;
    QHash<QString, QByteArray> m_filesRead;
    std::optional<ImageAssetStore::Reader> m_files;
    SqliteStatement m_query;
    qsizetype m_row = 0;
    NotesRead m_read;
};

Library LibraryDatabase::load()
{
    forgetSavedOrder();
    const Manifest manifest = readManifest();
    QHash<QString, QByteArray> filesRead;
    chooseLazyModes(filesRead);
    qsizetype listed = manifest.trashedNotes.size();
    for (const LibraryRecords::SpaceEntry &entry : manifest.spaces)
        listed += entry.noteIDs.size();
    NotesRead read = NoteRowReader(*this, std::move(filesRead)).readAll(listed);
    Library library = libraryFrom(manifest, read, listed);
    adoptChangeMemory(read);
    // The pages of every note's row stay in the connection's cache after a whole read: a later save
    // writes a few rows and reads the pages it needs again, so they are let go now.
    sqlite3_db_release_memory(m_connection.handle());
    // The rows were decoded on several threads, each into a pool of its own, beside the notes' texts
    // that stay: what the decoding dropped would otherwise stay with those pools.
    LargeBuffers::giveFreedMemoryBack();
    return library;
}

void LibraryDatabase::chooseLazyModesAfterSave()
{
    QHash<QString, QByteArray> filesRead;
    chooseLazyModes(filesRead);
}

void LibraryDatabase::releaseSavedContent(Library &library)
{
    if (m_lazyImagesEnabled || m_lazyRichTextEnabled)
        forEachNote(library, [&](Note &note) { releaseContent(note); });
}

LibraryRecords::Manifest LibraryDatabase::readManifest() const
{
    std::optional<Manifest> manifest;
    {
        SqliteStatement query(m_connection, kSelectManifest);
        switch (query.step()) {
        case SqliteStatement::Step::row: manifest = Manifest::decode(query.columnBytesUnsafe(0)); break;
        case SqliteStatement::Step::done: break;
        case SqliteStatement::Step::failed: throw error(QStringLiteral("read metadata"));
        }
    }
    if (!manifest)
        throw error(QStringLiteral("missing library metadata"));
    if (manifest->version < 1 || manifest->version > 3 || manifest->spaces.isEmpty())
        throw error(QStringLiteral("unsupported library metadata"));
    return std::move(*manifest);
}

void LibraryDatabase::chooseLazyModes(QHash<QString, QByteArray> &filesRead)
{
    // Deferred loading waits for normalised legacy images: normalising needs every body in memory.
    const bool normalized = legacyImagesNormalized();
    // Measuring the folder visits every file; while the images fit under the threshold (and so will be
    // read below), each is read on that visit instead of being looked up again.
    m_lazyImagesEnabled = normalized && m_lazyImageThresholdBytes < m_assets.totalSizeReading(m_lazyImageThresholdBytes, filesRead);
    if (m_lazyImagesEnabled)
        filesRead.clear();
    m_lazyRichTextEnabled = normalized && richTextExceeds(m_lazyRichTextThresholdBytes);
}

Library LibraryDatabase::libraryFrom(const Manifest &manifest, NotesRead &read, qsizetype listed) const
{
    ListedNotes notes(read.notes, read.indexOf, manifest, listed);
    Library library;
    library.version = manifest.version;
    library.selectedSpace = manifest.selectedSpace;
    library.spaces.reserve(manifest.spaces.size());
    for (const LibraryRecords::SpaceEntry &entry : manifest.spaces) {
        Space space;
        space.id = entry.id;
        space.name = entry.name;
        space.icon = entry.icon;
        space.groups = entry.groups;
        space.isArchived = entry.isArchived;
        space.notes.reserve(entry.noteIDs.size());
        for (const QUuid &noteID : entry.noteIDs) {
            std::optional<Note> note = notes.next();
            if (!note)
                throw error(QStringLiteral("missing note ") + uuidText(noteID));
            space.notes.append(std::move(*note));
        }
        library.spaces.append(std::move(space));
    }
    library.trashedNotes.reserve(manifest.trashedNotes.size());
    for (const LibraryRecords::TrashEntry &entry : manifest.trashedNotes) {
        std::optional<Note> note = notes.next();
        if (!note)
            throw error(QStringLiteral("missing trashed note ") + uuidText(entry.noteID));
        library.trashedNotes.append({std::move(*note), entry.sourceSpaceID, entry.sourceSpaceName, entry.sourceNoteIndex, entry.deletedAt});
    }
    library.trashedSpaces = manifest.trashedSpaces;
    return library;
}

void LibraryDatabase::adoptChangeMemory(NotesRead &read)
{
    m_savedVersions = std::move(read.versions);
    m_savedImageAssets = std::move(read.imageAssets);
    m_savedImageData = std::move(read.imageData);
    m_savedRichTextDigests.clear();
    m_assetReferenceCounts.clear();
    m_assetReferenceCounts.reserve(read.assets.size());
    for (auto it = read.assets.cbegin(); it != read.assets.cend(); ++it)
        if (it->notes > 0)
            m_assetReferenceCounts.insert(it.key(), it->notes);
}

bool LibraryDatabase::legacyImagesNormalized()
{
    SqliteStatement query(m_connection, kSelectMarker);
    switch (query.step()) {
    case SqliteStatement::Step::row: return query.columnBytesUnsafe(0) == kMarkerValue;
    case SqliteStatement::Step::done: return false;
    case SqliteStatement::Step::failed: break;
    }
    throw error(QStringLiteral("read image migration state"));
}

bool LibraryDatabase::richTextExceeds(qint64 threshold)
{
    // The sum takes a pass over every row; a file no larger than the threshold cannot hold more.
    {
        SqliteStatement query(m_connection, kMeasureFile);
        if (query.step() != SqliteStatement::Step::row)
            throw error(QStringLiteral("measure rich text"));
        if (query.columnInteger(0) <= threshold)
            return false;
    }
    return threshold < richTextTotalSize();
}

qint64 LibraryDatabase::richTextTotalSize()
{
    SqliteStatement query(m_connection, kMeasureRichText);
    if (query.step() != SqliteStatement::Step::row)
        throw error(QStringLiteral("measure rich text"));
    return query.columnInteger(0);
}

LibraryDatabase::StoredVersion LibraryDatabase::versionOf(const Note &note)
{
    // A deferred note has the version of the same note fully loaded.
    const qint64 richTextCount = note.deferredRichTextByteCount ? *note.deferredRichTextByteCount
                                 : note.richText             ? qint64(note.richText->size())
                                                             : 0;
    return {note.updatedAt, note.text, richTextCount, qint64(note.imageOriginals.size() + note.deferredImageIDs.size())};
}

bool LibraryDatabase::differsFromStored(const Note &note) const
{
    const auto stored = m_savedVersions.constFind(note.id);
    return stored == m_savedVersions.cend() || !stored->matches(note);
}

bool LibraryDatabase::isSaved(const Note &note) const
{
    return !differsFromStored(note);
}

// ---------------------------------------------------------------------------------------------------
// Saving

// What a save writes: the notes selected, each with its place in stored order, the stored notes that
// left the library, and the note id lists of the manifest that are known to be unchanged.
struct LibraryDatabase::SavePlan {
    struct Selected {
        const Note *note;
        qsizetype place;
    };
    bool forceAll = false;
    const QSet<QUuid> &forceNoteIDs;
    QList<Selected> selected;
    QList<QUuid> gone;
    qsizetype noteCount = 0;
    bool inPlace = false;  // every note at the place it had at the last save
    QList<QByteArray> idLists;

    // The few notes a save is usually told to write, compared with each note directly: cheaper than
    // hashing every id of a large library.
    std::vector<QUuid> fewForced;

    SavePlan(bool all, const QSet<QUuid> &ids) : forceAll(all), forceNoteIDs(ids)
    {
        constexpr qsizetype few = 8;
        if (ids.size() <= few)
            fewForced.assign(ids.cbegin(), ids.cend());
    }
    bool forced(const QUuid &id) const
    {
        if (forceNoteIDs.isEmpty())
            return false;
        if (forceNoteIDs.size() > qsizetype(fewForced.size()))
            return forceNoteIDs.contains(id);
        return std::any_of(fewForced.cbegin(), fewForced.cend(), [&id](const QUuid &one) { return sameId(one, id); });
    }
    bool wants(const Note &note, bool matchesStored) const { return forceAll || !matchesStored || forced(note.id); }
};

// How a note's rich text reaches its row.
enum class LibraryDatabase::RichTextWrite {
    fromNote,    // the bytes in memory
    keepStored,  // deferred and still stored: the row keeps what it holds
    missing,     // deferred, but nothing holds it any more: written without it
};

struct LibraryDatabase::PreparedNote {
    const Note *note;
    qsizetype place;
    QByteArray record;
    ImageAssetMap assets;
    RichTextWrite richText;
};

QList<QUuid> LibraryDatabase::save(const Library &library, bool forceAll, const QSet<QUuid> &forceNoteIDs)
{
    SavePlan plan(forceAll, forceNoteIDs);
    selectNotes(library, plan);
    QByteArray manifest = Manifest::encode(library, plan.idLists);
    QList<QUuid> missingRichText;
    QList<PreparedNote> prepared = prepareNotes(plan, missingRichText);
    // The prepared list names every selected note; the selection need not stay beside it.
    plan.selected = {};
    writeTransaction(prepared, plan.gone, manifest, missingRichText);
    manifest = QByteArray();
    // From here on the database holds the new library; bring the change memory in step with it.
    removeUnreferencedAssets(rememberSave(library, plan, std::move(prepared)));
    return missingRichText;
}

void LibraryDatabase::selectNotes(const Library &library, SavePlan &plan)
{
    plan.noteCount = library.trashedNotes.size();
    for (const Space &space : library.spaces)
        plan.noteCount += space.notes.size();
    plan.inPlace = m_savedOrderKnown && plan.noteCount == qsizetype(m_savedOrder.size()) && selectInPlace(library, plan);
    if (!plan.inPlace)
        selectByLookup(library, plan);
    plan.idLists.resize(library.spaces.size());
    if (plan.inPlace) {
        for (qsizetype i = 0; i < plan.idLists.size() && i < m_savedSpaceSizes.size(); ++i) {
            if (library.spaces[i].notes.size() != m_savedSpaceSizes[i])
                break;
            plan.idLists[i] = m_savedIdLists[i];
        }
    }
}

bool LibraryDatabase::selectInPlace(const Library &library, SavePlan &plan) const
{
    bool inPlace = true;
    qsizetype place = 0;
    forEachNote(library, [&](const Note &note) {
        if (!inPlace)
            return;
        const SavedPlace &saved = m_savedOrder[size_t(place)];
        if (!sameId(saved.id, note.id)) {
            inPlace = false;
            return;
        }
        if (plan.wants(note, saved.holds(note)))
            plan.selected.append({&note, place});
        ++place;
    });
    if (!inPlace)
        plan.selected.clear();
    return inPlace;
}

void LibraryDatabase::selectByLookup(const Library &library, SavePlan &plan)
{
    // One pass over the notes finds the ones to write, repeated ids and whether any stored note left
    // the library: a stored note is marked with this save's number, so no set of every id is built and
    // a save costs one lookup per note besides what it writes.
    const quint64 pass = ++m_savePass;
    QSet<QUuid> newIDs;
    qsizetype storedListed = 0;
    qsizetype place = 0;
    bool duplicate = false;
    forEachNote(library, [&](const Note &note) {
        const qsizetype at = place++;
        const auto stored = m_savedVersions.find(note.id);
        if (stored == m_savedVersions.end()) {
            duplicate = duplicate || newIDs.contains(note.id);
            newIDs.insert(note.id);
            plan.selected.append({&note, at});
            return;
        }
        if (stored->savePass == pass) {
            duplicate = true;
            return;
        }
        stored->savePass = pass;
        ++storedListed;
        if (plan.wants(note, stored->matches(note)))
            plan.selected.append({&note, at});
    });
    if (duplicate)
        throw error(QStringLiteral("duplicate note ID"));
    if (storedListed < m_savedVersions.size())
        for (auto it = m_savedVersions.cbegin(); it != m_savedVersions.cend(); ++it)
            if (it->savePass != pass)
                plan.gone.append(it.key());
}

QList<LibraryDatabase::PreparedNote> LibraryDatabase::prepareNotes(const SavePlan &plan, QList<QUuid> &missingRichText)
{
    QList<PreparedNote> prepared;
    prepared.reserve(plan.selected.size());
    ImageMemo imageMemo;
    QSet<QString> storedThisSave;
    ImageAssetStore::Batch newFiles(m_assets);
    for (const auto &[note, place] : plan.selected) {
        RichTextWrite richText = RichTextWrite::fromNote;
        if (note->deferredRichTextByteCount) {
            // A wholesale write must carry every byte it is given.
            if (plan.forceAll)
                throw error(QStringLiteral("cannot save unloaded rich text"));
            // One note whose content cannot be read must not keep every later change from being
            // saved: the rest is written and the caller learns which notes lost their rich text.
            if (m_savedVersions.contains(note->id)) {
                richText = RichTextWrite::keepStored;
            } else {
                richText = RichTextWrite::missing;
                missingRichText.append(note->id);
            }
        }
        prepared.append({note, place, QByteArray(), storeAssets(*note, plan.forceAll, imageMemo, storedThisSave, newFiles), richText});
    }
    // Every new file is durable under its name before the commit that refers to it.
    newFiles.commit();
    return prepared;
}

qsizetype LibraryDatabase::encodeRecords(QList<PreparedNote> &prepared, qsizetype from)
{
    // Each record depends on its note alone, so a large save encodes them side by side, a batch at a
    // time so that the records of a whole library never exist at once beside it; the first failure in
    // note order is the one thrown, as when they are encoded one after another.
    constexpr qsizetype batchCharacters = qsizetype(2) << 20, batchNotes = 4096;
    qsizetype to = from, characters = 0;
    while (to < prepared.size() && to - from < batchNotes && characters < batchCharacters)
        characters += prepared[to++].note->text.size();
    std::vector<std::exception_ptr> failures(size_t(to - from), nullptr);
    PreparedNote *const items = prepared.data() + from;
    Parallel::forRanges(to - from, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            PreparedNote &item = items[i];
            try {
                item.record = NoteRecord{item.note->id, item.note->text, item.note->updatedAt, item.note->appearance, item.assets}.encode();
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    });
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return to;
}

void LibraryDatabase::writeTransaction(QList<PreparedNote> &prepared, const QList<QUuid> &gone, const QByteArray &manifest,
                                       QList<QUuid> &missingRichText)
{
    const SaveLockWait lockWait(m_connection, m_saveLockWaitMs);
    m_connection.exec(kBegin);
    try {
        // Each step finalises its statements when it ends, before COMMIT or ROLLBACK runs.
        writeNotes(prepared, missingRichText);
        removeNotes(gone);
        writeManifest(manifest);
        if (!m_connection.tryExec(kCommit))
            throw error(QStringLiteral("COMMIT"));
    } catch (...) {
        // The error already carries its own message; whether ROLLBACK works changes nothing for the caller.
        m_connection.tryExec(kRollback);
        throw;
    }
}

void LibraryDatabase::checkWritable()
{
    const SaveLockWait lockWait(m_connection, m_saveLockWaitMs);
    m_connection.exec(kBegin);
    m_connection.tryExec(kRollback);
}

void LibraryDatabase::writeNotes(QList<PreparedNote> &prepared, QList<QUuid> &missingRichText)
{
    SqliteStatement insert(m_connection, kInsertNote);
    std::optional<SqliteStatement> update;
    qsizetype encoded = 0;
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        if (i == encoded)
            encoded = encodeRecords(prepared, i);
        PreparedNote &item = prepared[i];
        // SQLite keeps its own copy of the row; the record is not needed any longer.
        const auto dropRecord = qScopeGuard([&item] { item.record = QByteArray(); });
        if (item.richText == RichTextWrite::keepStored) {
            if (!update)
                update.emplace(m_connection, kUpdateDetails);
            if (updateDetails(*update, item))
                continue;
            // The row went away behind this object's back: the note is written without it.
            item.richText = RichTextWrite::missing;
            missingRichText.append(item.note->id);
        }
        insert.reset();
        insert.bindText(1, idView(LibraryRecords::idText(item.note->id)));
        insert.bindBytes(2, item.record);
        insert.bindBytes(3, item.richText == RichTextWrite::missing ? std::nullopt : item.note->richText);
        if (insert.step() != SqliteStatement::Step::done)
            throw error(QStringLiteral("save note"));
    }
}

bool LibraryDatabase::updateDetails(SqliteStatement &update, const PreparedNote &item)
{
    update.reset();
    update.bindBytes(1, item.record);
    update.bindText(2, idView(LibraryRecords::idText(item.note->id)));
    if (update.step() != SqliteStatement::Step::done)
        throw error(QStringLiteral("save note"));
    return sqlite3_changes(m_connection.handle()) > 0;
}

void LibraryDatabase::removeNotes(const QList<QUuid> &gone)
{
    SqliteStatement remove(m_connection, kDeleteNote);
    for (const QUuid &id : gone) {
        remove.reset();
        remove.bindText(1, idView(LibraryRecords::idText(id)));
        if (remove.step() != SqliteStatement::Step::done)
            throw error(QStringLiteral("remove note"));
    }
}

void LibraryDatabase::writeManifest(const QByteArray &manifest)
{
    SqliteStatement metadata(m_connection, kInsertManifest);
    metadata.bindBytes(1, manifest);
    if (metadata.step() != SqliteStatement::Step::done)
        throw error(QStringLiteral("save metadata"));
}

QSet<QString> LibraryDatabase::rememberSave(const Library &library, const SavePlan &plan, QList<PreparedNote> prepared)
{
    m_savedIdLists = plan.idLists;
    m_savedSpaceSizes.resize(library.spaces.size());
    for (qsizetype i = 0; i < library.spaces.size(); ++i)
        m_savedSpaceSizes[i] = library.spaces[i].notes.size();
    QSet<QString> released;
    QList<qsizetype> withoutRichText;  // the places of notes written without their rich text
    for (const PreparedNote &item : std::as_const(prepared)) {
        const QUuid &id = item.note->id;
        if (item.richText != RichTextWrite::keepStored)
            m_savedRichTextDigests.remove(id);
        // A note written with the asset map it had keeps its references (a full save rewrites every
        // note, mostly with the maps it already had).
        const auto storedAssets = m_savedImageAssets.constFind(id);
        if (storedAssets == m_savedImageAssets.cend() || !storedAssets->isSharedWith(item.assets))
            setStoredImageAssets(id, item.assets, released);
        rememberImageData(m_savedImageData, *item.note);
        StoredVersion version = versionOf(*item.note);
        if (item.richText == RichTextWrite::missing) {
            version.richTextCount = 0;
            withoutRichText.append(item.place);
        }
        if (plan.inPlace)
            m_savedOrder[size_t(item.place)] = SavedPlace::of(*item.note, version);
        version.savePass = m_savePass;
        m_savedVersions.insert(id, version);
    }
    // A save that writes the whole library lists every note twice over otherwise.
    prepared = QList<PreparedNote>();
    if (!plan.inPlace) {
        // Notes that were not written equal their stored versions.
        m_savedOrder.clear();
        m_savedOrder.reserve(size_t(plan.noteCount));
        forEachNote(library, [&](const Note &note) { m_savedOrder.push_back(SavedPlace::of(note, versionOf(note))); });
        for (const qsizetype place : std::as_const(withoutRichText))
            m_savedOrder[size_t(place)].version.richTextCount = 0;
        m_savedOrderKnown = true;
    }
    // Notes that left the library. Unwritten notes keep their entries: they equal what is stored.
    for (const QUuid &id : plan.gone) {
        m_savedVersions.remove(id);
        m_savedRichTextDigests.remove(id);
        m_savedImageData.remove(id);
        forgetStoredImageAssets(id, released);
    }
    return released;
}

void LibraryDatabase::removeUnreferencedAssets(const QSet<QString> &released)
{
    // Only a save that let go of a file's last reference cleans the folder.
    bool droppedReference = false;
    for (const QString &name : released)
        droppedReference = droppedReference || !m_assetReferenceCounts.contains(name);
    if (!droppedReference)
        return;
    QSet<QString> keep;
    keep.reserve(m_assetReferenceCounts.size());
    for (auto it = m_assetReferenceCounts.cbegin(); it != m_assetReferenceCounts.cend(); ++it)
        keep.insert(it.key());
    const ImageAssetStore::Sweep sweep = m_assets.removeUnreferenced(keep);
    if ((!sweep.removed.isEmpty() || !sweep.kept.isEmpty()) && m_assetsRemoved)
        m_assetsRemoved(m_assets.folderPath(), sweep.removed, sweep.kept);
}

void LibraryDatabase::setStoredImageAssets(const QUuid &noteID, const ImageAssetMap &assets, QSet<QString> &released)
{
    forgetStoredImageAssets(noteID, released);
    if (assets.isEmpty())
        return;
    forEachDistinctName(assets, [&](const QString &name) { ++m_assetReferenceCounts[name]; });
    m_savedImageAssets.insert(noteID, assets);
}

void LibraryDatabase::forgetStoredImageAssets(const QUuid &noteID, QSet<QString> &released)
{
    const auto found = m_savedImageAssets.constFind(noteID);
    if (found == m_savedImageAssets.cend())
        return;
    forEachDistinctName(*found, [&](const QString &name) {
        if (--m_assetReferenceCounts[name] <= 0) {
            m_assetReferenceCounts.remove(name);
            released.insert(name);
        }
    });
    m_savedImageAssets.erase(found);
}

LibraryDatabase::ImageAssetMap LibraryDatabase::storeAssets(const Note &note, bool force,
                                                            ImageMemo &memo,
                                                            QSet<QString> &storedThisSave, ImageAssetStore::Batch &batch)
{
    const auto stored = m_savedImageAssets.constFind(note.id);
    if (!note.deferredImageIDs.isEmpty()) {
        // Images that were never read can only be written back as the references already stored.
        if (note.imageOriginals.isEmpty() && stored != m_savedImageAssets.cend() && keySet(*stored) == note.deferredImageIDs)
            return *stored;
        throw error(QStringLiteral("unloaded image references changed"));
    }
    if (stored != m_savedImageAssets.cend()) {
        const auto data = m_savedImageData.constFind(note.id);
        if (data != m_savedImageData.cend() && sameImages(*data, note.imageOriginals, memo.equalBuffers)) {
            if (!force)
                return *stored;
            // The names of bytes stored or read before are known; a forced write only makes sure the
            // files are still there instead of hashing every image again.
            bool present = true;
            for (const QString &name : *stored) {
                if (storedThisSave.contains(name))
                    continue;
                present = m_assets.contains(name);
                if (!present)
                    break;
                storedThisSave.insert(name);
            }
            if (present)
                return *stored;
        }
    }
    ImageAssetMap assets;
    if (note.imageOriginals.isEmpty())
        return assets;
    m_assets.ensureFolder();
    for (auto it = note.imageOriginals.cbegin(); it != note.imageOriginals.cend(); ++it) {
        const QByteArray &bytes = it.value();
        // Notes that share one image buffer (loaded from one file, or copied) are hashed once.
        const DigestKey key{bytes.constData(), bytes.size()};
        auto digest = memo.digests.constFind(key);
        if (digest == memo.digests.cend())
            digest = memo.digests.insert(key, ImageAssetStore::nameOf(bytes));
        const QString name = *digest;
        if (!storedThisSave.contains(name)) {
            batch.add(name, bytes);
            storedThisSave.insert(name);
        }
        assets.insert(it.key(), name);
    }
    return assets;
}

void LibraryDatabase::markLegacyImagesNormalized()
{
    SqliteStatement insert(m_connection, kInsertMarker);
    insert.bindBytes(1, kMarkerValue);
    if (insert.step() != SqliteStatement::Step::done)
        throw error(QStringLiteral("save image migration state"));
}

void LibraryDatabase::finishWriting()
{
    ImageAssetStore::flushToDisk(m_filePath);
}

void LibraryDatabase::vacuum()
{
    if (!m_connection.tryExec(kVacuum))
        throw error(QStringLiteral("VACUUM"));
}

// ---------------------------------------------------------------------------------------------------
// Deferred content

void LibraryDatabase::materializeImages(Note &note, bool cache)
{
    if (note.deferredImageIDs.isEmpty())
        return;
    const auto stored = m_savedImageAssets.constFind(note.id);
    if (stored == m_savedImageAssets.cend() || keySet(*stored) != note.deferredImageIDs)
        throw error(QStringLiteral("missing image references"));
    ImageData images;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it)
        images.insert(it.key(), m_assets.read(it.value()));
    note.imageOriginals = images;
    note.deferredImageIDs.clear();
    if (cache)
        m_savedImageData.insert(note.id, images);
}

std::optional<QByteArray> LibraryDatabase::richText(const QUuid &noteID)
{
    SqliteStatement query(m_connection, kSelectRichText);
    query.bindText(1, uuidText(noteID));
    if (query.step() != SqliteStatement::Step::row)
        throw error(QStringLiteral("missing rich text for note ") + uuidText(noteID));
    if (query.columnIsNull(0))
        return std::nullopt;
    return query.columnBytes(0);
}

void LibraryDatabase::materializeContent(Library &library)
{
    // Only a list holding a deferred note is written to: writing to the others would copy every note
    // that the library still shares with the one it was copied from, a whole library on a first sync.
    const auto deferred = [](const Note &note) { return note.deferredRichTextByteCount || !note.deferredImageIDs.isEmpty(); };
    const auto materialize = [&](Note &note) {
        if (note.deferredRichTextByteCount) {
            note.richText = richText(note.id);
            note.deferredRichTextByteCount.reset();
        }
        materializeImages(note, false);
    };
    for (qsizetype s = 0; s < library.spaces.size(); ++s) {
        const QList<Note> &notes = std::as_const(library.spaces)[s].notes;
        for (qsizetype n = 0; n < notes.size(); ++n)
            if (deferred(notes[n]))
                materialize(library.spaces[s].notes[n]);
    }
    for (qsizetype t = 0; t < library.trashedNotes.size(); ++t)
        if (deferred(std::as_const(library.trashedNotes)[t].note))
            materialize(library.trashedNotes[t].note);
}

qint64 LibraryDatabase::imageBytes(const QUuid &noteID)
{
    const auto stored = m_savedImageAssets.constFind(noteID);
    if (stored == m_savedImageAssets.cend())
        return 0;
    qint64 total = 0;
    for (const QString &name : *stored) {
        auto known = m_assetByteCounts.constFind(name);
        if (known == m_assetByteCounts.cend())
            known = m_assetByteCounts.insert(name, m_assets.fileSize(name).value_or(0));
        total += *known;
    }
    return total;
}

void LibraryDatabase::releaseContent(Note &note)
{
    // Only a note identical to its stored version may give up its content: releasing anything else
    // would drop edits that were never written (rich text of the same length, an image under the same id).
    if (differsFromStored(note))
        return;
    if (m_lazyImagesEnabled && !note.imageOriginals.isEmpty()) {
        const auto stored = m_savedImageAssets.constFind(note.id);
        if (stored != m_savedImageAssets.cend() && keySet(*stored) == keySet(note.imageOriginals)) {
            note.deferredImageIDs = keySet(note.imageOriginals);
            note.imageOriginals.clear();
            m_savedImageData.remove(note.id);
        }
    }
    if (m_lazyRichTextEnabled && note.richText) {
        // Equal length and date do not make equal bytes: only rich text whose digest is that of the
        // stored bytes is released. A stored text that cannot be read keeps the note loaded.
        std::optional<QString> stored;
        try {
            stored = storedRichTextDigest(note.id);
        } catch (const std::exception &) {
            return;
        }
        if (stored && *stored == sha256Hex(*note.richText)) {
            note.deferredRichTextByteCount = qint64(note.richText->size());
            note.richText.reset();
        }
    }
}

std::optional<QString> LibraryDatabase::storedRichTextDigest(const QUuid &noteID)
{
    auto digest = m_savedRichTextDigests.constFind(noteID);
    if (digest == m_savedRichTextDigests.cend()) {
        // The database's bytes, not the note's: the digest must denote what is stored.
        const std::optional<QByteArray> stored = richText(noteID);
        digest = m_savedRichTextDigests.insert(noteID, stored ? std::optional<QString>(sha256Hex(*stored)) : std::nullopt);
    }
    return *digest;
}

std::optional<LibraryDatabase::StoredContent> LibraryDatabase::storedContent(const Note &note)
{
    // A saved note without images has no asset entry.
    if (differsFromStored(note))
        return std::nullopt;
    return StoredContent{storedRichTextDigest(note.id), m_savedImageAssets.value(note.id)};
}

}  // namespace Inkbay
