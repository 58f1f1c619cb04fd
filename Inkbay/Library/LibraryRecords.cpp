/*
 * Turns the library's structure and its single notes into JSON bytes and back. Both ways of
 * encoding a manifest run through encodeManifest, which calls back into appendSpaceEntry and
 * appendIdList, so they share one layout. A note record is written by RecordWriter into a buffer
 * measured beforehand. Decoding tries a direct reader first and, where that gives nothing, parses
 * the whole document with Json::Reader, so a change to the written form has to suit both readers.
 */
#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Library/NoteRecordReader.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QVarLengthArray>

#include <charconv>
#include <cstring>
#include <type_traits>
#include <string_view>
#include <cmath>

namespace Inkbay::LibraryRecords {

// Reads the id from data1 to data4, high digit first, with hyphens between groups of 8, 4, 4, 4
// and 12 digits: 32 digits and 4 hyphens fill the 36 characters. No terminating zero follows, so
// callers go by the array's size.
std::array<char, 36> idText(const QUuid &id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::array<char, 36> text;
    int n = 0;
    // The shift starts at the top digit and falls by four bits: with count 4, the value 0x1A2B is
    // read at shifts 12, 8, 4 and 0 and gives 1, A, 2, B. Leading zeros are kept, which holds each
    // group at its fixed width.
    const auto hex = [&](quint64 value, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text[size_t(n++)] = digits[(value >> shift) & 0xF];
    };
    hex(id.data1, 8);
    text[size_t(n++)] = '-';
    hex(id.data2, 4);
    text[size_t(n++)] = '-';
    hex(id.data3, 4);
    text[size_t(n++)] = '-';
    // The fourth group joins two separate bytes: 0x8F and 0x01 become 0x8F01. The loop below
    // writes the other six bytes as the twelve digits of the last group.
    hex((quint64(id.data4[0]) << 8) | id.data4[1], 4);
    text[size_t(n++)] = '-';
    for (int i = 2; i < 8; ++i)
        hex(id.data4[i], 2);
    return text;
}

namespace {
// These keys serve the JSON objects built and read here, but some are also spelled out in string
// literals: "spaces" and "noteIDs" in the manifest writers, and the keys of a note record in
// NoteRecord::encode. A renamed key has to change in both places, or what is written is no longer
// found when read.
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
    // Two quotes around 36 characters, without a terminating zero, which is why the append below
    // is given the size.
    char text[38];
    text[0] = '"';
    const std::array<char, 36> digits = idText(id);
    std::memcpy(text + 1, digits.data(), digits.size());
    text[37] = '"';
    out.append(text, sizeof text);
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
    // The object holds at least id, name, groups and isArchived, so once its closing brace is cut
    // off, a comma and another member can follow. An empty object joined this way would give "{,",
    // which is not JSON.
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
    // Without a selection the key is left out rather than written as null; the document reader
    // takes it as optional.
    if (selectedSpace)
        o.insert(kSelectedSpace, uuidText(*selectedSpace));
    o.insert(kTrashedNotes, trashArray);
    QJsonArray trashedSpaceArray;
    for (const TrashedSpace &space : trashedSpaces)
        trashedSpaceArray.append(space.toJson());
    o.insert(kTrashedSpaces, trashedSpaceArray);
    const QByteArray head = Json::write(o);
    QByteArray out;
    // An id takes 36 characters, two quotes and a comma, so 39 bytes: 1000 ids reserve 39000,
    // besides the head and 4096 for the spaces' other members. This is a reservation and not a
    // limit; the array grows where long names or many groups need more.
    out.reserve(head.size() + idCount * 39 + 4096);
    out.append(head.constData(), head.size() - 1);
    out.append(",\"spaces\":[");
    appendSpaces(out);
    out.append("]}");
    return out;
}

// An entry without an icon or without isArchived is accepted: the icon stays unset and the space
// counts as not archived.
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

// Holds the id of the trashed note and where it came from, not its text or appearance, which are
// in its NoteRecord. Both ways of encoding a manifest write the trash through here, which keeps
// their bytes alike.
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
        // The initialisers follow the member order of SpaceEntry; the empty braces stand for
        // noteIDs, which the loop below fills in the order of the space's notes. A member added to
        // SpaceEntry in between would shift them.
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
    // The slots start as null arrays, one per space, so each list is written afresh, and the
    // copies collected in them are dropped on return.
    QList<QByteArray> idLists(library.spaces.size());
    return encode(library, idLists);
}

QByteArray Manifest::encode(const Library &library, QList<QByteArray> &idLists)
{
    // Slots are matched to spaces by index. When spaces are added, removed or reordered the caller
    // has to rearrange the slots likewise, and when a space's notes change it has to set that slot
    // to null; otherwise the earlier ids are written again.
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
                // Null, not empty, marks a list still to be written. A space without notes has the
                // two bytes "[]", which are reused like those of a longer list.
                if (list.isNull()) {
                    // The output holds the whole manifest so far, so this marks where the list
                    // begins. It is an offset and not a pointer because appending may move the
                    // buffer. The slot then gets its own copy of the bytes.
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
    // Input the direct reader gives nothing for is not yet refused: the document reader below has
    // the last word and either reads it or throws.
    if (auto plain = readManifestDirectly(json))
        return std::move(*plain);
    return readManifestThroughDocument(json);
}

Manifest readManifestThroughDocument(const QByteArray &json)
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
// Writes a record through a cursor into a buffer that the caller made large enough (see `bound`), so
// that no write checks for room: a full save encodes every note, and a QByteArray append per piece
// costs more than the bytes.
class RecordWriter {
public:
    // The writer does not own the buffer. It has to outlive the writer and hold the sum of the
    // bounds of all that is written.
    explicit RecordWriter(char *to) : m_to(to) {}
    char *position() const { return m_to; }

    // Room for a string of `units` UTF-16 code units with its quotes: an escape takes six bytes, and
    // each unit is at most three bytes of UTF-8.
    static qsizetype stringBound(qsizetype units) { return 6 * units + 2; }
    // The longest double in shortest form has 24 characters, as -1.7976931348623157e+308 does, and
    // a qint64 has at most 20. That is why the error code of to_chars is not looked at below.
    static constexpr qsizetype numberBound = 32;

    template <size_t N>
    void literal(const char (&text)[N])
    {
        // N counts the literal's terminating zero, which must not reach the output.
        std::memcpy(m_to, text, N - 1);
        m_to += N - 1;
    }
    void text(std::string_view text)
    {
        std::memcpy(m_to, text.data(), text.size());
        m_to += text.size();
    }
    void character(char c) { *m_to++ = c; }

    // The shortest text that reads back as the same number.
    void number(double value)
    {
        // JSON has no form for infinity or NaN, while to_chars would write them as inf or nan. The
        // throw leaves NoteRecord::encode before any bytes are returned.
        if (!std::isfinite(value))
            throw JsonEncodeError(QStringLiteral("A number that is not finite cannot be written as JSON."));
        m_to = std::to_chars(m_to, m_to + numberBound, value).ptr;
    }
    void integer(qint64 value) { m_to = std::to_chars(m_to, m_to + numberBound, value).ptr; }

    void uuid(const QUuid &id)
    {
        const std::array<char, 36> text = idText(id);
        character('"');
        std::memcpy(m_to, text.data(), text.size());
        m_to += text.size();
        character('"');
    }

    // A JSON string of the text: quotes, backslashes and control characters escaped, the rest as UTF-8.
    // ASCII goes straight from the UTF-16; from the first other character on, the rest is converted to
    // UTF-8 as a whole, so that the bytes are those of the text's UTF-8 either way.
    void string(const QString &text)
    {
        character('"');
        const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *const end = p + text.size();
        for (; p != end; ++p) {
            const char16_t c = *p;
            // For the text a"é the loop writes a, then \" through escaped(), and at é hands over
            // what is left, which becomes the bytes C3 A9. The break is needed because that call
            // has already written the rest; the closing quote follows in either case.
            if (c >= 0x80) {
                escapedUtf8(QStringView(p, end).toUtf8());
                break;
            }
            if (c >= 0x20 && c != u'"' && c != u'\\')
                *m_to++ = char(c);
            else
                escaped(static_cast<unsigned char>(c));
        }
        character('"');
    }

private:
    // The escape of a character below 0x20, a quote or a backslash.
    void escaped(unsigned char c)
    {
        switch (c) {
        case '"': literal("\\\""); break;
        case '\\': literal("\\\\"); break;
        case '\n': literal("\\n"); break;
        case '\r': literal("\\r"); break;
        case '\t': literal("\\t"); break;
        case '\b': literal("\\b"); break;
        case '\f': literal("\\f"); break;
        default: {
            static const char digits[] = "0123456789abcdef";
            const char text[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 0xF]};
            std::memcpy(m_to, text, sizeof text);
            m_to += sizeof text;
        }
        }
    }
    void escapedUtf8(const QByteArray &utf8)
    {
        for (const char byte : utf8) {
            // Bytes of a multi-byte sequence are 0x80 or above and have to pass unchanged. Where
            // char is signed, 0xC3 would compare as -61, fall below 0x20 and be escaped, hence the
            // unsigned value.
            const unsigned char c = static_cast<unsigned char>(byte);
            if (c >= 0x20 && c != '"' && c != '\\')
                *m_to++ = byte;
            else
                escaped(c);
        }
    }

    char *m_to;
};
}  // namespace

QByteArray NoteRecord::encode() const
{
    // Written directly, keys in sorted order: a full save encodes every note, and building JSON
    // values for each costs more than the write itself.
    const QString fontStyle = NoteFontStyles::rawValue(appearance.fontStyle);
    // The 400 covers the fixed pieces, the id and the time, which come to about 130 bytes.
    // Anything new written below has to be added to this sum, since the writer does not check for
    // room.
    qsizetype bound = 400 + RecordWriter::stringBound(text.size()) + RecordWriter::stringBound(fontStyle.size());
    // Per field the 4 stands for a comma, two quotes and a colon. The value is counted as a
    // number, which also covers true and false; the font style's text is counted above.
    NoteAppearance::forEachField([&](const char *key, auto) { bound += qsizetype(std::strlen(key)) + 4 + RecordWriter::numberBound; });
    for (auto it = imageAssets.cbegin(); it != imageAssets.cend(); ++it)
        bound += RecordWriter::stringBound(it.key().size()) + RecordWriter::stringBound(it.value().size()) + 2;
    // Up to 4096 bytes stay on the stack, and a larger record goes to the heap. The bytes are not
    // initialised, so just those up to the writer's position may be read.
    QVarLengthArray<char, 4096> buffer(bound);
    RecordWriter out(buffer.data());
    out.literal("{\"appearance\":{");
    bool first = true;
    NoteAppearance::forEachField([&](const char *key, auto member) {
        out.text(first ? std::string_view("\"") : std::string_view(",\""));
        first = false;
        out.text(key);
        out.text("\":");
        const auto &value = appearance.*member;
        using T = std::decay_t<decltype(value)>;
        // The type of the member picks the form at compile time. Whatever is not a double, qint64
        // or bool is written as the font style, so a field of another type needs a branch and a
        // bound of its own.
        if constexpr (std::is_same_v<T, double>)
            out.number(value);
        else if constexpr (std::is_same_v<T, qint64>)
            out.integer(value);
        else if constexpr (std::is_same_v<T, bool>)
            out.text(value ? std::string_view("true") : std::string_view("false"));
        else
            out.string(fontStyle);
    });
    out.literal("},\"id\":");
    out.uuid(id);
    out.literal(",\"imageAssets\":{");
    // QMap iterates in key order, so equal assets give equal bytes whatever order they were
    // inserted in.
    for (auto it = imageAssets.cbegin(); it != imageAssets.cend(); ++it) {
        if (it != imageAssets.cbegin())
            out.character(',');
        out.string(it.key());
        out.character(':');
        out.string(it.value());
    }
    out.literal("},\"text\":");
    out.string(text);
    out.literal(",\"updatedAt\":");
    out.number(updatedAt.seconds);
    out.character('}');
    Q_ASSERT(out.position() - buffer.data() <= bound);
    return QByteArray(buffer.data(), out.position() - buffer.data());
}

NoteRecord NoteRecord::decode(const QByteArray &json)
{
    // As with the manifest, a record the direct reader gives nothing for goes to the document
    // reader, which reads it or throws.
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
    // The asset's key is added to the path handed to stringValue, so that each value is read under
    // a path of its own.
    for (auto it = assets.begin(); it != assets.end(); ++it)
        record.imageAssets.insert(it.key(), Json::Reader::stringValue(it.value(), assetsPath + QLatin1Char('.') + it.key()));
    return record;
}

}  // namespace Inkbay::LibraryRecords
