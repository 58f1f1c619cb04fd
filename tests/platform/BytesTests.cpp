/*
 * Pins down the exact text forms of bytes, hashes, UUIDs and times, in both directions where there
 * is a parser. Base64 and UUID parsing are held to one strict spelling apart from letter case in
 * UUIDs, and near misses have to come back as an empty optional. The tests share no state and can
 * run in any order.
 */
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Timestamp.h"

#include <gtest/gtest.h>

using namespace Inkbay;

TEST(Base64, StrictDecodingRefusesWhatIsNotCanonical)
{
    struct Case { const char *text; bool ok; QByteArray bytes; };
    const Case cases[] = {
        {"", true, QByteArray()},
        {"aGVsbG8=", true, QByteArray("hello")},
        {"aGk=", true, QByteArray("hi")},
        {"aGVsbG8", false, {}},        // missing padding
        {"aGVsbG8==", false, {}},      // wrong length
        {"aGV sbG8=", false, {}},      // white space
        {"aGVs\nbG8=", false, {}},     // line break
        {"aGVsbG9=", false, {}},       // non-zero padding bits
        {"aG=sbG8=", false, {}},       // padding in the middle
        {"aGVsbG8-", false, {}},       // URL-safe alphabet
    };
    for (const Case &c : cases) {
        const auto decoded = decodeBase64(QString::fromLatin1(c.text));
        EXPECT_EQ(decoded.has_value(), c.ok) << c.text;
        // A wrong refusal is already reported by the check above; testing decoded again keeps an
        // empty optional from being dereferenced.
        if (c.ok && decoded) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
        }
    }
    // The length is given because the array holds a zero byte, where a C string would end. The
    // bits of ff 00 10 split into the six-bit values 63, 48, 0 and 16, which are "/", "w", "A" and
    // "Q".
    EXPECT_EQ(base64Text(QByteArray("\xff\x00\x10", 3)), QStringLiteral("/wAQ"));
}

TEST(Sha256, LowerCaseHex)
{
    EXPECT_EQ(sha256Hex(QByteArray("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Identifiers, UpperForApplicationLowerForCloudAndStrictParsing)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60"));
    EXPECT_EQ(uuidText(id), QStringLiteral("6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60"));
    EXPECT_EQ(uuidLowerText(id), QStringLiteral("6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60"));
    EXPECT_EQ(parseUuid(QStringLiteral("6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60")), id);
    EXPECT_EQ(parseUuid(QStringLiteral("6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60")), id);
    // Braces and missing dashes are refused here, although other UUID parsers may take them; the
    // third text differs from a good one only in its last digit, G.
    for (const char *bad : {"{6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60}", "6F1C2A9E0B3D4C5E8F7A1B2C3D4E5F60",
                            "6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F6G", "", "not-a-uuid"})
        EXPECT_FALSE(parseUuid(QString::fromLatin1(bad)).has_value()) << bad;

    // Text and bytes parse alike, and as Qt's own parser reads the same text.
    for (int i = 0; i < 200; ++i) {
        // The first round uses the null UUID: its text is valid, so parsing must give an optional
        // that holds it, not an empty one.
        const QUuid random = i == 0 ? QUuid() : QUuid::createUuid();
        for (const QString &text : {uuidText(random), uuidLowerText(random)}) {
            EXPECT_EQ(parseUuid(text), QUuid::fromString(text)) << text.toStdString();
            EXPECT_EQ(parseUuid(QByteArrayView(text.toLatin1())), random) << text.toStdString();
        }
    }
    const QString good = QStringLiteral("6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60");
    // Covers both ends of the first group, the four dash positions and the last digit.
    for (const qsizetype at : {0, 7, 8, 13, 18, 23, 35}) {
        // Beyond plain wrong characters, U+FF10 is a digit zero outside ASCII, and U+0130 has the
        // low byte 0x30, so cutting it to eight bits would turn it into "0".
        for (const QChar replacement : {QChar(u'-'), QChar(u'g'), QChar(u' '), QChar(0xFF10), QChar(0x0130), QChar(u'x')}) {
            QString text = good;
            text[at] = replacement;
            // Only a dash put where a dash already stands leaves the text unchanged, so 4 of the
            // 42 combinations are valid.
            const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
            const bool valid = dash && replacement == u'-';
            EXPECT_EQ(parseUuid(text).has_value(), valid) << text.toStdString();
            EXPECT_EQ(parseUuid(QByteArrayView(text.toUtf8())).has_value(), valid) << text.toStdString();
        }
    }
}

TEST(Timestamp, ReferenceDateIsTheStartOf2001)
{
    const Timestamp t = Timestamp::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC));
    EXPECT_DOUBLE_EQ(t.seconds, 10.0);
    // 86400 seconds are one whole day, and the remaining 0.5 must survive as 500 milliseconds.
    EXPECT_EQ(Timestamp{86400.5}.toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
}
