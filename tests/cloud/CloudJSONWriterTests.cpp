// The cloud's own JSON writer must write exactly the bytes the checkpoint files, sent-writes files and
// stored records were written in before it: Qt's compact JSON, which these tests hold it to.
#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

using namespace Inkbay;

namespace {

// JSON texts print as text when they differ (gtest escapes what is not printable).
std::string asText(const QByteArray &json)
{
    return json.toStdString();
}

// Qt's compact text of any value, a scalar written as the one element of an array.
QByteArray qtText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.sliced(1, wrapped.size() - 2);
}

QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text += QChar(unit);
    return text;
}

struct EdgeRow {
    const char *name;
    QJsonValue value;
    QByteArray expected;
};

std::vector<EdgeRow> edgeRows()
{
    using O = QJsonObject;
    using A = QJsonArray;
    return {
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "0"},
        {"whole", 42.0, "42"},
        {"negative whole", -7.0, "-7"},
        {"whole below 2^53 with zeros", 9e15, "9000000000000000"},
        {"2^53", 9007199254740992.0, "9007199254740992"},
        {"-2^53", -9007199254740992.0, "-9007199254740992"},
        {"whole above 2^53, shortest digits", 9.1e15, "9.1e+15"},
        {"2^53 + 2", 9007199254740994.0, "9007199254740994"},
        {"1e16", 1e16, "1e+16"},
        {"zero-padded shortest digits", 123456789012345678.0, "123456789012345680"},
        {"int64 maximum as a double", 9223372036854775807.0, "9223372036854776000"},
        {"tie of plain and exponent goes plain", 1.2345678901234567e21, "1234567890123456800000"},
        {"exponent shorter", 1.2345678901234567e22, "1.2345678901234568e+22"},
        {"1e300", 1e300, "1e+300"},
        {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {"tenth", 0.1, "0.1"},
        {"1e-07", 1e-7, "1e-07"},
        {"0.001 plain on a tie", 0.001, "0.001"},
        {"0.0001 shorter with an exponent", 0.0001, "1e-04"},
        {"0.00015", 0.00015, "0.00015"},
        {"smallest subnormal", 5e-324, "5e-324"},
        {"negative fraction", -1234.5, "-1234.5"},
        {"timestamp", 1700000000.25, "1700000000.25"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"null", QJsonValue(), "null"},
        {"empty string", QString(), "\"\""},
        {"short escapes", QStringLiteral("\"\\\b\f\n\r\t"), R"("\"\\\b\f\n\r\t")"},
        {"control characters lowercase", units({0x00, 0x01, 0x0b, 0x1a, 0x1f}), R"("\u0000\u0001\u000b\u001a\u001f")"},
        {"slash and DEL raw", QStringLiteral("a/b\x7f"), "\"a/b\x7f\""},
        {"line and paragraph separators raw", units({0x2028, 0x2029}), "\"\xe2\x80\xa8\xe2\x80\xa9\""},
        {"non-ASCII raw", QStringLiteral("caf\u00e9 \u4e2d"), "\"caf\xc3\xa9 \xe4\xb8\xad\""},
        {"byte order mark and U+FFFF raw", units({0xfeff, 0xffff}), "\"\xef\xbb\xbf\xef\xbf\xbf\""},
        {"surrogate pair", units({0xd83d, 0xde00}), "\"\xf0\x9f\x98\x80\""},
        {"lone high surrogate", units({0xd800, u'x'}), R"("\ud800x")"},
        {"lone low surrogate", units({0xdfff}), R"("\udfff")"},
        {"reversed pair", units({0xdc00, 0xd800}), R"("\udc00\ud800")"},
        {"empty object", O{}, "{}"},
        {"empty array", A{}, "[]"},
        {"keys in code-unit order", O{{units({0xff61}), 1}, {units({0xd83d, 0xde00}), 2}, {QStringLiteral("b"), 3},
                                      {QStringLiteral("B"), 4}, {QStringLiteral("\u00e9"), 5}, {QString(), 6},
                                      {units({u'a', 0x01}), 7}, {QStringLiteral("a"), 8}, {units({0xd800}), 9}},
         "{\"\":6,\"B\":4,\"a\":8,\"a\\u0001\":7,\"b\":3,\"\xc3\xa9\":5,\"\\ud800\":9,\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\xa1\":1}"},
        {"nesting", O{{QStringLiteral("a"), A{O{{QStringLiteral("b"), A{A{}, O{}, QJsonValue()}}}, 1.5, QStringLiteral("s")}}},
         R"({"a":[{"b":[[],{},null]},1.5,"s"]})"},
    };
}

// Every code unit class the writer treats apart: plain ASCII, what must be escaped, two- and
// three-byte UTF-8, the separators, pairs and lone surrogates of either half.
QString randomText(std::mt19937_64 &random)
{
    static const char16_t pool[] = {u'a', u'Z', u'0', u' ', u'/', u'"', u'\\', 0x00, 0x08, 0x09, 0x0a, 0x0c, 0x0d, 0x1f,
                                    0x7f, 0x80, 0xe9, 0x7ff, 0x800, 0x2028, 0x2029, 0x4e2d, 0xfeff, 0xfffd, 0xffff};
    QString text;
    const int length = int(random() % 12);
    for (int i = 0; i < length; ++i) {
        switch (random() % 6) {
        case 0:  // a pair
            text += QChar(char16_t(0xd800 + random() % 0x400));
            text += QChar(char16_t(0xdc00 + random() % 0x400));
            break;
        case 1:  // a lone half of either kind
            text += QChar(char16_t(0xd800 + random() % 0x800));
            break;
        case 2:
            text += QChar(char16_t(random() % 0x10000));
            break;
        default:
            text += QChar(pool[random() % std::size(pool)]);
        }
    }
    return text;
}

double randomNumber(std::mt19937_64 &random)
{
    for (;;) {
        double value = 0;
        switch (random() % 6) {
        case 0:
            value = std::bit_cast<double>(quint64(random()));
            break;
        case 1:
            value = std::ldexp(double(random() >> 11), int(random() % 140) - 70);
            break;
        case 2:
            value = double(qint64(random() >> (random() % 64)));
            break;
        case 3:
            value = double(random() % 100000) * std::pow(10.0, int(random() % 60) - 30);
            break;
        case 4:
            value = 9007199254740992.0 + double(qint64(random() % 64) - 32);
            break;
        default:
            value = std::round(std::ldexp(double(random() >> 11), -int(random() % 30))) / std::pow(10.0, int(random() % 20));
        }
        if (std::isfinite(value))
            return random() % 2 ? -value : value;
    }
}

QJsonValue randomValue(std::mt19937_64 &random, int depth)
{
    const unsigned kinds = depth > 0 ? 6 : 4;
    switch (random() % kinds) {
    case 0:
        return random() % 2 ? QJsonValue() : QJsonValue(bool(random() % 2));
    case 1:
        return randomNumber(random);
    case 2:
    case 3:
        return randomText(random);
    case 4: {
        QJsonArray array;
        const int count = int(random() % 5);
        for (int i = 0; i < count; ++i)
            array.append(randomValue(random, depth - 1 - int(random() % 2)));
        return array;
    }
    default: {
        QJsonObject object;
        const int count = int(random() % 6);
        for (int i = 0; i < count; ++i)
            object.insert(randomText(random), randomValue(random, depth - 1 - int(random() % 2)));
        return object;
    }
    }
}

// The value at the bottom of a chain of arrays and objects, each under a random key.
QJsonValue nestedDeep(std::mt19937_64 &random, QJsonValue value, int depth)
{
    for (int level = 0; level < depth; ++level)
        value = random() % 2 ? QJsonValue(QJsonArray{value}) : QJsonValue(QJsonObject{{randomText(random), value}});
    return value;
}

bool hasLoneSurrogate(const QByteArray &text)
{
    return text.contains("\\ud") || text.contains("\\uD");
}

}  // namespace

TEST(CloudJSONWriterTest, EdgeValuesAreWrittenAsQtWritesThem)
{
    for (const EdgeRow &row : edgeRows()) {
        const QByteArray written = CloudJSON::fromJson(row.value).text();
        EXPECT_EQ(asText(written), asText(row.expected)) << row.name;
        EXPECT_EQ(asText(written), asText(qtText(row.value))) << row.name << " (Qt's text)";
    }
}

TEST(CloudJSONWriterTest, RandomValuesAreWrittenAsQtWritesThem)
{
    std::mt19937_64 random(961);
    int parsedToo = 0;
    for (int i = 0; i < 4000; ++i) {
        const QJsonValue value = i % 50 == 0 ? nestedDeep(random, randomValue(random, 5), 200) : randomValue(random, 5);
        const QByteArray expected = qtText(value);
        EXPECT_EQ(asText(CloudJSON::fromJson(value).text()), asText(expected)) << "value " << i;
        // The same value parsed from that text keeps its strings as UTF-8, which the writer copies
        // as they are; a lone surrogate makes no text the parser takes.
        if (hasLoneSurrogate(expected))
            continue;
        const std::optional<CloudJSON> parsed = CloudJSON::parse(expected);
        EXPECT_TRUE(parsed) << "value " << i;
        if (parsed) {
            EXPECT_EQ(asText(parsed->text()), asText(expected)) << "value " << i << " parsed";
        }
        ++parsedToo;
    }
    EXPECT_GT(parsedToo, 1000);
}

TEST(CloudJSONWriterTest, NumbersAcrossMagnitudesAreWrittenAsQtWritesThem)
{
    std::mt19937_64 random(96);
    int differing = 0;
    for (int i = 0; i < 200000; ++i) {
        const double value = randomNumber(random);
        QByteArray written;
        CloudJSON::appendNumber(written, value);
        const QByteArray expected = qtText(value);
        if (written != expected && ++differing <= 20)
            ADD_FAILURE() << "bits " << std::bit_cast<quint64>(value) << ": " << written.constData() << " for "
                          << expected.constData();
    }
    EXPECT_EQ(differing, 0);
}

TEST(CloudJSONWriterTest, NumbersThatAreNotFiniteAreRefused)
{
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(CloudJSON::number(value).text(), JsonEncodeError) << value;
        EXPECT_THROW(CloudJSON::array({CloudJSON::number(value)}).text(), JsonEncodeError) << value;
    }
}

namespace {

QUuid randomID(std::mt19937_64 &random)
{
    return QUuid(quint32(random()), quint16(random()), quint16(0x4000 | (random() & 0x0fff)), uchar(0x80 | (random() & 0x3f)),
                 uchar(random()), uchar(random()), uchar(random()), uchar(random()), uchar(random()), uchar(random()), uchar(random()));
}

// Whole numbers a record's integers take, up to where a double holds them exactly.
qint64 randomInteger(std::mt19937_64 &random)
{
    const qint64 magnitude = qint64(random() >> (11 + random() % 53));
    return random() % 4 ? magnitude : -magnitude;
}

std::optional<SpaceIcon> randomIcon(std::mt19937_64 &random)
{
    if (random() % 3 == 0)
        return std::nullopt;
    return SpaceIcon{random() % 2 ? SpaceIcon::Kind::emoji : SpaceIcon::Kind::symbol, randomText(random)};
}

CloudNotePayload randomNote(std::mt19937_64 &random)
{
    CloudNotePayload note;
    note.id = randomID(random);
    note.text = randomText(random);
    note.updatedAt = Timestamp{randomNumber(random)};
    note.appearance.fontSize = randomInteger(random);
    note.appearance.letterSpacing = randomNumber(random);
    note.appearance.contentOpacity = random() % 2 ? -0.0 : 0.5;
    if (random() % 2)
        note.richTextObject = randomText(random);
    for (int i = int(random() % 3); i > 0; --i)
        note.imageObjects.insert(randomText(random), randomText(random));
    note.spaceID = randomID(random);
    note.position = randomInteger(random);
    if (random() % 3 == 0)
        note.trash = CloudTrashPlacement{randomText(random), Timestamp{randomNumber(random)}};
    return note;
}

Space randomSpace(std::mt19937_64 &random)
{
    Space space;
    space.id = randomID(random);
    space.name = randomText(random);
    space.icon = randomIcon(random);
    for (int i = int(random() % 3); i > 0; --i) {
        NoteGroup group{randomID(random), randomText(random), {}, random() % 2 == 0};
        for (int n = int(random() % 3); n > 0; --n)
            group.noteIDs.append(randomID(random));
        space.groups.append(group);
    }
    space.isArchived = random() % 2;
    return space;
}

TrashedSpace randomTrashedSpace(std::mt19937_64 &random)
{
    TrashedSpace space;
    space.id = randomID(random);
    space.name = randomText(random);
    space.icon = randomIcon(random);
    space.sourceIndex = randomInteger(random);
    space.deletedAt = Timestamp{random() % 4 ? randomNumber(random) : -0.0};
    if (random() % 2)
        space.isArchived = random() % 2;
    return space;
}

// A record of a random kind and its payload, and the payload as the library's own coding writes it
// through Qt's JSON (which is how space and trashed-space payloads were made before).
struct RandomRecord {
    CloudRecord record;
    QJsonObject qtPayload;
};

RandomRecord randomRecord(std::mt19937_64 &random)
{
    RandomRecord made;
    switch (random() % 3) {
    case 0: {
        const CloudNotePayload note = randomNote(random);
        made.record = CloudRecord::make(CloudRecordKind::note, note.id, note);
        made.qtPayload = note.toCloudJSON().toJson().toObject();
        break;
    }
    case 1: {
        const CloudSpacePayload space{randomSpace(random), randomInteger(random)};
        made.record = CloudRecord::make(CloudRecordKind::space, space.space.id, space);
        made.qtPayload = QJsonObject{{QStringLiteral("space"), space.space.toJson()}, {QStringLiteral("position"), space.position}};
        break;
    }
    default: {
        const TrashedSpace space = randomTrashedSpace(random);
        made.record = CloudRecord::makeWithPayload(CloudRecordKind::trashedSpace, space.id, CloudTrashedSpacePayload::toCloudJSON(space));
        made.qtPayload = space.toJson();
    }
    }
    made.record.revision = randomInteger(random);
    if (random() % 5 == 0) {
        made.record.deleted = true;
        made.record.payload.reset();
    }
    return made;
}

// The record's own members as Qt wrote them.
QJsonObject qtRecord(const RandomRecord &made)
{
    const CloudRecord &record = made.record;
    QJsonObject object{{QStringLiteral("kind"), record.kind()},
                       {QStringLiteral("id"), record.id()},
                       {QStringLiteral("revision"), record.revision},
                       {QStringLiteral("deleted"), record.deleted}};
    if (!record.deleted)
        object.insert(QStringLiteral("payload"), made.qtPayload);
    return object;
}

// Members this version does not read, laid into the record (at its top or in its payload) and into
// what Qt writes for it; a deleted record carries no payload, and so none of the payload's.
void addUnread(std::mt19937_64 &random, RandomRecord &made, QJsonObject &expected)
{
    QJsonObject payload = expected.value(QStringLiteral("payload")).toObject();
    for (int i = int(random() % 4); i > 0; --i) {
        const bool inPayload = random() % 2;
        const QString key = randomText(random);
        QJsonObject &target = inPayload ? payload : expected;
        if (target.contains(key))
            continue;
        const QJsonValue value = randomValue(random, 2);
        made.record.unread.add(inPayload ? QStringList{QStringLiteral("payload"), key} : QStringList{key}, qtText(value));
        if (!inPayload || !made.record.deleted)
            target.insert(key, value);
    }
    if (!made.record.deleted)
        expected.insert(QStringLiteral("payload"), payload);
}

}  // namespace

// Records, writes and payloads of every kind are written as Qt wrote the same records before:
// the payloads as the library's own coding made them, the members kept unread laid back in key order.
TEST(CloudJSONWriterTest, RecordsOfEveryKindAreWrittenAsBefore)
{
    std::mt19937_64 random(9696);
    for (int i = 0; i < 3000; ++i) {
        RandomRecord made = randomRecord(random);
        const CloudRecord &record = made.record;
        QJsonObject expected = qtRecord(made);
        EXPECT_EQ(asText(CloudRecords::text(record)), asText(QJsonDocument(expected).toJson(QJsonDocument::Compact)))
            << "record " << i << " of kind " << record.kind().toStdString();

        const CloudWrite write(record.key(), record.revision, record.payload, record.deleted);
        QJsonObject expectedWrite = expected;
        expectedWrite.remove(QStringLiteral("revision"));
        expectedWrite.insert(QStringLiteral("expected_revision"), write.expectedRevision);
        EXPECT_EQ(asText(CloudRecords::text(write)), asText(QJsonDocument(expectedWrite).toJson(QJsonDocument::Compact))) << "write " << i;

        addUnread(random, made, expected);
        EXPECT_EQ(asText(CloudRecords::text(made.record)), asText(QJsonDocument(expected).toJson(QJsonDocument::Compact)))
            << "record " << i << " with unread members";
    }
}

TEST(CloudJSONWriterTest, TheCheckpointIsWrittenAsBefore)
{
    std::mt19937_64 random(61);
    for (int i = 0; i < 200; ++i) {
        CloudCheckpoint checkpoint;
        checkpoint.userID = randomID(random);
        checkpoint.projectURL = QUrl(QStringLiteral("https://p%1.example.org/a b?c=\u00e9").arg(i));
        QJsonArray records;
        for (int n = int(random() % 4); n > 0; --n) {
            const RandomRecord made = randomRecord(random);
            checkpoint.records.append(made.record);
            records.append(qtRecord(made));
        }
        QJsonObject expected{{QStringLiteral("userID"), uuidText(checkpoint.userID)},
                             {QStringLiteral("projectURL"), checkpoint.projectURL.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("records"), records}};
        if (random() % 2) {
            checkpoint.pulledRevision = randomInteger(random);
            expected.insert(QStringLiteral("pulledRevision"), *checkpoint.pulledRevision);
        }
        if (random() % 2) {
            checkpoint.lastSyncedAt = Timestamp{randomNumber(random)};
            expected.insert(QStringLiteral("lastSyncedAt"), checkpoint.lastSyncedAt->seconds);
        }
        QJsonArray passed;
        for (int n = int(random() % 3); n > 0; --n) {
            CloudPassedOver over{randomText(random), randomText(random), randomInteger(random), randomText(random)};
            QJsonObject o{{QStringLiteral("kind"), over.kind},
                          {QStringLiteral("id"), over.id},
                          {QStringLiteral("revision"), over.revision},
                          {QStringLiteral("problem"), over.problem}};
            if ((over.twin = random() % 2))
                o.insert(QStringLiteral("twin"), true);
            if (random() % 2) {
                const RandomRecord held = randomRecord(random);
                over.held = held.record;
                o.insert(QStringLiteral("record"), qtRecord(held));
            }
            if (random() % 2)
                o.insert(QStringLiteral("title"), over.title = randomText(random));
            if (random() % 2)
                o.insert(QStringLiteral("lastRead"), over.lastRead = randomText(random));
            // An empty title or last read is not written.
            if (over.title.isEmpty())
                o.remove(QStringLiteral("title"));
            if (over.lastRead.isEmpty())
                o.remove(QStringLiteral("lastRead"));
            checkpoint.passedOver.append(over);
            passed.append(o);
        }
        if (!passed.isEmpty())
            expected.insert(QStringLiteral("passedOver"), passed);
        EXPECT_EQ(asText(checkpoint.toCloudJSON().text()), asText(QJsonDocument(expected).toJson(QJsonDocument::Compact))) << "checkpoint " << i;
    }
}
