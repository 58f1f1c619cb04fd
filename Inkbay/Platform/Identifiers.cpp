#include "Inkbay/Platform/Identifiers.h"

#include <array>
#include <type_traits>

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
// Each byte's value as a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> hexDigits = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = c >= '0' && c <= '9' ? (c - '0') : c >= 'a' && c <= 'f' ? (c - 'a' + 10) : c >= 'A' && c <= 'F' ? (c - 'A' + 10) : -1;
    return table;
}();

template <typename Char>
int hexDigit(Char c)
{
    const auto code = static_cast<std::make_unsigned_t<Char>>(c);
    return code < 256 ? hexDigits[code] : -1;
}

// Reads the sixteen bytes straight from the text: ids are parsed for every note of every load, so the
// digits are looked up in a table and checked once at the end.
template <typename Char>
std::optional<QUuid> parseUuidChars(const Char *text, qsizetype size)
{
    if (size != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    static constexpr int starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    uchar bytes[16];
    int invalid = 0;
    for (int k = 0; k < 16; ++k) {
        const int high = hexDigit(text[starts[k]]);
        const int low = hexDigit(text[starts[k] + 1]);
        invalid |= high | low;  // negative once any digit is not one
        bytes[k] = uchar(high << 4 | low);
    }
    if (invalid < 0)
        return std::nullopt;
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
