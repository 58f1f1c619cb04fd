// "cloud_read" replies of unusual form read through the real reply path: numbers of every form JSON
// allows, each read as the double nearest to it or its record passed over, no form stopping the
// reply or the program; and replies that repeat their records.
#include "ReplyTestSupport.h"

#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/JsonText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

using namespace Inkbay;
using namespace ReplyTesting;

namespace {

// A note payload as this version writes it, with the given members in place of its defaults.
QByteArray notePayload(const QByteArray &id, const QByteArray &members = {})
{
    QByteArray payload = R"({"id":")" + id.toUpper()
                         + R"(","text":"plain","updatedAt":1,"appearance":{},"imageObjects":{},"spaceID":"00000000-0000-4000-8000-0000000000aa","position":0)";
    return payload + (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

QByteArray noteRecord(const QByteArray &id, qint64 revision, const QByteArray &payload)
{
    return R"({"kind":"note","id":")" + id + R"(","revision":)" + QByteArray::number(revision)
           + R"(,"deleted":false,"payload":)" + payload + "}";
}

const QByteArray plainID = "00000000-0000-4000-8000-000000000001";
const QByteArray oddID = "00000000-0000-4000-8000-000000000002";
const QByteArray plainRecord = noteRecord(plainID, 4, notePayload(plainID));

// The number stands as the note's time, which takes any double.
QByteArray recordHolding(const QByteArray &number)
{
    return noteRecord(oddID, 5, notePayload(oddID, R"("updatedAt":)" + number));
}

CloudRead readReply(const QByteArray &body)
{
    ReplyServer server(body);
    if (!server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no loopback port");
    auto service = signedInService(server.url());
    return await(service->readRecords(0));
}

// The reply read, or nothing when the reply as a whole is refused.
std::optional<CloudRead> readableReply(const QByteArray &body)
{
    try {
        return readReply(body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

TEST(CloudReplyNumbers, EachNumberFormIsReadExactlyOrItsRecordIsPassedOver)
{
    const QByteArray zeros350(350, '0');
    struct Row {
        const char *name;
        QByteArray number;
        std::optional<double> value;  // none: the record is passed over
    } rows[] = {
        {"350 zeros after the point reads as zero", "0." + zeros350 + "1", 0.0},
        {"340 zeros after the point reads as zero", "0." + QByteArray(340, '0') + "1", 0.0},
        {"2,000 zeros after the point reads as zero", "0." + QByteArray(2000, '0') + "1", 0.0},
        {"half the smallest subnormal and less reads as zero", "2.4e-324", 0.0},
        {"a negative number too small reads as negative zero", "-1e-400", -0.0},
        {"a tiny number written with many whole digits reads as zero", "123456" + QByteArray(300, '0') + "e-1000", 0.0},
        {"350 zeros after the point, scaled back", "0." + zeros350 + "1e350", 0.1},
        {"10,000 digits", QByteArray(10000, '7'), std::nullopt},
        {"10,000 digits after the point", "0." + QByteArray(10000, '3'), 0.3333333333333333},
        {"10,000 digits scaled back", "1" + QByteArray(9999, '0') + "e-9999", 1.0},
        {"a huge exponent", "1e400", std::nullopt},
        {"a huge negative number", "-1e400", std::nullopt},
        {"a tiny exponent reads as zero", "1e-400", 0.0},
        {"an exponent of twenty digits below zero reads as zero", "1e-99999999999999999999", 0.0},
        {"an exponent of twenty digits", "1e99999999999999999999", std::nullopt},
        {"zero with a huge exponent", "0e99999999999999999999", 0.0},
        {"negative zero as an integer is zero", "-0", 0.0},
        {"negative zero with fraction and exponent", "-0.0e-0", -0.0},
        {"the largest double", "1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"just past the largest double", "1.7976931348623159e308", std::nullopt},
        {"the smallest subnormal", "4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"the largest unsigned 64-bit integer", "18446744073709551615", 18446744073709551615.0},
        {"an odd integer beyond 2^53 rounds to even", "9007199254740993", 9007199254740992.0},
        {"an upper-case exponent with a sign", "25E+2", 2500.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray body = R"([{"version":9,"records":[)" + plainRecord + "," + recordHolding(row.number) + "]}]";
        CloudRead read;
        ASSERT_NO_THROW(read = readReply(body));
        EXPECT_EQ(read.version, 9);
        ASSERT_GE(read.records.size(), 1);
        EXPECT_EQ(read.records.front().payload->member(QStringLiteral("text"))->stringValue(), "plain");
        if (!row.value) {
            EXPECT_EQ(read.records.size(), 1);
            ASSERT_EQ(read.unreadable.size(), 1);
            EXPECT_TRUE(read.unreadable.front().problem.contains(QStringLiteral("records[1].payload")))
                << read.unreadable.front().problem.toStdString();
            continue;
        }
        EXPECT_TRUE(read.unreadable.isEmpty());
        ASSERT_EQ(read.records.size(), 2);
        const CloudJSON *x = read.records.back().payload->member(QStringLiteral("updatedAt"));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(std::bit_cast<quint64>(x->numberValue()), std::bit_cast<quint64>(*row.value))
            << x->numberValue() << " for " << *row.value;
    }
}

TEST(CloudReplyRecords, OfTwoRecordsMembersTheLastIsTheReplysWhole)
{
    const QByteArray thirdID = "00000000-0000-4000-8000-000000000003";
    const QByteArray second = noteRecord(thirdID, 6, notePayload(thirdID));
    struct Row {
        const char *name;
        QByteArray body;
        QList<QString> ids;
    } rows[] = {
        {"a second list of one", R"([{"records":[)" + plainRecord + "," + recordHolding("1") + R"(],"version":9,"records":[)"
                                     + second + "]}]",
         {QString::fromLatin1(thirdID)}},
        {"an empty second list", R"([{"records":[)" + plainRecord + R"(],"version":9,"records":[]}])", {}},
        {"a second list that is not read", R"([{"records":[)" + plainRecord + R"(],"version":9,"records":{}}])", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<CloudRead> read = readableReply(row.body);
        if (row.ids.isEmpty() && !read)
            continue;  // a records member that is no list fails the reply: nothing of the first one stays
        ASSERT_TRUE(read.has_value());
        QList<QString> ids;
        for (const CloudRecord &record : read->records)
            ids.append(record.id());
        EXPECT_EQ(ids, row.ids);
        EXPECT_TRUE(read->unreadable.isEmpty());
    }
}

// Each shape another client (an older or newer version, a script against the backend) can store
// that this version cannot read in full costs its own record only: the record is passed over, named
// with what could be read of it, and the records around it are read. Nesting inside members nobody
// reads costs nothing.
TEST(CloudReplyRecords, ARecordThatCannotBeReadInFullIsPassedOverAlone)
{
    const QByteArray spaceID = "00000000-0000-4000-8000-0000000000aa";
    const QByteArray otherID = "00000000-0000-4000-8000-0000000000bb";
    const auto deep = [](qsizetype depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    const auto space = [&](const QByteArray &name) {
        return R"({"kind":"space","id":")" + spaceID + R"(","revision":5,"deleted":false,"payload":{"space":{"id":")"
               + spaceID.toUpper() + R"(","name":)" + name + R"(},"position":0}})";
    };
    struct Row {
        const char *name;
        QByteArray record;
        bool read;
    } rows[] = {
        {"a position of one half", noteRecord(oddID, 5, notePayload(oddID, R"("position":0.5)")), false},
        {"a position of 1e300", noteRecord(oddID, 5, notePayload(oddID, R"("position":1e300)")), false},
        {"a position as text", noteRecord(oddID, 5, notePayload(oddID, R"("position":"3")")), false},
        {"a position of 0.<300 zeros>1",
         noteRecord(oddID, 5, notePayload(oddID, R"("position":0.)" + QByteArray(300, '0') + "1")), false},
        {"a text that is a number", noteRecord(oddID, 5, notePayload(oddID, R"("text":42)")), false},
        {"a payload without text",
         noteRecord(oddID, 5, R"({"id":")" + oddID + R"(","updatedAt":1,"appearance":{},"imageObjects":{},"spaceID":")"
                                  + spaceID + R"(","position":0})"),
         false},
        {"a payload that is a list", noteRecord(oddID, 5, "[1,2]"), false},
        {"an appearance that is text", noteRecord(oddID, 5, notePayload(oddID, R"("appearance":"x")")), false},
        {"a space whose name is a number", space("7"), false},
        {"a payload naming another note", noteRecord(oddID, 5, notePayload(otherID)), false},
        {"a live record without payload", noteRecord(oddID, 5, "null"), false},
        {"a kind this version does not know", R"({"kind":"folder","id":")" + oddID + R"(","revision":5,"deleted":false})",
         false},
        {"an id that is no UUID", noteRecord("note-2", 5, notePayload(oddID)), false},
        {"a number too deep in a read member", noteRecord(oddID, 5, notePayload(oddID, R"("imageObjects":{"a":)" + deep(600) + "}")),
         false},
        {"a readable space", space("\"Home\""), true},
        {"an unread member 508 deep", noteRecord(oddID, 5, notePayload(oddID, R"("history":)" + deep(508))), true},
        {"an unread member 10,000 deep", noteRecord(oddID, 5, notePayload(oddID, R"("history":)" + deep(10000))), true},
        {"an unread member of the appearance 5,000 deep",
         noteRecord(oddID, 5, notePayload(oddID, R"("appearance":{"future":)" + deep(5000) + "}")), true},
        {"an unread member of the record 10,000 deep",
         R"({"trace":)" + deep(10000) + "," + noteRecord(oddID, 5, notePayload(oddID)).mid(1), true},
        {"an unread member holding a number no double holds", noteRecord(oddID, 5, notePayload(oddID, R"("x":1e400)")), true},
        {"a deleted record with any payload", R"({"kind":"note","id":")" + oddID + R"(","revision":5,"deleted":true,"payload":[1,2]})",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray body = R"([{"version":9,"records":[)" + plainRecord + "," + row.record + ","
                                + QByteArray(plainRecord).replace(plainID, "00000000-0000-4000-8000-000000000009") + "]}]";
        CloudRead read;
        ASSERT_NO_THROW(read = readReply(body));
        EXPECT_EQ(read.version, 9);
        ASSERT_EQ(read.records.size(), row.read ? 3 : 2);
        EXPECT_EQ(read.records.front().id(), plainID);
        EXPECT_EQ(read.records.back().id(), "00000000-0000-4000-8000-000000000009");
        if (row.read) {
            EXPECT_TRUE(read.unreadable.isEmpty()) << read.unreadable.front().problem.toStdString();
            continue;
        }
        ASSERT_EQ(read.unreadable.size(), 1);
        EXPECT_TRUE(read.unreadable.front().problem.contains(QStringLiteral("“records[1]")))
            << read.unreadable.front().problem.toStdString();
        EXPECT_EQ(read.unreadable.front().revision, 5);
    }
}

// The cloud reply reader and the general reader refuse the same depth of nesting, so a text one of
// them accepts is never one the other refuses for its depth.
TEST(CloudReplyRecords, EveryReaderAllowsTheSameNesting)
{
    for (const std::size_t depth : {JsonText::maxDepth, JsonText::maxDepth + 1}) {
        const auto inner = qsizetype(depth - 1);
        const QByteArray text = "{\"x\":" + QByteArray(inner, '[') + QByteArray(inner, ']') + "}";
        const bool allowed = depth <= JsonText::maxDepth;
        EXPECT_EQ(CloudJSON::parse(text).has_value(), allowed) << depth;
        bool general = true;
        try {
            Json::parseObject(text);
        } catch (const JsonDecodeError &) {
            general = false;
        }
        EXPECT_EQ(general, allowed) << depth;
    }
}

// Members that this version does not read, beside the version and the records or beside a record's
// own fields, are passed over whatever they hold, yet a reply whose syntax or nesting fails in them is
// still refused: the records beside them read the same either way.
TEST(CloudReplyRecords, MembersNobodyReadsArePassedOverButStillChecked)
{
    const QByteArray deep = QByteArray(qsizetype(JsonText::maxDepth), '[') + QByteArray(qsizetype(JsonText::maxDepth), ']');
    const QByteArray deeper = QByteArray(2000, '[') + QByteArray(2000, ']');
    struct Row {
        const char *name;
        QByteArray body;
        bool read;
    } rows[] = {
        {"a number no double holds beside the records", R"([{"version":9,"statistics":[1e400],"records":[)" + plainRecord + "]}]",
         true},
        {"a number no double holds beside a record's fields",
         R"([{"version":9,"records":[{"trace":-1e999,)" + plainRecord.mid(1) + "]}]", true},
        {"a large object of other keys in a record",
         R"([{"version":9,"records":[{"history":{"a":{"b":[1,2,{"c":null}]},"version":"x","records":7},)"
             + plainRecord.mid(1) + "]}]",
         true},
        {"a second row's members", R"([{"version":9,"records":[)" + plainRecord + R"(]},{"version":1}])", false},
        {"bad syntax beside the records", R"([{"version":9,"statistics":[1,,2],"records":[)" + plainRecord + "]}]", false},
        {"a bad escape in a record's other member",
         R"([{"version":9,"records":[{"trace":"\x",)" + plainRecord.mid(1) + "]}]", false},
        {"nesting deeper than any built value beside the records",
         R"([{"version":9,"statistics":)" + deeper + R"(,"records":[)" + plainRecord + "]}]", true},
        {"a bad value deep inside a member nobody reads",
         R"([{"version":9,"statistics":)" + deeper.left(1500) + "x" + deeper.mid(1500) + R"(,"records":[)" + plainRecord + "]}]",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<CloudRead> read = readableReply(row.body);
        ASSERT_EQ(read.has_value(), row.read);
        if (!read)
            continue;
        EXPECT_EQ(read->version, 9);
        ASSERT_EQ(read->records.size(), 1);
        EXPECT_TRUE(read->unreadable.isEmpty());
        EXPECT_EQ(read->records.front().payload->member(QStringLiteral("text"))->stringValue(), "plain");
        EXPECT_EQ(read->records.front().revision, 4);
    }
}

}  // namespace

namespace {

// A reply arrives a step at a time, or all at once; where the server declares its length, the
// body is read into one buffer made for it, never outgrown and so never copied whole as it grows.
TEST(CloudReplyTransport, ABodyOfADeclaredLengthIsReadIntoOneBufferOfItsSize)
{
    struct Row {
        const char *name;
        qint64 bytes;
    };
    // The first row's body comes in one write with its head, and so is all there at the first read.
    for (const Row &row : {Row{"whole at the first read", 8000}, Row{"just over one step", (qint64(1) << 20) + 3},
                           Row{"several steps", (qint64(3) << 20) + 17}, Row{"tens of megabytes", (qint64(20) << 20) + 5}}) {
        QByteArray body(row.bytes, 'x');
        body.front() = '[';
        body.back() = ']';
        ReplyServer server(body);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost)) << row.name;
        BackendTransport transport(server.url(), QStringLiteral("key"));
        BackendRequest request;
        request.path = QStringLiteral("/rest/v1/rpc/cloud_read");
        request.body = "{}";
        const BackendResponse response = await(transport.send(request));
        EXPECT_EQ(response.status, 200) << row.name;
        EXPECT_TRUE(response.body == body) << row.name;
        EXPECT_LE(response.body.capacity(), row.bytes + 1) << row.name << ": the buffer grew past the body";
    }
}

}  // namespace
