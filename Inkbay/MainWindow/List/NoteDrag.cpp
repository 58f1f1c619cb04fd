/*
 * Runs the drags of notes and groups in the list: reported frames turn a point into a destination,
 * the store makes the move, and the controller's state holds what is being dragged. A note drag
 * begins with the first call of NoteDrag::changed, which records the note and the order of the
 * space. Later moves reorder it only inside its own section, and joining or leaving a group waits
 * for the release. Release and cancel both end through finishNoteReorder, with
 * didReorderDraggedNote set beforehand when something moved. Group drags move things as they enter
 * a section, so their drops mainly clear the records.
 */
#include "Inkbay/MainWindow/List/NoteDrag.h"

#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/Motion.h"

#include <algorithm>
#include <vector>

namespace Inkbay::MainWindow {

std::optional<NoteReorderDestination> NoteReorderDestination::at(const QPointF &point, const QUuid &excluding,
                                                                 const QHash<QUuid, QRectF> &frames)
{
    std::vector<std::pair<QUuid, QRectF>> candidates;
    candidates.reserve(size_t(frames.size()));
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        if (it.key() != excluding && it.value().width() > 0 && it.value().height() > 0)
            candidates.emplace_back(it.key(), it.value());
    if (candidates.empty())
        return std::nullopt;
    // A hash has no fixed order, so the sort is what makes the first match in the loop below the
    // topmost card.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        if (a.second.top() != b.second.top())
            return a.second.top() < b.second.top();
        return a.first < b.first;
    });
    // With three cards 40 high at tops 0, 50 and 100, the middles lie at 20, 70 and 120: a point
    // at 60 goes before the second card, one at 130 after the last.
    for (const auto &[id, frame] : candidates)
        if (frame.center().y() > point.y())
            return NoteReorderDestination{id, false};
    return NoteReorderDestination{candidates.back().first, true};
}

double DropHighlight::Fade::at(double now) const
{
    // A fade without length is at its end at once, which also keeps zero out of the division
    // below.
    if (seconds <= 0 || now >= start + seconds)
        return to;
    const double progress = std::clamp((now - start) / seconds, 0.0, 1.0);
    return from + (to - from) * AppDesign::Motion::feedback().easingCurve().valueForProgress(progress);
}

void DropHighlight::setTarget(const std::optional<QUuid> &groupID, double now, bool reduceMotion)
{
    // Repeated calls with the same target must not restart the fades, or a drag resting on one
    // section would never reach full strength.
    if (groupID == m_target)
        return;
    m_target = groupID;
    const double seconds = reduceMotion ? 0.0 : AppDesign::Motion::feedback().seconds();
    bool targetFading = false;
    for (Fade &fade : m_fades) {
        const bool isTarget = groupID && fade.groupID == *groupID;
        targetFading = targetFading || isTarget;
        // Each fade starts again from the strength it has now, so a change halfway does not jump:
        // a section at 0.4 that loses the target goes from 0.4 to 0 over the full duration. The
        // old fade is read before it is replaced.
        fade = Fade{fade.groupID, fade.at(now), isTarget ? 1.0 : 0.0, now, seconds};
    }
    // A section still fading out was turned round in the loop, so a section has at most one fade.
    if (groupID && !targetFading)
        m_fades.append(Fade{*groupID, 0.0, 1.0, now, seconds});
    // Only fades heading for 0 may go; the one just added also stands at 0 but is on its way to 1.
    // With reduced motion, sections that lost the target are dropped here at once.
    m_fades.removeIf([now](const Fade &fade) { return fade.to == 0 && fade.at(now) <= 0; });
}

QList<DropHighlight::Look> DropHighlight::looks(double now) const
{
    QList<Look> list;
    for (const Fade &fade : m_fades)
        if (const double strength = fade.at(now); strength > 0)
            list.append(Look{fade.groupID, strength});
    return list;
}

bool DropHighlight::isAnimating(double now) const
{
    // The target's fade stays in the list after reaching 1, so the end time decides, not whether
    // the list is empty.
    return std::any_of(m_fades.cbegin(), m_fades.cend(), [now](const Fade &fade) { return now < fade.start + fade.seconds; });
}

std::optional<QUuid> noteGroupAt(const QPointF &point, const QHash<QUuid, QRectF> &groupFrames)
{
    for (auto it = groupFrames.cbegin(); it != groupFrames.cend(); ++it) {
        const QRectF &r = it.value();
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom())
            return it.key();
    }
    return std::nullopt;
}

// No value means that no group lists the note, which the drag code reads as the ungrouped section.
std::optional<QUuid> NoteDrag::groupContaining(const NoteStore &store, const QUuid &noteID)
{
    if (store.library().spaces.isEmpty())
        return std::nullopt;
    for (const NoteGroup &group : store.currentSpace().groups)
        if (group.noteIDs.contains(noteID))
            return group.id;
    return std::nullopt;
}

namespace {

// Guards each step that moves the note: once a search starts, another space is shown or another
// note is recorded, the remaining steps of the gesture leave the store alone.
bool applies(const ContentController &controller, const QUuid &noteID, const QUuid &spaceID)
{
    const ContentState &s = controller.state();
    return s.draggedNote == noteID && !s.searching && controller.currentSpaceID() == spaceID;
}

// The flag is only ever set here, so a later step that moves nothing does not undo the record of
// an earlier one.
void recordNoteReorder(ContentController &controller, bool changed)
{
    if (!changed)
        return;
    InteractionHaptics::reorderTick();
    controller.edit([](ContentState &s) { s.didReorderDraggedNote = true; });
}

// The frames of the cards in one section, where a group without value selects the ungrouped cards.
// An excluding without value differs from every id and so leaves no card out.
QHash<QUuid, QRectF> framesOfSection(const ContentController &controller, const std::optional<QUuid> &group,
                                     const std::optional<QUuid> &excluding)
{
    QHash<QUuid, QRectF> frames;
    const ContentState &s = controller.state();
    for (auto it = s.noteRowFrames.cbegin(); it != s.noteRowFrames.cend(); ++it)
        if (it.key() != excluding && NoteDrag::groupContaining(controller.store(), it.key()) == group)
            frames.insert(it.key(), it.value());
    return frames;
}

}  // namespace

void NoteDrag::changed(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, const QPointF &point)
{
    if (controller.state().searching)
        return;
    // The order is taken once, before the update below can move anything, because cancelled needs
    // it to put the note back.
    if (!controller.state().draggedNote) {
        QList<QUuid> origin;
        if (!controller.store().library().spaces.isEmpty())
            for (const Note &note : controller.store().currentSpace().notes)
                origin.append(note.id);
        controller.edit([&](ContentState &s) {
            s.isReorderingNote = true;
            s.draggedNoteOrigin = origin;
            s.draggedNote = noteID;
            s.didReorderDraggedNote = false;
            s.suppressNoteActivation = noteID;
        });
        InteractionHaptics::generic();
    }
    update(controller, noteID, point, spaceID);
}

void NoteDrag::ended(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, const QPointF &point)
{
    // The drop comes first because it works only while the note is still recorded as dragged. The
    // lines after it run in either case, so the reordering mode does not outlast the gesture.
    if (controller.state().draggedNote == noteID)
        drop(controller, noteID, point, spaceID);
    controller.finishNoteReorder();
    controller.edit([](ContentState &s) { s.isReorderingNote = false; });
}

void NoteDrag::cancelled(ContentController &controller, const QUuid &noteID, const QUuid &spaceID)
{
    if (applies(controller, noteID, spaceID)) {
        // A copy, so the order stays intact while the store and the state change below.
        const QList<QUuid> origin = controller.state().draggedNoteOrigin;
        const qsizetype at = origin.indexOf(noteID);
        bool restored = false;
        // Only the dragged note moved during the drag, so its old neighbour still marks its old place.
        if (at >= 0 && origin.size() > 1) {
            ContentController::ChangeScope scope(controller, controller.standardAnimation());
            NoteStore &store = controller.store();
            // The note goes before its old successor, or after its old predecessor if it was last:
            // from the order A, B, C, B returns to before C, and C to after B.
            restored = at + 1 < origin.size() ? store.reorderNote(noteID, origin[at + 1], false, spaceID, false)
                                              : store.reorderNote(noteID, origin[at - 1], true, spaceID, false);
        }
        // The end of the drag then saves the order put back.
        if (restored)
            controller.edit([](ContentState &s) { s.didReorderDraggedNote = true; });
    }
    controller.finishNoteReorder();
    controller.edit([](ContentState &s) { s.isReorderingNote = false; });
}

void NoteDrag::update(ContentController &controller, const QUuid &noteID, const QPointF &point, const QUuid &spaceID)
{
    if (!applies(controller, noteID, spaceID))
        return;
    const std::optional<QUuid> under = noteGroupAt(point, controller.state().noteGroupFrames);
    controller.edit([&](ContentState &s) { s.noteDropGroupID = under; });
    const std::optional<QUuid> own = groupContaining(controller.store(), noteID);
    // Over another section only the drop highlight changes. Two missing values are equal, so an
    // ungrouped note over the ungrouped area goes on to be reordered.
    if (under != own)
        return;
    // The dragged note's frame need not be left out here, since the destination search skips it.
    const auto destination = NoteReorderDestination::at(point, noteID, framesOfSection(controller, own, std::nullopt));
    if (!destination)
        return;
    bool moved = false;
    {
        ContentController::ChangeScope scope(controller, controller.standardAnimation());
        moved = controller.store().reorderNote(noteID, destination->noteID, destination->insertAfter, spaceID, false);
    }
    recordNoteReorder(controller, moved);
}

void NoteDrag::drop(ContentController &controller, const QUuid &noteID, const QPointF &point, const QUuid &spaceID)
{
    if (!applies(controller, noteID, spaceID))
        return;
    NoteStore &store = controller.store();
    std::optional<QUuid> target = noteGroupAt(point, controller.state().noteGroupFrames);
    const std::optional<QUuid> source = groupContaining(store, noteID);
    const QHash<QUuid, QRectF> frames = framesOfSection(controller, target, noteID);
    // Points into the store's own list, so it must not be read once the store changes below.
    const NoteGroup *group = nullptr;
    if (target)
        for (const NoteGroup &g : store.currentSpace().groups)
            if (g.id == *target)
                group = &g;
    std::optional<NoteReorderDestination> destination;
    // Stays infinite when the section has no other cards, so no point counts as being among them.
    double topmost = std::numeric_limits<double>::infinity();
    for (const QRectF &frame : frames)
        topmost = std::min(topmost, frame.top());
    // Outside a group, or at or below the first card of an open one, the point's height picks the
    // place. On the header, or in a collapsed group or one without other cards, the note goes to
    // the end.
    if (!group || (!group->isCollapsed && !frames.isEmpty() && point.y() >= topmost)) {
        destination = NoteReorderDestination::at(point, noteID, frames);
    } else {
        const QList<Note> members = store.notes(*group);
        // The search runs backwards past the dragged note, which cannot be its own reference. If
        // it is the only member, there is no destination and the order stays.
        for (auto it = members.crbegin(); it != members.crend(); ++it)
            if (it->id != noteID) {
                destination = NoteReorderDestination{it->id, true};
                break;
            }
    }
    // A target that is not a group of this space counts as no target.
    if (!group)
        target.reset();
    bool changed = false;
    {
        ContentController::ChangeScope scope(controller, controller.standardAnimation());
        // Membership changes before the place does, so the reorder finds the note already in its
        // new section.
        if (source != target)
            changed = target ? store.moveNote(noteID, *target, spaceID, false) : store.ungroupNote(noteID, spaceID, false);
        // The store call stands left of the || so that it runs even when the note has already
        // changed groups.
        if (destination)
            changed = store.reorderNote(noteID, destination->noteID, destination->insertAfter, spaceID, false) || changed;
    }
    recordNoteReorder(controller, changed);
}

MoveNotesMenu MoveNotesMenu::make(const NoteStore &store, const QSet<QUuid> &noteIDs, const QUuid &sourceSpaceID)
{
    MoveNotesMenu menu;
    for (const Space &space : store.activeSpaces())
        if (space.id != sourceSpaceID)
            menu.destinations.append(space);
    menu.enabled = !noteIDs.isEmpty() && !menu.destinations.isEmpty();
    return menu;
}

bool moveNotes(ContentController &controller, const QSet<QUuid> &noteIDs, const QUuid &from, const QUuid &to)
{
    if (!controller.store().moveNotes(noteIDs, from, to))
        return false;
    // Only the moved notes leave the selection; others that were selected stay so.
    controller.edit([&](ContentState &s) { s.selectedNotes.subtract(noteIDs); }, controller.standardAnimation());
    InteractionHaptics::generic();
    return true;
}

void GroupDrag::start(ContentController &controller, const QUuid &groupID)
{
    controller.edit([&](ContentState &s) { s.draggedGroup = groupID; });
    InteractionHaptics::generic();
}

void GroupDrag::entered(ContentController &controller, const QUuid &targetID, const QUuid &spaceID)
{
    const ContentState &s = controller.state();
    // A group passing over its own section has nowhere to go.
    if (s.draggedGroup && *s.draggedGroup != targetID) {
        bool moved = false;
        {
            ContentController::ChangeScope scope(controller, controller.standardAnimation());
            moved = controller.store().reorderGroup(*s.draggedGroup, targetID, spaceID);
        }
        if (moved)
            InteractionHaptics::reorderTick();
    }
    // A note drag of the list is an in-view gesture, so a platform drag rarely arrives with one
    // recorded; when it does, the note joins the group.
    if (const auto note = controller.state().draggedNote) {
        bool moved = false;
        {
            ContentController::ChangeScope scope(controller, controller.standardAnimation());
            // Passes true where the moves of NoteDrag pass false and leave the saving to the end
            // of their drag.
            moved = controller.store().moveNote(*note, targetID, spaceID, true);
        }
        if (moved)
            InteractionHaptics::reorderTick();
    }
}

bool GroupDrag::dropOnGroup(ContentController &controller)
{
    // Has to be read before the edit below clears both records.
    const bool recorded = controller.state().draggedGroup || controller.state().draggedNote;
    controller.edit([](ContentState &s) {
        s.draggedGroup.reset();
        s.draggedNote.reset();
    });
    return recorded;
}

bool GroupDrag::backgroundAccepts(const ContentState &state)
{
    return state.draggedNote || state.draggedGroup;
}

bool GroupDrag::dropOnBackground(ContentController &controller, const QUuid &spaceID)
{
    // The note leaves its group before dropOnGroup clears the record that names it.
    if (const auto note = controller.state().draggedNote) {
        bool moved = false;
        {
            ContentController::ChangeScope scope(controller, controller.standardAnimation());
            moved = controller.store().ungroupNote(*note, spaceID, true);
        }
        if (moved)
            InteractionHaptics::reorderTick();
    }
    return dropOnGroup(controller);
}

void GroupDrag::finished(ContentController &controller)
{
    // After an accepted drop the record is already gone, and no further edit is made.
    if (controller.state().draggedGroup)
        controller.edit([](ContentState &s) { s.draggedGroup.reset(); });
}

}  // namespace Inkbay::MainWindow
