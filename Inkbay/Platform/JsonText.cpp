#include "Inkbay/Platform/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace Inkbay::JsonText {

bool nestsWithinLimit(const char *begin, const char *end)
{
    std::size_t depth = 0;
    for (const char *p = begin; p != end; ++p) {
        switch (*p) {
        case '{':
        case '[':
            if (!withinDepth(++depth))
                return false;
            break;
        case '}':
        case ']':
            if (depth > 0)
                --depth;
            break;
        case '"':
            for (++p; p != end && *p != '"'; ++p) {
                if (*p == '\\' && ++p == end)
                    return true;
            }
            if (p == end)
                return true;  // unterminated: the parser names that fault
            break;
        default:
            break;
        }
    }
    return true;
}

IntegerReading readInteger(double value, std::int64_t &integer)
{
    if (!std::isfinite(value) || std::trunc(value) != value)
        return IntegerReading::notAnInteger;
    // 2^63 itself is a double but no 64-bit integer.
    if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return IntegerReading::outOfRange;
    integer = std::int64_t(value);
    return IntegerReading::integer;
}

std::optional<NumberToken> scanNumber(const char *begin, const char *end)
{
    const char *p = begin;
    const auto digits = [&] {
        const char *start = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        return p != start;
    };
    if (p != end && *p == '-')
        ++p;
    if (p != end && *p == '0')
        ++p;
    else if (p == end || *p < '1' || *p > '9' || !digits())
        return std::nullopt;
    bool integral = true;
    if (p != end && *p == '.') {
        ++p;
        if (!digits())
            return std::nullopt;
        integral = false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return std::nullopt;
        integral = false;
    }
    return NumberToken{std::string_view(begin, std::size_t(p - begin)), integral};
}

namespace {
// An integral token's value where it fits in 64 bits.
std::optional<std::int64_t> integralValue(const NumberToken &token)
{
    if (!token.integral)
        return std::nullopt;
    const char *first = token.text.data();
    const char *last = first + token.text.size();
    std::int64_t integer = 0;
    const auto [end, error] = std::from_chars(first, last, integer);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return integer;
}

// Whether a number's magnitude is below 1, read from its digits and exponent without converting it:
// a value out of a double's range is then too small for one rather than too large.
bool belowOne(const NumberToken &token)
{
    const char *p = token.text.data();
    const char *const end = p + token.text.size();
    if (*p == '-')
        ++p;
    // The decimal exponent of the first digit that is not zero, before the written exponent.
    std::int64_t leading = -1;
    bool found = false;
    std::int64_t integerDigits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++integerDigits)
        if (!found && *p != '0') {
            found = true;
            leading = -integerDigits;  // corrected by the integer part's length below
        }
    if (found)
        leading += integerDigits - 1;
    if (p != end && *p == '.') {
        ++p;
        for (std::int64_t place = -1; p != end && *p >= '0' && *p <= '9'; ++p, --place)
            if (!found && *p != '0') {
                found = true;
                leading = place;
            }
    }
    if (!found)
        return true;  // zero
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        // Past this the sum's sign is settled; the digit count is bounded by the text, so saturate.
        constexpr std::int64_t bound = std::int64_t(1) << 60;
        std::int64_t exponent = 0;
        for (; p != end; ++p)
            exponent = exponent >= bound / 10 ? bound : exponent * 10 + (*p - '0');
        leading += negative ? -exponent : exponent;
    }
    return leading < 0;
}
}  // namespace

std::optional<double> numberValue(const NumberToken &token)
{
    if (const auto integer = integralValue(token))
        return double(*integer);
    const char *first = token.text.data();
    const char *last = first + token.text.size();
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last)
        return std::nullopt;
    if (error == std::errc::result_out_of_range && belowOne(token))
        return *first == '-' ? -0.0 : 0.0;  // too small for a double: the nearest one is zero
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

IntegerReading readInteger(const NumberToken &token, std::int64_t &integer)
{
    if (const auto exact = integralValue(token)) {
        integer = *exact;
        return IntegerReading::integer;
    }
    const auto value = numberValue(token);
    if (!value)
        return IntegerReading::outOfRange;
    return readInteger(*value, integer);
}

}  // namespace Inkbay::JsonText
