#pragma once

#include "Inkbay/Platform/Error.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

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
    // RTFD entries, font, colour and list table entries, attachments. The writer writes as many as
    // the note has families, colours, lists and files, so by default only the memory below bounds
    // them; a caller may set a cap of its own.
    int maximumEntries = std::numeric_limits<int>::max();
    // Memory a reader may hold for what it builds: the text, its runs and the values they share,
    // charged from the sizes of what it allocates. It grows with the input, so that whatever the
    // writer wrote (at its densest a few bytes per run of a couple of hundred) reads back; a small
    // input still has room for what a few bytes of tab stops or list levels may legitimately make,
    // and no input may take more than the ceiling.
    qsizetype memoryPerInputByte = 64;
    qsizetype minimumMemory = qsizetype(128) << 20;
    qsizetype maximumMemory = qsizetype(2) << 30;

    qsizetype memoryFor(qsizetype inputBytes) const
    {
        const qsizetype proportional = inputBytes > maximumMemory / std::max<qsizetype>(memoryPerInputByte, 1)
            ? maximumMemory
            : inputBytes * memoryPerInputByte;
        return std::min(maximumMemory, std::max(minimumMemory, proportional));
    }
};

}  // namespace Inkbay::RichText
