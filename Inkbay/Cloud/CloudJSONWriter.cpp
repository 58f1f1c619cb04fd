// Writing CloudJSON values as compact JSON text. Checkpoint files, sent-writes files and the records a
// record left unchanged is compared against were all written in this exact form before, so every byte
// must stay as it was: members in key order, numbers and escapes as below.
#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Cloud/CloudJSONNodes.h"

#include "Inkbay/Platform/Json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Inkbay {

namespace {
constexpr char hexDigits[] = "0123456789abcdef";

// Whether a byte of UTF-8 (or a code unit below 0x80) must be escaped inside a JSON string.
constexpr bool mustEscape(unsigned c) { return c < 0x20 || c == '"' || c == '\\'; }

// Short escapes where JSON has them, \u00XX for the other control characters.
char *putEscape(char *at, unsigned c)
{
    *at++ = '\\';
    switch (c) {
    case '"': *at++ = '"'; return at;
    case '\\': *at++ = '\\'; return at;
    case '\b': *at++ = 'b'; return at;
    case '\f': *at++ = 'f'; return at;
    case '\n': *at++ = 'n'; return at;
    case '\r': *at++ = 'r'; return at;
    case '\t': *at++ = 't'; return at;
    default: break;
    }
    *at++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *at++ = hexDigits[(c >> shift) & 0xf];
    return at;
}

// A string's UTF-8, already well formed (a parsed text's), escaped: runs that need nothing are copied whole.
void appendUtf8String(QByteArray &out, QByteArrayView text)
{
    out += '"';
    const char *run = text.data();
    const char *const end = run + text.size();
    for (const char *at = run; at != end; ++at) {
        if (!mustEscape(static_cast<unsigned char>(*at)))
            continue;
        out.append(run, at - run);
        char escape[6];
        out.append(escape, putEscape(escape, static_cast<unsigned char>(*at)) - escape);
        run = at + 1;
    }
    out.append(run, end - run);
    out += '"';
}

// The shortest digits that read back to the value, placed as a plain decimal or with an exponent,
// whichever is shorter (the plain one on a tie); the plain form pads the digits with zeros.
void appendShortestDouble(QByteArray &out, double value)
{
    std::array<char, 32> scientific;
    const auto written = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                       std::chars_format::scientific);
    const std::string_view sci(scientific.data(), size_t(written.ptr - scientific.data()));
    const size_t e = sci.find('e');
    const bool negative = sci.front() == '-';
    std::array<char, 24> digits;
    size_t count = 0;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.')
            digits[count++] = sci[i];
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    // The plain form's length: sign, digits, and the zeros and point that place them.
    const size_t plainLength = (negative ? 1 : 0)
                               + (exponent >= 0 ? std::max(count, size_t(exponent) + 1) + (count > size_t(exponent) + 1 ? 1 : 0)
                                                : 2 + size_t(-exponent - 1) + count);
    if (plainLength > sci.size()) {
        out.append(sci.data(), qsizetype(sci.size()));
        return;
    }
    if (negative)
        out += '-';
    if (exponent < 0) {
        out += "0.";
        out.append(qsizetype(-exponent - 1), '0');
        out.append(digits.data(), qsizetype(count));
    } else if (count <= size_t(exponent) + 1) {
        out.append(digits.data(), qsizetype(count));
        out.append(qsizetype(exponent) + 1 - qsizetype(count), '0');
    } else {
        out.append(digits.data(), exponent + 1);
        out += '.';
        out.append(digits.data() + exponent + 1, qsizetype(count) - exponent - 1);
    }
}
}  // namespace

void CloudJSON::appendNumber(QByteArray &out, double value)
{
    // Whole numbers up to 2^53 either way, where every integer is exact, as integers (a negative zero
    // as 0); every other number by its shortest digits.
    constexpr double exactIntegers = 9007199254740992.0;
    if (std::trunc(Json::finite(value)) == value && std::fabs(value) <= exactIntegers) {
        char text[24];
        const auto written = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(value));
        out.append(text, written.ptr - text);
        return;
    }
    appendShortestDouble(out, value);
}

void CloudJSON::appendString(QByteArray &out, QStringView text)
{
    // Built in a small buffer handed over when nearly full: a long note's text costs its own bytes
    // once, not its worst-case escaping.
    constexpr qsizetype chunk = 4096;
    char buffer[chunk + 16];
    char *at = buffer;
    const auto flush = [&] {
        out.append(buffer, at - buffer);
        at = buffer;
    };
    out += '"';
    const char16_t *const end = text.utf16() + text.size();
    for (const char16_t *unit = text.utf16(); unit != end; ++unit) {
        if (at - buffer >= chunk)
            flush();
        const char32_t c = *unit;
        if (c < 0x80) {
            if (mustEscape(c))
                at = putEscape(at, c);
            else
                *at++ = char(c);
        } else if (c < 0x800) {
            *at++ = char(0xc0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
            const char32_t point = QChar::surrogateToUcs4(char16_t(c), *++unit);
            *at++ = char(0xf0 | (point >> 18));
            *at++ = char(0x80 | ((point >> 12) & 0x3f));
            *at++ = char(0x80 | ((point >> 6) & 0x3f));
            *at++ = char(0x80 | (point & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its pair has no UTF-8: it is kept as its escape.
            at = putEscape(at, c);
        } else {
            *at++ = char(0xe0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3f));
            *at++ = char(0x80 | (c & 0x3f));
        }
    }
    flush();
    out += '"';
}

void CloudJSON::appendText(QByteArray &out) const
{
    switch (tag()) {
    case Tag::null:
        out += "null";
        return;
    case Tag::boolean:
        out += m_bits ? "true" : "false";
        return;
    case Tag::number:
        appendNumber(out, numberValue());
        return;
    case Tag::textSlice:
        appendUtf8String(out, textSlice());
        return;
    case Tag::ownString:
        appendString(out, node() ? QStringView(static_cast<const StringNode *>(node())->text) : QStringView());
        return;
    case Tag::object: {
        out += '{';
        bool first = true;
        for (const Member &member : members()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, member.key());
            out += ':';
            member.value.appendText(out);
        }
        out += '}';
        return;
    }
    case Tag::array: {
        out += '[';
        bool first = true;
        for (const CloudJSON &element : arrayValue()) {
            if (!first)
                out += ',';
            first = false;
            element.appendText(out);
        }
        out += ']';
        return;
    }
    }
}

QByteArray CloudJSON::text() const
{
    QByteArray out;
    appendText(out);
    return out;
}

}  // namespace Inkbay
