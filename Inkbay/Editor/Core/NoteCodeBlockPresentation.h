#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>

// Code blocks in the text: stored as characters with one fixed, fully transparent background
// colour; shown monospaced, padded and coloured; folded by replacing hidden lines with a one-line
// placeholder that carries them.
namespace Inkbay::NoteCodeBlockPresentation {

using RichText::AttributedString;
using RichText::MutableAttributedText;
using RichText::Range;

inline const QString blockKey = QStringLiteral("InkbayCodeBlock");
inline const QString visualForegroundKey = QStringLiteral("InkbayCodeBlockForeground");
inline const QString visualParagraphKey = QStringLiteral("InkbayCodeBlockParagraph");
inline const QString foldedOriginalKey = QStringLiteral("InkbayFoldedCodeOriginal");
inline const QString visualBackgroundKey = QStringLiteral("InkbayCodeBlockBackground");
// The font a run had before code styling replaced it, so that an untouched block is stored with the
// font it was opened with whatever the note's size.
inline const QString visualFontKey = QStringLiteral("InkbayCodeBlockFont");

RichText::Color storageMarkerColor();
bool isStorageMarker(const std::optional<RichText::Color> &color);

RichText::Font codeFont(const RichText::Font &source, const NoteAppearance &appearance);
RichText::Attributes typingAttributes(const NoteAppearance &appearance);

// Recognises stored code and styles every block (display step of opening a note).
AttributedString display(const AttributedString &text, const NoteAppearance &appearance);
void display(MutableAttributedText &text, const NoteAppearance &appearance);
// Back to the stored form: the marker on every code character, display styling removed.
void canonical(MutableAttributedText &text);
// Before the stored form scales fonts: runs whose font is still the code font of their saved font get
// the saved font back.
void restoreFonts(MutableAttributedText &text, const NoteAppearance &appearance);
void apply(MutableAttributedText &text, Range range, const NoteAppearance &appearance);
// Text just typed in code carries the code mark and font only: each line of `edited` holding such text
// gets the code look and the card's insets, from the paragraph style the line had before it was code.
// Lines without it are left alone (`edited` may be wider than what was typed).
void styleTyped(MutableAttributedText &text, Range edited, const NoteAppearance &appearance);
void remove(MutableAttributedText &text, Range range);
void refreshParagraphLayout(MutableAttributedText &text);
// Only the blocks that lie in `within` (a block reaching outside it is padded as far as it reaches).
void refreshParagraphLayout(MutableAttributedText &text, Range within);
bool isActive(const MutableAttributedText &text, qsizetype index);
// Whether a character with these attributes belongs to a code block.
bool inBlock(const RichText::Attributes &attributes);

void expandDisplayFolds(MutableAttributedText &text);
// Only the folds that lie in `within`.
void expandDisplayFolds(MutableAttributedText &text, Range within);
bool containsDisplayFold(const MutableAttributedText &text, Range range);
void foldDisplay(MutableAttributedText &text, Range range);
std::optional<Range> foldedPlaceholderRange(const MutableAttributedText &text, qsizetype index);
QString identifier(const MutableAttributedText &text, Range range);
std::optional<Range> collapsedReplacementRange(const QString &string, Range block);
QList<Range> lineRanges(const QString &string, Range range);

}  // namespace Inkbay::NoteCodeBlockPresentation
