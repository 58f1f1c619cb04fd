#pragma once

#include "Inkbay/Platform/Error.h"

namespace Inkbay::RichText {

// Why rich text could not be read or written. Every reader throws RichTextError (domain
// "RichText", code one of these) instead of crashing or allocating without limit.
enum class RichTextErrorCode {
    MalformedRtf = 1,       // not RTF, or RTF that breaks its own grammar
    MalformedContainer = 2, // a flattened RTFD buffer that is truncated or inconsistent
    LimitExceeded = 3,      // a length, count or nesting depth beyond what we accept
    MissingText = 4,        // an RTFD without its TXT.rtf
    FileAccess = 5,         // a package folder could not be read or written
    TooLarge = 6,           // a value too large to be written in the format
    InvalidValue = 7,       // a value that has no meaning in the format (a NaN colour component)
};

class RichTextError : public Inkbay::Error {
public:
    RichTextError(RichTextErrorCode code, const QString &description)
        : Inkbay::Error(QStringLiteral("RichText"), int(code), description) {}
    RichTextErrorCode errorCode() const { return RichTextErrorCode(code()); }
};

// Limits every reader enforces.
struct ReadLimits {
    qsizetype maximumInputBytes = qsizetype(512) << 20;   // whole RTF or RTFD buffer
    qsizetype maximumTextLength = qsizetype(64) << 20;    // UTF-16 units of resulting text
    int maximumGroupDepth = 256;                          // RTF brace nesting / RTFD dictionary nesting
    int maximumEntries = 100000;                          // RTFD entries, font and colour table entries
    // Memory the runs of distinct formatting may take. A run costs a few hundred bytes whatever its
    // length, so a file that changes formatting every few bytes costs many times its size: its runs
    // are bounded by what they cost, never by a count that a long formatted note reaches.
    qsizetype maximumRunMemory = qsizetype(80) << 20;
};

}  // namespace Inkbay::RichText
