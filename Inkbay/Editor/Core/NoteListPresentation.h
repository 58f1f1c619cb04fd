#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>

// List paragraphs in display form: markers drawn, numbers kept consecutive, items indented.
namespace Inkbay::NoteListPresentation {

using RichText::MutableAttributedText;
using RichText::Range;

inline const QString visualMarkerKey = QStringLiteral("InkbayVisualMarker");
inline const QString visualMarkerForegroundKey = QStringLiteral("InkbayVisualMarkerForeground");
inline const QString visualMarkerKernKey = QStringLiteral("InkbayVisualMarkerKern");
inline const QString visualParagraphKey = QStringLiteral("InkbayListOriginalParagraph");
inline const QString visualCheckedTextKey = QStringLiteral("InkbayVisualCheckedTextOriginalColor");

using MarkerKind = NoteBlockPatterns::MarkerKind;

// The marker of a list paragraph: its kind, where its glyph starts and how long the glyph is (the
// space after it follows when `hasSpace`).
struct ListMarker {
    MarkerKind kind = MarkerKind::bullet;
    qsizetype location = 0;
    qsizetype glyphLength = 1;
    bool hasSpace = true;
    qsizetype end() const { return location + glyphLength + (hasSpace ? 1 : 0); }
};

// The marker of the paragraph, or none for a paragraph that is no list item (code never is).
std::optional<ListMarker> marker(const MutableAttributedText &text, Range paragraph);

// Every list paragraph in display form: whitespace after a marker moved before it, numbers made
// consecutive, every paragraph styled.
RichText::AttributedString display(const RichText::AttributedString &stored, const NoteAppearance &appearance);
void display(MutableAttributedText &text, const NoteAppearance &appearance);
// Styles one paragraph (restores a paragraph that is no longer a list item).
void style(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance);
// Whether style() can change the paragraph: a list item, or a paragraph that still keeps the style it
// had before it was one. Any other paragraph is left exactly as it is.
bool isStyled(const MutableAttributedText &text, Range paragraph);
// Back to marker text; with `restoreParagraphStyle` the paragraph styles before list styling return.
void canonical(MutableAttributedText &text, bool restoreParagraphStyle);
// The checklist box at an index: its attributes, or none.
std::optional<RichText::Attributes> checklistAttachment(const MutableAttributedText &text, qsizetype index);
void restoreCheckedTextColor(MutableAttributedText &text, Range range);

// What the editor's typing attributes take after a refresh: `changes` false leaves them alone.
struct TypingParagraph {
    bool changes = false;
    std::optional<RichText::ParagraphStyle> style;
};
// Restyles the paragraph at a location, the one before and the two after, as one batch.
TypingParagraph refreshListDisplay(MutableAttributedText &text, qsizetype around, const NoteAppearance &appearance,
                                   bool typingCodeBlock = false);
// Renumbers the numbered run at a location and restyles every paragraph; the selection moved with
// the edits, or none when nothing changed.
std::optional<Range> renumberNumberedList(MutableAttributedText &text, qsizetype around, Range selection, const NoteAppearance &appearance);

}  // namespace Inkbay::NoteListPresentation
