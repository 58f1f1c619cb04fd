#include "Inkbay/Editor/Core/ImportedRichText.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"

#include <algorithm>

namespace Inkbay::ImportedRichText {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::Font;
using RichText::ParagraphStyle;

QList<std::pair<Range, int>> headingLevels(const MutableAttributedText &text, Range range)
{
    QList<std::pair<Range, int>> levels;
    if (range.isEmpty() || range.end() > text.length())
        return levels;
    QList<std::pair<double, qsizetype>> samples;
    text.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        if (!a.attachment && a.font && a.font->pointSize > 0)
            samples.append({a.font->pointSize, r.length});
    });
    if (samples.isEmpty())
        return levels;
    std::stable_sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    qsizetype total = 0;
    for (const auto &s : samples)
        total += s.second;
    const qsizetype threshold = total < 3 ? 1 : total / 3;
    double bodySize = samples.last().first;
    qsizetype running = 0;
    for (const auto &s : samples) {
        running += s.second;
        if (running >= threshold) {
            bodySize = s.first;
            break;
        }
    }
    TextWalk::paragraphs(text, range, [&](const Range &paragraph) {
        const qsizetype start = std::max(paragraph.location, range.location);
        const qsizetype end = std::min(paragraph.end(), range.end());
        double largest = 0;
        text.enumerateRuns(Range{start, end - start}, [&](const Range &, const Attributes &a) {
            largest = std::max(largest, a.font ? a.font->pointSize : 0.0);
        });
        const double ratio = largest / bodySize;
        const int level = ratio >= 1.65 ? 1 : ratio >= 1.3 ? 2 : ratio >= 1.1 ? 3 : 0;
        if (level > 0)
            levels.append({paragraph, level});
    });
    return levels;
}

QList<Range> quoteParagraphs(const MutableAttributedText &text, Range range)
{
    QList<Range> quotes;
    if (range.isEmpty() || range.end() > text.length())
        return quotes;
    TextWalk::paragraphs(text, range, [&](const Range &paragraph) {
        const qsizetype start = std::max(paragraph.location, range.location);
        if (NoteQuotePresentation::looksLikeQuote(text.attributesAt(start).paragraphStyle))
            quotes.append(paragraph);
    });
    return quotes;
}

namespace {
// The note's own look of a run: photos take their typing look, other attachments stay as they are,
// text takes the body font (keeping its weight and slant), the label colour and the body rhythm.
void bodyLook(Attributes &b, const NoteAppearance &appearance, const Attributes &photo)
{
    if (b.attachment) {
        if (!ChecklistAttachment::isChecklistBox(b) && RichTextSizing::isPhoto(b)) {
            b.backgroundColor.reset();
            b.strokeColor.reset();
            b.strokeWidth.reset();
            b.display.remove(RichTextSizing::originalFontKey);
            b.font = photo.font;
            b.foregroundColor = photo.foregroundColor;
            b.kern = photo.kern;
            b.paragraphStyle = photo.paragraphStyle;
            for (auto it = photo.display.cbegin(); it != photo.display.cend(); ++it)
                b.display.insert(it.key(), it.value());
        }
        return;
    }
    const Font source = b.font.value_or(Font::system(RichTextSizing::baseSize));
    const int weight = source.isBold() ? Font::Bold : Font::Regular;
    Font font = EditorTypography::bodyFont(appearance, std::nullopt, weight);
    Font original = Font::system(double(appearance.fontSize), weight);
    font.italic = original.italic = source.italic;
    b.paragraphStyle = EditorTypography::paragraph(appearance, b.paragraphStyle);
    b.backgroundColor.reset();
    b.strokeColor.reset();
    b.strokeWidth.reset();
    b.font = font;
    b.foregroundColor = EditorColors::label();
    b.kern = appearance.letterSpacing;
    b.display.insert(RichTextSizing::originalKernKey, RichTextSizing::absent());
    b.display.insert(RichTextSizing::originalParagraphKey, RichTextSizing::absent());
    if (appearance.fontStyle != NoteFontStyle::system)
        b.display.insert(RichTextSizing::originalFontKey, QVariant::fromValue(original));
    else
        b.display.remove(RichTextSizing::originalFontKey);
}
}  // namespace

void normalize(MutableAttributedText &text, Range range, const NoteAppearance &appearance)
{
    if (range.isEmpty() || range.end() > text.length())
        return;
    const auto headings = headingLevels(text, range);
    const auto quotes = quoteParagraphs(text, range);
    RichText::EditBatch batch(text);
    // One change over the whole range: what a run becomes follows from its own attributes only, so
    // each set it holds is changed once, and the runs that become one are merged in one pass (pasted
    // code is a run for every token, nearly all of them the body's look once normalised).
    const Attributes photo = RichTextSizing::photoTypingAttributes(appearance);
    text.modifyAttributes(range, [&](Attributes &b) { bodyLook(b, appearance, photo); });
    // The headings of each level in one change.
    for (int level = 1; level <= 3; ++level) {
        QList<Range> paragraphs;
        for (const auto &[paragraph, itsLevel] : headings) {
            if (itsLevel == level)
                paragraphs.append(paragraph);
        }
        if (paragraphs.isEmpty())
            continue;
        const Attributes block = RichTextSizing::blockFontAttributes(appearance, level);
        text.modifyAttributesOver(paragraphs, [&](Attributes &b) {
            b.font = block.font;
            for (auto it = block.display.cbegin(); it != block.display.cend(); ++it)
                b.display.insert(it.key(), it.value());
        });
    }
    QList<Range> quoted;
    for (const Range &paragraph : quotes) {
        if (!paragraph.isEmpty())
            quoted.append(paragraph);
    }
    TextWalk::editParagraphs(text, quoted, [](MutableAttributedText &part, Range paragraph) {
        NoteQuotePresentation::applyVisualStyle(part, paragraph);
    });
}

void normalizeHighlighted(MutableAttributedText &text, const NoteAppearance &appearance)
{
    NoteAppearance stored = appearance;
    stored.fontSize = qint64(RichTextSizing::baseSize);
    stored.fontStyle = NoteFontStyle::system;
    // Each highlighted run is brought to the body look as a range of its own would be. A run has one
    // size, which is then its own body size: none is a heading. A run has one paragraph style, read at
    // its start and at every paragraph start in it: it reads as a quote or not as a whole, and the
    // paragraphs it meets are then quotes. All of them in one change, the paragraphs walked once: a
    // note of many highlighted words is not rebuilt once a word.
    QList<Range> highlighted;
    QList<Range> quoted;
    {
        const AttributedString snapshot = text.snapshot();
        qsizetype reached = 0;  // the quotes before are listed
        for (const auto &run : snapshot.runs()) {
            const Attributes &a = run.attributes;
            if (!a.backgroundColor || a.attachment || TextWalk::hasDisplayKey(a, NoteCodeBlockPresentation::blockKey)
                || NoteCodeBlockPresentation::isStorageMarker(a.backgroundColor))
                continue;
            highlighted.append(run.range);
            if (!NoteQuotePresentation::looksLikeQuote(a.paragraphStyle))
                continue;
            for (qsizetype at = std::max(run.range.location, reached); at < run.range.end();) {
                const Range paragraph = snapshot.paragraphRange(Range{at, 0});
                if (paragraph.end() <= at)
                    break;
                quoted.append(paragraph);
                at = reached = paragraph.end();
            }
        }
    }
    if (highlighted.isEmpty())
        return;
    RichText::EditBatch batch(text);
    const Attributes photo = RichTextSizing::photoTypingAttributes(stored);
    text.modifyAttributesOver(highlighted, [&](Attributes &b) { bodyLook(b, stored, photo); });
    TextWalk::editParagraphs(text, quoted, [](MutableAttributedText &part, Range paragraph) {
        NoteQuotePresentation::applyVisualStyle(part, paragraph);
    });
}

}  // namespace Inkbay::ImportedRichText
