#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QSet>
#include <QUuid>

namespace Inkbay::MainWindow {

// What a click on a note card does, on the window's core and the store.
namespace NoteListActions {

// The click rule: nothing for the card whose drag just ended; outside search a Shift-click on a card of
// the current space toggles it in the multi-selection; any other click empties the selection and
// opens the note.
void activateNote(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, bool shiftDown);

// Opens the note in the editor, selecting its space first when it is another one (or the overview is
// showing); a note of another space comes with the haptic and the space's sound. When the store cannot
// open the note only `direction` has changed.
void openNote(ContentController &controller, const QUuid &noteID, const QUuid &spaceID);

// The notes a secondary click acts on: the whole selection when the card is one of several selected
// notes, else the card's note alone.
QSet<QUuid> secondaryClickTargets(const QSet<QUuid> &selectedNotes, const QUuid &noteID);

// Opens the context actions of a card on their action page.
void secondaryClick(ContentController &controller, const QUuid &noteID, const QUuid &spaceID);

}  // namespace NoteListActions

}  // namespace Inkbay::MainWindow
