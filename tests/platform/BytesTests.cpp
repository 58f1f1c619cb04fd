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
        if (c.ok && decoded) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
        }
    }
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
    for (const char *bad : {"{6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60}", "6F1C2A9E0B3D4C5E8F7A1B2C3D4E5F60",
                            "6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F6G", "", "not-a-uuid"})
        EXPECT_FALSE(parseUuid(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(Timestamp, ReferenceDateIsTheStartOf2001)
{
    const Timestamp t = Timestamp::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC));
    EXPECT_DOUBLE_EQ(t.seconds, 10.0);
    EXPECT_EQ(Timestamp{86400.5}.toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
}
