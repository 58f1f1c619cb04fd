#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"

// Quotes: whole paragraphs shown indented on a tinted surface with an accent bar. The stored form
// keeps a quote as its indents (12 pt more than the paragraph had before it became a quote), so a
// quote survives closing and reopening the note.
namespace Inkbay::NoteQuotePresentation {

using RichText::AttributedString;
using RichText::MutableAttributedText;
using RichText::Range;

inline const QString blockKey = QStringLiteral("InkbayQuoteBlock");
inline const QString visualParagraphKey = QStringLiteral("InkbayQuoteOriginalParagraph");
inline constexpr double indentStep = 12;

struct Colors {
    RichText::Color surface;
    RichText::Color rule;
};
// The surface and bar colours for an accent colour (the system blue when none).
Colors colors(bool dark, bool increasedContrast, std::optional<RichText::Color> accent = std::nullopt);

AttributedString display(const AttributedString &text);
void display(MutableAttributedText &text);
// Marks a range as quote and gives it the quote paragraph style, keeping the original.
void applyVisualStyle(MutableAttributedText &text, Range range);
void remove(MutableAttributedText &text, Range range);
// Stored form: each quote paragraph gets the style sizing restored (the default style when none)
// with first-line and head indents 12 pt larger.
void canonical(MutableAttributedText &text);
// First display step: stored paragraphs outside code whose first-line indent is at least 12 pt and
// whose head indent is within 3 pt of it become quotes again, with the 12 pt taken off the original
// they remember.
void recognizeStoredQuotes(MutableAttributedText &text);
bool isActive(const MutableAttributedText &text, qsizetype index);
double originalFirstLineIndent(const MutableAttributedText &text, qsizetype index);
// The quote rule for a paragraph style: text blocks are not modelled, so the indents decide.
bool looksLikeQuote(const std::optional<RichText::ParagraphStyle> &style);

}  // namespace Inkbay::NoteQuotePresentation

// Dividers: a paragraph whose trimmed text is exactly "─"; its first character is hidden on display.
namespace Inkbay::NoteDividerPresentation {

bool isDivider(const QString &paragraphText);
void style(RichText::MutableAttributedText &text);
void canonical(RichText::MutableAttributedText &text);

}  // namespace Inkbay::NoteDividerPresentation
