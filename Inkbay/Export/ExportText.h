#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QList>
#include <QSet>
#include <functional>

// How the exporters walk a note's rich text; shared by the Markdown and Word writers so that both
// see the same paragraphs, runs and images.
namespace Inkbay::ExportText {

struct Paragraph {
    RichText::Range range;    // with its terminator
    RichText::Range content;  // without its terminator
    bool onlyTerminator() const { return content.isEmpty() && !range.isEmpty(); }
};

// Every paragraph in text order. A terminator is a line feed, a carriage return, CR LF or U+2029.
QList<Paragraph> paragraphs(const RichText::AttributedString &text);

// An attachment character whose attachment holds file contents, the only kind the exporters treat
// as an image. Attachments without contents (references whose file is missing) stay text.
struct FileAttachment {
    RichText::Range range;  // always one character
    RichText::Attachment attachment;
    RichText::Attributes attributes;
};

// In document order. Each attachment character counts on its own, also where equal attachments
// stand side by side and therefore share one attribute run.
QList<FileAttachment> fileAttachments(const RichText::AttributedString &text);

// Calls `visit` for every attribute run of the range, cut so that each image location is a
// one-character piece of its own.
void enumerateSegments(const RichText::AttributedString &text, RichText::Range range, const QSet<qsizetype> &imageLocations,
                       const std::function<void(const RichText::Range &, const RichText::Attributes &)> &visit);

}  // namespace Inkbay::ExportText
