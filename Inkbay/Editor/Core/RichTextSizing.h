#pragma once

#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

// Sizes, fonts, letter spacing and paragraph rhythm between the stored form (15 pt base, system
// font) and the display form for a note appearance, plus the typing attributes and block fonts.
// Everything the display step replaces is remembered in display-only keys and given back by the
// stored-form step.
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
// The paragraphs of `range` that an edit left blank or filled take the space below them that opening
// the note gives them (only that; code and quotes keep their own).
void settleParagraphSpacing(MutableAttributedText &text, Range range, const NoteAppearance &appearance);

// Sizing's step of the display form: fonts at the appearance's size and style, kern, line height and
// paragraph rhythm; a value's links take their chips while the rhythm builds it again.
void toDisplay(MutableAttributedText &text, const NoteAppearance &appearance);
// Sizing's step of the stored form: sizes back on the base, the original fonts, kern and paragraph
// styles.
void toStored(MutableAttributedText &text, const NoteAppearance &appearance);

// The value of a saved original that the stored form does not have.
QVariant absent();

// Text that the text system typed next to a photo in its default font gets the note's body font.
bool repairPhotoTypingFallback(MutableAttributedText &text);

// A photo: an attachment, not a checklist box, whose bytes are an image.
bool isPhoto(const Attributes &attributes);

}  // namespace Inkbay::RichTextSizing
