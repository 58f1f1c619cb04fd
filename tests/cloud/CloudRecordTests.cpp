/*
 * Pins down the cloud's JSON value, the records and keys built on it, and the forms in which they
 * are sent, read and kept. The tests mostly climb from parsing, equality and copying of plain
 * values to records, then to typed payloads, checkpoints and members this version does not read.
 * Values are made either by parsing text in place or by building them, and many tests demand that
 * both behave alike. Several payload tests take the library's own JSON coding as the reference, so
 * the cloud's coding and the library's have to change together.
 */
#include "CloudTestSupport.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <variant>

using namespace Inkbay;
using namespace CloudTest;

namespace {

// A record's text read as a reply's records are: parsed by the cloud's own parser, read by the one reader.
CloudRecord readRecord(const QByteArray &json)
{
    // The parser reports bad text with an empty optional, while the record reader throws on a bad
    // shape. Turning the first into JsonDecodeError lets a test expect one exception type for
    // both.
    const std::optional<CloudJSON> parsed = CloudJSON::parse(json);
    if (!parsed)
        throw JsonDecodeError(JsonDecodeError::Malformed, QString(), QStringLiteral("no JSON text"));
    return CloudRecord::fromCloudJSON(*parsed);
}

CloudJSON readValue(const char *json)
{
    // The value is wrapped in an array and taken out again because a Qt JSON document has an
    // object or array at its top, and the rows also hold bare values such as 2 or null.
    return CloudJSON::fromJson(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

// The same value parsed in place from its text, as a reply is.
CloudJSON parseValue(const char *json)
{
    // Text that does not parse throws, so that a mistake in a row cannot pass for a JSON null in a
    // comparison.
    const std::optional<CloudJSON> value = CloudJSON::parse(QByteArray(json));
    if (!value)
        throw std::runtime_error(std::string("not JSON: ") + json);
    return *value;
}

// One word in two code point sequences: the accented letter as U+00E9, four UTF-16 units in all,
// or a plain e followed by the combining accent U+0301, five units. They are canonically
// equivalent but differ as written text, and the tests below need both facts.
const QString composedE = QStringLiteral("caf\u00E9");
const QString decomposedE = QStringLiteral("cafe\u0301");

}  // namespace

// Goes through a whole record, so the payload is reached the way a reply's payload is.
TEST(CloudJSONTest, ReadsEachJsonTypeAsItsOwnCase)
{
    const CloudRecord record = readRecord(R"({"kind":"note","id":"x","revision":3,"deleted":false,
                                              "payload":{"a":1,"b":[true,null,"s"]}})");
    ASSERT_TRUE(record.payload);
    const CloudJSON &payload = *record.payload;
    ASSERT_EQ(payload.type(), CloudJSON::Type::object);
    EXPECT_EQ(payload.member("a")->type(), CloudJSON::Type::number);
    EXPECT_EQ(payload.member("a")->numberValue(), 1.0);
    const auto &array = payload.member("b")->arrayValue();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0].type(), CloudJSON::Type::boolean);
    EXPECT_EQ(array[1].type(), CloudJSON::Type::null);
    EXPECT_EQ(array[2].type(), CloudJSON::Type::string);
    // A boolean and a number stay apart even where their values would convert into each other.
    EXPECT_FALSE(readValue("true") == readValue("1"));
}

TEST(CloudJSONTest, EqualityIsStructural)
{
    // Numbers compare by value, so 2 equals 2.0. Members compare without regard to order, array
    // elements with it. A member that is null is not the same as a member that is absent.
    struct Row {
        const char *a;
        const char *b;
        bool equal;
    } rows[] = {
        {"2", "2.0", true},
        {"2", "2.5", false},
        {R"({"x":1,"y":[1,2]})", R"({"y":[1,2],"x":1})", true},
        {"[1,2]", "[2,1]", false},
        {"[1]", "[1,1]", false},
        {R"({"x":1})", R"({"x":1,"y":null})", false},
        {"null", "null", true},
        {"null", "false", false},
        {"\"a\"", "\"A\"", false},
        {"{}", "[]", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(readValue(row.a) == readValue(row.b), row.equal) << row.a << " vs " << row.b;
        // Parsed in place or built from Qt's JSON, in either order, values compare alike.
        EXPECT_EQ(parseValue(row.a) == parseValue(row.b), row.equal) << row.a << " vs " << row.b << " parsed";
        EXPECT_EQ(parseValue(row.a) == readValue(row.b), row.equal) << row.a << " parsed vs " << row.b;
        EXPECT_EQ(readValue(row.a) == parseValue(row.b), row.equal) << row.a << " vs " << row.b << " parsed";
    }
    // Built directly, since JSON text has no way to write NaN. Number equality follows floating
    // point, where NaN is unequal even to itself.
    EXPECT_FALSE(CloudJSON::number(std::nan("")) == CloudJSON::number(std::nan("")));
}

TEST(CloudJSONTest, CanonicallyEquivalentStringsAndKeysAreEqual)
{
    // Equality of strings and of keys is canonical equivalence, not equality of code units. It
    // goes no further than that: the word without its accent stays different.
    EXPECT_EQ(CloudJSON::string(composedE), CloudJSON::string(decomposedE));
    EXPECT_EQ(CloudJSON::object({{composedE, CloudJSON::number(1)}}), CloudJSON::object({{decomposedE, CloudJSON::number(1)}}));
    EXPECT_FALSE(CloudJSON::string(composedE) == CloudJSON::string(QStringLiteral("cafe")));
    // The written text keeps the form it was given.
    EXPECT_EQ(CloudJSON::string(decomposedE).toJson().toString(), decomposedE);

    // Kept as UTF-8 in a parsed text, the same rules hold against built strings and parsed ones.
    const CloudJSON parsedComposed = parseValue("\"caf\u00e9\"");
    const CloudJSON parsedDecomposed = parseValue("\"cafe\u0301\"");
    // Compares a parsed value with a built one in both directions, then two parsed ones, since
    // each pairing may hold its text differently.
    EXPECT_EQ(parsedComposed, CloudJSON::string(decomposedE));
    EXPECT_EQ(CloudJSON::string(composedE), parsedDecomposed);
    EXPECT_EQ(parsedComposed, parsedDecomposed);
    EXPECT_FALSE(parsedComposed == parseValue("\"cafe\""));
    EXPECT_EQ(parseValue("{\"caf\u00e9\":1}"), CloudJSON::object({{decomposedE, CloudJSON::number(1)}}));
    EXPECT_EQ(parsedDecomposed.toJson().toString(), decomposedE);
}

// A value rebuilt beside the payload it came from takes that payload's members only where they would
// be written as the very same text: canonically equivalent strings and a zero of the other sign are
// equal, but what goes up keeps the value's own form.
TEST(CloudJSONTest, SharingWithAnotherValueKeepsExactlyWhatIsWritten)
{
    struct Case {
        const char *name;
        CloudJSON value;
        CloudJSON other;
    };
    // Used as a nested object, so that the first case has a whole subtree that sharing may take
    // from the other value. The extra "position" in that other value must not leak into the
    // result.
    const CloudJSON appearance = CloudJSON::object({{QStringLiteral("colour"), CloudJSON::string(QStringLiteral("red"))}});
    const Case cases[] = {
        {"identical members", CloudJSON::object({{QStringLiteral("text"), CloudJSON::string(composedE)}, {QStringLiteral("look"), appearance}}),
         parseValue("{\"text\":\"caf\u00e9\",\"look\":{\"colour\":\"red\"},\"position\":1}")},
        {"canonically equivalent text", CloudJSON::object({{QStringLiteral("text"), CloudJSON::string(decomposedE)}}),
         CloudJSON::object({{QStringLiteral("text"), CloudJSON::string(composedE)}})},
        {"zero of the other sign", CloudJSON::object({{QStringLiteral("position"), CloudJSON::number(-0.0)}}),
         CloudJSON::object({{QStringLiteral("position"), CloudJSON::number(0.0)}})},
        {"a changed member", CloudJSON::object({{QStringLiteral("position"), CloudJSON::number(2)}, {QStringLiteral("text"), CloudJSON::string(QStringLiteral("a"))}}),
         parseValue("{\"position\":1,\"text\":\"a\"}")},
        {"no object", CloudJSON::string(decomposedE), CloudJSON::string(composedE)},
    };
    for (const Case &c : cases) {
        const CloudJSON shared = c.value.sharingWith(c.other);
        // Compares the written text rather than the values, because == holds for exactly the pairs
        // that must not be swapped, such as the composed and decomposed word.
        EXPECT_EQ(QJsonDocument(QJsonArray{shared.toJson()}).toJson(), QJsonDocument(QJsonArray{c.value.toJson()}).toJson()) << c.name;
        // Written text cannot show a lost sign, since a negative zero is written as 0, so the sign
        // bit is read from the number itself. Cases without a position, such as the one of plain
        // strings, skip this.
        if (const CloudJSON *position = shared.member(QStringLiteral("position"))) {
            EXPECT_EQ(std::signbit(position->numberValue()), std::signbit(c.value.member(QStringLiteral("position"))->numberValue()))
                << c.name;
        }
    }
}

TEST(CloudJSONParseTest, StringsAreUnescapedInPlaceAndReadAsText)
{
    struct Row {
        const char *json;
        QString text;
    } rows[] = {
        {R"("plain")", QStringLiteral("plain")},
        {R"("")", QString()},
        {R"("a\"b\\c\/d\b\f\n\r\t")", QStringLiteral("a\"b\\c/d\b\f\n\r\t")},
        {R"("\u00e9t\u00C9")", QStringLiteral("\u00e9t\u00c9")},
        {"\"\xc3\xa9t\xc3\xa9\"", QStringLiteral("\u00e9t\u00e9")},
        {R"("\ud83d\ude00 smile")", QStringLiteral("\U0001F600 smile")},
        {R"("nul\u0000inside")", QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")},
        // A text may begin with U+FEFF, written or escaped: it is part of the text, no byte order mark.
        {"\"\xef\xbb\xbfmarked\"", QChar(0xFEFF) + QStringLiteral("marked")},
        {R"("\ufeff\ufeffmarked twice")", QString(2, QChar(0xFEFF)) + QStringLiteral("marked twice")},
    };
    for (const Row &row : rows) {
        const CloudJSON value = parseValue(row.json);
        ASSERT_EQ(value.type(), CloudJSON::Type::string) << row.json;
        EXPECT_EQ(value.stringValue(), row.text) << row.json;
        // Checks comparison as well as decoding, because a parsed string can be compared with a
        // built one without the caller reading its text first.
        EXPECT_EQ(value, CloudJSON::string(row.text)) << row.json;
    }
}

TEST(CloudJSONParseTest, WhatIsNoJsonDoesNotParse)
{
    // Two rows pass their length of 7, because a NUL would otherwise end the C string early: the
    // first would shrink to [1], which is valid JSON. A number such as 1e400 is refused instead of
    // becoming infinity, and the last row nests 600 arrays, deeper than the parser goes.
    const QByteArray rows[] = {
        "",
        "   ",
        "{",
        "[1,]",
        R"({"a":1,})",
        "{\"a\" 1}",
        "\"unterminated",
        "[1] [2]",
        "[1] x",
        QByteArray("[1]\0[2]", 7),
        QByteArray("[\"a\0b\"]", 7),
        "\"\xc3\x28\"",         // a broken UTF-8 sequence
        "\"\xed\xa0\x80\"",     // a surrogate written as UTF-8
        "\"\xc0\xaf\"",         // an overlong form
        "\"tab\tinside\"",       // a bare control character
        R"("\x41")",
        R"("\ud83d\u0041")",   // a high surrogate without its low half
        R"("\udc00")",         // a low surrogate on its own
        R"("a\ud800")",        // a high surrogate at the end
        R"("\ude00\ud83d")",   // the halves of a pair the wrong way round
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "0x10",
        "1e400",
        "NaN",
        "[01]",
        "{'a':1}",
        QByteArray(600, '[') + QByteArray(600, ']'),
    };
    for (const QByteArray &row : rows)
        EXPECT_FALSE(CloudJSON::parse(row).has_value()) << row.toStdString();
    // The depth limit lies between this and the 600 levels refused above. A later test also reads
    // 500 arrays inside a record's object, so at least 501 levels have to stay readable.
    EXPECT_TRUE(CloudJSON::parse(QByteArray(400, '[') + QByteArray(400, ']')).has_value());
}

TEST(CloudJSONParseTest, ParsedValuesReadLikeBuiltOnes)
{
    // Blanks around the value are allowed. The key "m" is given twice and the later value counts.
    // The number under "big" is 2^64 - 1, which no double holds, so both the text and the C++
    // literal below round to 2^64. The one under "neg" is -2^63 and is held exactly.
    const CloudJSON parsed = parseValue(R"( {"z":[1,-2.5,1e3,true,false,null],"a":{"k":"v"},"m":"x","m":"last",
                                            "big":18446744073709551615,"neg":-9223372036854775808} )");
    const CloudJSON built = CloudJSON::object({{"z", CloudJSON::array({CloudJSON::number(1), CloudJSON::number(-2.5),
                                                                        CloudJSON::number(1000), CloudJSON::boolean(true),
                                                                        CloudJSON::boolean(false), CloudJSON::null()})},
                                               {"a", CloudJSON::object({{"k", CloudJSON::string("v")}})},
                                               {"m", CloudJSON::string("last")},
                                               {"big", CloudJSON::number(18446744073709551615.0)},
                                               {"neg", CloudJSON::number(-9223372036854775808.0)}});
    EXPECT_EQ(parsed, built);
    EXPECT_EQ(parsed.toJson(), built.toJson());
    // The way through Qt's JSON and back gives an equal value, so neither form holds anything the
    // other drops.
    EXPECT_EQ(CloudJSON::fromJson(parsed.toJson()), parsed);
    // The text has six members, but the two named "m" become one.
    ASSERT_EQ(parsed.members().size(), 5u);
    EXPECT_EQ(parsed.objectValue().begin()->first, "a");  // members in key order, whatever the text's order
    EXPECT_EQ(parsed.member("m")->stringValue(), "last");
    EXPECT_EQ(parsed.member("nope"), nullptr);
}

TEST(CloudJSONParseTest, ParsedStringsOutliveTheParseAndTheirCopies)
{
    std::optional<CloudJSON> text;
    {
        // The text is a temporary and the whole value ends with this block. The member copied out
        // has to keep its string's storage alive by itself.
        std::optional<CloudJSON> whole = CloudJSON::parse(QByteArray(R"({"payload":{"text":"kept \u00e9"},"other":"x"})"));
        ASSERT_TRUE(whole);
        text = *whole->member("payload")->member("text");
    }
    EXPECT_EQ(text->stringValue(), QStringLiteral("kept \u00e9"));
    // The second half repeats the check for a copy of the copy, whose source is destroyed before
    // it is read.
    const CloudJSON copy = *text;
    text.reset();
    EXPECT_EQ(copy.stringValue(), QStringLiteral("kept \u00e9"));
}

// A sync pass copies the records it pulls so that the library built from them shares their long texts
// and the reply's blocks of strings go: the copies must read exactly as the parsed values did.
TEST(CloudJSONParseTest, CopiesWithOwnStringsReadAsTheParsedValues)
{
    // Four characters repeated 100 times and one emoji make 604 bytes of UTF-8, long enough for
    // the plain copier to keep the text as a QString of its own.
    const QString longText = QStringLiteral("\u00e9t\u00e9 ").repeated(100) + QStringLiteral("\U0001F600");
    const QByteArray json = (R"([{"id":"a","text":")" + longText + R"(","look":{"c":"blue","s":2},"tags":["x",""]},)"
                             R"({"id":"b","text":"short","look":{"c":"blue","s":2},"n":1.5,"none":null,"e":{}}])")
                                .toUtf8();
    // Both vectors are declared outside the block because the parsed reply and the copier end with
    // it. What is checked afterwards has to stand without either.
    std::vector<CloudJSON> copies;
    std::vector<CloudJSON> expected;
    {
        const std::optional<CloudJSON> parsed = CloudJSON::parse(json);
        ASSERT_TRUE(parsed);
        CloudJSON::OwnStrings own;
        for (const CloudJSON &element : parsed->arrayValue()) {
            copies.push_back(own.copy(element));
            // The expected value is made by way of Qt's JSON, so it does not lean on the parsed
            // reply's storage and is a fair reference once that is gone.
            expected.push_back(CloudJSON::fromJson(element.toJson()));
        }
        // A parsed long string is decoded anew on every read; a copied one is the same QString each time,
        // the one a note built from it keeps.
        const CloudJSON *parsedText = parsed->arrayValue()[0].member("text");
        // Both strings live until the end of the full expression, so their buffers exist side by
        // side. Different addresses therefore mean two decodings and cannot be one freed buffer
        // used again.
        EXPECT_NE(parsedText->stringValue().constData(), parsedText->stringValue().constData());
    }
    ASSERT_EQ(copies.size(), 2u);
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i], expected[i]);
        EXPECT_EQ(copies[i].toJson(), expected[i].toJson());
    }
    const CloudJSON *text = copies[0].member("text");
    EXPECT_EQ(text->stringValue(), longText);
    // Equal addresses show that the copy hands out the QString it holds instead of decoding again.
    // That is what lets a note built from the record share the long text.
    EXPECT_EQ(text->stringValue().constData(), text->stringValue().constData());
    EXPECT_EQ(copies[1].member("text")->stringValue(), QStringLiteral("short"));
    // Both elements carry the same members under "look". The second copy still has to read them
    // correctly although the reply they were parsed from is gone.
    EXPECT_EQ(copies[1].member("look")->member("c")->stringValue(), QStringLiteral("blue"));
}

// A note's text of a line or two is taken by the library as it is: the copier that keeps "text" makes
// it a QString of its own from a short length on, and everything else as the plain copier does; the
// copies read exactly as the parsed values did either way.
TEST(CloudJSONParseTest, ACopierKeepingTextsHoldsEachTextAsTheLibraryTakesIt)
{
    const QString line = QStringLiteral("caf\u00e9 \U0001F600 ").repeated(12);  // 132 bytes of UTF-8
    // The same line stands under "text", under "title", under a nested "text" and in a list.
    // Length is equal in all four places, so only the key can account for a difference in how the
    // copies hold them.
    const QByteArray json = (R"([{"text":")" + line + R"(","title":")" + line + R"(","inner":{"text":")" + line
                             + R"("}},{"text":"short","list":[")" + line + R"("]}])")
                                .toUtf8();
    const std::optional<CloudJSON> parsed = CloudJSON::parse(json);
    ASSERT_TRUE(parsed);
    // Tells whether a value keeps a QString. Two reads are alive at the same time within this
    // expression, so a value that decodes on each read shows two addresses and one that holds its
    // text shows the same address twice.
    const auto held = [](const CloudJSON *value) { return value->stringValue().constData() == value->stringValue().constData(); };
    for (const bool keepingText : {false, true}) {
        SCOPED_TRACE(keepingText ? "keeping text" : "plain");
        // Made in place because the two copiers differ only in their constructor: one is given the
        // key whose texts it keeps, the other nothing.
        std::optional<CloudJSON::OwnStrings> own;
        if (keepingText)
            own.emplace(QStringLiteral("text"));
        else
            own.emplace();
        // Reading must not depend on how a string is held, so both copiers are checked for equal
        // values and equal written text before anything is said about storage.
        for (const CloudJSON &element : parsed->arrayValue()) {
            const CloudJSON copy = own->copy(element);
            EXPECT_EQ(copy, element);
            EXPECT_EQ(copy.toJson(), element.toJson());
        }
        // Copies again an element the same copier has already copied, so a copier has to give a
        // right result on repeated input too.
        const CloudJSON first = own->copy(parsed->arrayValue()[0]);
        // At 132 bytes the plain copier does not hold the text, while the test above finds 604
        // bytes held, so its threshold lies between those sizes. Naming the key lowers the
        // threshold for that key.
        EXPECT_EQ(held(first.member("text")), keepingText);
        // The key counts at any depth tried here, not only directly in the element.
        EXPECT_EQ(held(first.member("inner")->member("text")), keepingText);
        // As long as the text beside it, but under another key, so neither copier holds it.
        EXPECT_FALSE(held(first.member("title")));
        const CloudJSON second = own->copy(parsed->arrayValue()[1]);
        EXPECT_EQ(second.member("text")->stringValue(), QStringLiteral("short"));
        // An element of an array has no key of its own and is treated like the other strings.
        EXPECT_FALSE(held(&second.member("list")->arrayValue()[0]));
    }
}

// The sink is offered each array element once it is complete, so inner elements come before the
// one around them: "[0]" is seen last. Returning true takes the element out of the result,
// returning false leaves it there.
TEST(CloudJSONParseTest, ASinkTakesArrayElementsAsTheyAreParsed)
{
    QList<QString> seen;
    QList<CloudJSON> taken;
    const std::optional<CloudJSON> rest = CloudJSON::parse(
        QByteArray(R"([{"version":3,"records":[{"n":"a"},{"n":"b"}],"other":[{"n":"c"}]}])"),
        [&](const CloudJSONPath &path, CloudJSON &element) {
            QString spelled;
            // A path step is either a member name or an array index. Both are spelled out here so
            // that the order of calls can be compared as plain text.
            for (const auto &step : path)
                spelled += std::holds_alternative<QString>(step) ? QLatin1Char('.') + std::get<QString>(step)
                                                                 : QStringLiteral("[%1]").arg(std::get<qsizetype>(step));
            seen.append(spelled);
            if (spelled.startsWith(QLatin1String("[0].records"))) {
                // The element is handed over by mutable reference, so moving from it is allowed as
                // long as true is returned and the parser does not keep it.
                taken.append(std::move(element));
                return true;
            }
            return false;
        });
    ASSERT_TRUE(rest);
    // Indexes count places in the text, not elements left over: the second record is records[1]
    // although records[0] has already been taken.
    EXPECT_EQ(seen, (QList<QString>{"[0].records[0]", "[0].records[1]", "[0].other[0]", "[0]"}));
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[1].member("n")->stringValue(), "b");
    // The array itself remains after its elements are taken. It is empty, not missing.
    EXPECT_EQ(*rest, parseValue(R"([{"version":3,"records":[],"other":[{"n":"c"}]}])"));

    // What the sink throws ends the parse and reaches the caller.
    EXPECT_THROW(CloudJSON::parse(QByteArray("[1,2]"), [](const CloudJSONPath &, CloudJSON &) -> bool {
                     throw JsonDecodeError(JsonDecodeError::WrongType, QStringLiteral("x"), QString());
                 }),
                 JsonDecodeError);
}

// Every member's key is held once, by all the values that bear it, and goes with the last of them.
// Objects of unusual keys, parsed on two threads at once, copied and rebuilt beside each other, read
// back as the members they were built from, and leave no key held once they are gone.
TEST(CloudJSONParseTest, KeysOfAnyTextReadBackAndGoWithTheirValues)
{
    struct Case {
        const char *name;
        QByteArray json;
        CloudJSON::Object members;  // as read: the last member of a key stays
    };
    // Shortens the number values in the table below.
    const auto n = [](double v) { return CloudJSON::number(v); };
    // Four characters repeated 300 times, 1200 in all, to go well past any ordinary key length.
    const QString longKey = QStringLiteral("k\u00e9y ").repeated(300);
    // Keys within one object are told apart by their exact text. The composed and decomposed words
    // stay two members here, although == on whole values treats such keys as equal. Of members
    // with the same text, the last one in the text stays.
    const std::vector<Case> cases = {
        {"the empty key", R"({"":1,"keysTest":2})", {{QString(), n(1)}, {QStringLiteral("keysTest"), n(2)}}},
        {"only the empty key, twice", R"({"":1,"":2})", {{QString(), n(2)}}},
        {"duplicates keep the last", R"({"keysTest":1,"b":2,"keysTest":3,"b":4,"keysTest":5})",
         {{QStringLiteral("keysTest"), n(5)}, {QStringLiteral("b"), n(4)}}},
        {"composed and decomposed keys stay two", "{\"caf\u00e9\":1,\"cafe\u0301\":2}",
         {{composedE, n(1)}, {decomposedE, n(2)}}},
        {"escaped keys", R"({"a\"b":1,"\u0000":2,"\ud83d\ude00":3,"tab\t":4})",
         {{QStringLiteral("a\"b"), n(1)}, {QString(QChar(0)), n(2)}, {QStringLiteral("\U0001F600"), n(3)},
          {QStringLiteral("tab\t"), n(4)}}},
        {"a long key", ("{\"" + longKey + "\":{\"" + longKey + "\":true}}").toUtf8(),
         {{longKey, CloudJSON::object({{longKey, CloudJSON::boolean(true)}})}}},
        {"the same keys nested", R"({"keysTest":{"keysTest":{"keysTest":[{"keysTest":null}]}}})",
         {{QStringLiteral("keysTest"),
           CloudJSON::object({{QStringLiteral("keysTest"),
                               CloudJSON::object({{QStringLiteral("keysTest"),
                                                   CloudJSON::array({CloudJSON::object({{QStringLiteral("keysTest"), CloudJSON::null()}})})}})}})}}},
    };
    // Taken after the cases are built, because the nested objects in them hold keys too. Later
    // counts are compared with this number and not with zero, since other values in the process
    // may be holding keys.
    const size_t heldBefore = CloudJSONKey::heldCount();

    // Each thread parses every case many times over, as records of one reply.
    const auto parseAll = [&](std::vector<CloudJSON> &values) {
        // Repeats the seven cases 200 times in one array, 1400 elements in a fixed order, so that
        // element i belongs to case i % 7.
        QByteArray reply = "[";
        for (int round = 0; round < 200; ++round)
            for (const Case &c : cases)
                reply += c.json + ',';
        // Each element is followed by a comma, so the last comma is turned into the closing
        // bracket.
        reply.back() = ']';
        const std::optional<CloudJSON> parsed = CloudJSON::parse(reply);
        // A failed parse leaves the vector empty. The size checks after the join then report it
        // from the main thread.
        if (parsed)
            values.assign(parsed->arrayValue().begin(), parsed->arrayValue().end());
    };
    std::vector<CloudJSON> first, second;
    // std::ref is needed because std::thread copies its arguments, and the results would otherwise
    // go to a copy. Each thread writes to its own vector and only reads the cases, so the table of
    // keys inside the library is what the two compete for.
    std::thread other(parseAll, std::ref(second));
    parseAll(first);
    // The join has to come before either size check, since the other thread is filling the second
    // vector until then.
    other.join();
    ASSERT_EQ(first.size(), 200 * cases.size());
    ASSERT_EQ(second.size(), first.size());
    EXPECT_GT(CloudJSONKey::heldCount(), heldBefore);

    std::optional<CloudJSON::OwnStrings> own(std::in_place);  // one copier for the reply, as a pass has
    for (size_t i = 0; i < first.size(); ++i) {
        const Case &c = cases[i % cases.size()];
        SCOPED_TRACE(c.name);
        const CloudJSON built = CloudJSON::object(c.members);
        // The same members reached in four ways: parsed on either thread, copied by the copier,
        // and built but sharing with a parsed value. All four have to look alike from outside.
        for (const CloudJSON &value : {first[i], second[i], own->copy(first[i]), built.sharingWith(second[i])}) {
            // Asserted rather than expected, because the loop below steps an iterator through the
            // expected members and would run past their end if the counts differed.
            ASSERT_EQ(value.members().size(), c.members.size());
            auto expected = c.members.begin();
            // Walks both sides together, which also checks that the members come in the order of
            // CloudJSON::Object whatever order the text had.
            for (const auto &[key, member] : value.members()) {
                EXPECT_EQ(key, expected->first);
                EXPECT_TRUE(member == expected->second);
                // Looking a key up must lead to this very member, not merely an equal one. With
                // the composed and decomposed keys in one object, a looser lookup could return the
                // neighbour.
                EXPECT_EQ(value.member(key), &member);
                ++expected;
            }
            EXPECT_EQ(value, built);
            EXPECT_EQ(value.toJson(), built.toJson());
            EXPECT_EQ(value.objectValue().size(), c.members.size());
        }
    }
    // Whatever bears a key has to go before the count is taken: both vectors and the copier here,
    // while the values made inside the loop ended with each pass.
    first.clear();
    second.clear();
    own.reset();
    EXPECT_EQ(CloudJSONKey::heldCount(), heldBefore);

    // Keys another client makes up pass by without piling up, however many there are.
    {
        QByteArray manyKeys = "{";
        // Ten thousand different keys in one object, none of them used elsewhere in the test, so
        // the count must rise by at least that many while the object lives.
        for (int i = 0; i < 10000; ++i)
            manyKeys += "\"keysTest" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
        manyKeys.back() = '}';
        const std::optional<CloudJSON> parsed = CloudJSON::parse(manyKeys);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->members().size(), 10000u);
        EXPECT_EQ(parsed->member(QStringLiteral("keysTest9999"))->numberValue(), 9999);
        EXPECT_GE(CloudJSONKey::heldCount(), heldBefore + 10000);
    }
    // Back to the starting count exactly: keys made for one reply are released with it and do not
    // gather over time.
    EXPECT_EQ(CloudJSONKey::heldCount(), heldBefore);
}

// A position is a 64-bit integer in the payload but travels as a double. The first value, 2^53 +
// 1, is the smallest positive integer a double cannot hold and comes back as 2^53.
TEST(CloudJSONTest, NumbersAreHeldAsDoubles)
{
    CloudNotePayload p = note(1, "t", 2, (qint64(1) << 53) + 1);
    EXPECT_EQ(record(p).value<CloudNotePayload>().position, qint64(1) << 53);

    // The largest 64-bit integer, 2^63 - 1, rounds up to 2^63 as a double, one more than the type
    // can hold. Reading has to report this, because converting such a double to qint64 would be
    // undefined.
    p.position = std::numeric_limits<qint64>::max();
    const CloudRecord huge = record(p);
    EXPECT_EQ(huge.payload->member("position")->numberValue(), 9223372036854775808.0);
    try {
        huge.value<CloudNotePayload>();
        FAIL() << "a position no 64-bit integer holds must not read";
    } catch (const JsonDecodeError &error) {
        EXPECT_EQ(error.code(), JsonDecodeError::OutOfRange);
    }
}

// A payload that is JSON null can exist in memory and is written as null, but reading gives no
// payload for a null as well as for a missing member. A record holding an explicit null therefore
// does not come back equal.
TEST(CloudRecordTest, PayloadPresenceInJson)
{
    CloudRecord nullPayload{"note", "x", 1, CloudJSON::null(), false};
    const QJsonObject written = nullPayload.toCloudJSON().toJson().toObject();
    ASSERT_TRUE(written.contains("payload"));
    EXPECT_TRUE(written.value("payload").isNull());
    EXPECT_FALSE(readRecord(Json::write(written)).payload.has_value());

    EXPECT_FALSE(readRecord(R"({"kind":"note","id":"x","revision":1,"deleted":true})").payload);
    EXPECT_FALSE(readRecord(R"({"kind":"note","id":"x","revision":1,"deleted":true,"payload":null})").payload);
    // Without a payload the member is left out altogether and not written as null.
    EXPECT_FALSE((CloudRecord{"note", "x", 1, std::nullopt, true}.toCloudJSON().member("payload")));
}

TEST(CloudRecordTest, MalformedRecordsDoNotRead)
{
    // Each row breaks one rule: revision or deleted or kind is missing, revision is a fraction,
    // too large or a string, deleted is a number, or kind is a number. A missing payload is not
    // among the faults, as the test above shows.
    const char *rows[] = {
        R"({"kind":"note","id":"x","payload":{}, "deleted":false})",
        R"({"kind":"note","id":"x","revision":1,"payload":{}})",
        R"({"kind":"note","id":"x","revision":1.5,"deleted":false})",
        R"({"kind":"note","id":"x","revision":1e300,"deleted":false})",
        R"({"kind":"note","id":"x","revision":"1","deleted":false})",
        R"({"kind":"note","id":"x","revision":1,"deleted":0})",
        R"({"kind":7,"id":"x","revision":1,"deleted":false})",
        R"({"id":"x","revision":1,"deleted":false})",
    };
    for (const char *row : rows)
        EXPECT_THROW(readRecord(row), JsonDecodeError) << row;
    // The value is valid JSON but no object, so the reader itself has to refuse it.
    EXPECT_THROW(CloudRecord::fromCloudJSON(CloudJSON::string(QStringLiteral("record"))), JsonDecodeError);
}

TEST(CloudRecordTest, HostileJsonIsRefusedOrReadWithoutHarm)
{
    // Nesting beyond the parser's limit is refused as malformed text, not by running out of stack.
    const QByteArray deep = QByteArray(R"({"kind":"note","id":"x","revision":1,"deleted":false,"payload":)")
                            + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    EXPECT_THROW(readRecord(deep), JsonDecodeError);

    // Inside the record's object the arrays reach level 501, which the parser still accepts. The
    // text written from the record must then be readable again and give an equal record.
    const QByteArray nested = QByteArray(R"({"kind":"note","id":"x","revision":1,"deleted":false,"payload":)")
                              + QByteArray(500, '[') + QByteArray(500, ']') + "}";
    const CloudRecord record = readRecord(nested);
    EXPECT_EQ(record, readRecord(record.toCloudJSON().text()));

    // Four million characters and more in one string pass through writing and parsing unchanged.
    // Size alone is no reason to refuse a record.
    const QString giant(4 * 1024 * 1024, QLatin1Char('x'));
    CloudRecord big{"note", "x", 1, CloudJSON::object({{"text", CloudJSON::string(giant)}}), false};
    EXPECT_EQ(readRecord(big.toCloudJSON().text()), big);
    // The payload has only "text", so reading it as a note fails for its missing members and not
    // for its length.
    EXPECT_THROW(big.value<CloudNotePayload>(), JsonDecodeError);
}

// The record's ID is written in lower case and the ID inside the payload in capitals. Both spell
// the same UUID, but they are compared as text here because the stored form matters.
TEST(CloudRecordTest, MakeUsesLowerCaseIdAndUpperCasePayloadId)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    CloudNotePayload p = note(1, "hello", 2);
    p.id = uuid;
    const CloudRecord r = CloudRecord::make(CloudRecordKind::note, uuid, p);
    EXPECT_EQ(r.id(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(r.key(), "note:e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(r.payload->member("id")->stringValue(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(r.revision, 0);
    EXPECT_FALSE(r.deleted);
}

// Keys are held compactly for the application's own records, and as text for any other kind or id
// another client may have stored: either way a record keeps its kind and id exactly, and keys order,
// compare and hash as their text "kind:id" would.
TEST(CloudRecordTest, KeysKeepAnyKindAndIdAndOrderAsTheirText)
{
    const QString lower = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // The rows sit close to the compact form without fitting it: a UUID without dashes, one with
    // the letter g, an empty ID, an ID with a colon in it, and kinds that differ from "note" only
    // by a capital or a trailing blank. None may be tidied into its neighbour.
    const struct {
        QString kind, id;
    } rows[] = {
        {"note", lower},
        {"note", "e621e1f8c36c495a93fc0c247a3e6e5f"},  // no dashes
        {"note", "note-7"},
        {"note", ""},
        {"note", "a:b"},
        {"space", lower},
        {"space", "00000000-0000-4000-8000-00000000000g"},
        {"trashed_space", lower},
        {"photo", lower},
        {"", lower},
        {"Note", lower},
        {"note ", lower},
    };
    // QMap sorts by its QString keys, so the values come out in the order of their text. That
    // order is the reference for comparing the keys themselves.
    QMap<QString, CloudRecordKey> byText;
    for (const auto &row : rows) {
        const CloudRecord record(row.kind, row.id, 3, std::nullopt, true);
        EXPECT_EQ(record.kind(), row.kind);
        EXPECT_EQ(record.id(), row.id);
        const QString text = row.kind + ':' + row.id;
        EXPECT_EQ(record.key().toString(), text);
        // A key built from kind and ID equals the one built from the joined text. For "note:a:b"
        // the text has to be split at the first colon, or the ID "a:b" would be lost.
        EXPECT_EQ(record.key(), CloudRecordKey(text));
        // Equal keys need equal hashes under the same seed, however each is held, or a lookup in a
        // hash set would miss a record that is there.
        EXPECT_EQ(qHash(record.key(), 7), qHash(CloudRecordKey(text), 7)) << text.toStdString();
        byText.insert(text, record.key());
    }
    // No two rows share a text, so nothing was overwritten and all twelve keys take part below.
    ASSERT_EQ(byText.size(), std::size(rows));
    const QList<CloudRecordKey> keys = byText.values();
    for (qsizetype i = 0; i < keys.size(); ++i)
        for (qsizetype j = 0; j < keys.size(); ++j) {
            // Tries the 144 ordered pairs. Position in the sorted list says what < and == must
            // answer, and i == j checks that a key is not less than itself.
            EXPECT_EQ(keys[i] < keys[j], i < j) << keys[i].toString().toStdString() << " " << keys[j].toString().toStdString();
            EXPECT_EQ(keys[i] == keys[j], i == j);
        }
}

// A UUID is one id whatever its letters: the key in capitals is the key in lower case, in every
// comparison, while the record keeps the text it was stored under, to be written back under it.
TEST(CloudRecordTest, AnIdInCapitalsIsTheSameKeyAndKeepsItsText)
{
    const QString lower = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // One spelling is all capitals and the other mixes both cases, so a check for a wholly
    // upper-case ID would not be enough.
    for (const QString &id : {lower.toUpper(), QStringLiteral("E621e1f8-c36C-495a-93fc-0c247a3e6e5F")}) {
        for (const QString &kind : {CloudRecordKind::note, CloudRecordKind::space, CloudRecordKind::trashedSpace}) {
            const CloudRecord record(kind, id);
            const CloudRecordKey same(kind, lower);
            EXPECT_EQ(record.id(), id);
            EXPECT_EQ(record.key().toString(), kind + ':' + id);
            EXPECT_EQ(record.key(), same);
            // Keys that compare equal must hash equally too, so the hash may not be taken from the
            // letters as stored.
            EXPECT_EQ(qHash(record.key(), 7), qHash(same, 7));
            EXPECT_EQ(record.key() <=> same, std::strong_ordering::equal);
            // Against a key kept as text it orders as the lower-case key does.
            const CloudRecordKey text(kind, lower.left(35) + QLatin1Char('!'));
            // The text key ends in '!' and so is no UUID. It sorts before the lower-case key,
            // since '!' comes before 'f'. Compared letter by letter, the ID in capitals would come
            // before both, because 'E' precedes 'e', and a map would then keep one record in two
            // places.
            EXPECT_EQ(record.key() < text, same < text);
            EXPECT_EQ(text < record.key(), text < same);
            CloudRecordMap map;
            // Inserted in lower case and looked up under the other spelling, which is how a local
            // record meets one stored in capitals.
            map.insert(same, CloudRecord(kind, lower));
            EXPECT_TRUE(map.contains(record.key()));
            // The original letters survive writing and reading, although they play no part in
            // comparisons.
            EXPECT_EQ(readRecord(record.toCloudJSON().text()).id(), id);
        }
    }
    // Two records of one id in different letters are one key twice.
    EXPECT_THROW(CloudRecords::indexFromOutside({CloudRecord("note", lower), CloudRecord("note", lower.toUpper())}),
                 CloudSyncError);
}

// JSON has no infinity and no NaN, so making the record throws instead of writing something that
// reads back differently.
TEST(CloudRecordTest, MakeRefusesNumbersJsonCannotHold)
{
    CloudNotePayload p = note(1, "x", 2);
    p.appearance.lineHeight = std::numeric_limits<double>::infinity();
    EXPECT_THROW(record(p), JsonEncodeError);
    // Made a second time because payloads reuse appearance forms made earlier. A failed attempt
    // must not leave one behind that lets the next succeed.
    EXPECT_THROW(record(p), JsonEncodeError);
    CloudNotePayload late = note(2, "x", 2);
    late.updatedAt = Timestamp{std::nan("")};
    EXPECT_THROW(record(late), JsonEncodeError);
    // Made finite again, so that the next failure can come only from the date in the trash
    // placement.
    late.updatedAt = Timestamp{1};
    late.trash = CloudTrashPlacement{"s", Timestamp{-std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(record(late), JsonEncodeError);
}

// Writes a payload with its optional parts filled in and reads it back, field by field, so that a
// failure names the field.
TEST(CloudRecordTest, TypedPayloadsRoundTrip)
{
    CloudNotePayload p = note(1, "body", 2, 4);
    p.richTextObject = "user/abc";
    p.imageObjects = {{"img-1", "user/def"}};
    p.trash = CloudTrashPlacement{"Work", Timestamp{12.5}};
    p.appearance.letterSpacing = 0.1;
    const auto back = record(p).value<CloudNotePayload>();
    EXPECT_EQ(back.id, p.id);
    EXPECT_EQ(back.text, p.text);
    EXPECT_EQ(back.updatedAt, p.updatedAt);
    EXPECT_EQ(back.appearance, p.appearance);
    EXPECT_EQ(back.richTextObject, p.richTextObject);
    EXPECT_EQ(back.imageObjects, p.imageObjects);
    EXPECT_EQ(back.spaceID, p.spaceID);
    EXPECT_EQ(back.position, 4);
    ASSERT_TRUE(back.trash);
    // The placement is compared through its own sameAs, which takes the other placement by
    // reference and not as an optional.
    EXPECT_TRUE(back.trash->sameAs(*p.trash));

    // Optional parts that are not set leave no member behind. The image map is different: with no
    // images it is still written, as an empty object.
    const CloudRecord withoutOptional = record(note(3, "", 2));
    EXPECT_EQ(withoutOptional.payload->member("richTextObject"), nullptr);
    EXPECT_EQ(withoutOptional.payload->member("trash"), nullptr);
    EXPECT_EQ(withoutOptional.payload->member("imageObjects")->type(), CloudJSON::Type::object);

    // A space's payload carries its position beside the space, not within it, so both parts are
    // checked separately.
    Space s = space(5, "Home", {group(6, "G", {1, 3})});
    s.icon = SpaceIcon{SpaceIcon::Kind::symbol, "house"};
    const auto spaceBack = record(s, 2).value<CloudSpacePayload>();
    EXPECT_EQ(spaceBack.position, 2);
    EXPECT_EQ(spaceBack.space.name, "Home");
    EXPECT_EQ(spaceBack.space.icon, s.icon);
    EXPECT_EQ(spaceBack.space.groups.size(), 1);
}

// Two kinds of failure are kept apart. A record with no payload gives CloudSyncError with
// invalidData, while a payload of the wrong shape gives JsonDecodeError, so a caller has to be
// ready for both.
TEST(CloudRecordTest, ValueOfRecordWithoutPayloadIsInvalidData)
{
    const CloudRecord r = tombstone(CloudRecordKind::note, 1);
    try {
        r.value<CloudNotePayload>();
        FAIL();
    } catch (const CloudSyncError &error) {
        EXPECT_EQ(error.errorCase(), CloudSyncError::Case::invalidData);
    }
    CloudRecord wrongShape = r;
    wrongShape.payload = CloudJSON::object({{"id", CloudJSON::number(1)}});
    EXPECT_THROW(wrongShape.value<CloudNotePayload>(), JsonDecodeError);
}

// Content leaves out the revision, and for a deleted record the payload too. A tombstone therefore
// has the same content as another tombstone with something left over in it, and the same as no
// record at all, which the null pointer stands for.
TEST(CloudRecordTest, SameContent)
{
    const CloudRecord live = record(note(1, "a", 2));
    const CloudRecord dead = tombstone(CloudRecordKind::note, 1);
    CloudRecord deadWithPayload = dead;
    deadWithPayload.payload = CloudJSON::string("left over");
    EXPECT_FALSE(live.sameContent(nullptr));
    EXPECT_TRUE(dead.sameContent(nullptr));
    EXPECT_TRUE(dead.sameContent(&deadWithPayload));
    // Deleted and live differ in both directions.
    EXPECT_FALSE(dead.sameContent(&live));
    EXPECT_FALSE(live.sameContent(&dead));

    CloudRecord reordered = live;
    // The payload goes out as text and comes back through Qt's parser, so the two sides hold equal
    // members without sharing any storage.
    reordered.payload = CloudJSON::fromJson(QJsonDocument::fromJson(Json::write(live.payload->toJson().toObject())).object());
    reordered.revision = 9;
    EXPECT_TRUE(live.sameContent(&reordered));
    EXPECT_FALSE(live == reordered);  // full equality compares the revision
    // Also covers the overload that takes an optional, here with a note whose text differs.
    EXPECT_FALSE(live.sameContent(std::optional<CloudRecord>(record(note(1, "b", 2)))));
}

// The body is what the note shows: text, appearance, rich text path and image paths. Its ID,
// place, date and trash placement are not part of it, so moving or trashing a note leaves the body
// the same.
TEST(CloudNotePayloadTest, SameBody)
{
    CloudNotePayload a = note(1, "text", 2, 0);
    a.richTextObject = "u/r1";
    a.imageObjects = {{"i", "u/p1"}};
    struct Row {
        const char *what;
        std::function<void(CloudNotePayload &)> change;
        bool same;
    } rows[] = {
        {"updatedAt", [](CloudNotePayload &p) { p.updatedAt = Timestamp{99}; }, true},
        {"position", [](CloudNotePayload &p) { p.position = 7; }, true},
        {"spaceID", [](CloudNotePayload &p) { p.spaceID = id(50); }, true},
        {"trash", [](CloudNotePayload &p) { p.trash = CloudTrashPlacement{"x", {}}; }, true},
        {"id", [](CloudNotePayload &p) { p.id = id(51); }, true},
        {"text composed differently", [](CloudNotePayload &p) { p.text = decomposedE; }, false},
        {"image path", [](CloudNotePayload &p) { p.imageObjects["i"] = "u/p2"; }, false},
        {"image added", [](CloudNotePayload &p) { p.imageObjects["j"] = "u/p1"; }, false},
        {"rich text removed", [](CloudNotePayload &p) { p.richTextObject.reset(); }, false},
        {"appearance", [](CloudNotePayload &p) { p.appearance.contentOpacity = 0.5; }, false},
        {"text", [](CloudNotePayload &p) { p.text = "other"; }, false},
    };
    // Each row changes a fresh copy of the same note in one field, so a result can be put down to
    // that field.
    for (const Row &row : rows) {
        CloudNotePayload b = a;
        row.change(b);
        EXPECT_EQ(a.sameBody(b), row.same) << row.what;
    }
    // Both sides get a text of their own because the starting text equals neither spelling.
    // Canonically equivalent texts count as the same body.
    CloudNotePayload x = a, y = a;
    x.text = composedE;
    y.text = decomposedE;
    EXPECT_TRUE(x.sameBody(y));

    // The table removes the rich text on the right-hand side. This has it missing on the left, so
    // that the comparison is tried from both directions.
    CloudNotePayload noRichText = a;
    noRichText.richTextObject.reset();
    CloudNotePayload withRichText = noRichText;
    withRichText.richTextObject = "u/r1";
    EXPECT_FALSE(noRichText.sameBody(withRichText));
}

TEST(CloudRecordTest, WriteReadAndCheckpointForms)
{
    // A write names its revision "expected_revision", with an underscore, while the checkpoint
    // below spells its members like "userID". The two forms are not interchangeable.
    const CloudWrite write{"note", "abc", 4, std::nullopt, true};
    const QJsonObject w = write.toCloudJSON().toJson().toObject();
    EXPECT_EQ(w.value("expected_revision").toInteger(), 4);
    EXPECT_FALSE(w.contains("expectedRevision"));
    // A write's text, as sent, reads back through the cloud's own parser.
    const std::optional<CloudJSON> sent = CloudJSON::parse(CloudRecords::text(write));
    ASSERT_TRUE(sent.has_value());
    // Reads with the cloud's own reader, so types are checked as well as values. The payload was
    // not set, and a null pointer from optional() shows that it was left out.
    const CloudJSONReader back(*sent, QString());
    EXPECT_EQ(back.string("kind"), write.kind());
    EXPECT_EQ(back.string("id"), write.id());
    EXPECT_EQ(back.integer("expected_revision"), write.expectedRevision);
    EXPECT_EQ(back.boolean("deleted"), write.deleted);
    EXPECT_EQ(back.optional("payload"), nullptr);

    const CloudRead read{12, {CloudRecord{"space", "a", 3, CloudJSON::object({{"k", CloudJSON::string("v")}}), false}}, {}};
    const QJsonObject r = read.toCloudJSON().toJson().toObject();
    EXPECT_EQ(r.value("version").toInteger(), 12);
    // A record inside a read has the same form as a record by itself, so the single reader takes
    // it as it is.
    EXPECT_EQ(readRecord(Json::write(r.value("records").toArray().at(0).toObject())), read.records.front());

    // The last revision pulled and the time of the last sync are not known yet. They are left out
    // of the text, and reading that text gives an equal checkpoint.
    CloudCheckpoint checkpoint{id(1), QUrl("https://project.example.org"), {record(note(2, "n", 3), 5)}, std::nullopt, std::nullopt, {}};
    const QJsonObject c = checkpoint.toCloudJSON().toJson().toObject();
    EXPECT_FALSE(c.contains("pulledRevision"));
    EXPECT_FALSE(c.contains("lastSyncedAt"));
    EXPECT_EQ(c.value("userID").toString(), uuidText(id(1)));
    EXPECT_EQ(CloudCheckpoint::fromText(Json::write(c)), checkpoint);

    // With both optional values set the checkpoint still comes back equal. The quarter second has
    // an exact binary form, so no rounding can blur the comparison.
    checkpoint.pulledRevision = 77;
    checkpoint.lastSyncedAt = Timestamp{800000000.25};
    EXPECT_EQ(CloudCheckpoint::fromText(checkpoint.toCloudJSON().text()), checkpoint);

    // The user's ID is written in capitals but read in either case.
    QJsonObject lowerCaseUser = c;
    lowerCaseUser.insert("userID", uuidLowerText(id(1)));
    EXPECT_EQ(CloudCheckpoint::fromText(Json::write(lowerCaseUser)).userID, id(1));
    // Text that parses as a relative address is not enough for the project: both rows are refused
    // when the checkpoint is read.
    for (const char *url : {"not a url", "relative/path"}) {
        QJsonObject bad = c;
        bad.insert("projectURL", url);
        EXPECT_THROW(CloudCheckpoint::fromText(Json::write(bad)), JsonDecodeError) << url;
    }
}

// A CloudRecord by itself can hold any kind and ID. The check is made where a list of records is
// turned into a map: kinds must be known, IDs must be UUIDs, and no key may come twice.
TEST(CloudRecordTest, RecordSetsFromOutsideAreChecked)
{
    const CloudRecord good = record(note(1, "a", 2));
    CloudRecord upper = record(note(3, "b", 2));
    // An ID in capitals is still a UUID, so this record is accepted beside the first.
    upper.setId(uuidText(id(3)));
    EXPECT_EQ(CloudRecords::indexFromOutside({good, upper}).size(), 2);

    CloudRecord badKind = good;
    badKind.setKind("photo");
    CloudRecord badId = good;
    badId.setId("../../etc/passwd");
    // The three sets fail for different reasons: one record given twice, a kind outside the known
    // ones, and an ID that is no UUID.
    for (const QList<CloudRecord> &set : {QList<CloudRecord>{good, good}, {badKind}, {badId}})
        EXPECT_THROW(CloudRecords::indexFromOutside(set), CloudSyncError);
}

TEST(CloudNotePayloadTest, EachPayloadReadsItsOwnAppearance)
{
    // Many notes share an appearance; each must still come back with exactly its own.
    for (int round = 0; round < 3; ++round) {
        // Font sizes run from 10 to 29 twice over the 40 notes. Neighbours differ, while notes 2
        // and 22 share size 12, spacing 0 and the mono style, so a reader that reuses earlier
        // results meets both new and repeated appearances.
        for (int n = 0; n < 40; ++n) {
            CloudNotePayload p = note(n, "x", 1);
            p.appearance.fontSize = 10 + n % 20;
            p.appearance.letterSpacing = n % 2 ? -0.0 : 0.0;
            p.appearance.fontStyle = n % 3 ? NoteFontStyle::mono : NoteFontStyle::serif;
            const NoteAppearance back = record(p).value<CloudNotePayload>().appearance;
            EXPECT_EQ(back, p.appearance);
        }
    }
    CloudRecord bad = record(note(1, "x", 1));
    // Values are changed from the inside out: the members are copied, edited and built into a new
    // object, and the same is done one level up.
    auto members = bad.payload->objectValue();
    auto appearance = members.at("appearance").objectValue();
    appearance["fontStyle"] = CloudJSON::string("comic");
    members["appearance"] = CloudJSON::object(appearance);
    bad.payload = CloudJSON::object(members);
    EXPECT_THROW(bad.value<CloudNotePayload>(), JsonDecodeError);
    // Reads the same bad record again. A refusal must not be remembered in a way that lets the
    // second reading succeed.
    EXPECT_THROW(bad.value<CloudNotePayload>(), JsonDecodeError);
}

// The payload reuses the appearance forms it made last: a change to any one field, right after the
// appearance it changes was sent, still reaches the payload, and reads back as sent.
TEST(CloudNotePayloadTest, EachAppearanceFieldChangesThePayload)
{
    // One row for each field, with a change that gives a different value from any start. The
    // lambdas capture nothing, which is what lets them be held as plain function pointers.
    const struct {
        const char *key;
        void (*change)(NoteAppearance &);
    } rows[] = {
        {"backgroundOpacity", [](NoteAppearance &a) { a.backgroundOpacity += 0.25; }},
        {"contentOpacity", [](NoteAppearance &a) { a.contentOpacity -= 0.25; }},
        {"fontSize", [](NoteAppearance &a) { a.fontSize += 1; }},
        {"fontStyle", [](NoteAppearance &a) { a.fontStyle = NoteFontStyle::mono; }},
        {"letterSpacing", [](NoteAppearance &a) { a.letterSpacing = -0.5; }},
        {"lineHeight", [](NoteAppearance &a) { a.lineHeight += 0.5; }},
        {"listSpacing", [](NoteAppearance &a) { a.listSpacing += 2; }},
        {"paragraphSpacing", [](NoteAppearance &a) { a.paragraphSpacing += 2; }},
        {"usesRurerTypography", [](NoteAppearance &a) { a.usesRurerTypography = !a.usesRurerTypography; }},
    };
    QStringList listed;
    // Collects the field names from the library itself. A field added there fails the comparison
    // below until it has a row here, and since lists compare in order, the row has to stand in the
    // same place.
    NoteAppearance::forEachField([&](const char *key, auto) { listed.append(QLatin1String(key)); });
    QStringList tabled;
    for (const auto &row : rows)
        tabled.append(QLatin1String(row.key));
    ASSERT_EQ(tabled, listed) << "a row for every appearance field";

    const CloudNotePayload base = note(1, "x", 1);
    for (const auto &row : rows) {
        // The unchanged payload is made anew in each pass, right before the changed one, so that
        // its appearance is the one made last when the change arrives.
        const CloudJSON before = base.toCloudJSON();
        CloudNotePayload changed = base;
        row.change(changed.appearance);
        const CloudJSON after = changed.toCloudJSON();
        // These point into the two values above, which have to stay alive while the pointers are
        // used.
        const CloudJSON *was = before.member(QStringLiteral("appearance"))->member(QLatin1String(row.key));
        const CloudJSON *now = after.member(QStringLiteral("appearance"))->member(QLatin1String(row.key));
        ASSERT_TRUE(was && now) << row.key;
        EXPECT_NE(*was, *now) << row.key;
        EXPECT_EQ(CloudNotePayload::fromCloudJSON(after).appearance, changed.appearance) << row.key;
    }
}

namespace {
// What reading an appearance came to: the value, or the failure's code and where it was.
struct AppearanceReading {
    // A successful reading has code 0 and an empty path, so the defaulted comparison works for
    // both outcomes: equal values, or equal code and path.
    std::optional<NoteAppearance> value;
    int code = 0;
    QString path;
    bool operator==(const AppearanceReading &) const = default;
};

template <typename Read>
AppearanceReading readingOf(Read read)
{
    // The path is the part of the description before the first colon. The wording after it is
    // dropped, so two readers agree if they fail with the same code at the same place.
    try {
        return {read(), 0, {}};
    } catch (const JsonDecodeError &e) {
        return {std::nullopt, e.code(), e.description().section(QLatin1Char(':'), 0, 0)};
    }
}

// Used only in the message of a failed comparison, where the struct itself could not be printed
// usefully.
std::string describe(const AppearanceReading &r)
{
    if (r.value)
        return Json::write(r.value->toJson()).toStdString();
    return "error " + std::to_string(r.code) + " (" + r.path.toStdString() + ")";
}

// Every appearance shape worth telling apart: each field absent, null, of each wrong type and at the
// edges of its range, each font style name and some that are none, unknown members beside them, and
// appearances that are no object at all.
QList<QByteArray> appearanceShapes()
{
    QList<QByteArray> shapes{"{}", "[]", "\"x\"", "1", "true", "null", R"({"unknown":1})", R"({"unknown":{"fontSize":"x"}})",
                             R"({"fontSize":null,"unknown":[1,2]})"};
    // Each field meets these whatever its type. Among the numbers are 1e-400, too small for a
    // double, 4.9e-324, about the smallest a double holds, 2^53 + 1, and the values on both sides
    // of the 64-bit limits.
    const QList<QByteArray> anyField{"null", "\"1\"", "true", "false", "{}", "[]", "[1]", "0", "-0", "1", "1.5", "-1",
                                     "1e308", "-1e308", "1e-400", "4.9e-324", "0.1", "9007199254740993",
                                     "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                     "-9223372036854775809", "1e19", "1E2", "2.0"};
    // Near misses of style names, by case, by a trailing blank and by a trailing NUL. The actual
    // names are added from the library's list, so a new style is covered without a change here.
    QList<QByteArray> styles{"\"comic\"", "\"\"", "\"MONO\"", "\"mono \"", "\"system\\u0000\""};
    for (NoteFontStyle style : NoteFontStyles::all())
        styles.append('"' + NoteFontStyles::rawValue(style).toUtf8() + '"');
    NoteAppearance::forEachField([&](const char *key, auto) {
        const QByteArray name = QByteArray("\"") + key + "\":";
        // The style names go to the other fields too, which then have to refuse a string.
        for (const QByteArray &value : anyField + styles) {
            shapes.append("{" + name + value + "}");
            // The second form adds an unknown member and a valid font size. For fontSize itself
            // that gives the key twice, and the later 20 counts.
            shapes.append("{" + name + value + R"(,"zz":"extra","fontSize":20})");
        }
    });
    // Every field at once, then one of them wrong.
    QByteArray whole = R"({"backgroundOpacity":0.25,"contentOpacity":0.75,"fontSize":18,"fontStyle":"serif",)"
                       R"("letterSpacing":-0.5,"lineHeight":1.5,"listSpacing":3,"paragraphSpacing":6,"usesRurerTypography":true})";
    shapes.append(whole);
    shapes.append(QByteArray(whole).replace("\"serif\"", "\"sans\""));
    // The closing brace ties the replacement to the last member, usesRurerTypography, which then
    // holds the number 1 where a boolean belongs.
    shapes.append(QByteArray(whole).replace("true}", "1}"));
    return shapes;
}
}  // namespace

// The cloud reads an appearance by the library's own rules: every shape reads to the same value, or
// fails with the same code at the same place, whether read from the library's JSON or from a record.
TEST(CloudNotePayloadTest, AppearancesReadAsTheLibraryReadsThem)
{
    const CloudJSON base = note(1, "x", 1).toCloudJSON();
    const QList<QByteArray> shapes = appearanceShapes();
    // The second round repeats the whole list, so a result kept from the first reading would show
    // if it were used for the wrong shape.
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &shape : shapes) {
            // The payload as a reply carries it: parsed in place by the cloud's parser.
            CloudJSON::Object members = base.objectValue();
            members.erase(QStringLiteral("appearance"));
            QByteArray payload = Json::write(CloudJSON::object(members).toJson().toObject());
            // Drops the closing brace so that the shape can be appended as raw text. Building the
            // object through Qt instead would already have changed some of the numbers before the
            // cloud's parser saw them.
            payload.chop(1);
            payload += ",\"appearance\":" + shape + "}";
            const std::optional<CloudJSON> parsed = CloudJSON::parse(payload);
            ASSERT_TRUE(parsed) << shape.constData();
            // The library's coding is given the very values the cloud parsed (the two parsers hold
            // numbers differently: the cloud's every number as a double, Qt's whole ones as integers).
            const QJsonValue library = parsed->member(QStringLiteral("appearance"))->toJson();
            // The library's reader is told that it stands at "appearance", so that both report the
            // same path for the same damage.
            const AppearanceReading expected =
                readingOf([&] { return NoteAppearance::fromJson(library, QStringLiteral("appearance")); });
            const AppearanceReading cloud =
                readingOf([&] { return CloudNotePayload::fromCloudJSON(*parsed).appearance; });
            EXPECT_EQ(cloud, expected) << shape.constData() << ": cloud " << describe(cloud) << ", library "
                                       << describe(expected);
        }
    }
}

// The cloud writes an appearance as the library does, down to the bytes.
TEST(CloudNotePayloadTest, AppearancesWriteAsTheLibraryWritesThem)
{
    // Starts from the appearances the application itself hands out, then adds each style and the
    // edges of the number fields.
    QList<NoteAppearance> appearances{NoteAppearance{}, FirstInstallDefaults::noteAppearance(),
                                      FirstInstallDefaults::zenAppearance()};
    for (NoteFontStyle style : NoteFontStyles::all()) {
        NoteAppearance a;
        a.fontStyle = style;
        appearances.append(a);
    }
    // Line height gets the negated value, so each edge is tried with both signs. Small values such
    // as 1e-310 lie below the normal range of a double.
    for (double edge : {-0.0, 0.1, 1e-310, 4.9e-324, 1e308, -1e308, 1.0 / 3, 9007199254740993.0}) {
        NoteAppearance a;
        a.letterSpacing = edge;
        a.lineHeight = -edge;
        appearances.append(a);
    }
    for (qint64 size : {qint64(0), qint64(-1), qint64(1) << 53, (qint64(1) << 53) + 1, std::numeric_limits<qint64>::max(),
                        std::numeric_limits<qint64>::min()}) {
        NoteAppearance a;
        a.fontSize = size;
        // Ties the flag to the size so that both values occur. The remainder of -1 is -1, which is
        // not zero, so negative odd sizes give true as well.
        a.usesRurerTypography = size % 2 != 0;
        appearances.append(a);
    }
    for (const NoteAppearance &a : appearances) {
        CloudNotePayload p = note(1, "x", 1);
        p.appearance = a;
        const CloudJSON written = *p.toCloudJSON().member(QStringLiteral("appearance"));
        const QByteArray library = Json::write(a.toJson());
        // Cloud values hold numbers as doubles: a font size past 2^53 is sent as the double nearest it.
        if (a.fontSize >= -(qint64(1) << 53) && a.fontSize <= (qint64(1) << 53)) {
            EXPECT_EQ(Json::write(written.toJson().toObject()), library);
        }
        // The same members of the same types as the library's JSON held as a cloud value, numbers with
        // the same bits (a negative zero is written as 0 by both).
        const CloudJSON fromLibrary = CloudJSON::fromJson(a.toJson());
        ASSERT_EQ(written.members().size(), fromLibrary.members().size()) << library.constData();
        // Members are compared by index, so both sides must also have them in the same order. The
        // size check above keeps the index within both lists.
        for (size_t i = 0; i < written.members().size(); ++i) {
            const auto &[key, value] = written.members()[i];
            const auto &[libraryKey, libraryValue] = fromLibrary.members()[i];
            EXPECT_EQ(key, libraryKey);
            ASSERT_EQ(value.type(), libraryValue.type()) << library.constData() << " " << key.toStdString();
            // Numbers are compared by their bits because == treats 0.0 and -0.0 as equal and would
            // let a changed sign pass.
            if (value.type() == CloudJSON::Type::number)
                EXPECT_EQ(std::bit_cast<quint64>(value.numberValue()), std::bit_cast<quint64>(libraryValue.numberValue()))
                    << library.constData() << " " << key.toStdString();
            else
                EXPECT_EQ(value, libraryValue) << library.constData() << " " << key.toStdString();
        }
    }
}

TEST(CloudNotePayloadTest, FieldTypesAreChecked)
{
    const CloudRecord good = record(note(1, "x", 1));
    struct Row {
        const char *key;
        CloudJSON value;
        JsonDecodeError::Code code;
    } rows[] = {
        {"position", CloudJSON::number(1.5), JsonDecodeError::WrongType},
        {"position", CloudJSON::string("1"), JsonDecodeError::WrongType},
        {"position", CloudJSON::number(1e19), JsonDecodeError::OutOfRange},
        {"spaceID", CloudJSON::string("not-a-uuid"), JsonDecodeError::InvalidUuid},
        {"text", CloudJSON::null(), JsonDecodeError::WrongType},
        {"imageObjects", CloudJSON::object({{"i", CloudJSON::number(3)}}), JsonDecodeError::WrongType},
        {"imageObjects", CloudJSON::array({}), JsonDecodeError::WrongType},
        {"trash", CloudJSON::object({{"sourceSpaceName", CloudJSON::string("s")}}), JsonDecodeError::MissingKey},
        {"updatedAt", CloudJSON::boolean(true), JsonDecodeError::WrongType},
    };
    for (const Row &row : rows) {
        // A copy of the valid members for each row, so that changes do not add up.
        auto members = good.payload->objectValue();
        members[row.key] = row.value;
        CloudRecord changed = good;
        changed.payload = CloudJSON::object(members);
        try {
            changed.value<CloudNotePayload>();
            ADD_FAILURE() << row.key << " read";
        } catch (const JsonDecodeError &error) {
            EXPECT_EQ(error.code(), row.code) << row.key;
        }
    }
    // The space ID is required: leaving it out refuses the note.
    auto members = good.payload->objectValue();
    members.erase("spaceID");
    CloudRecord missing = good;
    missing.payload = CloudJSON::object(members);
    EXPECT_THROW(missing.value<CloudNotePayload>(), JsonDecodeError);
    members = good.payload->objectValue();
    // For the optional trash placement null means the same as absent, whereas a null text was
    // refused above.
    members["trash"] = CloudJSON::null();
    missing.payload = CloudJSON::object(members);
    EXPECT_FALSE(missing.value<CloudNotePayload>().trash);
}

// A record read from outside keeps the members this version does not read apart from what it reads,
// and a write over it lays them back where they were, for every kind of record and every place in it.
TEST(CloudUnreadMembers, AWriteOverARecordKeepsEachMemberItDoesNotReadWhereItWas)
{
    const QByteArray user = "0f0e0d0c-0b0a-4000-8000-000000000001/";
    const QByteArray noteID = "a1000000-0000-4000-8000-000000000001";
    const QByteArray spaceID = "b2000000-0000-4000-8000-000000000002";
    const QByteArray trashedID = "c3000000-0000-4000-8000-000000000003";
    const QByteArray appearance =
        R"({"fontSize":14,"fontStyle":"system","letterSpacing":0,"lineHeight":1.2,"paragraphSpacing":0,)"
        R"("listSpacing":0,"backgroundOpacity":1,"contentOpacity":1,"usesRurerTypography":false)";
    // Seven values covering each JSON type, with nested and empty containers among them. Even a
    // null has to be kept as a member.
    const QByteArray values[] = {R"({"a":[1,2.5,true,null,"x"],"b":{"c":"é \"q\""}})", R"([[],{},[{"k":null}]])",
                                 R"("red")", "-12.5", "true", "false", "null"};
    // Each place of a record gets every value under a key of its own.
    const auto members = [&](const char *prefix) {
        // Keys are the prefix and one digit, such as r0 to r6. The checks below pick them out by
        // that shape. The text ends in a comma, so it must be followed by another member or have
        // its last character cut off.
        QByteArray text;
        for (size_t i = 0; i < std::size(values); ++i)
            text += "\"" + QByteArray(prefix) + QByteArray::number(qsizetype(i)) + "\":" + values[i] + ",";
        return text;
    };
    struct Row {
        const char *name;
        QByteArray record;
        QStringList places;  // paths of the objects holding unread members, joined by "/"
        QByteArray readMember;  // a member this version reads, changed by the write ("payload/…")
    } rows[] = {
        {"a note in the trash",
         "{" + members("r") + R"("kind":"note","id":")" + noteID + R"(","revision":4,"deleted":false,"payload":{)"
             + members("p") + R"("id":")" + noteID.toUpper() + R"(","text":"hello","updatedAt":10,"appearance":)"
             + appearance.chopped(0) + "," + members("a").chopped(1) + R"(},"imageObjects":{},"spaceID":")"
             + spaceID.toUpper() + R"(","position":9,"trash":{)" + members("t")
             + R"("sourceSpaceName":"Home","deletedAt":5}}})",
         {"", "payload", "payload/appearance", "payload/trash"},
         "position"},
        {"a space holding notes",
         "{" + members("r") + R"("kind":"space","id":")" + spaceID + R"(","revision":5,"deleted":false,"payload":{)"
             + members("p") + R"("position":5,"space":{)" + members("s") + R"("id":")" + spaceID.toUpper()
             + R"(","name":"Home","notes":[{"id":"x","text":"kept"}],"groups":[]}}})",
         {"", "payload", "payload/space"},
         "position"},
        {"a trashed space",
         "{" + members("r") + R"("kind":"trashed_space","id":")" + trashedID
             + R"(","revision":6,"deleted":false,"payload":{)" + members("p") + R"("id":")" + trashedID.toUpper()
             + R"(","name":"Old","sourceIndex":7,"deletedAt":3}})",
         {"", "payload"},
         "sourceIndex"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Records are read through a checkpoint, which takes them from outside and so sorts out
        // the members it does not read.
        const QByteArray checkpoint = R"({"userID":"0F0E0D0C-0B0A-4000-8000-000000000001","projectURL":"https://x.example",)"
                                      R"("records":[)" + row.record + "]}";
        // Checks the assembled text with Qt's parser first, so that a slip in joining the pieces
        // is not taken for a failure of the cloud's reader.
        ASSERT_FALSE(QJsonDocument::fromJson(checkpoint).isNull()) << checkpoint.toStdString();
        CloudCheckpoint read = CloudCheckpoint::fromText(checkpoint);
        ASSERT_EQ(read.records.size(), 1);
        const CloudRecord &remote = read.records.front();
        EXPECT_FALSE(remote.unread.isEmpty());
        // What this version reads compares as it always did: the unread members are not in the payload.
        for (const CloudJSON::Member &member : remote.payload->members())
            EXPECT_FALSE(member.key().startsWith(QLatin1Char('p')) && member.key().size() == 2) << member.key().toStdString();

        // This computer writes the record with a member it reads changed.
        CloudRecord desired = remote;
        // Clears the unread members, as in a record made here from the library. They can then
        // reach the write only from the remote record.
        desired.unread = CloudUnreadMembers();
        CloudJSON::Object payload = desired.payload->objectValue();
        // The changed member was 9, 5 or 7 in the three rows, so 1 differs from it and a write is
        // needed.
        payload.insert_or_assign(QString::fromLatin1(row.readMember), CloudJSON::number(1));
        desired.payload = CloudJSON::object(payload);
        CloudRecordMap desiredSet{{desired.key(), desired}}, remoteSet{{remote.key(), remote}};
        // The write is worked out from both sets: its payload from the desired record, its
        // expected revision and the unread members from the remote one.
        const QList<CloudWrite> writes = CloudLibraryMerge::changes(desiredSet, remoteSet);
        ASSERT_EQ(writes.size(), 1);
        const QJsonObject written = QJsonDocument::fromJson(CloudRecords::text(writes.front())).object();
        const QJsonObject original = QJsonDocument::fromJson(row.record).object();
        ASSERT_FALSE(written.isEmpty());
        EXPECT_EQ(written.value(QStringLiteral("payload"))[QString::fromLatin1(row.readMember)].toDouble(), 1.0);
        EXPECT_EQ(written.value(QStringLiteral("expected_revision")).toInteger(), remote.revision);
        for (const QString &place : row.places) {
            QJsonObject was = original, now = written;
            // Steps down to the place in the original and in the written text together. An empty
            // place has no steps and means the record itself.
            for (const QString &step : place.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                was = was.value(step).toObject();
                now = now.value(step).toObject();
            }
            for (auto it = was.constBegin(); it != was.constEnd(); ++it) {
                // Picks the keys made above, such as p3. The member "id" also has two characters,
                // but its second is no digit.
                if (it.key().size() == 2 && it.key().at(1).isDigit()) {
                    // In Qt a missing member reads as undefined, which is not equal to null, so
                    // the members holding null are checked for being there as well.
                    EXPECT_EQ(now.value(it.key()), it.value()) << place.toStdString() << " " << it.key().toStdString();
                }
            }
        }
        // Only the space row has notes in it. This version does not read them from a space's
        // record, yet they must be written back whole.
        if (row.record.contains("\"notes\":[{")) {
            EXPECT_EQ(written["payload"]["space"]["notes"], original["payload"]["space"]["notes"]);
        }

        // The same members come back from the checkpoint the write's record is kept in.
        CloudRecord acknowledged = remote;
        acknowledged.payload = desired.payload;
        const QByteArray text = R"({"userID":"0F0E0D0C-0B0A-4000-8000-000000000001","projectURL":"https://x.example",)"
                                R"("records":[)" + CloudRecords::text(acknowledged) + "]}";
        const CloudCheckpoint again = CloudCheckpoint::fromText(text);
        ASSERT_EQ(again.records.size(), 1);
        EXPECT_EQ(again.records.front().unread, remote.unread);
        EXPECT_TRUE(again.records.front().payload == acknowledged.payload);
    }
}

// A record passed over is called what the library calls the note, space or deleted space it holds,
// where that much of it reads.
TEST(CloudRecordTest, APassedOverRecordIsCalledWhatTheLibraryCallsWhatItHolds)
{
    // Builds the payload through Qt's JSON and not the cloud's parser.
    const auto payload = [](const char *json) { return CloudJSON::fromJson(QJsonDocument::fromJson(json).object()); };
    // U+FFFC, the Unicode character that holds the place of an embedded object. A text made of it
    // alone counts as having no words.
    const QString attachment(QChar(0xFFFC));
    struct Row {
        const char *name;
        QString kind;
        QByteArray payload;
        QString title;
    } rows[] = {
        {"a note's first line", "note", R"({"text":"Groceries\nmilk"})", "Groceries"},
        {"a note of blank lines", "note", R"({"text":"\n \n"})", "Untitled note"},
        {"a note of a picture alone", "note",
         R"({"text":")" + attachment.toUtf8() + R"(","richTextObject":"u/0123"})", "Image note"},
        {"a note of blank lines with rich text", "note", R"({"text":"","richTextObject":"u/0123"})", "Image note"},
        {"a note whose rich text is named by a number", "note", R"({"text":"","richTextObject":7})", "Untitled note"},
        {"a note whose text is a number", "note", R"({"text":42,"richTextObject":"u/0123"})", ""},
        {"a space's name", "space", R"({"space":{"name":"Work"}})", "Work"},
        {"a space named by a number", "space", R"({"space":{"name":7}})", ""},
        {"a deleted space's name", "trashed_space", R"({"name":"Old"})", "Old"},
        {"a record of another kind", "board", R"({"name":"Old"})", ""},
    };
    for (const Row &row : rows) {
        const CloudJSON value = payload(row.payload.constData());
        EXPECT_EQ(CloudPassedOver::titleIn(row.kind, &value), row.title) << row.name;
    }
    // A record may have no payload at all. That gives an empty title and no failure.
    EXPECT_EQ(CloudPassedOver::titleIn(QStringLiteral("note"), nullptr), QString());
}

namespace {
// What reading gives: the value read, or the failure's code and description (which names the path).
template <typename Read>
QString outcomeOf(const Read &read)
{
    // Turns success and failure into one string, so that a single comparison covers both. Unlike
    // the appearance test above, the whole description counts here, the reason as well as the
    // path.
    try {
        return read();
    } catch (const Error &error) {
        return QStringLiteral("failed %1: %2").arg(error.code()).arg(error.description());
    }
}

QString spaceText(const Space &space)
{
    // Compares spaces by their written JSON, which covers each member the library writes and makes
    // a difference readable in the failure message.
    return QString::fromUtf8(Json::write(space.toJson()));
}
}  // namespace

// The payloads of spaces and trashed spaces read from the cloud's own JSON exactly as the library's
// file reader reads the same members: the same values, and the same failure at the same path for each
// damaged member (the path and the reason show on the cloud page for a record passed over). The notes
// a space's record may hold are never read.
TEST(CloudRecordTest, SpaceAndTrashedSpacePayloadsReadAsTheLibraryReadsThem)
{
    const QByteArray id = R"("id":"00000000-0000-4000-8000-000000000001")";
    const QByteArray group = R"({"id":"00000000-0000-4000-8000-000000000020","name":"G","noteIDs":["00000000-0000-4000-8000-000000000010"],"isCollapsed":true})";
    // After the sound rows come damaged ones, each with one fault: an unknown icon kind, an icon
    // or groups of the wrong type, a note ID that is no UUID, a missing member. Two rows have
    // nonsense under "notes" and still have to read, because that member is skipped.
    const QByteArray spaces[] = {
        "{" + id + R"(,"name":"Home"})",
        "{" + id + R"(,"name":"Home","icon":{"kind":"emoji","value":"🏠"},"groups":[)" + group + R"(],"isArchived":true})",
        "{" + id + R"(,"name":"Home","icon":null,"groups":null,"isArchived":null,"notes":[{"id":5,"text":[]}]})",
        "{" + id + R"(,"name":"Home","notes":"not a list"})",
        "{" + id + R"(,"name":"Home","icon":{"kind":"Emoji","value":"x"}})",
        "{" + id + R"(,"name":"Home","icon":{"kind":"symbol"}})",
        "{" + id + R"(,"name":"Home","icon":"star"})",
        "{" + id + R"(,"name":"Home","groups":{}})",
        "{" + id + R"(,"name":"Home","groups":[7]})",
        "{" + id + R"(,"name":"Home","groups":[)" + group + R"(,{"id":"00000000-0000-4000-8000-000000000021","name":"H","noteIDs":["x"],"isCollapsed":false}]})",
        "{" + id + R"(,"name":"Home","groups":[{"id":"00000000-0000-4000-8000-000000000021","name":"H","noteIDs":[1],"isCollapsed":false}]})",
        "{" + id + R"(,"name":"Home","groups":[{"id":"00000000-0000-4000-8000-000000000021","name":"H","isCollapsed":false}]})",
        "{" + id + R"(,"name":"Home","groups":[{"id":"00000000-0000-4000-8000-000000000021","name":"H","noteIDs":[]}]})",
        "{" + id + R"(,"name":"Home","isArchived":"yes"})",
        "{" + id + R"(,"name":"Home","groups":[{"id":"00000000-0000-4000-8000-000000000021","name":"H","noteIDs":[],"isCollapsed":1}]})",
        R"({"id":"not an id","name":"Home"})",
        R"({"name":"Home"})",
        "{" + id + R"(,"name":5})",
    };
    for (const QByteArray &space : spaces) {
        // Each space is tried with and without a position. If the space is damaged and the
        // position is missing too, both readers must name the space's fault, so the order in which
        // they read matters.
        for (const QByteArray &payload : {R"({"space":)" + space + R"(,"position":3})", R"({"space":)" + space + "}"}) {
            const std::optional<CloudJSON> parsed = CloudJSON::parse(payload);
            if (!parsed) {
                // Reported without ending the test, and the row is skipped, because there is no
                // value to read from.
                ADD_FAILURE() << "no JSON: " << payload.toStdString();
                continue;
            }
            const QString cloud = outcomeOf([&] {
                const CloudSpacePayload read = CloudSpacePayload::fromCloudJSON(*parsed, QStringLiteral("payload"));
                return spaceText(read.space) + QString::number(read.position);
            });
            const QString library = outcomeOf([&] {
                QJsonObject object = Json::parseObject(payload);
                QJsonObject members = object.value(QStringLiteral("space")).toObject();
                // The library's reader would read the notes and fail on damaged ones, so they are
                // taken out before it sees the object.
                members.remove(QStringLiteral("notes"));
                const Space read = Space::fromJson(members, QStringLiteral("payload.space"));
                // The position is read after the space, through a reader that stands at "payload",
                // so a missing position is reported at the same path as the cloud's.
                return spaceText(read) + QString::number(Json::Reader(object, QStringLiteral("payload")).integer(QStringLiteral("position")));
            });
            EXPECT_EQ(cloud, library) << payload.toStdString();
        }
    }
    // A payload that is an array holds no space. It has to end in an error that the helper
    // catches, not in an empty space.
    EXPECT_TRUE(outcomeOf([] { return spaceText(CloudSpacePayload::fromCloudJSON(*CloudJSON::parse("[]")).space); })
                    .startsWith(QStringLiteral("failed")));

    // Covers a fraction as index, a missing date, a date given as text, an unknown icon kind, a
    // number for a flag, and an ID with a letter that is no hex digit. The last row is no object
    // at all.
    const QByteArray trashed[] = {
        "{" + id + R"(,"name":"Gone","sourceIndex":2,"deletedAt":800000000.125})",
        "{" + id + R"(,"name":"Gone","icon":{"kind":"symbol","value":"star"},"sourceIndex":0,"deletedAt":0,"isArchived":false})",
        "{" + id + R"(,"name":"Gone","icon":null,"sourceIndex":0,"deletedAt":1,"isArchived":null})",
        "{" + id + R"(,"name":"Gone","sourceIndex":1.5,"deletedAt":1})",
        "{" + id + R"(,"name":"Gone","sourceIndex":1})",
        "{" + id + R"(,"name":"Gone","sourceIndex":1,"deletedAt":"today"})",
        "{" + id + R"(,"name":"Gone","icon":{"kind":"other","value":"x"},"sourceIndex":1,"deletedAt":1})",
        "{" + id + R"(,"name":"Gone","sourceIndex":1,"deletedAt":1,"isArchived":0})",
        R"({"id":"00000000-0000-4000-8000-00000000000G","name":"Gone","sourceIndex":1,"deletedAt":1})",
        R"([])",
    };
    for (const QByteArray &payload : trashed) {
        const std::optional<CloudJSON> parsed = CloudJSON::parse(payload);
        if (!parsed) {
            ADD_FAILURE() << "no JSON: " << payload.toStdString();
            continue;
        }
        const QString cloud = outcomeOf([&] {
            // The value read is written out as JSON again, so both sides are compared through the
            // library's own form.
            return QString::fromUtf8(Json::write(CloudTrashedSpacePayload::fromCloudJSON(*parsed, QStringLiteral("payload")).toJson()));
        });
        const QString library = outcomeOf([&] {
            // A Qt document hands out an object or an array through separate calls. The choice
            // lets the last row reach the library's reader as the array it is, instead of as an
            // empty object with a different failure.
            const QJsonDocument document = QJsonDocument::fromJson(payload);
            return QString::fromUtf8(Json::write(TrashedSpace::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
                                                                        QStringLiteral("payload")).toJson()));
        });
        EXPECT_EQ(cloud, library) << payload.toStdString();
    }
}
