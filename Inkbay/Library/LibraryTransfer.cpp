/*
 * Reads, checks, merges and writes whole libraries as single JSON files. An import runs through
 * preview: the file is read up to a limit, parsed, refused if it contradicts itself, and adjusted
 * to the current version with a valid selection. merge then works on two libraries in memory and
 * returns the result with its counts, leaving the caller's own copies alone. Nothing is kept
 * between calls; failures are thrown as file, JSON or import errors.
 */
#include "Inkbay/Library/LibraryTransfer.h"

#include "Inkbay/Library/ImageAssetStore.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Json.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cerrno>

namespace Inkbay {

namespace LibraryImportModes {
const QList<LibraryImportMode> &all()
{
    static const QList<LibraryImportMode> modes{LibraryImportMode::merge, LibraryImportMode::replace};
    return modes;
}

// Any mode other than merge comes out as "replace", so a new mode needs its own text here and a
// place in all(), which fromRawValue searches.
QString rawValue(LibraryImportMode mode)
{
    return mode == LibraryImportMode::merge ? QStringLiteral("merge") : QStringLiteral("replace");
}

// Compares the exact text, case included: "merge" is found, while "Merge" or an empty text gives
// nothing.
std::optional<LibraryImportMode> fromRawValue(const QString &text)
{
    for (LibraryImportMode mode : all())
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}
}  // namespace LibraryImportModes

// Counts the notes in spaces; those in the trash are left out.
qsizetype LibraryImportPreview::noteCount() const
{
    qsizetype count = 0;
    for (const Space &space : library.spaces)
        count += space.notes.size();
    return count;
}

LibraryImportError::LibraryImportError(Code code, const QString &description, QString reason)
    : Error(errorDomain, code, description), m_reason(std::move(reason))
{
}

// The reason is passed twice: once joined to the fixed opening text as the description, and once
// bare, for m_reason.
LibraryImportError LibraryImportError::invalidLibrary(const QString &reason)
{
    return LibraryImportError(InvalidLibrary, invalidLibraryText + reason, reason);
}

LibraryImportError LibraryImportError::unreadableCurrentLibrary()
{
    return LibraryImportError(UnreadableCurrentLibrary, unreadableCurrentLibraryText, QString());
}

LibraryExportError::LibraryExportError(const QString &description) : Error(errorDomain, UnsavedChanges, description) {}

LibraryExportError LibraryExportError::unsavedChanges(const QString &saveError)
{
    return LibraryExportError(saveError);
}

namespace LibraryTransfer {

namespace {
QSet<QUuid> noteIDsOf(const Space &space)
{
    QSet<QUuid> ids;
    ids.reserve(space.notes.size());
    for (const Note &note : space.notes)
        ids.insert(note.id);
    return ids;
}

// Keeps only the ids in `kept`, in their order; false when nothing is left.
bool reduceGroup(NoteGroup &group, const QSet<QUuid> &kept)
{
    group.noteIDs.removeIf([&](const QUuid &id) { return !kept.contains(id); });
    return !group.noteIDs.isEmpty();
}

Error fileError(const QString &what, const QString &path, const QString &detail)
{
    // One arg call with all three texts replaces the markers in a single pass, so a path that
    // itself contains %2 or %3 is left as it is. Chained calls would fill those in too.
    return Error(FileSystemError::errorDomain, EIO, QStringLiteral("Could not %1 “%2”: %3").arg(what, path, detail));
}
}  // namespace

QByteArray encode(const Library &library)
{
    return Json::write(library.toJson());
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. If an
    // exception leaves before that, the previous file at the path stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError(QStringLiteral("create"), path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The error text is fetched before cancelWriting, so that the message tells of the failed
        // write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fileError(QStringLiteral("write"), path, reason);
    }
    if (!file.commit())
        throw fileError(QStringLiteral("write"), path, file.errorString());
}

QByteArray readImportFile(const QString &path, qint64 limit)
{
    // A folder, a device or a pipe is never a library file, and reading one may not end.
    BoundedFile::Result read = BoundedFile::read(path, limit);
    if (read)
        return std::move(*read.bytes);
    const BoundedFile::Failure &failure = *read.failure;
    // Each problem gets its own error, so that a missing file, a folder and a file over the limit
    // can be told apart. An unreadable file falls through to the throw at the end, which uses EIO
    // where no error number was recorded.
    switch (failure.problem) {
    case BoundedFile::Problem::missing:
        throw FileSystemError(QStringLiteral("open"), path, ENOENT);
    case BoundedFile::Problem::notRegular:
        throw Error(FileSystemError::errorDomain, EINVAL, QStringLiteral("“%1” is not a file.").arg(path));
    case BoundedFile::Problem::tooLarge:
        throw LibraryImportError::invalidLibrary(tooLargeReason);
    case BoundedFile::Problem::unreadable:
        break;
    }
    throw FileSystemError(QStringLiteral("read"), path, failure.errorNumber ? failure.errorNumber : EIO);
}

Library decode(const QByteArray &bytes)
{
    return Library::fromJson(Json::parseObject(bytes));
}

// Returns the first reason found, or nothing when the library can be imported. The library is not
// changed. Ids shared among trashed spaces, or between a trashed and a live one, are not a reason
// to refuse; giveTrashedSpacesOwnIDs separates those.
std::optional<QString> refusalReason(const Library &library)
{
    if (library.version < 1 || library.version > Library::currentVersion)
        return unsupportedVersionReason;
    if (library.spaces.isEmpty())
        return noSpacesReason;

    QSet<QUuid> spaceIDs;
    for (const Space &space : library.spaces) {
        if (spaceIDs.contains(space.id))
            return duplicateSpacesReason;
        spaceIDs.insert(space.id);
    }

    // One set serves live and trashed notes together, and known() both tests an id and records it.
    // A note X in a space and again in the trash is therefore found at the second call.
    QSet<QUuid> noteIDs;
    const auto known = [&](const QUuid &id) {
        if (noteIDs.contains(id))
            return true;
        noteIDs.insert(id);
        return false;
    };
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            if (known(note.id))
                return duplicateNotesReason;
    for (const TrashedNote &trashed : library.trashedNotes)
        if (known(trashed.note.id))
            return duplicateNotesReason;

    for (const Space &space : library.spaces) {
        // A group may list just the notes of its own space; an id that exists in another space is
        // refused as well.
        const QSet<QUuid> own = noteIDsOf(space);
        for (const NoteGroup &group : space.groups)
            for (const QUuid &id : group.noteIDs)
                if (!own.contains(id))
                    return missingGroupNoteReason;
    }

    for (const TrashedNote &trashed : library.trashedNotes)
        if (trashed.sourceNoteIndex < 0)
            return negativePositionReason;
    for (const TrashedSpace &trashed : library.trashedSpaces)
        if (trashed.sourceIndex < 0)
            return negativePositionReason;
    return std::nullopt;
}

Library checkedForImport(Library library)
{
    if (const auto reason = refusalReason(library))
        throw LibraryImportError::invalidLibrary(*reason);
    library.version = Library::currentVersion;
    const bool selectedExists =
        library.selectedSpace && std::any_of(library.spaces.cbegin(), library.spaces.cend(),
                                             [&](const Space &space) { return space.id == *library.selectedSpace; });
    // first() needs a space to exist, which refusalReason has made sure of by refusing a library
    // without spaces. A selection that names no live space moves to the first one.
    if (!selectedExists)
        library.selectedSpace = library.spaces.first().id;
    return library;
}

LibraryImportPreview preview(const QString &path, const QUuid &previewID, qint64 limit)
{
    Library library = checkedForImport(decode(readImportFile(path, limit)));
    return LibraryImportPreview{previewID, QFileInfo(path).fileName(), std::move(library)};
}

void dropDanglingGroupReferences(Library &library)
{
    for (qsizetype s = 0; s < library.spaces.size(); ++s) {
        const Space &space = library.spaces.at(s);
        // The ids are collected before library.spaces is written to. That write may detach the
        // list, after which the reference above need not point into the library any more. A group
        // left without notes stays, unlike in merge.
        const QSet<QUuid> own = noteIDsOf(space);
        const bool dangling = std::any_of(space.groups.cbegin(), space.groups.cend(), [&](const NoteGroup &group) {
            return std::any_of(group.noteIDs.cbegin(), group.noteIDs.cend(), [&](const QUuid &id) { return !own.contains(id); });
        });
        // Only a space that needs it is written to, so the copy keeps sharing storage elsewhere.
        if (dangling)
            for (NoteGroup &group : library.spaces[s].groups)
                group.noteIDs.removeIf([&](const QUuid &id) { return !own.contains(id); });
    }
}

MergeOutcome merge(Library current, const Library &imported, const UuidGenerator &newID)
{
    MergeOutcome outcome;
    // Both sets include the trash. A note the user has in the trash is thus not brought back as a
    // live one by the import, and a trashed space is not added a second time.
    QSet<QUuid> knownNotes;
    QSet<QUuid> knownSpaces;
    for (const Space &space : current.spaces) {
        knownSpaces.insert(space.id);
        for (const Note &note : space.notes)
            knownNotes.insert(note.id);
    }
    for (const TrashedNote &trashed : current.trashedNotes)
        knownNotes.insert(trashed.note.id);
    for (const TrashedSpace &trashed : current.trashedSpaces)
        knownSpaces.insert(trashed.id);

    // Takes the notes whose ids are not known yet, in order, and makes their ids known.
    const auto takeNewNotes = [&](const QList<Note> &notes) {
        QList<Note> taken;
        for (const Note &note : notes) {
            if (knownNotes.contains(note.id))
                continue;
            // Recording the id at once also stops a note that occurs twice in the imported library
            // from being taken twice.
            knownNotes.insert(note.id);
            taken.append(note);
        }
        return taken;
    };

    // Looked up by hash, so a merge costs time in proportion to the spaces it reads, not their square.
    QHash<QUuid, qsizetype> liveSpaceAt;
    QSet<QString> spaceNames;
    liveSpaceAt.reserve(current.spaces.size() + imported.spaces.size());
    spaceNames.reserve(current.spaces.size() + imported.spaces.size());
    for (qsizetype i = 0; i < current.spaces.size(); ++i) {
        liveSpaceAt.insert(current.spaces.at(i).id, i);
        spaceNames.insert(current.spaces.at(i).name);
    }

    for (const Space &incoming : imported.spaces) {
        const auto at = liveSpaceAt.constFind(incoming.id);
        if (at != liveSpaceAt.cend()) {
            // The pointer stays valid because this branch does not add to current.spaces. The
            // existing space keeps its name, icon and archived state.
            Space *existing = &current.spaces[*at];
            // Notes that exist already keep their current content; groups of the existing space are
            // never changed, the file's groups come back holding only the notes added here.
            const QList<Note> added = takeNewNotes(incoming.notes);
            QSet<QUuid> addedIDs;
            for (const Note &note : added)
                addedIDs.insert(note.id);
            existing->notes.append(added);
            for (NoteGroup group : incoming.groups) {
                // With A already known and B and C added, a file group of A, B, C comes back as B,
                // C; if none of its notes was added, it is dropped. It gets a new id because the
                // existing space may still have the group it came from.
                if (!reduceGroup(group, addedIDs))
                    continue;
                group.id = newID();
                existing->groups.append(group);
            }
            outcome.addedNotes += added.size();
            continue;
        }

        // A new space keeps its id even when a trashed space holds it; restoring that space later
        // gives the restored one an id of its own.
        Space space = incoming;
        space.notes = takeNewNotes(incoming.notes);
        const QSet<QUuid> kept = noteIDsOf(space);
        QList<NoteGroup> groups;
        for (NoteGroup group : incoming.groups)
            if (reduceGroup(group, kept))
                groups.append(group);
        space.groups = groups;
        // A second "Work" becomes "Work (Imported)". The name is recorded after the change, so
        // that later spaces of the import are compared with the name in use.
        if (spaceNames.contains(space.name))
            space.name += QStringLiteral(" (Imported)");
        spaceNames.insert(space.name);
        // The size before the append is the index the space is about to get, so this has to come
        // first. A later imported space with the same id then goes into this one.
        liveSpaceAt.insert(space.id, current.spaces.size());
        knownSpaces.insert(space.id);
        outcome.addedSpaces += 1;
        outcome.addedNotes += space.notes.size();
        current.spaces.append(space);
    }

    // The trash comes after the live spaces, so a note or space that is live by now is not added
    // to the trash as well. Trashed items are not part of the counts in the outcome.
    for (const TrashedNote &trashed : imported.trashedNotes) {
        if (knownNotes.contains(trashed.note.id))
            continue;
        knownNotes.insert(trashed.note.id);
        current.trashedNotes.append(trashed);
    }
    for (const TrashedSpace &trashed : imported.trashedSpaces) {
        if (knownSpaces.contains(trashed.id))
            continue;
        knownSpaces.insert(trashed.id);
        current.trashedSpaces.append(trashed);
    }

    outcome.library = std::move(current);
    return outcome;
}

// Live spaces keep their ids, and among trashed ones the first to hold an id keeps it. With a live
// A and trashed A, B, B, the trashed A and the second B get new ids.
void giveTrashedSpacesOwnIDs(Library &library, const UuidGenerator &newID)
{
    QSet<QUuid> taken;
    taken.reserve(library.spaces.size() + library.trashedSpaces.size());
    for (const Space &space : library.spaces)
        taken.insert(space.id);
    for (qsizetype i = 0; i < library.trashedSpaces.size(); ++i) {
        if (!taken.contains(library.trashedSpaces.at(i).id)) {
            taken.insert(library.trashedSpaces.at(i).id);
            continue;
        }
        TrashedSpace &trashed = library.trashedSpaces[i];
        // Kept because the notes below are still filed under the previous id. A note trashed
        // singly at another time keeps that id and so still points to the space that retains it.
        const QUuid old = trashed.id;
        do
            trashed.id = newID();
        while (taken.contains(trashed.id));
        taken.insert(trashed.id);
        // The notes deleted together with the space carry its deletion time; they follow it.
        for (TrashedNote &note : library.trashedNotes)
            if (note.sourceSpaceID == old && note.deletedAt == trashed.deletedAt)
                note.sourceSpaceID = trashed.id;
    }
}

// The day is taken in UTC and may differ from the local date around midnight. The id keeps backups
// of the same day apart.
QString backupFileName(Timestamp now, const QUuid &id)
{
    return backupFilePrefix + now.toDateTime().toUTC().date().toString(Qt::ISODate) + QLatin1Char('-') + uuidText(id)
           + QStringLiteral(".json");
}

}  // namespace LibraryTransfer
}  // namespace Inkbay
