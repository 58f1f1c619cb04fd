#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>

namespace Inkbay::NoteListPresentation {

// After a checklist box at `markerLocation` was ticked or unticked: a ticked item moves below the
// last item of its group, an unticked one above the first ticked sibling. The item carries its deeper
// sub-items; outer levels are never crossed. Returns the item's new marker location, or none when it
// stays where it is.
std::optional<qsizetype> moveChecklistItem(RichText::MutableAttributedText &text, qsizetype markerLocation, bool checked);

}  // namespace Inkbay::NoteListPresentation
