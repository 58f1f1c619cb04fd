/*
 * Turns cloud records, writes, checkpoints and passed-over records into JSON and back, and gives
 * records a key that can be compared, ordered and hashed. A key of a known kind with a UUID id is
 * held as a kind index and 16 bytes, any other as text. When a checkpoint is parsed, its records
 * are taken out one at a time, and the members that are not read are collected as text beside each
 * record. Writing a record or a write as text lays those members back over the fields built here.
 * Comparison, ordering and hashing of keys must agree with each other, as must the order in which
 * unread members are stored and the way they are merged.
 */
#include "Inkbay/Cloud/CloudRecord.h"

#include "Inkbay/Cloud/CloudPayloads.h"

#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Inkbay {

namespace {
// The known kinds in the order of their text, so that keys of the compact form order as text does.
const QString *knownKind(quint8 index)
{
    // The array holds addresses, so the texts of the kinds are read when a key is used and not
    // when the array is set up.
    static const std::array<const QString *, 3> kinds{&CloudRecordKind::note, &CloudRecordKind::space,
                                                      &CloudRecordKind::trashedSpace};
    // Indexes start at 1 because 0 marks a key held as text. Calling this with 0 would read
    // outside the array, so callers test m_kind first.
    return kinds[index - 1];
}

quint8 knownKindIndex(QStringView kind)
{
    // The bound must match the size of the array in knownKind, and a new kind must go where its
    // text sorts.
    for (quint8 index = 1; index <= 3; ++index)
        if (kind == *knownKind(index))
            return index;
    return 0;
}

// The 16 bytes of a UUID written as 8-4-4-4-12 hexadecimal digits in either case, in the order of
// its text; none for any other text, which must then be kept as it is.
bool uuidBytes(const QString &text, std::array<uchar, 16> &bytes)
{
    // The length is tested first because a UUID can also be written in other ways, such as 38
    // characters with braces, and that spelling could not be rebuilt from the bytes.
    const std::optional<QUuid> id = text.size() == 36 ? parseUuid(text) : std::nullopt;
    if (!id)
        return false;
    // The high byte goes first, so 0x12345678 becomes 12 34 56 78. Comparing the bytes then gives
    // the same order as comparing the hexadecimal text, and id() can rebuild the UUID from the RFC
    // 4122 layout.
    const quint32 data1 = id->data1;
    bytes = {uchar(data1 >> 24), uchar(data1 >> 16), uchar(data1 >> 8), uchar(data1), uchar(id->data2 >> 8),
             uchar(id->data2), uchar(id->data3 >> 8), uchar(id->data3)};
    std::copy(std::begin(id->data4), std::end(id->data4), bytes.begin() + 8);
    return true;
}

bool hasUpper(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isUpper(); });
}
}  // namespace

// Returns false with m_kind untouched when the kind is unknown or the id is not a plain UUID, and
// the caller must then store the text. On success the text is stored as well only if the id has
// upper-case letters, so a key can have both m_kind and m_text set.
bool CloudRecordKey::setCompact(QStringView kind, const QString &id)
{
    const quint8 index = knownKindIndex(kind);
    if (index == 0 || !uuidBytes(id, m_uuid)) {
        m_uuid = {};
        return false;
    }
    m_kind = index;
    // An id is one value whatever its case, but another client's record is written back under the
    // text it chose: the cloud keeps its records by that text.
    if (hasUpper(id))
        setText(kind.toString(), id);
    return true;
}

void CloudRecordKey::setText(QString kind, QString id)
{
    m_text = new Text;
    m_text->kind = std::move(kind);
    m_text->id = std::move(id);
}

CloudRecordKey::CloudRecordKey(const QString &kind, const QString &id)
{
    if (!setCompact(kind, id))
        setText(kind, id);
}

// Splits at the first colon only, so "a:b:c" has the kind "a" and the id "b:c". Text without a
// colon becomes a kind with an empty id, and so equals the key read from the same text followed by
// a colon.
CloudRecordKey::CloudRecordKey(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        setText(text, QString());
    else if (const QString id = text.sliced(colon + 1); !setCompact(QStringView(text).first(colon), id))
        setText(text.first(colon), id);
}

QString CloudRecordKey::kind() const
{
    // The index can be asked before the stored text, since both give the same kind.
    if (m_kind != 0)
        return *knownKind(m_kind);
    return m_text ? m_text->kind : QString();
}

QString CloudRecordKey::id() const
{
    // Here the stored text goes first, unlike in kind(): when it is set beside the bytes, it holds
    // the id in its original letters, which the bytes cannot give back.
    if (m_text)
        return m_text->id;
    if (m_kind == 0)
        return QString();
    const QByteArray bytes(reinterpret_cast<const char *>(m_uuid.data()), qsizetype(m_uuid.size()));
    return uuidLowerText(QUuid::fromRfc4122(bytes));
}

QString CloudRecordKey::toString() const
{
    // A default key gives empty text here, not a lone colon.
    if (m_kind == 0 && !m_text)
        return QString();
    return kind() + QLatin1Char(':') + id();
}

// Two compact keys are equal when their index and bytes are, so ids that differ only in the case
// of their letters are one key. A compact key never equals a text key, since the indexes differ.
// Text keys compare exactly, case included.
bool operator==(const CloudRecordKey &a, const CloudRecordKey &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (a.m_kind != 0)
        return a.m_uuid == b.m_uuid;
    return a.toString() == b.toString();
}

std::strong_ordering operator<=>(const CloudRecordKey &a, const CloudRecordKey &b)
{
    // The quick path works because both the index and the bytes sort as their text does. If either
    // key is held as text, both are compared as text, so that mixed keys fall into the same single
    // order.
    if (a.m_kind != 0 && b.m_kind != 0) {
        if (a.m_kind != b.m_kind)
            return a.m_kind <=> b.m_kind;
        return a.m_uuid <=> b.m_uuid;
    }
    // A UUID id orders by its lower-case text, whatever letters it was written in.
    const auto text = [](const CloudRecordKey &key) {
        // toString() would not do for a compact key: it may return upper-case letters, which sort
        // before lower-case ones, and two keys that are equal could then land in different places.
        return key.m_kind != 0 ? key.kind() + QLatin1Char(':') + uuidLowerText(QUuid::fromRfc4122(QByteArray(
                                                                     reinterpret_cast<const char *>(key.m_uuid.data()), 16)))
                               : key.toString();
    };
    return QString::compare(text(a), text(b), Qt::CaseSensitive) <=> 0;
}

// Leaves m_text out for a compact key, because keys equal by index and bytes must hash alike even
// if only one of them keeps upper-case text.
size_t qHash(const CloudRecordKey &key, size_t seed)
{
    if (key.m_kind != 0)
        return qHashMulti(seed, key.m_kind, qHashBits(key.m_uuid.data(), key.m_uuid.size()));
    return qHash(key.toString(), seed);
}

std::span<const CloudUnreadMembers::Member> CloudUnreadMembers::members() const
{
    // Storage is created by the first add(), so a record with nothing unread carries none.
    if (!m_data)
        return {};
    return m_data->members;
}

// Keeps the members sorted by path with each path present once. The sorting puts all members below
// one object next to each other, which appendObjectText depends on.
void CloudUnreadMembers::add(QStringList path, QByteArray text)
{
    if (!m_data)
        m_data = new Data;
    std::vector<Member> &members = m_data->members;
    const auto at = std::lower_bound(members.begin(), members.end(), path,
                                     [](const Member &member, const QStringList &p) { return member.path < p; });
    // A path met again replaces the earlier text, so the last of several repeated keys wins.
    if (at != members.end() && at->path == path)
        at->text = std::move(text);
    else
        members.insert(at, Member{std::move(path), std::move(text)});
}

// Both lists are sorted, so the order in which members were added makes no difference.
bool operator==(const CloudUnreadMembers &a, const CloudUnreadMembers &b)
{
    const auto x = a.members(), y = b.members();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

namespace {
const QString kKind = QStringLiteral("kind");
const QString kId = QStringLiteral("id");
const QString kRevision = QStringLiteral("revision");
const QString kPayload = QStringLiteral("payload");
const QString kDeleted = QStringLiteral("deleted");
const QString kExpectedRevision = QStringLiteral("expected_revision");
const QString kRecords = QStringLiteral("records");
const QString kPassedOver = QStringLiteral("passedOver");
const QString kProblem = QStringLiteral("problem");
const QString kTwin = QStringLiteral("twin");
// The text is "record", in the singular: under it a passed-over record stores the one record it
// holds, while "records" names the arrays.
const QString kHeld = QStringLiteral("record");
const QString kTitle = QStringLiteral("title");
const QString kLastRead = QStringLiteral("lastRead");
const QString kUserID = QStringLiteral("userID");
const QString kProjectURL = QStringLiteral("projectURL");
const QString kPulledRevision = QStringLiteral("pulledRevision");
const QString kLastSyncedAt = QStringLiteral("lastSyncedAt");

// Records and writes share their form but for the key of the revision.
struct RecordFields {
    QString kind;
    QString id;
    qint64 revision = 0;
    // When this is empty, the payload member is left out of the JSON altogether rather than
    // written as null.
    std::optional<CloudJSON> payload;
    bool deleted = false;
};

// The keys of a record's own members, held for as long as the program runs: every record written
// names them, and held keys cost no lookup.
struct RecordKeys {
    CloudJSONKey kind{kKind};
    CloudJSONKey id{kId};
    CloudJSONKey revision{kRevision};
    CloudJSONKey expectedRevision{kExpectedRevision};
    CloudJSONKey deleted{kDeleted};
    CloudJSONKey payload{kPayload};

    static const RecordKeys &held()
    {
        // The object is created once and never deleted.
        static const RecordKeys *keys = new RecordKeys;  // outlives records freed at exit
        return *keys;
    }
};

// The caller chooses the key of the revision, which is all that sets a record apart from a write.
// The revision passes through a double, which holds whole numbers exactly up to 2^53, that is
// 9007199254740992.
CloudJSON writeFields(const RecordFields &f, const CloudJSONKey &revisionKey)
{
    const RecordKeys &keys = RecordKeys::held();
    std::vector<CloudJSON::Member> members;
    // Five is the most there can be: four members that are written every time, and the payload.
    members.reserve(5);
    members.emplace_back(keys.kind, CloudJSON::string(f.kind));
    members.emplace_back(keys.id, CloudJSON::string(f.id));
    members.emplace_back(revisionKey, CloudJSON::number(double(f.revision)));
    members.emplace_back(keys.deleted, CloudJSON::boolean(f.deleted));
    if (f.payload)
        members.emplace_back(keys.payload, *f.payload);
    return CloudJSON::fromMembers(std::move(members));
}
}  // namespace

// Writes the id in lower case, so for a known kind the key is held as bytes alone. The revision
// starts at 0.
CloudRecord CloudRecord::makeWithPayload(const QString &kind, const QUuid &id, CloudJSON payload)
{
    return CloudRecord(kind, uuidLowerText(id), 0, std::move(payload));
}

// Takes the id as text rather than as a QUuid, so that a deletion can carry the same letters as
// the record it deletes.
CloudRecord CloudRecord::tombstone(const QString &kind, const QString &id, qint64 revision)
{
    return CloudRecord(kind, id, revision, std::nullopt, true);
}

// Throws for a record without a payload, such as one made by tombstone(), so callers must expect
// CloudSyncError.
const CloudJSON &CloudRecord::requiredPayload() const
{
    if (!payload)
        throw CloudSyncError::invalidData();
    return *payload;
}

// Compares only the deletion mark and the payload, not the key, the revision or the unread
// members. A missing record counts as a deleted one: a deleted record against null is the same, a
// live one against null is not. Two deleted records are the same whatever payload they hold.
bool CloudRecord::sameContent(const CloudRecord *other) const
{
    if (!other)
        return deleted;
    if (deleted || other->deleted)
        return deleted && other->deleted;
    if (!payload || !other->payload)
        return !payload && !other->payload;
    return *payload == *other->payload;
}

// Gives only the fields this code reads. To write a record with its unread members as well, use
// CloudRecords::text().
CloudJSON CloudRecord::toCloudJSON() const
{
    return writeFields({kind(), id(), revision, payload, deleted}, RecordKeys::held().revision);
}

namespace {
// A parsed number that no double holds, or a value nested too deep to build, is a NaN, which JSON has
// no text for: a payload holding one could be neither read nor written back.
bool onlyFiniteNumbers(const CloudJSON &value)
{
    switch (value.type()) {
    case CloudJSON::Type::number:
        return std::isfinite(value.numberValue());
    case CloudJSON::Type::object:
        return std::all_of(value.members().begin(), value.members().end(),
                           [](const CloudJSON::Member &member) { return onlyFiniteNumbers(member.value); });
    case CloudJSON::Type::array:
        return std::all_of(value.arrayValue().begin(), value.arrayValue().end(), onlyFiniteNumbers);
    // Strings, booleans and null hold no number that could fail.
    default:
        return true;
    }
}
}  // namespace

// Checks the form of a record but not its meaning: an unknown kind or an id that is no UUID passes
// here and becomes a text key. The unread members are not filled in either;
// CloudCheckpoint::fromText adds them afterwards.
CloudRecord CloudRecord::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    CloudRecord record;
    record.recordKey = CloudRecordKey(r.string(kKind), r.string(kId));
    record.revision = r.integer(kRevision);
    if (const CloudJSON *payload = r.optional(kPayload)) {
        // Tested before the payload is stored, so the error can name the payload's path instead of
        // surfacing later when the record is written.
        if (!onlyFiniteNumbers(*payload))
            throw JsonDecodeError(JsonDecodeError::OutOfRange, r.pathOf(kPayload),
                                  QStringLiteral("a number beyond the range of a double, or nesting too deep"));
        record.payload = *payload;
    }
    record.deleted = r.boolean(kDeleted);
    return record;
}

namespace CloudRecords {

// Accepts all the records or none: one unknown kind, one id that is no UUID or one repeated key
// fails the whole call. Since keys ignore the case of a UUID, the same id written once in upper
// and once in lower case counts as repeated.
CloudRecordMap indexFromOutside(const QList<CloudRecord> &records)
{
    CloudRecordMap index;
    for (const CloudRecord &record : records) {
        const QString kind = record.kind();
        const bool knownKind = kind == CloudRecordKind::note || kind == CloudRecordKind::space
                               || kind == CloudRecordKind::trashedSpace;
        if (!knownKind || !parseUuid(record.id()))
            throw CloudSyncError::invalidData();
        const CloudRecordKey &key = record.key();
        if (index.contains(key))
            throw CloudSyncError::invalidData();
        index.insert(key, record);
    }
    return index;
}

bool isRecordField(const QString &key)
{
    return key == kKind || key == kId || key == kRevision || key == kDeleted || key == kPayload;
}

CloudRecord fromCloudJSONElement(const CloudJSON &element, const QString &path, qsizetype index)
{
    try {
        // The first attempt uses an empty path, so that reading a long array builds no path text
        // for elements that read well.
        return CloudRecord::fromCloudJSON(element, QString());
    } catch (...) {
        // Reads the element again only to fail with its full path, such as "records[3]". If this
        // second reading should succeed, the line below still throws the first error.
        CloudRecord::fromCloudJSON(element, path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
        throw;
    }
}

QList<CloudRecord> fromCloudJSONArray(const CloudJSON &array, const QString &path)
{
    if (array.type() != CloudJSON::Type::array)
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected an array"));
    QList<CloudRecord> records;
    records.reserve(qsizetype(array.arrayValue().size()));
    qsizetype index = 0;
    for (const CloudJSON &element : array.arrayValue())
        records.append(fromCloudJSONElement(element, path, index++));
    return records;
}

CloudJSON toCloudJSONArray(const QList<CloudRecord> &records)
{
    CloudJSON::Array array;
    array.reserve(size_t(records.size()));
    for (const CloudRecord &record : records)
        array.push_back(record.toCloudJSON());
    return CloudJSON::array(array);
}

// Decides for each member of a record how the parser treats it, from the path below the record.
// For example, "payload" is asked about further, "payload" then "text" goes to payloadMember,
// "revision" is built, an unknown "color" is kept as text, and "expected_revision" is dropped.
CloudJSONMember recordMember(std::span<const CloudJSONPath::value_type> steps)
{
    if (steps.empty())
        return CloudJSONMember::ask;
    // A step that is an array index rather than a key has no name to judge by, so the value is
    // built.
    const QString *field = std::get_if<QString>(&steps.front());
    if (!field)
        return CloudJSONMember::build;
    if (*field == kPayload)
        return steps.size() == 1 ? CloudJSONMember::ask : CloudPayloads::payloadMember(steps.subspan(1));
    if (steps.size() == 1) {
        if (isRecordField(*field))
            return CloudJSONMember::build;
        // The cloud stores a record as it was written, the write's expected revision included, which
        // no reader reads: every write carries its own.
        return *field == kExpectedRevision ? CloudJSONMember::skip : CloudJSONMember::keep;
    }
    return CloudJSONMember::build;
}

namespace {
// The one member this version writes only as a stand-in for what it does not read: the notes a
// space's record holds travel as records of their own, and the space is written with none.
bool standsInFor(const QStringList &path)
{
    return path.size() == 3 && path[0] == kPayload && path[1] == QLatin1String("space") && path[2] == QLatin1String("notes");
}
}  // namespace

// Stores the path with its keys only, as appendObjectText looks members up by key at each depth.
void keepUnread(CloudUnreadMembers &unread, std::span<const CloudJSONPath::value_type> steps, QByteArray text)
{
    QStringList path;
    path.reserve(qsizetype(steps.size()));
    for (const auto &step : steps)
        if (const QString *key = std::get_if<QString>(&step))
            path.append(*key);
    // An empty list of notes is just what this version writes itself, so keeping it would add an
    // unread member to a record that has none.
    if (standsInFor(path) && text == "[]")
        return;
    unread.add(std::move(path), std::move(text));
}

namespace {
// An object's members in key order, each unread member (all of whose paths go on past `depth`, the
// object's own depth) laid over what stands under its key: a whole member when its path ends here,
// else inside the object that stands there. Unread members below something that is no object here
// (a payload this version wrote in another shape) have nowhere to go.
void appendObjectText(QByteArray &out, const CloudJSON &object, std::span<const CloudUnreadMembers::Member> unread,
                      qsizetype depth)
{
    // Gathers the object's own keys and those of unread members that end at this depth. A member
    // that ends deeper adds no key: with the path "payload", "color" and no payload in the object,
    // nothing is written for it.
    QStringList keys;
    for (const CloudJSON::Member &member : object.members())
        keys.append(member.key());
    for (const CloudUnreadMembers::Member &member : unread)
        if (member.path.size() == depth + 1 && !keys.contains(member.path[depth]))
            keys.append(member.path[depth]);
    std::sort(keys.begin(), keys.end());
    out += '{';
    bool first = true;
    for (const QString &key : std::as_const(keys)) {
        // Finds the run of unread members under this key. One run is enough because the members
        // are sorted by path; when there is none, both ends are unread.end().
        const auto begin = std::find_if(unread.begin(), unread.end(),
                                        [&](const CloudUnreadMembers::Member &m) { return m.path[depth] == key; });
        const auto end = std::find_if(begin, unread.end(),
                                      [&](const CloudUnreadMembers::Member &m) { return m.path[depth] != key; });
        if (!first)
            out += ',';
        first = false;
        CloudJSON::appendString(out, key);
        out += ':';
        const CloudJSON *value = object.member(key);
        // A value built here wins over kept text, except for the empty notes list, which the kept
        // text replaces. The value is null only for a key that an unread member ending here
        // brought in. That member sorts first in its run, as a path sorts before longer ones that
        // begin with it, so this branch takes it and the later ones can use the value.
        if (begin != end && begin->path.size() == depth + 1 && (!value || standsInFor(begin->path)))
            out += begin->text;
        else if (begin != end && value->isObject())
            appendObjectText(out, *value, std::span(begin, end), depth + 1);
        else
            value->appendText(out);
    }
    out += '}';
}

QByteArray recordText(const CloudJSON &fields, const CloudUnreadMembers &unread)
{
    // With nothing to lay over the fields, the merge is skipped.
    if (unread.isEmpty())
        return fields.text();
    QByteArray out;
    appendObjectText(out, fields, unread.members(), 0);
    return out;
}
}  // namespace

QByteArray text(const CloudRecord &record)
{
    return recordText(record.toCloudJSON(), record.unread);
}

QByteArray text(const CloudWrite &write)
{
    return recordText(write.toCloudJSON(), write.unread);
}

}  // namespace CloudRecords

// Gives no key when either part is empty, as happens when the element had no usable kind and id.
std::optional<CloudRecordKey> CloudPassedOver::key() const
{
    if (kind.isEmpty() || id.isEmpty())
        return std::nullopt;
    return CloudRecord::keyOf(kind, id);
}

// Describes an element that may be malformed, so each part is taken if it can be and otherwise
// left at its default. The kind and id are taken together or not at all.
CloudPassedOver CloudPassedOver::of(const CloudJSON &element, const QString &problem)
{
    CloudPassedOver passed;
    passed.problem = problem;
    const CloudJSON *kind = element.member(kKind);
    const CloudJSON *id = element.member(kId);
    if (kind && id && kind->type() == CloudJSON::Type::string && id->type() == CloudJSON::Type::string) {
        passed.kind = kind->stringValue();
        passed.id = id->stringValue();
    }
    // A missing or unusable revision must not stop the description, so the error is swallowed and
    // the default stays.
    try {
        passed.revision = CloudJSONReader(element, QString()).integer(kRevision);
    } catch (const JsonDecodeError &) {
    }
    passed.title = titleIn(passed.kind, element.member(kPayload));
    return passed;
}

// Looks at single members instead of reading the payload as its kind, so a payload that is broken
// elsewhere can still give a title. Anything absent or of the wrong type gives an empty title.
QString CloudPassedOver::titleIn(const QString &kind, const CloudJSON *payload)
{
    const auto text = [](const CloudJSON *value) {
        return value && value->type() == CloudJSON::Type::string ? value->stringValue() : QString();
    };
    if (!payload || !payload->isObject())
        return QString();
    if (kind == CloudRecordKind::note) {
        const CloudJSON *body = payload->member(QStringLiteral("text"));
        if (!body || body->type() != CloudJSON::Type::string)
            return QString();
        // A temporary note carries the text to NoteTitles. The byte count of 1 set below only
        // marks that rich text exists; its size is not known here.
        Note note;
        note.text = body->stringValue();
        // A note of pictures alone is called what the library calls it where its rich text is read.
        if (const CloudJSON *richText = payload->member(QStringLiteral("richTextObject"));
            richText && richText->type() == CloudJSON::Type::string)
            note.deferredRichTextByteCount = 1;
        return NoteTitles::title(note);
    }
    // A space's name lies one level deeper, under "space", than a trashed space's, which stands in
    // the payload itself.
    if (kind == CloudRecordKind::space) {
        const CloudJSON *space = payload->member(QStringLiteral("space"));
        return space ? text(space->member(QStringLiteral("name"))) : QString();
    }
    if (kind == CloudRecordKind::trashedSpace)
        return text(payload->member(QStringLiteral("name")));
    return QString();
}

CloudJSON CloudPassedOver::toCloudJSON() const
{
    CloudJSON::Object o{{kKind, CloudJSON::string(kind)},
                        {kId, CloudJSON::string(id)},
                        {kRevision, CloudJSON::number(double(revision))},
                        {kProblem, CloudJSON::string(problem)}};
    // From here on, members are written only when they hold something; fromCloudJSON gives the
    // same defaults back when they are absent.
    if (twin)
        o.emplace(kTwin, CloudJSON::boolean(true));
    if (held)
        o.emplace(kHeld, held->toCloudJSON());
    if (!title.isEmpty())
        o.emplace(kTitle, CloudJSON::string(title));
    if (!lastRead.isEmpty())
        o.emplace(kLastRead, CloudJSON::string(lastRead));
    return CloudJSON::object(o);
}

CloudPassedOver CloudPassedOver::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    CloudPassedOver passed{r.string(kKind), r.string(kId), r.integer(kRevision), r.string(kProblem)};
    passed.twin = r.optionalBoolean(kTwin).value_or(false);
    // The nested path lets an error inside the held record be traced, for example to
    // "passedOver[2].record".
    if (const CloudJSON *held = r.optional(kHeld))
        passed.held = CloudRecord::fromCloudJSON(*held, r.pathOf(kHeld));
    passed.title = r.optionalString(kTitle).value_or(QString());
    passed.lastRead = r.optionalString(kLastRead).value_or(QString());
    return passed;
}

CloudJSON CloudWrite::toCloudJSON() const
{
    return writeFields({kind(), id(), expectedRevision, payload, deleted}, RecordKeys::held().expectedRevision);
}

CloudJSON CloudRead::toCloudJSON() const
{
    return CloudJSON::object({{QStringLiteral("version"), CloudJSON::number(double(version))},
                              {kRecords, CloudRecords::toCloudJSONArray(records)}});
}

// The optional members are left out when unset, so that fromText reads them back as unset rather
// than as zero.
CloudJSON CloudCheckpoint::toCloudJSON() const
{
    CloudJSON::Object o{{kUserID, CloudJSON::string(uuidText(userID))},
                        {kProjectURL, CloudJSON::string(projectURL.toString(QUrl::FullyEncoded))},
                        {kRecords, CloudRecords::toCloudJSONArray(records)}};
    if (pulledRevision)
        o.emplace(kPulledRevision, CloudJSON::number(double(*pulledRevision)));
    // JSON has no text for a NaN or an infinity, so the seconds go through Json::finite first.
    if (lastSyncedAt)
        o.emplace(kLastSyncedAt, CloudJSON::number(Json::finite(lastSyncedAt->seconds)));
    if (!passedOver.isEmpty()) {
        CloudJSON::Array passed;
        for (const CloudPassedOver &record : passedOver)
            passed.push_back(record.toCloudJSON());
        o.emplace(kPassedOver, CloudJSON::array(passed));
    }
    return CloudJSON::object(o);
}

namespace {
// A step can be a key or an array index, so its type is tested before std::get, which would throw
// on an index.
bool isKey(const CloudJSONPath::value_type &step, const QString &key)
{
    return std::holds_alternative<QString>(step) && std::get<QString>(step) == key;
}
}  // namespace

// Reads the checkpoint in two stages: the callbacks take each record out of the "records" array
// during parsing, then the remaining members are read from the document that is left. Any failure
// throws, so a half-filled checkpoint is never returned.
CloudCheckpoint CloudCheckpoint::fromText(QByteArray text)
{
    CloudCheckpoint checkpoint;
    CloudJSON::OwnStrings own;
    // Only the members of the checkpoint itself are asked about, so that the records' array is the
    // one whose elements the sink takes. Of two "records" members the last one is the checkpoint's,
    // whole, as with any other repeated key.
    // The records' members this version does not read are kept as the cloud sent them.
    CloudUnreadMembers unread;
    // The first two steps are "records" and the element's index, so they are cut off before asking
    // recordMember: "records", 3, "payload" is asked as "payload".
    const auto member = [&](const CloudJSONPath &path) {
        if (path.size() > 2 && isKey(path.front(), kRecords))
            return CloudRecords::recordMember(std::span(path).subspan(2));
        if (path.size() != 1 || !isKey(path.front(), kRecords))
            return CloudJSONMember::build;
        checkpoint.records = QList<CloudRecord>();
        // Cleared together with the list, or text kept under an earlier "records" member could end
        // up on the first record of the later one.
        unread = CloudUnreadMembers();
        return CloudJSONMember::ask;
    };
    // Collects into the one shared variable until the sink takes the element, so the text gathered
    // belongs to the record being parsed.
    const auto kept = [&](const CloudJSONPath &path, QByteArray text) {
        CloudRecords::keepUnread(unread, std::span(path).subspan(2), std::move(text));
    };
    // Returning false leaves an element in the document, so arrays other than "records", such as
    // "passedOver", are read after parsing.
    const auto sink = [&](const CloudJSONPath &path, CloudJSON &element) {
        if (path.size() != 2 || !isKey(path.front(), kRecords))
            return false;
        CloudRecord record = CloudRecords::fromCloudJSONElement(element, kRecords, std::get<qsizetype>(path.back()));
        // Hands the collected members to this record and leaves the variable empty; otherwise the
        // next record would inherit them.
        record.unread = std::exchange(unread, CloudUnreadMembers());
        // Done before the copy below, so that no notes are copied only to be dropped.
        CloudPayloads::dropSpaceNotes(record);
        if (record.payload)
            record.payload = own.copy(*record.payload);
        checkpoint.records.append(std::move(record));
        // Empties the element now that the record is built, so the document does not hold on to
        // every record's tree until parsing ends.
        element = CloudJSON();
        return true;
    };
    const std::optional<CloudJSON> document = CloudJSON::parse(std::move(text), sink, member, kept);
    if (!document)
        throw JsonDecodeError(JsonDecodeError::Malformed, QString(), QStringLiteral("no JSON text"));

    const CloudJSONReader r(*document, QString());
    checkpoint.userID = r.uuid(kUserID);
    checkpoint.projectURL = QUrl(r.string(kProjectURL), QUrl::StrictMode);
    // An address without a scheme parses as a relative URL and is refused, just like one that
    // breaks the strict syntax.
    if (!checkpoint.projectURL.isValid() || checkpoint.projectURL.isRelative())
        throw JsonDecodeError(JsonDecodeError::WrongType, r.pathOf(kProjectURL), QStringLiteral("expected an absolute URL"));
    // Its elements were taken while parsing, but the member must still be an array.
    if (r.required(kRecords).type() != CloudJSON::Type::array)
        throw JsonDecodeError(JsonDecodeError::WrongType, kRecords, QStringLiteral("expected an array"));
    checkpoint.pulledRevision = r.optionalInteger(kPulledRevision);
    if (const auto seconds = r.optionalNumber(kLastSyncedAt))
        checkpoint.lastSyncedAt = Timestamp{*seconds};
    if (const CloudJSON *passedOver = r.optional(kPassedOver)) {
        if (passedOver->type() != CloudJSON::Type::array)
            throw JsonDecodeError(JsonDecodeError::WrongType, kPassedOver, QStringLiteral("expected an array"));
        qsizetype index = 0;
        for (const CloudJSON &element : passedOver->arrayValue()) {
            CloudPassedOver passed = CloudPassedOver::fromCloudJSON(
                element, kPassedOver + QLatin1Char('[') + QString::number(index++) + QLatin1Char(']'));
            // Held records did not pass through the sink, so their payloads are copied here with
            // the same helper.
            if (passed.held && passed.held->payload)
                passed.held->payload = own.copy(*passed.held->payload);
            checkpoint.passedOver.append(std::move(passed));
        }
    }
    return checkpoint;
}

}  // namespace Inkbay
