#pragma once

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace Inkbay {

// What edits changed of a text since some earlier state: [from, oldEnd) of the text then is
// [from, newEnd) now; beyond it the text only moved.
struct ChangedSpan {
    qsizetype from = 0;
    qsizetype oldEnd = 0;
    qsizetype newEnd = 0;

    // Adds one more edit, in the present text's positions: [position, position + removed) became
    // [position, position + added).
    static void add(std::optional<ChangedSpan> &changed, qsizetype position, qsizetype removed, qsizetype added)
    {
        if (!changed) {
            changed = ChangedSpan{position, position + removed, position + added};
            return;
        }
        ChangedSpan &c = *changed;
        c = ChangedSpan{std::min(c.from, position), c.oldEnd + std::max<qsizetype>(0, position + removed - c.newEnd),
                        std::max(c.newEnd, position + removed) + added - removed};
    }
};

}  // namespace Inkbay
