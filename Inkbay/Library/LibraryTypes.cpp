/*
 * Turns the library tree into JSON and back. Encoding runs top down: a library asks its spaces and
 * trash for their JSON, a space asks its notes and groups, and a note asks its appearance.
 * Decoding mirrors this with one Json::Reader per object and hands the path down, so an error deep
 * in the tree can tell where it arose. Only the shape is checked here. Duplicate ids, group
 * references to missing notes and unsupported versions pass through and are left to
 * LibraryTransfer, so a freshly decoded Library may still break those rules.
 */
#include "Inkbay/Library/LibraryTypes.h"

#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>

namespace Inkbay {

namespace {
template <typename T>
QJsonArray arrayOf(const QList<T> &items)
{
    QJsonArray array;
    // The list order is kept, and it carries meaning: trash entries remember positions in it as
    // sourceNoteIndex and sourceIndex.
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

// Wraps the static fromJson of T in the callback that the reader's list functions take, which
// receives an element and its path.
template <typename T>
std::function<T(const QJsonValue &, const QString &)> decoder()
{
    return [](const QJsonValue &v, const QString &p) { return T::fromJson(v, p); };
}

// Shared by the toJson and fromJson pairs below; changing a key's text makes stored data under the
// old key unreadable.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kIcon = QStringLiteral("icon");
}  // namespace

const QString Library::defaultSpaceName = QStringLiteral("Your space");
const QString Library::defaultSpaceEmoji = QStringLiteral("\U0001F680");

Note Note::make(const QUuid &id, Timestamp now)
{
    Note note;
    note.id = id;
    note.updatedAt = now;
    return note;
}

// The deferred fields are not written. A note whose rich text is still deferred has no richText,
// so its JSON lacks the key; content that must reach the JSON has to be loaded into the note
// first.
QJsonObject Note::toJson() const
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(QStringLiteral("text"), text);
    if (richText)
        o.insert(QStringLiteral("richText"), base64Text(*richText));
    // Written even when there are no images, as an empty object, whereas richText disappears when
    // absent.
    QJsonObject originals;
    for (auto it = imageOriginals.cbegin(); it != imageOriginals.cend(); ++it)
        originals.insert(it.key(), base64Text(it.value()));
    o.insert(QStringLiteral("imageOriginals"), originals);
    o.insert(QStringLiteral("updatedAt"), Json::number(updatedAt));
    o.insert(QStringLiteral("appearance"), appearance.toJson());
    return o;
}

Note Note::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    Note note;
    note.id = r.uuid(kId);
    note.text = r.string(QStringLiteral("text"));
    note.richText = r.optionalBytes(QStringLiteral("richText"));
    if (const auto originals = r.optionalObject(QStringLiteral("imageOriginals"))) {
        const QString base = r.pathOf(QStringLiteral("imageOriginals"));
        // The image id is added to the path, so a bad value under "img1" is reported at the path
        // of imageOriginals followed by ".img1".
        for (auto it = originals->begin(); it != originals->end(); ++it)
            note.imageOriginals.insert(it.key(), Json::Reader::bytesValue(*it, base + QLatin1Char('.') + it.key()));
    }
    note.updatedAt = r.date(QStringLiteral("updatedAt"));
    // Notes without a stored appearance keep the default one that the Note was constructed with.
    if (const auto appearance = r.optionalObject(QStringLiteral("appearance")))
        note.appearance = NoteAppearance::fromJson(*appearance, r.pathOf(QStringLiteral("appearance")));
    return note;
}

// The note ids are written as they stand, including ones that name no note of the space;
// LibraryTransfer::dropDanglingGroupReferences removes those.
QJsonObject NoteGroup::toJson() const
{
    QJsonArray ids;
    for (const QUuid &noteID : noteIDs)
        ids.append(uuidText(noteID));
    return QJsonObject{{kId, uuidText(id)},
                       {kName, name},
                       {QStringLiteral("noteIDs"), ids},
                       {QStringLiteral("isCollapsed"), isCollapsed}};
}

NoteGroup NoteGroup::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    NoteGroup group;
    group.id = r.uuid(kId);
    group.name = r.string(kName);
    group.noteIDs = r.list<QUuid>(QStringLiteral("noteIDs"), &Json::Reader::uuidValue);
    group.isCollapsed = r.boolean(QStringLiteral("isCollapsed"));
    return group;
}

QJsonObject Space::toJson() const
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kName, name);
    if (icon)
        o.insert(kIcon, icon->toJson());
    o.insert(QStringLiteral("notes"), arrayOf(notes));
    o.insert(QStringLiteral("groups"), arrayOf(groups));
    o.insert(QStringLiteral("isArchived"), isArchived);
    return o;
}

Space Space::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    Space space;
    space.id = r.uuid(kId);
    space.name = r.string(kName);
    if (const auto icon = r.optionalObject(kIcon))
        space.icon = SpaceIcon::fromJson(*icon, r.pathOf(kIcon));
    space.notes = r.optionalList<Note>(QStringLiteral("notes"), decoder<Note>());
    space.groups = r.optionalList<NoteGroup>(QStringLiteral("groups"), decoder<NoteGroup>());
    // A missing flag means not archived. The absence is not remembered, so the next toJson writes
    // an explicit false.
    space.isArchived = r.optionalBoolean(QStringLiteral("isArchived")).value_or(false);
    return space;
}

QJsonObject TrashedNote::toJson() const
{
    return QJsonObject{{QStringLiteral("note"), note.toJson()},
                       {QStringLiteral("sourceSpaceID"), uuidText(sourceSpaceID)},
                       {QStringLiteral("sourceSpaceName"), sourceSpaceName},
                       {QStringLiteral("sourceNoteIndex"), sourceNoteIndex},
                       {QStringLiteral("deletedAt"), Json::number(deletedAt)}};
}

TrashedNote TrashedNote::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    TrashedNote trashed;
    // The nested note gets its own path, so an error inside it points into this trash entry and
    // not at the top of a note.
    trashed.note = Note::fromJson(r.childObject(QStringLiteral("note")), r.pathOf(QStringLiteral("note")));
    trashed.sourceSpaceID = r.uuid(QStringLiteral("sourceSpaceID"));
    trashed.sourceSpaceName = r.string(QStringLiteral("sourceSpaceName"));
    // Taken as read, without a range check; a negative position is one of the reasons for which
    // LibraryTransfer refuses an import.
    trashed.sourceNoteIndex = r.integer(QStringLiteral("sourceNoteIndex"));
    trashed.deletedAt = r.date(QStringLiteral("deletedAt"));
    return trashed;
}

QJsonObject TrashedSpace::toJson() const
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kName, name);
    if (icon)
        o.insert(kIcon, icon->toJson());
    o.insert(QStringLiteral("sourceIndex"), sourceIndex);
    o.insert(QStringLiteral("deletedAt"), Json::number(deletedAt));
    // Unlike in Space, absent and false stay distinct here: data without the flag is decoded to an
    // empty optional and encoded without it again.
    if (isArchived)
        o.insert(QStringLiteral("isArchived"), *isArchived);
    return o;
}

TrashedSpace TrashedSpace::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    TrashedSpace space;
    space.id = r.uuid(kId);
    space.name = r.string(kName);
    if (const auto icon = r.optionalObject(kIcon))
        space.icon = SpaceIcon::fromJson(*icon, r.pathOf(kIcon));
    space.sourceIndex = r.integer(QStringLiteral("sourceIndex"));
    space.deletedAt = r.date(QStringLiteral("deletedAt"));
    space.isArchived = r.optionalBoolean(QStringLiteral("isArchived"));
    return space;
}

// The version comes from the member's default, currentVersion. Since selectedSpace stays empty,
// callers must cope with a library that has spaces but no selection.
Library Library::makeDefault(const QUuid &spaceID)
{
    Library library;
    Space space;
    space.id = spaceID;
    space.name = defaultSpaceName;
    space.icon = SpaceIcon{SpaceIcon::Kind::emoji, defaultSpaceEmoji};
    library.spaces.append(space);
    return library;
}

QJsonObject Library::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("spaces"), arrayOf(spaces));
    if (selectedSpace)
        o.insert(QStringLiteral("selectedSpace"), uuidText(*selectedSpace));
    o.insert(QStringLiteral("trashedNotes"), arrayOf(trashedNotes));
    o.insert(QStringLiteral("trashedSpaces"), arrayOf(trashedSpaces));
    return o;
}

Library Library::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    Library library;
    // Any integer is accepted and kept, so a file with version 2 decodes as version 2 and is not
    // raised to currentVersion here.
    library.version = r.integer(QStringLiteral("version"));
    library.spaces = r.list<Space>(QStringLiteral("spaces"), decoder<Space>());
    // Nothing checks that this id names one of the spaces just read;
    // LibraryTransfer::checkedForImport picks the first space when it does not.
    library.selectedSpace = r.optionalUuid(QStringLiteral("selectedSpace"));
    library.trashedNotes = r.optionalList<TrashedNote>(QStringLiteral("trashedNotes"), decoder<TrashedNote>());
    library.trashedSpaces = r.optionalList<TrashedSpace>(QStringLiteral("trashedSpaces"), decoder<TrashedSpace>());
    return library;
}

}  // namespace Inkbay
