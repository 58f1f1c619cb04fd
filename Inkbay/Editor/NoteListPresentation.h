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

// The edits that renumber numbered runs: every run, or with a location only the run holding it.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around = std::nullopt);
// Rewrites "◦\t", "3)\t" and list-styled markers into the note's own "• " and "3. " markers.
void normalizeImportedMarkers(MutableAttributedText &text);

}  // namespace Inkbay::NoteListPresentation
