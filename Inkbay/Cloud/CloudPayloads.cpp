/*
 * Turns notes, spaces and trashed spaces into the JSON payloads of cloud records and back, and
 * compares note bodies and trash placements. Each toCloudJSON builds an object member by member,
 * and the matching fromCloudJSON reads the same names through a CloudJSONReader, passing the path
 * along so that a failure names the value it met. Appearances go through short per-thread lists of
 * recent conversions, the one state kept between calls. checkReadable runs a live record through
 * the reader for its kind and then compares identifiers. payloadMember answers by path which
 * members those readers use, so its names have to follow theirs.
 */
#include "Inkbay/Cloud/CloudPayloads.h"

#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace Inkbay {

namespace {
// Names used by both a writer and a reader, or by several payload kinds, are kept once so the two
// directions cannot drift apart. payloadMember spells them again as Latin-1 literals and has to be
// changed along with them.
const QString kSourceSpaceName = QStringLiteral("sourceSpaceName");
const QString kDeletedAt = QStringLiteral("deletedAt");
const QString kImageObjects = QStringLiteral("imageObjects");
const QString kPosition = QStringLiteral("position");
const QString kTrash = QStringLiteral("trash");

// Brings keys and values to Unicode form C. Two keys that differ only in composition fall
// together, and emplace keeps the first, so the result can be smaller than the input; sameTextMaps
// relies on that to notice the clash.
std::map<QString, QString> composed(const QMap<QString, QString> &map)
{
    std::map<QString, QString> result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.emplace(it.key().normalized(QString::NormalizationForm_C), it.value().normalized(QString::NormalizationForm_C));
    return result;
}

// Whether two flat objects hold exactly the same members: same keys, same types, numbers with the same
// bits and strings with the same code units. Anything nested is never the same here.
bool identicalFlatObjects(const CloudJSON &a, const CloudJSON &b)
{
    // Members are compared position by position. The size check has to come first, since the loop
    // tests only the first iterator against its end.
    const auto x = a.members();
    const auto y = b.members();
    if (x.size() != y.size())
        return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        const CloudJSON &u = i->value;
        const CloudJSON &v = j->value;
        if (!(i->sharedKey() == j->sharedKey()) || u.type() != v.type())
            return false;
        switch (u.type()) {
        case CloudJSON::Type::number:
            // Comparing bits keeps 0.0 and -0.0 apart, which == would call equal, and lets a NaN
            // match itself. A reused result must come from exactly the same input.
            if (std::bit_cast<quint64>(u.numberValue()) != std::bit_cast<quint64>(v.numberValue()))
                return false;
            break;
        case CloudJSON::Type::string:
            if (u.stringValue() != v.stringValue())
                return false;
            break;
        case CloudJSON::Type::boolean:
            if (u.boolValue() != v.boolValue())
                return false;
            break;
        case CloudJSON::Type::null:
            break;
        case CloudJSON::Type::object:
        case CloudJSON::Type::array:
            // Even a nested value compared with itself gives false, so an object holding one is
            // converted anew each time, though its result still takes a place in the list.
            return false;
        }
    }
    return true;
}

// The results of the conversions made last on this thread, found again by an exact comparison of
// what they were made from. A conversion that throws leaves nothing behind.
template <typename From, typename To>
class RecentConversions {
public:
    // Returns a copy of the stored result for the first source that `identical` accepts, otherwise
    // converts and stores. The search is linear, and `identical` must accept only sources for
    // which `make` would give the same result.
    template <typename Identical, typename Convert>
    To convert(const From &from, Identical identical, Convert make)
    {
        for (const auto &[source, result] : m_recent)
            if (identical(source, from))
                return result;
        // The conversion runs before the list is touched: if it throws, no older entry has been
        // dropped for it.
        To result = make(from);
        // The entry stored first goes, not the one used least recently, because a hit does not
        // move its entry. With 16 entries held, a 17th distinct source pushes out the first, even
        // if that one was just found.
        if (m_recent.size() == capacity)
            m_recent.erase(m_recent.begin());
        m_recent.emplace_back(from, result);
        return result;
    }

private:
    static constexpr size_t capacity = 16;
    std::vector<std::pair<From, To>> m_recent;
};

// A number as the library's JSON writes it: finite, and a negative zero as 0 (Qt keeps a whole double
// as an integer), so that a value made here is bit for bit the one read back from what was sent.
CloudJSON finiteNumber(double value)
{
    // Under the default rounding, -0.0 + 0.0 is 0.0, while adding 0.0 leaves other numbers as they
    // are. The addition looks redundant but is what removes the sign.
    return CloudJSON::number(Json::finite(value) + 0.0);
}

// An appearance is read and written by the library's own coding, straight from and to cloud values.
// Notes share a handful of appearances, so the forms made last are reused: each written note then
// shares one appearance object, and reading skips the nine member lookups.
NoteAppearance readAppearance(const CloudJSON &value, const QString &path)
{
    // One list per thread needs no lock. The path is not part of the comparison, so a hit may come
    // from a value read at another place; a failed read is not stored, so its error is made with
    // the path of the current call.
    thread_local RecentConversions<CloudJSON, NoteAppearance> recent;
    return recent.convert(value, identicalFlatObjects, [&](const CloudJSON &json) {
        return NoteAppearance::read(CloudJSONReader(json, path));
    });
}

CloudJSON appearanceJson(const NoteAppearance &appearance)
{
    // The lookup uses NoteAppearance::identical rather than the == that sameBody uses, as the
    // stored JSON stands in for a fresh conversion.
    thread_local RecentConversions<NoteAppearance, CloudJSON> recent;
    return recent.convert(appearance, NoteAppearance::identical, [](const NoteAppearance &a) {
        CloudJSON::Object members;
        a.write([&](QLatin1StringView key, const auto &value) {
            using T = std::decay_t<decltype(value)>;
            // The branch is chosen at compile time from the field's type. A field that is neither
            // text, flag nor double falls to the last branch and is written as a number through a
            // cast to double, so a new field type must either allow that cast or get its own
            // branch.
            CloudJSON json;
            if constexpr (std::is_same_v<T, QString>)
                json = CloudJSON::string(value);
            else if constexpr (std::is_same_v<T, bool>)
                json = CloudJSON::boolean(value);
            else if constexpr (std::is_same_v<T, double>)
                json = finiteNumber(value);
            else
                json = CloudJSON::number(double(value));
            members.emplace_hint(members.end(), QString(key), std::move(json));
        });
        return CloudJSON::object(members);
    });
}

// Compares by meaning rather than by spelling, in two passes: a cheap walk that expects identical
// keys, and a composed comparison when the walk finds a difference. A key written as U+00E9 in one
// map and as "e" plus U+0301 in the other fails the walk but matches in the second pass.
bool sameTextMaps(const QMap<QString, QString> &a, const QMap<QString, QString> &b)
{
    if (a.size() != b.size())
        return false;
    bool identical = true;
    // Walking both maps with one loop condition is sound because their sizes were found equal
    // above.
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key() || !sameUnicodeText(i.value(), j.value())) {
            identical = false;
            break;
        }
    if (identical)
        return true;
    // A failed walk does not yet mean different maps: another spelling of a key also changes where
    // it sorts, so the pairs may simply have been lined up wrongly.
    const auto x = composed(a);
    const auto y = composed(b);
    // If `a` holds both spellings of one key, `x` has one entry where `a` has two and a value was
    // dropped, so the maps count as different. `y` needs no check of its own: `a` and `b` have
    // equal sizes, and x == y carries the size over.
    return x.size() == size_t(a.size()) && x == y;
}
}  // namespace

bool CloudTrashPlacement::sameAs(const CloudTrashPlacement &other) const
{
    return sameUnicodeText(sourceSpaceName, other.sourceSpaceName) && deletedAt == other.deletedAt;
}

// Two absent placements are the same, and an absent one differs from any present one. The
// dereference below is reached only when both are set.
bool CloudTrashPlacement::same(const std::optional<CloudTrashPlacement> &a, const std::optional<CloudTrashPlacement> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->sameAs(*b);
}

CloudJSON CloudTrashPlacement::toCloudJSON() const
{
    return CloudJSON::object({{kSourceSpaceName, CloudJSON::string(sourceSpaceName)}, {kDeletedAt, finiteNumber(deletedAt.seconds)}});
}

CloudTrashPlacement CloudTrashPlacement::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    // The braces evaluate from left to right, so when both members are unreadable the error names
    // sourceSpaceName.
    const CloudJSONReader r(value, path);
    return CloudTrashPlacement{r.string(kSourceSpaceName), Timestamp{r.number(kDeletedAt)}};
}

// The body is the text, appearance, rich-text object and image objects. Identifier, updatedAt,
// space, position and trash are left out, so a note that was only moved, reordered or trashed
// still has the same body.
bool CloudNotePayload::sameBody(const CloudNotePayload &other) const
{
    if (!sameUnicodeText(text, other.text) || !(appearance == other.appearance))
        return false;
    // Presence is compared before content: a missing rich-text object and one with an empty name
    // are different, and the next test may then dereference both sides once one is known to be
    // set.
    if (richTextObject.has_value() != other.richTextObject.has_value())
        return false;
    if (richTextObject && !sameUnicodeText(*richTextObject, *other.richTextObject))
        return false;
    return sameTextMaps(imageObjects, other.imageObjects);
}

CloudJSON CloudNotePayload::toCloudJSON() const
{
    CloudJSON::Object images;
    // QMap iterates in ascending key order, which is what makes the end a useful hint for each
    // insertion.
    for (auto it = imageObjects.cbegin(); it != imageObjects.cend(); ++it)
        images.emplace_hint(images.end(), it.key(), CloudJSON::string(it.value()));
    CloudJSON::Object o{{QStringLiteral("id"), CloudJSON::string(uuidText(id))},
                        {QStringLiteral("text"), CloudJSON::string(text)},
                        {QStringLiteral("updatedAt"), finiteNumber(updatedAt.seconds)},
                        {QStringLiteral("appearance"), appearanceJson(appearance)},
                        {kImageObjects, CloudJSON::object(std::move(images))},
                        {QStringLiteral("spaceID"), CloudJSON::string(uuidText(spaceID))},
                        {kPosition, CloudJSON::number(double(position))}};
    // Unset optionals are left out of the object instead of being written as null; the same holds
    // for `trash` below.
    if (richTextObject)
        o.emplace(QStringLiteral("richTextObject"), CloudJSON::string(*richTextObject));
    if (trash)
        o.emplace(kTrash, trash->toCloudJSON());
    return CloudJSON::object(std::move(o));
}

// Members are read in a fixed order and the first failure ends the read, so that order decides
// which error is reported for a payload with several faults. Members not asked for here are
// ignored.
CloudNotePayload CloudNotePayload::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    CloudNotePayload payload;
    payload.id = r.uuid(QStringLiteral("id"));
    payload.text = r.string(QStringLiteral("text"));
    payload.updatedAt = Timestamp{r.number(QStringLiteral("updatedAt"))};
    const QString appearance = QStringLiteral("appearance");
    payload.appearance = readAppearance(r.object(appearance), r.pathOf(appearance));
    payload.richTextObject = r.optionalString(QStringLiteral("richTextObject"));
    // Each image is read under its own path: with "payload.imageObjects" as the base, a value of
    // the wrong type under the key "a" is reported at "payload.imageObjects.a".
    const QString imagesPath = r.pathOf(kImageObjects);
    for (const auto &[imageID, objectPath] : r.object(kImageObjects).members())
        payload.imageObjects.insert(imageID, CloudJSONReader::stringValue(objectPath, imagesPath + QLatin1Char('.') + imageID));
    payload.spaceID = r.uuid(QStringLiteral("spaceID"));
    payload.position = r.integer(kPosition);
    if (r.optional(kTrash))
        payload.trash = CloudTrashPlacement::fromCloudJSON(r.object(kTrash), r.pathOf(kTrash));
    return payload;
}

namespace {
CloudJSON uuidJson(const QUuid &id) { return CloudJSON::string(uuidText(id)); }

CloudJSON iconJson(const SpaceIcon &icon)
{
    return CloudJSON::object({{QStringLiteral("kind"), CloudJSON::string(SpaceIcon::kindRawValue(icon.kind))},
                              {QStringLiteral("value"), CloudJSON::string(icon.value)}});
}

// The identifiers are written as an array in the group's own order, which readGroup restores by
// appending.
CloudJSON groupJson(const NoteGroup &group)
{
    CloudJSON::Array ids;
    ids.reserve(size_t(group.noteIDs.size()));
    for (const QUuid &id : group.noteIDs)
        ids.push_back(uuidJson(id));
    return CloudJSON::object({{QStringLiteral("id"), uuidJson(group.id)},
                              {QStringLiteral("name"), CloudJSON::string(group.name)},
                              {QStringLiteral("noteIDs"), CloudJSON::array(ids)},
                              {QStringLiteral("isCollapsed"), CloudJSON::boolean(group.isCollapsed)}});
}
}  // namespace

// `notes` is written as an empty array whatever the space holds, because notes have records of
// their own. The position stands beside the `space` object, not inside it, and
// CloudSpacePayload::fromCloudJSON looks for it there.
CloudJSON CloudSpacePayload::toCloudJSON() const
{
    CloudJSON::Array groups;
    groups.reserve(size_t(space.groups.size()));
    for (const NoteGroup &group : space.groups)
        groups.push_back(groupJson(group));
    CloudJSON::Object members{{QStringLiteral("id"), uuidJson(space.id)},
                              {QStringLiteral("name"), CloudJSON::string(space.name)},
                              {QStringLiteral("notes"), CloudJSON::array({})},
                              {QStringLiteral("groups"), CloudJSON::array(groups)},
                              {QStringLiteral("isArchived"), CloudJSON::boolean(space.isArchived)}};
    if (space.icon)
        members.emplace(QStringLiteral("icon"), iconJson(*space.icon));
    return CloudJSON::object({{QStringLiteral("space"), CloudJSON::object(members)}, {kPosition, CloudJSON::number(double(position))}});
}

CloudJSON CloudTrashedSpacePayload::toCloudJSON(const TrashedSpace &space)
{
    CloudJSON::Object members{{QStringLiteral("id"), uuidJson(space.id)},
                              {QStringLiteral("name"), CloudJSON::string(space.name)},
                              {QStringLiteral("sourceIndex"), CloudJSON::number(double(space.sourceIndex))},
                              {kDeletedAt, finiteNumber(space.deletedAt.seconds)}};
    if (space.icon)
        members.emplace(QStringLiteral("icon"), iconJson(*space.icon));
    // Unlike in a live space, the flag is optional here: unset leaves the member out, while false
    // is written. Reading keeps the two apart in the same way.
    if (space.isArchived)
        members.emplace(QStringLiteral("isArchived"), CloudJSON::boolean(*space.isArchived));
    return CloudJSON::object(members);
}

namespace {
// The library's values as a record's payload holds them, read by the rules the library's own file is
// read by (the same members, the same failures at the same paths).
const CloudJSON &arrayMember(const CloudJSONReader &r, const QString &key)
{
    const CloudJSON &member = r.required(key);
    if (member.type() != CloudJSON::Type::array)
        throw JsonDecodeError(JsonDecodeError::WrongType, r.pathOf(key), QStringLiteral("expected an array"));
    return member;
}

// The library's reader words a flag of the wrong type its own way, and a space's members keep its
// words: they name what could not be read on the cloud page.
bool flag(const CloudJSONReader &r, const QString &key)
{
    const CloudJSON &member = r.required(key);
    if (member.type() != CloudJSON::Type::boolean)
        throw JsonDecodeError(JsonDecodeError::WrongType, r.pathOf(key), QStringLiteral("expected true or false"));
    return member.boolValue();
}

// Only absence gives an empty result. A member that is there with the wrong type still throws
// through `flag`.
std::optional<bool> optionalFlag(const CloudJSONReader &r, const QString &key)
{
    return r.optional(key) ? std::optional<bool>(flag(r, key)) : std::nullopt;
}

// For example, the list path "space.groups" and index 2 give "space.groups[2]".
QString elementPath(const QString &listPath, size_t index)
{
    return listPath + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QUuid uuidValue(const CloudJSON &value, const QString &path)
{
    const QString text = CloudJSONReader::stringValue(value, path);
    const auto id = parseUuid(text);
    // The offending text goes into the error cut to 64 characters, so a huge string in a payload
    // does not become a huge message.
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, path, text.left(64));
    return *id;
}

// An icon may be missing, but one that is present must be complete. A kind other than "emoji" or
// "symbol" throws and so fails the whole space, instead of quietly dropping the icon.
std::optional<SpaceIcon> readIcon(const CloudJSONReader &r)
{
    const QString key = QStringLiteral("icon");
    if (!r.optional(key))
        return std::nullopt;
    const CloudJSONReader icon(r.object(key), r.pathOf(key));
    SpaceIcon read;
    const QString kind = icon.string(QStringLiteral("kind"));
    if (kind == QLatin1String("emoji"))
        read.kind = SpaceIcon::Kind::emoji;
    else if (kind == QLatin1String("symbol"))
        read.kind = SpaceIcon::Kind::symbol;
    else
        throw JsonDecodeError(JsonDecodeError::UnknownCase, icon.pathOf(QStringLiteral("kind")), kind);
    read.value = icon.string(QStringLiteral("value"));
    return read;
}

// Every member is required, including a possibly empty noteIDs. Order and repeated identifiers are
// kept as they come; whether the notes exist is not checked here.
NoteGroup readGroup(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    NoteGroup group;
    group.id = r.uuid(QStringLiteral("id"));
    group.name = r.string(QStringLiteral("name"));
    const QString noteIDs = QStringLiteral("noteIDs");
    const std::span<const CloudJSON> ids = arrayMember(r, noteIDs).arrayValue();
    group.noteIDs.reserve(qsizetype(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        group.noteIDs.append(uuidValue(ids[i], elementPath(r.pathOf(noteIDs), i)));
    group.isCollapsed = flag(r, QStringLiteral("isCollapsed"));
    return group;
}

// Notes travel as records of their own: notes a space's record holds (another client may write them)
// are not read, so that nothing but the note records puts a note into the library.
Space readSpace(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    Space space;
    space.id = r.uuid(QStringLiteral("id"));
    space.name = r.string(QStringLiteral("name"));
    space.icon = readIcon(r);
    const QString groups = QStringLiteral("groups");
    // A missing list leaves the space without groups, and a missing isArchived below reads as
    // false; identifier and name have no such default. One unreadable group fails the whole space.
    if (r.optional(groups)) {
        const std::span<const CloudJSON> elements = arrayMember(r, groups).arrayValue();
        for (size_t i = 0; i < elements.size(); ++i)
            space.groups.append(readGroup(elements[i], elementPath(r.pathOf(groups), i)));
    }
    space.isArchived = optionalFlag(r, QStringLiteral("isArchived")).value_or(false);
    return space;
}
}  // namespace

CloudSpacePayload CloudSpacePayload::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    CloudSpacePayload payload;
    const QString space = QStringLiteral("space");
    payload.space = readSpace(r.object(space), r.pathOf(space));
    payload.position = r.integer(kPosition);
    return payload;
}

TrashedSpace CloudTrashedSpacePayload::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    TrashedSpace space;
    space.id = r.uuid(QStringLiteral("id"));
    space.name = r.string(QStringLiteral("name"));
    space.icon = readIcon(r);
    space.sourceIndex = r.integer(QStringLiteral("sourceIndex"));
    space.deletedAt = Timestamp{r.number(kDeletedAt)};
    // Kept optional rather than defaulted to false, so that writing the space again leaves the
    // member out if it was absent.
    space.isArchived = optionalFlag(r, QStringLiteral("isArchived"));
    return space;
}

namespace CloudPayloads {

namespace {
// A step that holds something other than a QString makes get_if return null and matches no key.
bool isKey(const CloudJSONPath::value_type &step, QLatin1StringView key)
{
    const QString *name = std::get_if<QString>(&step);
    return name && *name == key;
}

bool oneOf(const CloudJSONPath::value_type &step, std::initializer_list<QLatin1StringView> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](QLatin1StringView key) { return isKey(step, key); });
}

// The names come from NoteAppearance itself, so a field added to its forEachField is known here
// without a second list. The visit has no early exit, hence `known ||` to keep an earlier match.
bool isAppearanceField(const CloudJSONPath::value_type &step)
{
    bool known = false;
    NoteAppearance::forEachField([&](const char *key, auto) { known = known || isKey(step, QLatin1StringView(key)); });
    return known;
}
}  // namespace

// Decides from the path inside a payload, without knowing the record's kind. `ask` is given for
// the payload itself and for the three objects whose members are judged one by one; other members
// get `build` if a reader uses them and `keep` if not. For example, appearance with an unknown
// field gives `keep`, as does space then notes, which readSpace skips, while space, groups, 0
// gives `build`. A member newly read by a fromCloudJSON belongs in these lists too.
CloudJSONMember payloadMember(std::span<const CloudJSONPath::value_type> steps)
{
    using namespace Qt::Literals::StringLiterals;
    if (steps.empty())
        return CloudJSONMember::ask;
    const auto &first = steps.front();
    if (steps.size() == 1) {
        // The members of note, space and trashed-space payloads.
        if (oneOf(first, {"appearance"_L1, "trash"_L1, "space"_L1}))
            return CloudJSONMember::ask;
        // One list serves the three payload kinds together, so a name used by one kind gets
        // `build` in the others as well.
        return oneOf(first, {"id"_L1, "text"_L1, "updatedAt"_L1, "richTextObject"_L1, "imageObjects"_L1, "spaceID"_L1,
                             "position"_L1, "name"_L1, "icon"_L1, "sourceIndex"_L1, "deletedAt"_L1, "isArchived"_L1})
                   ? CloudJSONMember::build
                   : CloudJSONMember::keep;
    }
    // Paths this long lie below a second step and are not judged again by name.
    if (steps.size() > 2)
        return CloudJSONMember::build;
    const auto &second = steps[1];
    // Stays true for members of the other objects, such as a single entry of imageObjects, whose
    // keys are data and not fixed names.
    bool read = true;
    if (isKey(first, "appearance"_L1))
        read = isAppearanceField(second);
    else if (isKey(first, "trash"_L1))
        read = oneOf(second, {"sourceSpaceName"_L1, "deletedAt"_L1});
    else if (isKey(first, "space"_L1))
        read = oneOf(second, {"id"_L1, "name"_L1, "icon"_L1, "groups"_L1, "isArchived"_L1});
    return read ? CloudJSONMember::build : CloudJSONMember::keep;
}

// Gives a live space record the empty `notes` array that CloudSpacePayload::toCloudJSON writes,
// keeping its other members, even ones the readers do not know. Deleted records, other kinds and
// payloads without a `space` object stay untouched.
void dropSpaceNotes(CloudRecord &record)
{
    if (record.kind() != CloudRecordKind::space || record.deleted || !record.payload)
        return;
    const QString spaceKey = QStringLiteral("space"), notesKey = QStringLiteral("notes");
    const CloudJSON *space = record.payload->member(spaceKey);
    if (!space || !space->isObject())
        return;
    const CloudJSON *notes = space->member(notesKey);
    // The common case needs no rebuilding. A missing `notes`, or one that is not an array, goes on
    // and is replaced by an empty array as well.
    if (notes && notes->type() == CloudJSON::Type::array && notes->arrayValue().empty())
        return;
    // The values are rebuilt from the inside out: a copy of the space's members gets the new
    // array, then a copy of the payload's members gets the new space. `space` points into the old
    // payload, which therefore has to stay until the last line.
    CloudJSON::Object spaceMembers = space->objectValue();
    spaceMembers.insert_or_assign(notesKey, CloudJSON::array({}));
    CloudJSON::Object members = record.payload->objectValue();
    members.insert_or_assign(spaceKey, CloudJSON::object(spaceMembers));
    record.payload = CloudJSON::object(members);
}

// Returns quietly if the record can be read and throws otherwise. It uses the same fromCloudJSON
// methods as a real read and keeps only the identifier, so the two cannot disagree on what is
// readable.
void checkReadable(const CloudRecord &record, const QString &path)
{
    // An empty path gives just the key, without a leading dot; "records[3]" with "kind" gives
    // "records[3].kind".
    const auto at = [&](const QString &key) { return path.isEmpty() ? key : path + QLatin1Char('.') + key; };
    const bool knownKind = record.kind() == CloudRecordKind::note || record.kind() == CloudRecordKind::space
                           || record.kind() == CloudRecordKind::trashedSpace;
    // This test must come before the payload is read, since the last branch below takes whatever
    // is neither note nor space for a trashed space.
    if (!knownKind)
        throw JsonDecodeError(JsonDecodeError::UnknownCase, at(QStringLiteral("kind")),
                              QStringLiteral("a kind of record this version does not know"));
    const std::optional<QUuid> id = parseUuid(record.id());
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, at(QStringLiteral("id")), QStringLiteral("expected a UUID"));
    // A deleted record needs a known kind and a valid identifier, nothing more; a payload it may
    // still carry is not looked at.
    if (record.deleted)
        return;
    const QString payloadPath = at(QStringLiteral("payload"));
    if (!record.payload)
        throw JsonDecodeError(JsonDecodeError::MissingKey, payloadPath, QStringLiteral("a live record without payload"));
    QUuid payloadID;
    if (record.kind() == CloudRecordKind::note)
        payloadID = CloudNotePayload::fromCloudJSON(*record.payload, payloadPath).id;
    else if (record.kind() == CloudRecordKind::space)
        payloadID = CloudSpacePayload::fromCloudJSON(*record.payload, payloadPath).space.id;
    else
        payloadID = CloudTrashedSpacePayload::fromCloudJSON(*record.payload, payloadPath).id;
    // Both sides are compared as parsed identifiers, not as text. Without this test a record
    // stored under one key could bring in a note or space with another identifier.
    if (payloadID != *id)
        throw JsonDecodeError(JsonDecodeError::WrongType, payloadPath,
                              QStringLiteral("the payload names another identifier than its record"));
}

}  // namespace CloudPayloads

}  // namespace Inkbay
