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
            if (++depth > maxDepth)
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

std::optional<double> numberValue(const NumberToken &token)
{
    const char *first = token.text.data();
    const char *last = first + token.text.size();
    if (token.integral) {
        std::int64_t integer = 0;
        const auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last)
            return double(integer);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace Inkbay::JsonText
