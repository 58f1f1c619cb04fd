#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>

// List paragraphs: numbering per nesting level and the markers of lists from other programs.
namespace Inkbay::NoteListPresentation {

using RichText::MutableAttributedText;
using RichText::Range;

struct NumberingEdit {
    Range range;  // exactly one number marker
    QString text;
    friend bool operator==(const NumberingEdit &, const NumberingEdit &) = default;
};

inline const QString visualMarkerKey = QStringLiteral("InkbayVisualMarker");
inline const QString visualMarkerForegroundKey = QStringLiteral("InkbayVisualMarkerForeground");
inline const QString visualMarkerKernKey = QStringLiteral("InkbayVisualMarkerKern");
inline const QString visualParagraphKey = QStringLiteral("InkbayListOriginalParagraph");
inline const QString visualCheckedTextKey = QStringLiteral("InkbayVisualCheckedTextOriginalColor");

enum class MarkerKind { bullet, open, ticked, numbered };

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
// A position moved by numbering edits made before it.
qsizetype adjusted(qsizetype position, const QList<NumberingEdit> &edits, qsizetype length);

// The edits that renumber numbered runs: every run, or with a location only the run holding it.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around = std::nullopt);
// Rewrites "◦\t", "3)\t" and list-styled markers into the note's own "• " and "3. " markers.
void normalizeImportedMarkers(MutableAttributedText &text);

}  // namespace Inkbay::NoteListPresentation
