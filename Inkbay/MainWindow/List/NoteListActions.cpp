/*
 * Carries out clicks on note cards through the controller's state and the store. A plain click
 * passes from activateNote to openNote, a Shift-click may only change the multi-selection, and a
 * secondary click records which notes the context actions are for.
 */
#include "Inkbay/MainWindow/List/NoteListActions.h"

namespace Inkbay::MainWindow {

void NoteListActions::activateNote(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, bool shiftDown)
{
    const ContentState &state = controller.state();
    // NoteDrag sets this when a drag starts, so the release over the dragged card does not also
    // open it.
    if (state.suppressNoteActivation == noteID)
        return;
    if (!state.searching && controller.currentSpaceID() == spaceID && shiftDown) {
        controller.edit([&](ContentState &s) {
            // Removing reports whether the note was in the set, so one call both tests and
            // deselects.
            if (!s.selectedNotes.remove(noteID))
                s.selectedNotes.insert(noteID);
        }, controller.standardAnimation());
        return;
    }
    controller.edit([](ContentState &s) { s.selectedNotes.clear(); });
    openNote(controller, noteID, spaceID);
}

void NoteListActions::openNote(ContentController &controller, const QUuid &noteID, const QUuid &spaceID)
{
    NoteStore &store = controller.store();
    // Read before selectSpace changes the current space, since the haptic and sound at the end
    // depend on it.
    const bool otherSpace = controller.currentSpaceID() != spaceID;
    controller.edit([](ContentState &s) { s.direction = 1; });
    if (!store.prepareNoteForEditing(noteID))
        return;
    {
        ContentController::ChangeScope scope(controller, controller.standardAnimation());
        // Selecting a space clears the selected note, so the space comes first.
        if (otherSpace || store.isShowingSpaceOverview())
            store.selectSpace(spaceID);
        store.setSelectedNote(noteID);
        controller.edit([](ContentState &s) {
            s.edge.reset();
            s.searching = false;
            s.query.clear();
        }, controller.standardAnimation());
    }
    if (otherSpace) {
        if (HapticsPort *haptics = controller.ports().haptics)
            haptics->generic();
        controller.playSpaceSound(spaceID);
    }
}

QSet<QUuid> NoteListActions::secondaryClickTargets(const QSet<QUuid> &selectedNotes, const QUuid &noteID)
{
    // With A and B selected, a click on A acts on both and a click on C on C alone; the selection
    // itself stays unchanged.
    if (selectedNotes.contains(noteID) && selectedNotes.size() > 1)
        return selectedNotes;
    return {noteID};
}

void NoteListActions::secondaryClick(ContentController &controller, const QUuid &noteID, const QUuid &spaceID)
{
    controller.edit([&](ContentState &s) {
        s.choosingMoveDestination = false;
        s.contextualNoteIDs = secondaryClickTargets(s.selectedNotes, noteID);
        s.contextualNoteSourceSpaceID = spaceID;
        s.contextualNoteID = noteID;
    });
}

}  // namespace Inkbay::MainWindow
