#pragma once
// The reader of JSON text that the fast readers share (the cloud reply reader and the reader of the
// library's note records): one lexer, giving tokens to a reader that asks for them, or values as
// events to a handler; numbers and nesting are judged by the rules of JsonText.
#include "Inkbay/Platform/JsonText.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Inkbay::JsonText {

// Four hexadecimal digits at p, which moves past them.
inline bool hex4(const char *&p, const char *end, char32_t &unit)
{
    if (end - p < 4)
        return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p++;
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= char32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= char32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= char32_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// The escape of a string at p, just after its backslash, written as UTF-8 at `out` (at most four
// bytes); p moves past it. Refused: an unknown escape, and an escaped surrogate that does not pair up.
inline bool unescape(const char *&p, const char *end, char *&out)
{
    if (p == end)
        return false;
    const char c = *p++;
    switch (c) {
    case '"':
    case '\\':
    case '/':
        *out++ = c;
        return true;
    case 'b':
        *out++ = '\b';
        return true;
    case 'f':
        *out++ = '\f';
        return true;
    case 'n':
        *out++ = '\n';
        return true;
    case 'r':
        *out++ = '\r';
        return true;
    case 't':
        *out++ = '\t';
        return true;
    case 'u':
        break;
    default:
        return false;
    }
    char32_t code = 0;
    if (!hex4(p, end, code))
        return false;
    if (code >= 0xdc00 && code <= 0xdfff)
        return false;  // a low surrogate with no high one before it
    if (code >= 0xd800 && code <= 0xdbff) {
        char32_t low = 0;
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
            return false;
        p += 2;
        if (!hex4(p, end, low) || low < 0xdc00 || low > 0xdfff)
            return false;
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xc0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        *out++ = char(0xe0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
        *out++ = char(0x80 | (code & 0x3f));
    } else {
        *out++ = char(0xf0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3f));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
        *out++ = char(0x80 | (code & 0x3f));
    }
    return true;
}

// What the lexer read last.
enum class Token { objectStart, objectEnd, arrayStart, arrayEnd, key, string, number, boolean, null, end, invalid };

// Reads a JSON text (RFC 8259, UTF-8) one token at a time, checking its syntax as it goes, without
// recursion. Strings and keys are unescaped where they stand (an escape is never shorter than what it
// stands for), so what `text` gives is a slice of the text that stays valid while the text lives.
// Numbers are checked against the grammar only and handed on as their text, whatever their length;
// converting them is the reader's business (JsonText::numberValue, JsonText::readInteger). Refused, as
// `Token::invalid`: bad syntax, malformed UTF-8 (overlong forms, encoded surrogates, beyond U+10FFFF),
// bare control characters in strings, escaped surrogates that do not pair up, and anything after the
// value. How deep a text may nest is not the lexer's to say: `depth` tells the reader, which judges it
// by JsonText::withinDepth.
class Lexer {
public:
    Lexer(char *begin, char *end) : m_p(begin), m_end(end) {}

    // The next token; after `end` or `invalid`, `invalid` again.
    Token next()
    {
        skipSpace();
        switch (m_expect) {
        case Expect::value:
            return value();
        case Expect::firstMember:
            if (m_p != m_end && *m_p == '}')
                return close();
            return key();
        case Expect::firstElement:
            if (m_p != m_end && *m_p == ']')
                return close();
            return value();
        case Expect::afterValue:
            if (m_depth == 0) {
                m_expect = Expect::finished;
                return m_p == m_end ? Token::end : Token::invalid;
            }
            if (m_p != m_end && *m_p == ',') {
                ++m_p;
                skipSpace();
                return innermostIsObject() ? key() : value();
            }
            return close();
        case Expect::finished:
            break;
        }
        return Token::invalid;
    }

    // The unescaped bytes of the key or string read last, and whether they are all ASCII.
    std::string_view text() const { return m_text; }
    bool textIsAscii() const { return m_textIsAscii; }
    // The number read last.
    const NumberToken &number() const { return m_number; }
    // The literal read last: true or false.
    bool boolean() const { return m_boolean; }
    // How many objects and arrays are open around what comes next.
    std::size_t depth() const { return m_depth; }
    // Where reading stands: just past the token read last.
    const char *position() const { return m_p; }

    // Where a value is due (after a key, a comma in an array, or at the start), takes the `size` bytes
    // from `position` as that value without reading them: for a reader that knows them to spell a
    // whole value (with the space before it), having read the same bytes before.
    bool takeKnownValue(std::size_t size)
    {
        if ((m_expect != Expect::value && m_expect != Expect::firstElement) || size > std::size_t(m_end - m_p)) {
            m_expect = Expect::finished;
            return false;
        }
        m_p += size;
        m_expect = Expect::afterValue;
        return true;
    }

private:
    // What may come next: a value, an object's first key or its end, an array's first value or its
    // end, or after a value a separator, its container's end or the end of the text.
    enum class Expect { value, firstMember, firstElement, afterValue, finished };

    Token fail()
    {
        m_expect = Expect::finished;
        return Token::invalid;
    }

    Token value()
    {
        if (m_p == m_end)
            return fail();
        m_expect = Expect::afterValue;
        switch (*m_p) {
        case '{':
            ++m_p;
            open(true);
            m_expect = Expect::firstMember;
            return Token::objectStart;
        case '[':
            ++m_p;
            open(false);
            m_expect = Expect::firstElement;
            return Token::arrayStart;
        case '"':
            ++m_p;
            return string() ? Token::string : fail();
        case 't':
            m_boolean = true;
            return literal("true") ? Token::boolean : fail();
        case 'f':
            m_boolean = false;
            return literal("false") ? Token::boolean : fail();
        case 'n':
            return literal("null") ? Token::null : fail();
        default:
            if (const auto token = JsonText::scanNumber(m_p, m_end)) {
                m_number = *token;
                m_p += token->text.size();
                return Token::number;
            }
            return fail();
        }
    }

    // Which containers are open: the innermost 64 as bits (set for an object), any further out beyond.
    // Records nest only a few levels, so reading one allocates nothing for it.
    void open(bool object)
    {
        if (m_depth >= 64)
            m_outer.push_back(m_innermost >> 63 != 0);
        m_innermost = m_innermost << 1 | std::uint64_t(object);
        ++m_depth;
    }
    bool innermostIsObject() const { return m_innermost & 1; }

    // The end of the innermost container, which must be the one open.
    Token close()
    {
        if (m_depth == 0 || m_p == m_end || *m_p != (innermostIsObject() ? '}' : ']'))
            return fail();
        ++m_p;
        const bool object = innermostIsObject();
        m_innermost >>= 1;
        if (--m_depth >= 64) {
            m_innermost |= std::uint64_t(m_outer.back()) << 63;
            m_outer.pop_back();
        }
        m_expect = Expect::afterValue;
        return object ? Token::objectEnd : Token::arrayEnd;
    }

    // A key, the colon after it and the space before its value.
    Token key()
    {
        if (m_p == m_end || *m_p != '"')
            return fail();
        ++m_p;
        if (!string())
            return fail();
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return fail();
        ++m_p;
        m_expect = Expect::value;
        return Token::key;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // How many bytes of plain text (printable ASCII but for the quote and the backslash) start at m_p.
    size_t plainRun() const
    {
        const char *p = m_p;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(' ');
        while (m_end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // A signed comparison takes the bytes of 0x80 and above for negative: they stop the run too.
            const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                              _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(stop);
            if (mask != 0)
                return size_t(p - m_p) + size_t(std::countr_zero(unsigned(mask)));
            p += 16;
        }
#endif
        while (p < m_end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++p;
        }
        return size_t(p - m_p);
    }

    // The length of the well-formed UTF-8 sequence of a non-ASCII character at m_p, or 0.
    size_t utf8Sequence() const
    {
        const auto *s = reinterpret_cast<const unsigned char *>(m_p);
        const size_t room = size_t(m_end - m_p);
        const unsigned lead = s[0];
        size_t length = 0;
        unsigned low = 0x80, high = 0xbf;  // the range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;  // no overlong forms
            else if (lead == 0xed)
                high = 0x9f;  // no surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;  // nothing beyond U+10FFFF
        } else {
            return 0;
        }
        if (room < length || s[1] < low || s[1] > high)
            return 0;
        for (size_t i = 2; i < length; ++i)
            if (s[i] < 0x80 || s[i] > 0xbf)
                return 0;
        return length;
    }

    // The escape after a backslash, at m_p, written as UTF-8 at `out`.
    bool escape(char *&out)
    {
        const char *p = m_p;
        const bool read = unescape(p, m_end, out);
        m_p += p - m_p;
        return read;
    }

    // The rest of a string after its opening quote, unescaped where it stands into `m_text`.
    bool string()
    {
        char *const start = m_p;
        char *out = m_p;
        m_textIsAscii = true;
        for (;;) {
            const size_t run = plainRun();
            if (out != m_p)
                std::memmove(out, m_p, run);
            out += run;
            m_p += run;
            if (m_p == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                m_text = std::string_view(start, size_t(out - start));
                return true;
            }
            if (c == '\\') {
                ++m_p;
                char *const escaped = out;
                if (!escape(out))
                    return false;
                if (out - escaped > 1)  // a character beyond ASCII
                    m_textIsAscii = false;
            } else if (c < 0x20) {
                return false;
            } else {
                // A run of characters beyond ASCII, each checked, moved as one.
                char *const from = m_p;
                do {
                    const size_t n = utf8Sequence();
                    if (n == 0)
                        return false;
                    m_p += n;
                } while (m_p != m_end && static_cast<unsigned char>(*m_p) >= 0x80);
                m_textIsAscii = false;
                if (out != from)
                    std::memmove(out, from, size_t(m_p - from));
                out += m_p - from;
            }
        }
    }

    char *m_p;
    char *const m_end;
    Expect m_expect = Expect::value;
    std::size_t m_depth = 0;
    std::uint64_t m_innermost = 0;
    std::vector<bool> m_outer;
    std::string_view m_text;
    bool m_textIsAscii = true;
    NumberToken m_number;
    bool m_boolean = false;
};

// Reads a whole text with the lexer and reports its values to a handler as events, in the order they
// stand: containers are opened and closed, keys and strings given as slices of the text.
template <typename Handler>
class InPlaceReader {
public:
    InPlaceReader(char *begin, char *end, Handler &handler) : m_lexer(begin, end), m_handler(handler) {}

    bool read()
    {
        for (;;) {
            bool handled = false;
            switch (m_lexer.next()) {
            case Token::objectStart:
                handled = m_handler.StartObject();
                break;
            case Token::objectEnd:
                handled = m_handler.EndObject();
                break;
            case Token::arrayStart:
                handled = m_handler.StartArray();
                break;
            case Token::arrayEnd:
                handled = m_handler.EndArray();
                break;
            case Token::key:
                handled = m_handler.Key(m_lexer.text().data(), m_lexer.text().size());
                break;
            case Token::string:
                handled = m_handler.String(m_lexer.text().data(), m_lexer.text().size());
                break;
            case Token::number:
                handled = m_handler.Number(m_lexer.number());
                break;
            case Token::boolean:
                handled = m_handler.Bool(m_lexer.boolean());
                break;
            case Token::null:
                handled = m_handler.Null();
                break;
            case Token::end:
                return true;
            case Token::invalid:
                return false;
            }
            if (!handled)
                return false;
        }
    }

private:
    Lexer m_lexer;
    Handler &m_handler;
};

}  // namespace Inkbay::JsonText
