/*
 * Answers the pointer by testing `point` against rectangles already read, changing nothing. Where
 * frames overlap, the order of the tests decides: a press returns at its first hit, and a hover
 * settles on the first card containing the point.
 */
#include "Inkbay/Editor/Core/DecorationPointer.h"

namespace Inkbay::DecorationPointer {

Action press(const DecorationFrames &frames, const QPointF &point)
{
    for (const DecorationFrames::CodeCard &card : frames.codeCards) {
        if (card.copyControl.contains(point))
            return {Action::Kind::copyCode, -1, card.id};
        if (card.foldControl && card.foldControl->contains(point))
            return {Action::Kind::toggleFold, -1, card.id};
        if (card.showMoreControl && card.showMoreControl->contains(point))
            return {Action::Kind::expandCode, -1, card.id};
    }
    // Tests `hit` rather than the drawn `box`, so the clickable area may differ from the painted
    // one.
    for (const DecorationFrames::ChecklistBox &box : frames.checklistBoxes)
        if (box.hit.contains(point))
            return {Action::Kind::toggleChecklist, box.marker, {}};
    return {};
}

Hover hover(const DecorationFrames &frames, const QPointF &point, const std::optional<QRectF> &expandChip)
{
    Hover hover;
    for (const DecorationFrames::CodeCard &card : frames.codeCards) {
        if (!card.outline.contains(point))
            continue;
        hover.codeBlockID = card.id;
        if (card.copyControl.contains(point) || (card.foldControl && card.foldControl->contains(point)))
            hover.cursor = Cursor::arrow;
        break;
    }
    // Outside the card loop, so the chip gives an arrow even where no card's outline contains the
    // point.
    if (expandChip && expandChip->contains(point))
        hover.cursor = Cursor::arrow;
    // An arrow chosen above outranks a link chip under the same point.
    if (hover.cursor == Cursor::text)
        for (const DecorationFrames::ChipFragment &chip : frames.chips)
            if (chip.frame.contains(point))
                hover.cursor = Cursor::pointingHand;
    return hover;
}

}  // namespace Inkbay::DecorationPointer
