#pragma once

#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/RichTextError.h"

#include <QByteArray>

namespace Inkbay::RichText {

struct RtfWriteOptions {
    // Plain RTF leaves attachments out entirely (as the other platform does for its RTF pasteboard
    // type); RTFD's TXT.rtf refers to them by file name with \NeXTGraphic groups.
    bool includeAttachments = false;
    // The bounds of the readers that will read it: a note they would refuse is not written.
    ReadLimits limits = {};
};

// Deterministic RTF: the same value always gives the same bytes (font and colour tables in order of
// first use, no dates). Throws RichTextError for values that cannot be written, and (TooLarge) for a
// note that the readers would refuse within `options.limits`: whatever is written reads back.
QByteArray writeRtf(const AttributedString &text, const RtfWriteOptions &options = {});

// Reads RTF written by writeRtf, by the other platform's text system and by common Linux programs.
// Attachments named by \NeXTGraphic come back with their file name and bounds but no contents.
// Throws RichTextError on malformed or hostile input.
AttributedString readRtf(const QByteArray &rtf, const ReadLimits &limits = {});
// How many code-page converters reading has opened in this process. Each brings the tables of the
// toolkit's conversion library into memory: bytes of ASCII, which is all the program's own notes hold
// (their other characters are \u escapes), are read without one.
int codePageConvertersOpened();

// The longest attachment file name, in UTF-8 bytes: one path component on this system.
inline constexpr qsizetype MaximumFileNameBytes = 255;

// Reduces a file name from outside to one safe path component (never empty, ".", ".." and never
// containing "/", "\\", control characters or lone surrogates; at most MaximumFileNameBytes in
// UTF-8, keeping the end of the name so that its extension stays).
QString safeAttachmentName(const QString &name);
// The longest end of a text that fits in so many UTF-8 bytes, cut between whole characters.
QString lastUtf8Bytes(const QString &text, qsizetype maximumBytes);

}  // namespace Inkbay::RichText
