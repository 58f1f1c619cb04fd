/*
 * Splits rich text into paragraphs, file attachments and attribute segments. Each function walks
 * the text from front to back and reports ranges as positions in the whole string, so the
 * attachment positions from fileAttachments() can serve as the image locations of
 * enumerateSegments().
 */
#include "Inkbay/Export/ExportText.h"

namespace Inkbay::ExportText {

using RichText::Range;

QList<Paragraph> paragraphs(const RichText::AttributedString &text)
{
    QList<Paragraph> result;
    const QString &string = text.string();
    qsizetype location = 0;
    while (location < text.length()) {
        // An empty range at the location asks for the whole paragraph around it.
        const Range range = text.paragraphRange(Range{location, 0});
        if (range.end() <= location)
            break;  // cannot happen for a sound paragraph range; guards the loop
        qsizetype end = range.end();
        if (end > range.location) {
            const QChar last = string.at(end - 1);
            // "ab\r\n" at 0 has range length 4 and content length 2. The location test keeps the
            // look back inside the paragraph, so a lone "\n" loses one character and leaves empty
            // content.
            if (last == u'\n' && end - 1 > range.location && string.at(end - 2) == u'\r')
                end -= 2;
            else if (last == u'\n' || last == u'\r' || last == QChar(0x2029))
                end -= 1;
        }
        result.append(Paragraph{range, Range{range.location, end - range.location}});
        location = range.end();
    }
    return result;
}

QList<FileAttachment> fileAttachments(const RichText::AttributedString &text)
{
    QList<FileAttachment> result;
    for (const auto &run : text.runs()) {
        const auto &attachment = run.attributes->attachment;
        if (!attachment || attachment->contents.isEmpty())
            continue;
        for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
            // In a longer run, characters other than the attachment character are passed over; a
            // run of one is taken without looking.
            if (run.range.length > 1 && text.string().at(i) != QChar(RichText::AttachmentCharacter))
                continue;
            result.append(FileAttachment{Range{i, 1}, *attachment, run.attributes});
        }
    }
    return result;
}

void enumerateSegments(const RichText::AttributedString &text, Range range, const QSet<qsizetype> &imageLocations,
                       const std::function<void(const Range &, const RichText::Attributes &)> &visit)
{
    text.enumerateRuns(range, [&](const Range &run, const RichText::Attributes &attributes) {
        qsizetype start = run.location;
        for (qsizetype i = run.location; i < run.end(); ++i) {
            if (!imageLocations.contains(i))
                continue;
            // A run over 5 to 9 with an image at 7 is visited as 5 to 6, 7, and 8 to 9. An image
            // at the run's start yields no empty piece before it.
            if (i > start)
                visit(Range{start, i - start}, attributes);
            visit(Range{i, 1}, attributes);
            start = i + 1;
        }
        if (start < run.end())
            visit(Range{start, run.end() - start}, attributes);
    });
}

}  // namespace Inkbay::ExportText
