#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay {

// How an import file joins the library.
enum class LibraryImportMode { merge, replace };

namespace LibraryImportModes {
const QList<LibraryImportMode> &all();
QString rawValue(LibraryImportMode mode);
std::optional<LibraryImportMode> fromRawValue(const QString &text);
}  // namespace LibraryImportModes

// An import file that was read and passed every check, waiting for the user to choose a mode.
struct LibraryImportPreview {
    QUuid id;          // new for every preview
    QString filename;  // the last path component of the file
    Library library;   // version 3, with a selected space that exists

    // Notes of all spaces; trashed notes are not counted.
    qsizetype noteCount() const;
};

struct LibraryImportResult {
    qsizetype addedSpaces = 0;
    qsizetype addedNotes = 0;
    QString backupPath;  // the copy of the library taken before the import
};

class LibraryImportError : public Error {
public:
    enum Code { InvalidLibrary = 1, UnreadableCurrentLibrary };
    static inline const QString errorDomain = QStringLiteral("Quillnest.LibraryImport");
    static inline const QString invalidLibraryText = QStringLiteral("This is not a usable Quillnest library. ");
    static inline const QString unreadableCurrentLibraryText =
        QStringLiteral("The current library could not be read. It has been left untouched.");

    // The file cannot be used; the description is the fixed sentence followed by the reason.
    static LibraryImportError invalidLibrary(const QString &reason);
    static LibraryImportError unreadableCurrentLibrary();

    // The reason of an invalid library; empty for the other case.
    const QString &reason() const { return m_reason; }

private:
    LibraryImportError(Code code, const QString &description, QString reason);
    QString m_reason;
};

class LibraryExportError : public Error {
public:
    enum Code { UnsavedChanges = 1 };
    static inline const QString errorDomain = QStringLiteral("Quillnest.LibraryExport");
    // Saving before the transfer failed; the description is the store's save error, unchanged.
    static LibraryExportError unsavedChanges(const QString &saveError);

private:
    explicit LibraryExportError(const QString &description);
};

// The rules of the library's JSON transfer as functions over values: the file form, the checks an
// incoming file must pass and the merge of an imported library into the current one.
namespace LibraryTransfer {

// Why an import file is refused, checked in this order.
inline const QString unsupportedVersionReason = QStringLiteral("Its version is not supported.");
inline const QString noSpacesReason = QStringLiteral("It contains no spaces.");
inline const QString duplicateSpacesReason = QStringLiteral("It has duplicate spaces.");
inline const QString duplicateNotesReason = QStringLiteral("It has duplicate notes.");
inline const QString missingGroupNoteReason = QStringLiteral("A group refers to a missing note.");
inline const QString negativePositionReason = QStringLiteral("A trashed item has a negative position.");
inline const QString tooLargeReason = QStringLiteral("It is larger than 512 MiB, the most that can be imported.");

// Import files are read whole into memory and then decoded, which takes about three times their size;
// a real library with many images stays well below this.
inline constexpr qint64 maximumImportFileBytes = BoundedFile::libraryJsonCap;

inline const QString backupFilePrefix = QStringLiteral("library-before-import-");

// The file form: the library's JSON with sorted keys, without indentation.
QByteArray encode(const Library &library);
// Replaces the file as a whole or leaves it as it was.
void writeAtomically(const QString &path, const QByteArray &bytes);

// The bytes of an import file. Anything but a regular file, and a file larger than the limit, is
// refused before reading.
QByteArray readImportFile(const QString &path, qint64 limit = maximumImportFileBytes);
// Decodes a library's JSON form; JSON and shape errors are thrown as they are.
Library decode(const QByteArray &bytes);

// The first reason why a decoded library cannot be imported, or nothing.
std::optional<QString> refusalReason(const Library &library);
// Checks the library (throwing `invalidLibrary`), sets version 3 and selects the first space when
// the selected one is missing.
Library checkedForImport(Library library);

// Reads, decodes and checks an import file.
LibraryImportPreview preview(const QString &path, const QUuid &previewID, qint64 limit = maximumImportFileBytes);

// Removes from every group the ids that name no note of its space. A note emptied in the editor leaves
// its space but keeps its place in groups while it is open; a file must not carry such references,
// or it could not be imported again.
void dropDanglingGroupReferences(Library &library);
// Gives a trashed space that shares its id with a space (or an earlier trashed space) a new id; the
// notes deleted together with it (same deletion time) follow it. A file may hold such a pair, and
// restoring it would otherwise make two spaces with one id.
void giveTrashedSpacesOwnIDs(Library &library, const UuidGenerator &newID);

struct MergeOutcome {
    Library library;
    qsizetype addedSpaces = 0;
    qsizetype addedNotes = 0;
};
// Merges an imported library into the current one: notes and spaces already known are kept as they
// are, new notes of a known space are appended to it with their groups under new ids, new spaces are
// appended (named with " (Imported)" when the name is taken), and unknown trash entries join the trash.
MergeOutcome merge(Library current, const Library &imported, const UuidGenerator &newID);

// "library-before-import-<UTC yyyy-MM-dd>-<UUID>.json".
QString backupFileName(Timestamp now, const QUuid &id);

}  // namespace LibraryTransfer
}  // namespace Inkbay
