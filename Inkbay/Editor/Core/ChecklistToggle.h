#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QString>

#include <optional>

// Ticking and unticking a checklist item with a click: on its box, or on a text marker ("☐ ", "☑ ")
// the list styling did not turn into one.
namespace Inkbay::ChecklistToggle {

struct Target {
    enum class Kind { box, textMarker };
    Kind kind = Kind::box;
    RichText::Range paragraph;  // without its end
    qsizetype marker = 0;
    bool ticks = false;  // true when the click ticks the item, false when it unticks it
    friend bool operator==(const Target &, const Target &) = default;
};

// What a click at `index` of the text would tick or untick. A box answers for any click in its line
// (the caller holds the click against the box's frame); a text marker only for a click on it or
// right after it.
std::optional<Target> targetAt(const RichText::MutableAttributedText &text, qsizetype index);
// The name of the edit in the note's history.
QString actionName(const Target &target);
// Ticks or unticks the item and styles its line again. With `movesCompleted` a box item goes where
// completed or reopened items go; the answer is then its box's new location.
std::optional<qsizetype> apply(RichText::MutableAttributedText &text, const Target &target, const NoteAppearance &appearance,
                               bool movesCompleted);

}  // namespace Inkbay::ChecklistToggle
