#include "Inkbay/Platform/Identifiers.h"

namespace Inkbay {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString uuidLowerText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

namespace {
template <typename Char>
int hexDigit(Char c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Reads the sixteen bytes straight from the text: ids are parsed for every note of every load.
template <typename Char>
std::optional<QUuid> parseUuidChars(const Char *text, qsizetype size)
{
    if (size != 36)
        return std::nullopt;
    uchar bytes[16];
    int count = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[count++] = uchar(high << 4 | low);
        i += 2;
    }
    // The null UUID (all zeros) is a valid identifier text.
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3], ushort(bytes[4] << 8 | bytes[5]),
                 ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                 bytes[15]);
}
}  // namespace

std::optional<QUuid> parseUuid(const QString &text)
{
    return parseUuidChars(text.utf16(), text.size());
}

std::optional<QUuid> parseUuid(QByteArrayView text)
{
    return parseUuidChars(text.data(), text.size());
}

UuidGenerator systemUuidGenerator()
{
    return [] { return QUuid::createUuid(); };
}

}  // namespace Inkbay
