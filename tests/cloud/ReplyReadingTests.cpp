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

const QByteArray plainRecord =
    R"({"kind":"note","id":"00000000-0000-4000-8000-000000000001","revision":4,"deleted":false,"payload":{"text":"plain"}})";

QByteArray recordHolding(const QByteArray &number)
{
    return R"({"kind":"note","id":"00000000-0000-4000-8000-000000000002","revision":5,"deleted":false,"payload":{"text":"odd","x":)"
           + number + "}}";
}

CloudRead readReply(const QByteArray &body)
{
    ReplyServer server(body);
    if (!server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("no loopback port");
    auto service = signedInService(server.url());
    return await(service->readRecords(0));
}

TEST(CloudReplyNumbers, EachNumberFormIsReadExactlyOrItsRecordIsPassedOver)
{
    const QByteArray zeros350(350, '0');
    struct Row {
        const char *name;
        QByteArray number;
        std::optional<double> value;  // none: the record is passed over
    } rows[] = {
        {"350 zeros after the point", "0." + zeros350 + "1", std::nullopt},
        {"340 zeros after the point", "0." + QByteArray(340, '0') + "1", std::nullopt},
        {"350 zeros after the point, scaled back", "0." + zeros350 + "1e350", 0.1},
        {"10,000 digits", QByteArray(10000, '7'), std::nullopt},
        {"10,000 digits after the point", "0." + QByteArray(10000, '3'), 0.3333333333333333},
        {"10,000 digits scaled back", "1" + QByteArray(9999, '0') + "e-9999", 1.0},
        {"a huge exponent", "1e400", std::nullopt},
        {"a huge negative number", "-1e400", std::nullopt},
        {"a tiny exponent", "1e-400", std::nullopt},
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
            EXPECT_TRUE(read.unreadable.front().contains(QStringLiteral("records[1].payload")))
                << read.unreadable.front().toStdString();
            continue;
        }
        EXPECT_TRUE(read.unreadable.isEmpty());
        ASSERT_EQ(read.records.size(), 2);
        const CloudJSON *x = read.records.back().payload->member(QStringLiteral("x"));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(std::bit_cast<quint64>(x->numberValue()), std::bit_cast<quint64>(*row.value))
            << x->numberValue() << " for " << *row.value;
    }
}

TEST(CloudReplyRecords, OfTwoRecordsMembersTheLastIsTheReplys)
{
    const QByteArray second =
        R"({"kind":"note","id":"00000000-0000-4000-8000-000000000003","revision":6,"deleted":false,"payload":{"text":"second"}})";
    const QByteArray body = R"([{"records":[)" + plainRecord + "," + recordHolding("1") + R"(],"version":9,"records":[)"
                            + second + "]}]";
    const CloudRead read = readReply(body);
    ASSERT_EQ(read.records.size(), 1);
    EXPECT_EQ(read.records.front().id, "00000000-0000-4000-8000-000000000003");
    EXPECT_TRUE(read.unreadable.isEmpty());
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
        {"nesting too deep beside the records", R"([{"version":9,"statistics":)" + deep + R"(,"records":[)" + plainRecord + "]}]",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<CloudRead> read;
        try {
            read = readReply(row.body);
        } catch (const std::exception &) {
        }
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
