/*
 * Finds the checklist marker that a text position refers to and flips it. A marker is either an
 * attachment box or a plain text glyph, and the target records which, along with the state to
 * reach. Applying a target swaps exactly one character and restyles the paragraph; a box may then
 * also move within its group. The target holds plain positions, so it must be applied before the
 * text changes.
 */
#include "Inkbay/Editor/Core/ChecklistToggle.h"

#include "Inkbay/Editor/Core/ChecklistMove.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/NoteBlockPatterns.h"

namespace Inkbay::ChecklistToggle {

using RichText::AttributedString;
using RichText::Range;
using Patterns = NoteBlockPatterns::MarkerKind;

std::optional<Target> targetAt(const RichText::MutableAttributedText &text, qsizetype index)
{
    const qsizetype length = text.length();
    if (length == 0 || index < 0)
        return std::nullopt;
    // An index past the end is clamped: 12 in a text of length 9 asks for the paragraph at 9.
    const Range paragraph = text.paragraphRange(Range{std::min(index, length), 0});
    if (paragraph.isEmpty())
        return std::nullopt;
    const QString line = TextWalk::paragraphText(text.string(), paragraph);
    const qsizetype marker = paragraph.location + NoteBlockPatterns::indentation(line).size();
    const Range item{paragraph.location, line.size()};
    // In a last line of nothing but indentation, marker equals length and there is no character to
    // look at.
    if (marker < length) {
        if (const auto box = NoteListPresentation::checklistAttachment(text, marker))
            return Target{Target::Kind::box, item, marker, !ChecklistAttachment::isChecked(*box)};
    }
    // A box answers for any index in its paragraph, but a text marker only for its own position
    // and the one after it.
    if (index != marker && index != marker + 1)
        return std::nullopt;
    const auto found = NoteBlockPatterns::markerAt(line, marker - paragraph.location);
    if (!found || (found->kind != Patterns::open && found->kind != Patterns::ticked))
        return std::nullopt;
    return Target{Target::Kind::textMarker, item, marker, found->kind == Patterns::open};
}

QString actionName(const Target &target) { return target.ticks ? QStringLiteral("Tick") : QStringLiteral("Untick"); }

// Returns the marker's new location only when a box has moved; a text marker stays in place
// whatever movesCompleted says.
std::optional<qsizetype> apply(RichText::MutableAttributedText &text, const Target &target, const NoteAppearance &appearance,
                               bool movesCompleted)
{
    const qsizetype marker = target.marker;
    if (target.kind == Target::Kind::textMarker) {
        const RichText::Attributes attributes = text.attributesAt(marker);
        // One character replaces one, so the paragraph's end still holds below. With the marker at
        // 4 and the end at 10, the strike is cleared from 6 up to 10.
        text.replaceCharacters(Range{marker, 1},
                               AttributedString(QString(NoteBlockPatterns::glyph(target.ticks ? Patterns::ticked : Patterns::open)), attributes));
        // A reopened item loses the strike its ticking gave it.
        if (!target.ticks && target.paragraph.end() > marker + 2)
            text.modifyAttributes(Range{marker + 2, target.paragraph.end() - marker - 2},
                                  [](RichText::Attributes &x) { x.strikethroughStyle = RichText::LineStyle::None; });
        NoteListPresentation::style(text, text.paragraphRange(Range{marker, 0}), appearance);
        return std::nullopt;
    }
    RichText::Attributes base = text.attributesAt(marker);
    // The new box takes over the attributes of the old one, except for its attachment and its
    // display entry.
    base.attachment.reset();
    base.display.remove(ChecklistAttachment::displayKey);
    const EditorTypography::ListMetrics metrics(appearance);
    text.replaceCharacters(Range{marker, 1},
                           AttributedString(QString(QChar(RichText::AttachmentCharacter)),
                                            ChecklistAttachment::attributes(target.ticks, metrics.checkboxSide, EditorTypography::checkboxCapHeight(), base)));
    NoteListPresentation::style(text, text.paragraphRange(Range{marker, 0}), appearance);
    if (!movesCompleted)
        return std::nullopt;
    // The move comes after the swap, so the block that is cut and inserted already carries the new
    // box.
    const auto moved = NoteListPresentation::moveChecklistItem(text, marker, target.ticks);
    // The old marker position is stale after a move, so the refresh starts from the new one.
    if (moved)
        NoteListPresentation::refreshListDisplay(text, *moved, appearance);
    return moved;
}

}  // namespace Inkbay::ChecklistToggle
