/*
 * Checks that JSON values survive writing and reading, and that bad input fails with an error
 * precise enough to find its place. Objects are parsed from literal text and wrapped in a reader,
 * whose typed calls either return the value or throw an error carrying a code and a description.
 * Further tests cover the memory held by decoded text and the paths named when nested lists fail.
 */
#include "Inkbay/Platform/Json.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Inkbay;

namespace {
QJsonObject parse(const char *text) { return Json::parseObject(QByteArray(text)); }
}

TEST(Json, DoublesRoundTripBitForBit)
{
    // Includes the largest finite double, the smallest subnormal, the double next above 3 and
    // fractions with no exact binary form, where printing too few digits would change the value.
    const double values[] = {0.1, 1.0 / 3.0, 15.0, 0.0, -0.0, 1e-300, 1.7976931348623157e308, 4.9e-324,
                             0.075, 0.97, 1.15, 799000000.123456789, 3.0000000000000004};
    for (double v : values) {
        QJsonObject o{{QStringLiteral("v"), Json::number(v)}};
        const double back = Json::Reader(Json::parseObject(Json::write(o))).number(QStringLiteral("v"));
        // Compares the bytes, except that a zero matches a zero of either sign, so -0.0 may come
        // back as 0.0.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v) == 0 || (v == 0 && back == 0), true) << v;
        EXPECT_EQ(back, v);
    }
}

// JSON has no notation for infinity or NaN, so the refusal comes when the value is made, before
// anything is written.
TEST(Json, NonFiniteNumbersAreRefused)
{
    EXPECT_THROW(Json::number(std::numeric_limits<double>::infinity()), JsonEncodeError);
    EXPECT_THROW(Json::number(std::nan("")), JsonEncodeError);
}

TEST(Json, RequiredAndOptionalReaders)
{
    // The value of "big" is 2^53 + 1, which a double cannot hold: read through one, it would come
    // back as 9007199254740992.
    const Json::Reader r(parse(R"({"s":"x","n":null,"i":7,"f":7.5,"b":true,"big":9007199254740993,
                                  "u":"6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60","bad":"nope","d":"aGk=","bd":"a"})"));
    EXPECT_EQ(r.string(QStringLiteral("s")), QStringLiteral("x"));
    // An optional reader treats null and an absent key alike, while the required reader below
    // tells them apart as WrongType and MissingKey.
    EXPECT_FALSE(r.optionalString(QStringLiteral("n")).has_value());
    EXPECT_FALSE(r.optionalString(QStringLiteral("missing")).has_value());
    EXPECT_EQ(r.integer(QStringLiteral("i")), 7);
    EXPECT_EQ(r.integer(QStringLiteral("big")), 9007199254740993LL);
    EXPECT_EQ(r.bytes(QStringLiteral("d")), QByteArray("hi"));

    struct Failure { const char *key; JsonDecodeError::Code code; std::function<void()> read; };
    // Being optional excuses only absence: a string where a boolean belongs is still a WrongType.
    // Likewise 7.5 is refused as an integer rather than rounded.
    const Failure failures[] = {
        {"missing", JsonDecodeError::MissingKey, [&] { r.string(QStringLiteral("missing")); }},
        {"n", JsonDecodeError::WrongType, [&] { r.string(QStringLiteral("n")); }},
        {"i", JsonDecodeError::WrongType, [&] { r.string(QStringLiteral("i")); }},
        {"f", JsonDecodeError::WrongType, [&] { r.integer(QStringLiteral("f")); }},
        {"s", JsonDecodeError::WrongType, [&] { r.optionalBoolean(QStringLiteral("s")); }},
        {"bad", JsonDecodeError::InvalidUuid, [&] { r.uuid(QStringLiteral("bad")); }},
        {"bd", JsonDecodeError::InvalidBase64, [&] { r.bytes(QStringLiteral("bd")); }},
    };
    for (const Failure &f : failures) {
        try {
            f.read();
            // Reached only when the read returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << f.key << " did not fail";
        } catch (const JsonDecodeError &e) {
            EXPECT_EQ(e.code(), f.code) << f.key;
            EXPECT_TRUE(e.description().contains(QString::fromLatin1(f.key))) << e.description().toStdString();
        }
    }
}

// A library keeps every note's decoded text while it is open: whatever the script, a text holds no more
// room than its characters need (the allocator's rounding aside), and reads as the UTF-8 says.
TEST(Json, DecodedTextsHoldNoRoomBeyondTheirCharacters)
{
    // The pieces mix characters of one to four UTF-8 bytes, so byte count and UTF-16 length differ
    // by varying amounts. The last begins with U+FEFF, which a decoder could drop as a byte order
    // mark but which has to stay in the text.
    const QString pieces[] = {
        QStringLiteral("plain ASCII words "),
        QStringLiteral("Café crème brûlée, Łódź, Ærøskøbing "),
        QStringLiteral("会議のメモ：来週の予定を確認する "),
        QStringLiteral("회의록 정리하기 "),
        QStringLiteral("Launch 🚀 done ✅ cake 🎉 "),
        QString(QChar(0xFEFF)) + QStringLiteral("starts with a zero-width no-break space "),
    };
    for (const QString &piece : pieces) {
        for (const int repeats : {1, 3, 40, 2000}) {
            QString expected;
            for (int i = 0; i < repeats; ++i)
                expected += piece;
            const QByteArray utf8 = expected.toUtf8();
            const QString text = Json::textFromUtf8(utf8);
            EXPECT_EQ(text, expected) << repeats << " x " << piece.toStdString();
            // The limit is constant whatever the length. The Japanese piece has 49 bytes but 17
            // characters, so at 40 repeats room reserved by byte count would leave 1280 characters
            // unused.
            EXPECT_LT(text.capacity() - text.size(), 16) << repeats << " x " << piece.toStdString() << ": " << utf8.size()
                                                         << " bytes, " << text.size() << " characters";
        }
    }
}

TEST(Json, MalformedTextFails)
{
    EXPECT_THROW(Json::parseObject("{"), JsonDecodeError);
    // This and the next text are well-formed JSON; they fail because the outermost value is of the
    // other kind.
    EXPECT_THROW(Json::parseObject("[1]"), JsonDecodeError);
    EXPECT_THROW(Json::parseArray("{}"), JsonDecodeError);
}

// Lists decode their elements without spelling out each element's path, yet a failure still names the
// element that failed, however deep.
TEST(Json, ListFailuresNameTheFailingElement)
{
    const QByteArray good = "\"6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60\"";
    // Decodes one element of "outer": the list call hands over the element with its path, and the
    // nested reader extends that path with "ids" and the index.
    const auto idLists = [](const QJsonValue &value, const QString &path) {
        return Json::Reader(value, path).list<QUuid>(QStringLiteral("ids"), &Json::Reader::uuidValue);
    };
    const struct {
        QByteArray json;
        QString path;  // empty: decodes
    } cases[] = {
        {"{\"outer\":[{\"ids\":[" + good + "," + good + "]},{\"ids\":[]}]}", QString()},
        {"{\"outer\":[{\"ids\":[" + good + ",\"x\"]}]}", QStringLiteral("root.outer[0].ids[1]")},
        {"{\"outer\":[{\"ids\":[]},{\"ids\":[" + good + ",1]}]}", QStringLiteral("root.outer[1].ids[1]")},
        {"{\"outer\":[{\"ids\":[]},{\"nothing\":[]}]}", QStringLiteral("root.outer[1].ids")},
        {"{\"outer\":[{\"ids\":[]},7]}", QStringLiteral("root.outer[1]")},
    };
    for (const auto &c : cases) {
        const Json::Reader r(Json::parseObject(c.json), QStringLiteral("root"));
        try {
            // A bad element is named by its index, as in ids[1]; a missing "ids" is named by the
            // key alone, and an element that is no object, such as 7, by its own place in "outer".
            const QList<QList<QUuid>> lists = r.list<QList<QUuid>>(QStringLiteral("outer"), idLists);
            EXPECT_TRUE(c.path.isEmpty()) << c.json.toStdString();
            EXPECT_EQ(lists.size(), 2);
        } catch (const JsonDecodeError &error) {
            EXPECT_FALSE(c.path.isEmpty()) << error.what();
            // The quotation marks make the whole path count: without them, "root.outer[1]" would
            // also be found inside "root.outer[1].ids".
            EXPECT_TRUE(error.description().contains(QStringLiteral("“%1”").arg(c.path))) << error.what() << " / " << c.path.toStdString();
        }
    }
}
