#pragma once

#include "Inkbay/Editor/Core/DecorationFrames.h"

#include <QPointF>
#include <QString>

#include <optional>

// What a press or a move of the pointer means for what the editor draws besides the text, read from
// the frames alone: the view performs the answer.
namespace Inkbay::DecorationPointer {

struct Action {
    enum class Kind {
        none,             // the text's own handling goes on
        toggleChecklist,  // tick or untick the box at `marker`
        copyCode,         // the card's copy button
        toggleFold,       // the card's fold button
        expandCode,       // the folded card's "Show more"
    };
    Kind kind = Kind::none;
    int marker = -1;        // toggleChecklist: the box character's document position
    QString codeBlockID;    // the card's block
    friend bool operator==(const Action &, const Action &) = default;
};

// A left press at `point` (document coordinates): a card's buttons first, then a checklist box.
Action press(const DecorationFrames &frames, const QPointF &point);

enum class Cursor { text, arrow, pointingHand };
struct Hover {
    std::optional<QString> codeBlockID;  // the card under the pointer, which shows its "Show more"
    Cursor cursor = Cursor::text;
    friend bool operator==(const Hover &, const Hover &) = default;
};
// The pointer moved to `point`; `expandChip` is where the shown "Show more" chip stands, if one does.
Hover hover(const DecorationFrames &frames, const QPointF &point, const std::optional<QRectF> &expandChip);

}  // namespace Inkbay::DecorationPointer
