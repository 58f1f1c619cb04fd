#include "Inkbay/Library/LibraryRecords.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

namespace Inkbay::LibraryRecords {

namespace {
const QString kVersion = QStringLiteral("version");
const QString kSelectedSpace = QStringLiteral("selectedSpace");
const QString kSpaces = QStringLiteral("spaces");
const QString kTrashedNotes = QStringLiteral("trashedNotes");
const QString kTrashedSpaces = QStringLiteral("trashedSpaces");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kIcon = QStringLiteral("icon");
const QString kNoteIDs = QStringLiteral("noteIDs");
const QString kGroups = QStringLiteral("groups");
const QString kIsArchived = QStringLiteral("isArchived");
const QString kNoteID = QStringLiteral("noteID");
const QString kSourceSpaceID = QStringLiteral("sourceSpaceID");
const QString kSourceSpaceName = QStringLiteral("sourceSpaceName");
const QString kSourceNoteIndex = QStringLiteral("sourceNoteIndex");
const QString kDeletedAt = QStringLiteral("deletedAt");
const QString kText = QStringLiteral("text");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kAppearance = QStringLiteral("appearance");
const QString kImageAssets = QStringLiteral("imageAssets");

// The upper-case hyphenated text of an id, written straight into JSON bytes (it needs no escaping).
void appendUuid(QByteArray &out, const QUuid &id)
{
    static const char digits[] = "0123456789ABCDEF";
    char text[38];
    int n = 0;
    text[n++] = '"';
    const auto hex = [&](quint64 value, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text[n++] = digits[(value >> shift) & 0xF];
    };
    hex(id.data1, 8);
    text[n++] = '-';
    hex(id.data2, 4);
    text[n++] = '-';
    hex(id.data3, 4);
    text[n++] = '-';
    hex((quint64(id.data4[0]) << 8) | id.data4[1], 4);
    text[n++] = '-';
    for (int i = 2; i < 8; ++i)
        hex(id.data4[i], 2);
    text[n++] = '"';
    out.append(text, n);
}

// Appends `"key":[ids]` to a compact JSON object written without it: a library's manifest lists every
// note id, and writing those lists directly keeps the manifest (rewritten by every save) cheap.
QByteArray withIdArray(QByteArray object, const char *key, const QList<QUuid> &ids)
{
    object.chop(1);  // the closing brace of a non-empty object
    object.reserve(object.size() + ids.size() * 39 + 32);
    object.append(",\"").append(key).append("\":[");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            object.append(',');
        appendUuid(object, ids[i]);
    }
    object.append("]}");
    return object;
}

QByteArray spaceEntryJson(const SpaceEntry &entry)
{
    QJsonObject o;
    o.insert(kId, uuidText(entry.id));
    o.insert(kName, entry.name);
    if (entry.icon)
        o.insert(kIcon, entry.icon->toJson());
    QJsonArray groups;
    for (const NoteGroup &group : entry.groups)
        groups.append(group.toJson());
    o.insert(kGroups, groups);
    o.insert(kIsArchived, entry.isArchived);
    return withIdArray(Json::write(o), "noteIDs", entry.noteIDs);
}

SpaceEntry spaceEntryFromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    SpaceEntry entry;
    entry.id = r.uuid(kId);
    entry.name = r.string(kName);
    if (const auto icon = r.optionalObject(kIcon))
        entry.icon = SpaceIcon::fromJson(*icon, r.pathOf(kIcon));
    entry.noteIDs = r.list<QUuid>(kNoteIDs, &Json::Reader::uuidValue);
    entry.groups = r.list<NoteGroup>(kGroups, [](const QJsonValue &v, const QString &p) { return NoteGroup::fromJson(v, p); });
    entry.isArchived = r.optionalBoolean(kIsArchived).value_or(false);
    return entry;
}

QJsonObject trashEntryJson(const TrashEntry &entry)
{
    return QJsonObject{{kNoteID, uuidText(entry.noteID)},
                       {kSourceSpaceID, uuidText(entry.sourceSpaceID)},
                       {kSourceSpaceName, entry.sourceSpaceName},
                       {kSourceNoteIndex, entry.sourceNoteIndex},
                       {kDeletedAt, Json::number(entry.deletedAt)}};
}

TrashEntry trashEntryFromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    TrashEntry entry;
    entry.noteID = r.uuid(kNoteID);
    entry.sourceSpaceID = r.uuid(kSourceSpaceID);
    entry.sourceSpaceName = r.string(kSourceSpaceName);
    entry.sourceNoteIndex = r.integer(kSourceNoteIndex);
    entry.deletedAt = r.date(kDeletedAt);
    return entry;
}
}  // namespace

Manifest Manifest::of(const Library &library)
{
    Manifest manifest;
    manifest.version = library.version;
    manifest.selectedSpace = library.selectedSpace;
    manifest.spaces.reserve(library.spaces.size());
    for (const Space &space : library.spaces) {
        SpaceEntry entry{space.id, space.name, space.icon, {}, space.groups, space.isArchived};
        entry.noteIDs.reserve(space.notes.size());
        for (const Note &note : space.notes)
            entry.noteIDs.append(note.id);
        manifest.spaces.append(std::move(entry));
    }
    manifest.trashedNotes.reserve(library.trashedNotes.size());
    for (const TrashedNote &trashed : library.trashedNotes)
        manifest.trashedNotes.append(
            {trashed.note.id, trashed.sourceSpaceID, trashed.sourceSpaceName, trashed.sourceNoteIndex, trashed.deletedAt});
    manifest.trashedSpaces = library.trashedSpaces;
    return manifest;
}

QByteArray Manifest::encode() const
{
    QJsonObject o;
    o.insert(kVersion, version);
    if (selectedSpace)
        o.insert(kSelectedSpace, uuidText(*selectedSpace));
    QJsonArray trashArray;
    for (const TrashEntry &entry : trashedNotes)
        trashArray.append(trashEntryJson(entry));
    o.insert(kTrashedNotes, trashArray);
    QJsonArray trashedSpaceArray;
    for (const TrashedSpace &space : trashedSpaces)
        trashedSpaceArray.append(space.toJson());
    o.insert(kTrashedSpaces, trashedSpaceArray);
    QByteArray out = Json::write(o);
    out.chop(1);
    out.append(",\"spaces\":[");
    for (qsizetype i = 0; i < spaces.size(); ++i) {
        if (i)
            out.append(',');
        out.append(spaceEntryJson(spaces[i]));
    }
    out.append("]}");
    return out;
}

Manifest Manifest::decode(const QByteArray &json)
{
    const Json::Reader r(Json::parseObject(json));
    Manifest manifest;
    manifest.version = r.integer(kVersion);
    manifest.selectedSpace = r.optionalUuid(kSelectedSpace);
    manifest.spaces = r.list<SpaceEntry>(kSpaces, &spaceEntryFromJson);
    manifest.trashedNotes = r.list<TrashEntry>(kTrashedNotes, &trashEntryFromJson);
    manifest.trashedSpaces = r.list<TrashedSpace>(
        kTrashedSpaces, [](const QJsonValue &v, const QString &p) { return TrashedSpace::fromJson(v, p); });
    return manifest;
}

QByteArray NoteRecord::encode() const
{
    QJsonObject assets;
    for (auto it = imageAssets.cbegin(); it != imageAssets.cend(); ++it)
        assets.insert(it.key(), it.value());
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kText, text);
    o.insert(kUpdatedAt, Json::number(updatedAt));
    o.insert(kAppearance, appearance.toJson());
    o.insert(kImageAssets, assets);
    return Json::write(o);
}

NoteRecord NoteRecord::decode(const QByteArray &json)
{
    const Json::Reader r(Json::parseObject(json));
    NoteRecord record;
    record.id = r.uuid(kId);
    record.text = r.string(kText);
    record.updatedAt = r.date(kUpdatedAt);
    record.appearance = NoteAppearance::fromJson(r.childObject(kAppearance), r.pathOf(kAppearance));
    const QJsonObject assets = r.childObject(kImageAssets);
    const QString assetsPath = r.pathOf(kImageAssets);
    for (auto it = assets.begin(); it != assets.end(); ++it)
        record.imageAssets.insert(it.key(), Json::Reader::stringValue(it.value(), assetsPath + QLatin1Char('.') + it.key()));
    return record;
}

}  // namespace Inkbay::LibraryRecords
