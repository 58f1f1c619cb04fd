#pragma once

#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

// Sizes, fonts, letter spacing and paragraph rhythm between the stored form (15 pt base, system
// font) and the display form for a note appearance, plus the typing attributes, block fonts and the
// normalisation of rich text from other programs. Everything the display conversion replaces is
// remembered in display-only keys and given back by the stored-form conversion.
namespace Inkbay::RichTextSizing {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::MutableAttributedText;
using RichText::Range;

inline const QString originalFontKey = QStringLiteral("InkbayOriginalFont");
inline const QString originalKernKey = QStringLiteral("InkbayOriginalKern");
inline const QString originalParagraphKey = QStringLiteral("InkbayOriginalParagraph");
inline const QString absentAttribute = QStringLiteral("InkbayAbsentAttribute");
inline constexpr double baseSize = 15;

double scale(const NoteAppearance &appearance);
// Block sizes at the base: body 15, heading 1 23, heading 2 19, heading 3 17, other levels 15.
double blockSize(std::optional<int> headingLevel);

Attributes typingAttributes(NoteFontStyle style, double scale);
Attributes typingAttributes(const NoteAppearance &appearance);
Attributes photoTypingAttributes(const NoteAppearance &appearance);
Attributes blockFontAttributes(const NoteAppearance &appearance, std::optional<int> headingLevel);

// Every font scaled by a factor (runs without a font get the 15 pt system font scaled).
void scaled(MutableAttributedText &text, double factor);
// Original fonts back at the current size with the current bold and italic traits.
void restoreOriginalFonts(MutableAttributedText &text, double scale);
void applyParagraphRhythm(MutableAttributedText &text, Range range, const NoteAppearance &appearance);

// The sizing half of opening a note: imported markers, photo repair, imported runs, fonts, kern,
// paragraph rhythm.
AttributedString display(const AttributedString &stored, const NoteAppearance &appearance);
void display(MutableAttributedText &text, const NoteAppearance &appearance);
// The whole stored-form conversion.
AttributedString canonical(const AttributedString &display, const NoteAppearance &appearance);
void canonical(MutableAttributedText &text, const NoteAppearance &appearance);

// ---- rich text from other programs ----
void normalizeImportedContent(MutableAttributedText &text, Range range, const NoteAppearance &appearance);
QList<std::pair<Range, int>> importedHeadingLevels(const MutableAttributedText &text, Range range);
QList<Range> importedQuoteParagraphs(const MutableAttributedText &text, Range range);
// Text that the text system typed next to a photo in its default font gets the note's body font.
bool repairPhotoTypingFallback(MutableAttributedText &text);

// A photo: an attachment, not a checklist box, whose bytes are an image.
bool isPhoto(const Attributes &attributes);

// Every paragraph of the whole text, the empty last one excluded, as TextWalk::allParagraphs gives
// them; `string` is the text's string. A value's paragraphs are found in one scan of its characters
// rather than one query each.
template <typename Visit>
void eachParagraph(const MutableAttributedText &text, const QString &string, Visit &&visit)
{
    if (!dynamic_cast<const RichText::AttributedStringText *>(&text)) {
        TextWalk::allParagraphs(text, visit);
        return;
    }
    TextWalk::eachParagraph(string, visit);
}

}  // namespace Inkbay::RichTextSizing
