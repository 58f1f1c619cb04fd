#pragma once

// The colours as the full walk laid them before the opening pass was narrowed to the blocks that need
// them: every block, every fragment. Kept unchanged (it only answers instead of laying them) so that
// tests can compare the narrowed pass against it on any text.

#include "Inkbay/Editor/Core/ContentOpacity.h"
#include "Inkbay/Editor/Core/EditorTextColors.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QHash>
#include <QTextBlock>
#include <QTextLayout>

namespace EditorTest::Before {

using FormatRanges = QList<QTextLayout::FormatRange>;

// The additional formats of each block of a document that carried none before.
inline QList<FormatRanges> textColours(const QTextDocument &document, const Inkbay::ContentOpacity::Drawing &drawing,
                                       const Inkbay::EditorTextColors::AttributesAt &attributesAt)
{
    using namespace Inkbay;
    QList<FormatRanges> all;
    QHash<int, ContentOpacity::RunColors> known;
    const bool readText = bool(attributesAt);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool everyRun = drawing.dark || drawing.contentOpacity < 1;
        static const int quoteProperty = RichText::DocumentBridge::displayKeyProperty(NoteQuotePresentation::blockKey);
        FormatRanges ranges;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!everyRun && !format.hasProperty(quoteProperty) && !format.isAnchor())
                continue;
            auto colorsIt = known.constFind(fragment.charFormatIndex());
            if (colorsIt == known.constEnd()) {
                std::optional<RichText::Attributes> attributes = readText ? attributesAt(fragment.position()) : std::nullopt;
                if (!attributes)
                    attributes = RichText::DocumentBridge::attributes(format, QTextBlockFormat());
                colorsIt = known.insert(fragment.charFormatIndex(), ContentOpacity::shown(*attributes, drawing));
            }
            const ContentOpacity::RunColors &colors = *colorsIt;
            if (colors.isEmpty())
                continue;
            QTextCharFormat shown;
            if (colors.foreground)
                shown.setForeground(colors.foreground->toQColor());
            if (colors.underline)
                shown.setUnderlineColor(colors.underline->toQColor());
            ranges.append(QTextLayout::FormatRange{fragment.position() - block.position(), fragment.length(), shown});
        }
        all.append(ranges);
    }
    return all;
}

}  // namespace EditorTest::Before
