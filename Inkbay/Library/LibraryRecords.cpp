#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Library/NoteRecordReader.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <charconv>
#include <cmath>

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

// Appends a note id list ("[...]") to the manifest being written, straight from wherever the ids are
// (`idAt(i)` for i below `count`), without a list or a JSON value in between.
template <typename IdAt>
void appendIdList(QByteArray &out, qsizetype count, IdAt &&idAt)
{
    out.append('[');
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            out.append(',');
        appendUuid(out, idAt(i));
    }
    out.append(']');
}

// Appends a space entry to the manifest being written. A library's manifest lists every note id and is
// rewritten by every save, so the id list, written by `appendIds`, goes straight into the output.
template <typename AppendIds>
void appendSpaceEntry(QByteArray &out, const QUuid &id, const QString &name, const std::optional<SpaceIcon> &icon,
                      const QList<NoteGroup> &groups, bool isArchived, AppendIds &&appendIds)
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kName, name);
    if (icon)
        o.insert(kIcon, icon->toJson());
    QJsonArray groupArray;
    for (const NoteGroup &group : groups)
        groupArray.append(group.toJson());
    o.insert(kGroups, groupArray);
    o.insert(kIsArchived, isArchived);
    const QByteArray object = Json::write(o);
    out.append(object.constData(), object.size() - 1);  // without the closing brace
    out.append(",\"noteIDs\":");
    appendIds(out);
    out.append('}');
}

// The manifest's other members first, then the spaces written by `appendSpaces`.
template <typename AppendSpaces>
QByteArray encodeManifest(qint64 version, const std::optional<QUuid> &selectedSpace, const QJsonArray &trashArray,
                          const QList<TrashedSpace> &trashedSpaces, qsizetype idCount, AppendSpaces &&appendSpaces)
{
    QJsonObject o;
    o.insert(kVersion, version);
    if (selectedSpace)
        o.insert(kSelectedSpace, uuidText(*selectedSpace));
    o.insert(kTrashedNotes, trashArray);
    QJsonArray trashedSpaceArray;
    for (const TrashedSpace &space : trashedSpaces)
        trashedSpaceArray.append(space.toJson());
    o.insert(kTrashedSpaces, trashedSpaceArray);
    const QByteArray head = Json::write(o);
    QByteArray out;
    out.reserve(head.size() + idCount * 39 + 4096);
    out.append(head.constData(), head.size() - 1);
    out.append(",\"spaces\":[");
    appendSpaces(out);
    out.append("]}");
    return out;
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
    QJsonArray trashArray;
    for (const TrashEntry &entry : trashedNotes)
        trashArray.append(trashEntryJson(entry));
    qsizetype idCount = 0;
    for (const SpaceEntry &entry : spaces)
        idCount += entry.noteIDs.size();
    return encodeManifest(version, selectedSpace, trashArray, trashedSpaces, idCount, [&](QByteArray &out) {
        for (qsizetype i = 0; i < spaces.size(); ++i) {
            if (i)
                out.append(',');
            const SpaceEntry &entry = spaces[i];
            appendSpaceEntry(out, entry.id, entry.name, entry.icon, entry.groups, entry.isArchived, [&](QByteArray &o) {
                appendIdList(o, entry.noteIDs.size(), [&](qsizetype k) -> const QUuid & { return entry.noteIDs[k]; });
            });
        }
    });
}

QByteArray Manifest::encode(const Library &library)
{
    QList<QByteArray> idLists(library.spaces.size());
    return encode(library, idLists);
}

QByteArray Manifest::encode(const Library &library, QList<QByteArray> &idLists)
{
    Q_ASSERT(idLists.size() == library.spaces.size());
    QJsonArray trashArray;
    for (const TrashedNote &trashed : library.trashedNotes)
        trashArray.append(trashEntryJson(
            {trashed.note.id, trashed.sourceSpaceID, trashed.sourceSpaceName, trashed.sourceNoteIndex, trashed.deletedAt}));
    qsizetype idCount = 0;
    for (const Space &space : library.spaces)
        idCount += space.notes.size();
    return encodeManifest(library.version, library.selectedSpace, trashArray, library.trashedSpaces, idCount, [&](QByteArray &out) {
        for (qsizetype i = 0; i < library.spaces.size(); ++i) {
            if (i)
                out.append(',');
            const Space &space = library.spaces[i];
            appendSpaceEntry(out, space.id, space.name, space.icon, space.groups, space.isArchived, [&](QByteArray &o) {
                QByteArray &list = idLists[i];
                if (list.isNull()) {
                    const qsizetype start = o.size();
                    appendIdList(o, space.notes.size(), [&](qsizetype k) -> const QUuid & { return space.notes[k].id; });
                    list = QByteArray(o.constData() + start, o.size() - start);
                } else {
                    o.append(list);
                }
            });
        }
    });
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

namespace {
// Appends the escape of a character below 0x20, a quote or a backslash.
void appendEscaped(QByteArray &out, unsigned char c)
{
    switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    default: {
        static const char digits[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
        out.append(escaped, 6);
    }
    }
}

// UTF-8 bytes with quotes, backslashes and control characters escaped.
void appendEscapedUtf8(QByteArray &out, const QByteArray &utf8)
{
    const char *run = utf8.constData();
    const char *end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        appendEscaped(out, c);
    }
    out.append(run, end - run);
}

// A JSON string of the text: quotes, backslashes and control characters escaped, the rest as UTF-8.
// Runs of ASCII go straight from the UTF-16 into the output (most note text is ASCII, and a save writes
// every changed note); from the first other character on, the rest is converted to UTF-8 as a whole, so
// that the bytes are those of the text's UTF-8 either way.
void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t *run = p;
        while (p != end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const qsizetype at = out.size();
            out.resize(at + (p - run));
            char *to = out.data() + at;
            for (const char16_t *c = run; c != p; ++c)
                *to++ = char(*c);
        }
        if (p == end)
            break;
        if (*p >= 0x80) {
            appendEscapedUtf8(out, QStringView(p, end).toUtf8());
            break;
        }
        appendEscaped(out, static_cast<unsigned char>(*p));
        ++p;
    }
    out.append('"');
}

// The shortest text that reads back as the same number.
void appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}

void appendInteger(QByteArray &out, qint64 value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}
}  // namespace

QByteArray NoteRecord::encode() const
{
    // Written directly, keys in sorted order: a full save encodes every note, and building JSON
    // values for each costs more than the write itself.
    QByteArray out;
    out.reserve(text.size() * 3 / 2 + 400 + imageAssets.size() * 120);
    out.append("{\"appearance\":{\"backgroundOpacity\":");
    appendNumber(out, appearance.backgroundOpacity);
    out.append(",\"contentOpacity\":");
    appendNumber(out, appearance.contentOpacity);
    out.append(",\"fontSize\":");
    appendInteger(out, appearance.fontSize);
    out.append(",\"fontStyle\":");
    appendString(out, NoteFontStyles::rawValue(appearance.fontStyle));
    out.append(",\"letterSpacing\":");
    appendNumber(out, appearance.letterSpacing);
    out.append(",\"lineHeight\":");
    appendNumber(out, appearance.lineHeight);
    out.append(",\"listSpacing\":");
    appendNumber(out, appearance.listSpacing);
    out.append(",\"paragraphSpacing\":");
    appendNumber(out, appearance.paragraphSpacing);
    out.append(",\"usesRurerTypography\":");
    out.append(appearance.usesRurerTypography ? "true" : "false");
    out.append("},\"id\":");
    appendUuid(out, id);
    out.append(",\"imageAssets\":{");
    for (auto it = imageAssets.cbegin(); it != imageAssets.cend(); ++it) {
        if (it != imageAssets.cbegin())
            out.append(',');
        appendString(out, it.key());
        out.append(':');
        appendString(out, it.value());
    }
    out.append("},\"text\":");
    appendString(out, text);
    out.append(",\"updatedAt\":");
    appendNumber(out, updatedAt.seconds);
    out.append('}');
    return out;
}

NoteRecord NoteRecord::decode(const QByteArray &json)
{
    if (auto plain = readNoteRecordDirectly(json))
        return std::move(*plain);
    return readNoteRecordThroughDocument(json);
}

NoteRecord readNoteRecordThroughDocument(const QByteArray &json)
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
