#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The rules every reader of JSON text here shares (the cloud reply reader, the fast reader of the
// library's note records and the general reader built on Qt's document): how deep a text may nest
// and how a number is read.
namespace Inkbay::JsonText {

// Deeper nesting than any document of ours has is refused, so that freeing or comparing a value
// never recurses without bound.
constexpr std::size_t maxDepth = 512;

// Whether a value with `depth` objects and arrays open around it and itself included (the text's
// outermost container is at depth 1) is within the limit: the one nesting rule every reader keeps.
constexpr bool withinDepth(std::size_t depth) { return depth <= maxDepth; }

// Whether the text nests no deeper than `maxDepth`, counting brackets outside strings. For readers
// whose parser keeps a limit of its own, checked before they parse.
bool nestsWithinLimit(const char *begin, const char *end);

struct NumberToken {
    std::string_view text;
    bool integral = false;  // without fraction and exponent
};

// The number token (RFC 8259 grammar) at the start of [begin, end), of any length; nothing when the
// bytes there are no number.
std::optional<NumberToken> scanNumber(const char *begin, const char *end);

// The value of a token: an integral one is read as a 64-bit integer where it fits (so "-0" is 0, as
// Qt's reader has it), anything else as the double nearest to it, exactly rounded however many
// digits it has. A number too small for any double but zero reads as zero (with its sign); nothing
// for one too large for a double.
std::optional<double> numberValue(const NumberToken &token);

// How a number held as a double stands as a 64-bit integer: a whole number within 64 bits is one
// (set in `integer`), a whole number beyond them is out of range, and anything else (a fraction, a
// value that is not finite) is no integer.
enum class IntegerReading { integer, outOfRange, notAnInteger };
IntegerReading readInteger(double value, std::int64_t &integer);

// The same for a number as written: an integral token within 64 bits is read exactly (as Qt's
// document keeps it), any other by its value as above; one too large for a double is out of range.
IntegerReading readInteger(const NumberToken &token, std::int64_t &integer);

}  // namespace Inkbay::JsonText
