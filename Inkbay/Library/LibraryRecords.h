#pragma once

#include "Inkbay/Library/LibraryTypes.h"

#include <QByteArray>
#include <QMap>

#include <array>

namespace Inkbay::LibraryRecords {

// The upper-case hyphenated text of an id, as the records, the manifest and the notes table hold it.
std::array<char, 36> idText(const QUuid &id);

// The stored forms of the library database. The structure of the library (spaces, their note order
// and groups, the trash) is one manifest; every note is a record of its own, so a save rewrites only
// the notes that changed. Note bodies (rich text, image bytes) are not part of either.

struct SpaceEntry {
    QUuid id;
    QString name;
    std::optional<SpaceIcon> icon;
    QList<QUuid> noteIDs;
    QList<NoteGroup> groups;
    bool isArchived = false;
};

struct TrashEntry {
    QUuid noteID;
    QUuid sourceSpaceID;
    QString sourceSpaceName;
    qint64 sourceNoteIndex = 0;
    Timestamp deletedAt;
};

struct Manifest {
    qint64 version = 0;
    std::optional<QUuid> selectedSpace;
    QList<SpaceEntry> spaces;
    QList<TrashEntry> trashedNotes;
    QList<TrashedSpace> trashedSpaces;

    static Manifest of(const Library &library);
    QByteArray encode() const;
    // The same bytes as of(library).encode(), written in one pass from the library itself.
    static QByteArray encode(const Library &library);
    // The same again, reusing the note id lists of spaces whose notes are known to be the ones listed
    // before: `idLists` has one entry per space, either the bytes of its list ("[...]") from an earlier
    // encoding or a null array where the list is to be written; those are filled in on return.
    static QByteArray encode(const Library &library, QList<QByteArray> &idLists);
    // Throws JsonDecodeError for malformed data (also for empty data).
    static Manifest decode(const QByteArray &json);
};

struct NoteRecord {
    QUuid id;
    QString text;
    Timestamp updatedAt;
    NoteAppearance appearance;
    QMap<QString, QString> imageAssets;  // image id -> asset file name

    QByteArray encode() const;
    static NoteRecord decode(const QByteArray &json);
};

}  // namespace Inkbay::LibraryRecords
