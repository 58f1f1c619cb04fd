#pragma once

#include "Inkbay/MainWindow/Popovers/NoteExportAction.h"
#include "Inkbay/MainWindow/Popovers/TourActions.h"
#include "Inkbay/Platform/Scheduler.h"

#include <memory>

class QWidget;

namespace Inkbay::MainWindow {

class ContentController;
class ResizingNotePopover;
class NoteExportPopoverHost;
class TourSpotlight;

// The note appearance popover under `anchor` (the header's more-actions button): it follows the
// window's showingNoteFormat and opens at noteAppearanceSection. Owned by the anchor.
ResizingNotePopover *attachNoteAppearancePopover(ContentController &controller, QWidget *anchor,
                                                 std::shared_ptr<Scheduler> scheduler = Scheduler::system());

// The export popover under `anchor`: it follows showingNoteExport; a format asks `saveLocation` (the
// modal file dialog when none is given) and writes the open note. Owned by the anchor.
NoteExportPopoverHost *attachNoteExportPopover(ContentController &controller, QWidget *anchor,
                                               std::unique_ptr<SaveLocationPort> saveLocation = nullptr,
                                               std::shared_ptr<Scheduler> scheduler = Scheduler::system());

// The tour's ring on `control` (the editor card, or the header's pin button), laid over it in `host`
// (the control's parent when none; give an ancestor with room when the parent is as tight as the
// control, as a row of buttons is). Goes away with the control.
TourSpotlight *attachTourSpotlight(ContentController &controller, QWidget *control, TourSpotlightRules::Target target,
                                   QWidget *host = nullptr);
// The same, lying in whichever window the control is in (the header's pin button, whose row is built
// before the window places it).
TourSpotlight *attachTourSpotlightInWindow(ContentController &controller, QWidget *control, TourSpotlightRules::Target target);

}  // namespace Inkbay::MainWindow
